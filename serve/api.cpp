// Designs and exports for the web API: the design read and checked by the
// front-end library, the service's own limits, admission, and the reply.
#include "serve/api.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <thread>

#include "frontend/frontend.h"

namespace firserve {

using nlohmann::json;

namespace {

// JSON text of a value; bytes that are not UTF-8 (a message may quote what a
// client sent) become U+FFFD instead of an exception.
std::string json_text(const json& value) {
  // An indent of -1 keeps the text on one line, and false leaves valid UTF-8 unescaped.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The response curve sent with a design: a uniform grid over 0..fs/2, enough
// for the full view, and a denser one across each band, so that the passband
// zoom of a narrow band is drawn from as many points as a wide one.
constexpr std::size_t uniform_points = 2049;
// Up to 31 bands get this full count, since 8192 / 31 is 264; at 32 bands the share drops to 256.
constexpr std::size_t points_per_band = 257;
constexpr std::size_t band_points_total = 8192;  // spread thinner over many bands

// to_chars writes the shortest form that reads back to the same double, so 10000 ms gives "10 s"
// and 2500 ms gives "2.5 s".
std::string seconds_text(std::chrono::milliseconds t) {
  const double s = static_cast<double>(t.count()) / 1000.0;
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, s).ptr;
  return std::string(text, end) + " s";
}

// The design a reply needs, or the reply that stands in its way.
struct Designed {
  std::optional<firfront::Outcome> outcome;
  Reply refusal;
  // The time limit's end: what follows the design (the plot curve) holds it too.
  std::chrono::steady_clock::time_point deadline{};
};

// The answer when the time limit ends a request's work.
Reply over_time_limit(const Settings& settings) {
  return error_reply(400, "the design did not finish within this server's time limit of " +
                              seconds_text(settings.time_limit) +
                              " (firdesign serve --time-limit): ask for fewer taps, or " +
                              "run firdesign itself");
}

std::optional<firfront::QuantizeOptions> read_quantize(std::optional<std::string_view> text,
                                                       std::string& error) {
  if (!text) return std::nullopt;
  int bits = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), bits);
  if (ec != std::errc{} || end != text->data() + text->size() ||
      bits < firfront::min_quantize_bits || bits > firfront::max_quantize_bits) {
    error = "quantize=" + std::string(*text) + ": give a word length in bits from 2 to 32";
    return std::nullopt;
  }
  firfront::QuantizeOptions q;
  q.bits = bits;
  return q;
}

std::string limit_setting_text(const Settings& s) {
  return "this server's limit of " + std::to_string(s.max_length) +
         " taps (firdesign serve --max-taps)";
}

Designed run_design(std::string_view body, const std::optional<firfront::QuantizeOptions>& quantize,
                    const Settings& settings, Admission& admission, bool suggest = false) {
  Designed d;
  auto request = firfront::parse_spec_json(body);
  if (!request.ok()) {
    d.refusal = error_reply(400, request.refusal);
    return d;
  }
  const firfront::DesignRequest& r = *request.value;
  if (r.length && *r.length > settings.max_length) {
    d.refusal = error_reply(400, std::to_string(*r.length) + " taps exceed " +
                                     limit_setting_text(settings) + ": ask for fewer taps");
    return d;
  }
  // Made once: the run takes it.
  std::optional<fir::Estimate> estimate;
  if (!r.length) {
    estimate = fir::estimate_length(r.spec());
    if (!estimate->refusal && estimate->length > settings.max_length) {
      d.refusal = error_reply(400, "the targets need about " + std::to_string(estimate->length) +
                                       " taps (" + estimate->method + "), more than " +
                                       limit_setting_text(settings) +
                                       ": loosen the targets or widen the transition bands");
      return d;
    }
  }

  const auto now = std::chrono::steady_clock::now();
  Admission::Slot slot(admission, now + settings.time_limit);
  if (slot.entry() != Admission::Entry::admitted) {
    d.refusal = error_reply(503, slot.entry() == Admission::Entry::queue_full
                                     ? "the server is busy: every design slot and the queue are "
                                       "taken; try again in a moment"
                                     : "the server is busy: no design slot came free within " +
                                           seconds_text(settings.time_limit) + "; try again");
    return d;
  }
  firfront::RunOptions options;
  d.deadline = std::chrono::steady_clock::now() + settings.time_limit;
  options.deadline = d.deadline;
  options.max_length = settings.max_length;
  options.quantize = quantize;
  options.estimate = std::move(estimate);
  options.suggest = suggest;
  firfront::Outcome outcome = firfront::run(r, options);
  if (outcome.refusal) {
    d.refusal = error_reply(400, *outcome.refusal);
    return d;
  }
  if (outcome.result.stop == fir::Stop::deadline) {
    d.refusal = over_time_limit(settings);
    return d;
  }
  d.outcome = std::move(outcome);
  return d;
}

// A value to `digits` decimals, the resolution a plot can show, so that the
// curve travels short (the division by a power of ten keeps the shortest
// decimal form).
double rounded(double x, int digits) {
  // With digits = 5 the scale is 100000, so -3.0102999 becomes -301029.99, rounds to -301030 and
  // returns as -3.0103.
  const double scale = std::pow(10.0, digits);
  return std::round(x * scale) / scale;
}

}  // namespace

// The curve of a design, or nothing once `deadline` has passed: a direct
// evaluation at about 10,000 points costs about a second for 20,000 taps.
std::optional<firfront::Curve> plot_curve(const firfront::Outcome& o,
                                          std::chrono::steady_clock::time_point deadline) {
  const fir::Spec spec = o.request.spec();
  const std::size_t bands = std::max<std::size_t>(spec.bands.size(), 1);
  const std::size_t per_band =
      std::clamp<std::size_t>(band_points_total / bands, 2, points_per_band);
  std::vector<double> fn;
  fn.reserve(uniform_points + per_band * bands);
  for (std::size_t k = 0; k < uniform_points; ++k)
    fn.push_back(0.5 * static_cast<double>(k) / static_cast<double>(uniform_points - 1));
  for (const fir::Band& b : spec.bands)
    for (std::size_t k = 0; k < per_band; ++k)
      fn.push_back(b.lo +
                   (b.hi - b.lo) * static_cast<double>(k) / static_cast<double>(per_band - 1));
  std::sort(fn.begin(), fn.end());
  fn.erase(std::unique(fn.begin(), fn.end()), fn.end());
  fir::Options until;
  until.deadline = deadline;
  const std::optional<fir::Response> r =
      fir::response(o.result.taps, o.request.symmetry(), fn, until);
  if (!r) return std::nullopt;
  firfront::Curve c;
  for (std::size_t k = 0; k < fn.size(); ++k) {
    c.f.push_back(fn[k] * o.request.fs);
    // As the library's curve: |H| in dB, floored at -300 dB.
    const double m = r->magnitude[k];
    c.db.push_back(rounded(m > 1e-15 ? 20.0 * std::log10(m) : -300.0, 5));
  }
  return c;
}

namespace {

std::string download_name(const firfront::DesignRequest& r, firfront::Format format) {
  std::string name;
  for (char c : r.name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') name += c;
  if (name.empty()) name = "fir_taps";
  if (format == firfront::Format::response) return name + "_response.csv";
  return name + "." + std::string(firfront::format_name(format));
}

std::string export_content_type(firfront::Format format) {
  switch (format) {
    case firfront::Format::json:
      return "application/json";
    case firfront::Format::csv:
    case firfront::Format::response:
      return "text/csv; charset=utf-8";
    case firfront::Format::h:
      return "text/x-c; charset=utf-8";
    default:
      return "text/plain; charset=utf-8";
  }
}

}  // namespace

Reply error_reply(int status, const std::string& message) {
  return {status, "application/json", json_text(json{{"error", message}}), {}};
}

// hardware_concurrency() may return 0 when the count is unknown; at least one slot is needed or no
// design could ever be admitted.
std::size_t design_slots(const Settings& s) {
  if (s.designers > 0) return s.designers;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

// The one admission_ serves designs and exports alike, so both draw on the same slots and queue.
Api::Api(const Settings& settings)
    : settings_(settings), admission_(design_slots(settings), settings.queue) {}

Reply Api::design(std::string_view body, std::optional<std::string_view> quantize_text,
                  std::optional<std::string_view> suggest_text) {
  std::string error;
  const auto quantize = read_quantize(quantize_text, error);
  if (!error.empty()) return error_reply(400, error);
  if (suggest_text && *suggest_text != "1" && *suggest_text != "0")
    return error_reply(400, "suggest=" + std::string(*suggest_text) +
                                ": give suggest=1 to search the verified length, or leave it out");
  const bool suggest = suggest_text && *suggest_text == "1";
  Designed d = run_design(body, quantize, settings_, admission_, suggest);
  if (!d.outcome) return d.refusal;
  json out = firfront::to_json(*d.outcome);
  const std::optional<firfront::Curve> curve = plot_curve(*d.outcome, d.deadline);
  if (!curve) return over_time_limit(settings_);
  out["response"] = {{"f", curve->f}, {"db", curve->db}};
  return {200, "application/json", json_text(out), {}};
}

Reply Api::export_file(std::string_view body, std::optional<std::string_view> format_text,
                       std::optional<std::string_view> quantize_text) {
  if (!format_text) return error_reply(400, "give the file's format: ?format=txt|csv|json|h|coe");
  const auto format = firfront::parse_format(*format_text);
  if (!format)
    return error_reply(400, "unknown format \"" + std::string(*format_text) +
                                "\": give one of txt, csv, json, h, coe, m, py, toml, response");
  std::string error;
  const auto quantize = read_quantize(quantize_text, error);
  if (!error.empty()) return error_reply(400, error);
  Designed d = run_design(body, quantize, settings_, admission_);
  if (!d.outcome) return d.refusal;
  firfront::ExportOptions options;
  options.quantize = quantize;
  return {200, export_content_type(*format), firfront::export_file(*d.outcome, *format, options),
          download_name(d.outcome->request, *format)};
}

}  // namespace firserve
