// Routes, the Host and Origin checks and the body limit, free of sockets.
#include "serve/router.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "serve/page.h"

namespace firserve {

namespace {

// Folds only ASCII A-Z, so the result doesn't depend on the locale. The four-iterator std::equal
// also compares lengths, so "Host" matches "HOST" but not "Hosts".
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The values of every header of a name, in the order sent.
std::vector<std::string_view> values(const Head& head, std::string_view name) {
  // The views point into head's own strings, so they must not outlive it.
  std::vector<std::string_view> found;
  for (const auto& [key, value] : head.headers)
    if (same_name(key, name)) found.push_back(value);
  return found;
}

// Expects a decoded path without its query and matches it exactly. Exchange::finish() treats
// whatever is not /api/design as an export, so a path added here needs its own branch there.
bool is_api(std::string_view path) {
  return path == "/api/design" || path == "/api/export";
}

// Takes "::1" with and without brackets because parse_host() keeps the brackets, while the
// configured host is compared as it was set.
bool is_loopback(std::string_view name) {
  return name == "127.0.0.1" || name == "localhost" || name == "::1" || name == "[::1]";
}

Answer answer(Reply reply) {
  // The reply is moved first, so the name is read from a.reply below.
  Answer a{std::move(reply), {}};
  if (!a.reply.download_name.empty())
    a.headers.emplace_back("Content-Disposition",
                           "attachment; filename=\"" + a.reply.download_name + "\"");
  return a;
}

Answer refuse(int status, const std::string& message) {
  return answer(error_reply(status, message));
}

// A request with a method its path does not take: 405 where there is
// something at the path, 404 where there is nothing.
Answer wrong_method(const std::string& method, const std::string& path) {
  const bool api = is_api(path);
  // Existence is settled before the method, so an unknown path gives 404 whatever the method.
  if (!api && !find_page_file(path)) return refuse(404, "no such page: " + path);
  Answer a = refuse(405, api && method == "GET" ? path + " takes POST with a design as its body"
                                                : method + " is not served on " + path);
  if (api) a.headers.emplace_back("Allow", "POST");
  return a;
}

// Finds the first pair with this key: "quantize=8&quantize=16" yields 8. The decoded text is
// stored in `value` and the result is a view of it, so the caller's string must outlive the
// result. A key without '=' counts as present with an empty value, unlike an absent key.
std::optional<std::string_view> param(std::string_view query, std::string_view key,
                                      std::string& value) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    // Pairs are split before decoding, so an escaped separator stays in the value: "format=a%26b"
    // gives "a&b".
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (url_decode(pair.substr(0, eq), true) == key) {
      value = eq == std::string_view::npos ? "" : url_decode(pair.substr(eq + 1), true);
      return std::string_view(value);
    }
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& security_headers() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"X-Frame-Options", "DENY"},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
       "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
       "frame-ancestors 'none'"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  };
  return headers;
}

std::optional<HostName> parse_host(std::string_view host) {
  std::size_t name_end = 0;
  if (host.starts_with('[')) {
    // An IPv6 literal: hex digits, colons and dots between the brackets.
    name_end = host.find(']');
    // "[]" has its ']' at index 1 and is refused as empty; "[::1]" has it at 4, leaving "::1" to
    // check.
    if (name_end == std::string_view::npos || name_end < 2) return std::nullopt;
    const std::string_view inside = host.substr(1, name_end - 1);
    if (inside.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
      return std::nullopt;
    // Steps past the ']' so that the brackets stay in the name and only a port can remain.
    ++name_end;
  } else {
    // A name or an IPv4 address: letters, digits, '-', '.'; nothing that
    // would make a URL's authority mean another host ('@', '/', ...).
    name_end = std::min(host.find(':'), host.size());
    const std::string_view name = host.substr(0, name_end);
    if (name.empty() || name.find_first_not_of(
                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") !=
                            std::string_view::npos)
      return std::nullopt;
  }
  HostName parsed{std::string(host.substr(0, name_end)), ""};
  const std::string_view rest = host.substr(name_end);
  if (rest.empty()) return parsed;
  const std::string_view port = rest.substr(1);
  // The checks run in this order so that std::stoul sees one to five digits and cannot throw.
  // "99999" gets that far and is then refused as above 65535.
  if (rest[0] != ':' || port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string_view::npos ||
      std::stoul(std::string(port)) > 65535)
    return std::nullopt;
  parsed.port = port;
  return parsed;
}

std::optional<std::size_t> content_length(const Head& head) {
  const std::vector<std::string_view> lengths = values(head, "Content-Length");
  if (lengths.empty()) return std::nullopt;
  const std::string_view value = lengths[0];
  // Eighteen digits stay below 10^18, which a 64-bit size_t holds, so the sum below cannot
  // overflow. SIZE_MAX exceeds any smaller limit when begin() compares it.
  if (value.empty() || value.size() > 18 ||
      value.find_first_not_of("0123456789") != std::string_view::npos)
    return SIZE_MAX;
  std::size_t n = 0;
  for (char c : value) n = n * 10 + static_cast<std::size_t>(c - '0');
  return n;
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A malformed or cut-off escape
// such as "%zz" or a final "%2" is kept as it stands.
std::string url_decode(std::string_view text, bool query) {
  const auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '%' && k + 2 < text.size() && hex(text[k + 1]) >= 0 && hex(text[k + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, the code of '/'.
      out += static_cast<char>(hex(text[k + 1]) * 16 + hex(text[k + 2]));
      k += 2;
    } else if (query && text[k] == '+') {
      out += ' ';
    } else {
      out += text[k];
    }
  }
  return out;
}

// On loopback, only requests that name a loopback host are answered, so that
// a web site whose name is made to point at this machine cannot reach the
// server; and a browser's request from another site's page (its Origin) is
// refused.
std::optional<Answer> Router::refusal(const Head& head) const {
  const std::vector<std::string_view> hosts = values(head, "Host");
  if (hosts.size() > 1) return refuse(400, "the request names its host more than once");
  // A missing Host is handled as an empty one: it passes the syntax check, but is refused below
  // when the server is set to a loopback host.
  const std::string host(hosts.empty() ? "" : hosts[0]);
  const std::optional<HostName> parsed = parse_host(host);
  if (!host.empty() && !parsed)
    return refuse(400, "the Host header \"" + host +
                           "\" is not a host name or address with an optional port");
  if (is_loopback(settings_.host) && !(parsed && is_loopback(parsed->name)))
    return refuse(403,
                  "this server answers only at a loopback address such as "
                  "http://127.0.0.1:" +
                      std::to_string(port_) + "/");
  const std::vector<std::string_view> origins = values(head, "Origin");
  if (origins.size() > 1 || (origins.size() == 1 && origins[0] != "http://" + host))
    return refuse(403, "requests from another site's page are refused");
  return std::nullopt;
}

Exchange Router::begin(const Head& head, std::optional<std::size_t> declared) const {
  if (auto refused = refusal(head)) return Exchange(std::move(*refused));
  const std::size_t query = head.target.find('?');
  // The '?' is found before decoding, so a "%3F" stays part of the path. The query is left encoded
  // here, and param() decodes it after splitting.
  std::string path = url_decode(head.target.substr(0, query), false);
  if (!path.starts_with('/'))
    return Exchange(refuse(400, "the request's target is not a path on this server"));

  if (head.method == "GET" || head.method == "HEAD") {
    if (is_api(path)) return Exchange(wrong_method("GET", path));
    const PageFile* file = find_page_file(path);
    if (!file) return Exchange(refuse(404, "no such page: " + path));
    return Exchange(
        answer({200, std::string(content_type(file->path)), std::string(file->bytes), {}}));
  }
  if (head.method != "POST" || !is_api(path)) return Exchange(wrong_method(head.method, path));

  const std::vector<std::string_view> types = values(head, "Content-Type");
  const bool form = !types.empty() && types[0].starts_with("application/x-www-form-urlencoded");
  // The exchange keeps a pointer to the router's Api, which must outlive it. A form's limit is the
  // smaller of the two: with max_body at 4096 it is 4096, not 8192.
  Exchange exchange(api_, std::move(path),
                    query == std::string::npos ? "" : head.target.substr(query + 1),
                    form ? std::min(max_form_body, settings_.max_body) : settings_.max_body,
                    settings_.max_body, form);
  const std::vector<std::string_view> expect = values(head, "Expect");
  // Without the Expect header there is no early refusal here; body() then enforces the limit on
  // what arrives.
  if (declared && *declared > exchange.limit_ && expect.size() == 1 &&
      same_name(expect[0], "100-continue"))
    return Exchange(exchange.too_long());
  return exchange;
}

Answer Exchange::too_long() const {
  const std::string limit = std::to_string(limit_);
  return form_ ? refuse(413,
                        "a body sent as application/x-www-form-urlencoded (curl's default for "
                        "--data) may hold only " +
                            limit +
                            " bytes: send the design with Content-Type: application/json (up "
                            "to " +
                            std::to_string(limit_unless_form_) + " bytes)")
               : refuse(413, "the request body is larger than this server's limit of " + limit +
                                 " bytes");
}

void Exchange::body(std::string_view bytes) {
  // Once over the limit, later pieces must be ignored: body_ is empty again, so a small one would
  // otherwise be taken as the design.
  if (over_ || early_) return;
  // body_ never exceeds limit_, so the subtraction cannot wrap. With a limit of 8192 and 8000
  // bytes held, 192 more fit and 193 do not.
  if (bytes.size() > limit_ - body_.size()) {
    over_ = true;
    // Assigning a new string rather than calling clear(), which may keep the capacity, lets the
    // buffered memory go.
    body_ = std::string();
    return;
  }
  body_ += bytes;
}

Answer Exchange::finish() {
  if (early_) return *early_;
  if (over_) return too_long();
  try {
    // These strings hold the decoded parameters that the views passed to the Api point into, so
    // they must live until the call returns.
    std::string format, quantize, suggest;
    const auto quantize_param = param(query_, "quantize", quantize);
    if (path_ == "/api/design")
      return answer(api_->design(body_, quantize_param, param(query_, "suggest", suggest)));
    const auto format_param = param(query_, "format", format);
    return answer(api_->export_file(body_, format_param, quantize_param));
  } catch (const std::exception& e) {
    // An exception from the design or export becomes a 500 reply instead of reaching the caller.
    return refuse(500, std::string("internal error: ") + e.what());
  }
}

}  // namespace firserve
