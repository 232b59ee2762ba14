// The outputs a design or a check gives: the summary, a format on standard
// output, a file, a plot.  Nothing is written for a refusal, nor when any
// output fails: the files are put in place only once every output is written.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "firdesign/commands.h"

namespace firdesign {

// Decides whether the requested outputs can be given, and writes them once there is an outcome.
// The option check must run before emit: it reports bad names before any design is made, and emit
// unwraps the formats without testing them again. emit fills temporary files, writes standard
// output and then commits the files, so that an earlier failure leaves none in place. Errors come
// back as an optional reason, and fail turns a reason into a message and exit status 1.
int fail(const std::string& message) {
  std::cerr << "firdesign: " << message << "\n";
  return 1;
}

// Binds the options to out by reference, so out must outlive the parse. The ranges are checked
// during the parse; rules that join several options wait for check_output_options.
void add_output_options(CLI::App& app, OutputOptions& out) {
  app.add_option(
      "--format", out.format,
      "the format of standard output: txt (one tap per line), csv, json (the whole "
      "result), h (C header), coe (FPGA coefficients), m, py, toml (the resolved spec as "
      "a design file, which reproduces the design); default: the summary");
  app.add_option("-o,--output", out.output,
                 "write the taps to FILE, the format from its extension (.txt .csv .json .h .coe "
                 ".m .py; .toml the resolved spec)");
  app.add_option("--plot", out.plot,
                 "plot the response to FILE.svg, .png or .pdf (magnitude with the target mask, "
                 "passband zoom, impulse response)");
  app.add_option("--quantize", out.quantize_bits,
                 "round the taps to BITS-bit integers (Q(BITS-1) unless --frac-bits or "
                 "--auto-scale), verify the rounded filter too, and write integers in h, coe, csv")
      ->check(CLI::Range(firfront::min_quantize_bits, firfront::max_quantize_bits));
  // The range runs below zero as well, so a negative count of fraction bits is accepted.
  app.add_option("--frac-bits", out.frac_bits,
                 "fraction bits of the quantized taps (default BITS-1)")
      ->check(CLI::Range(-firfront::max_frac_bits, firfront::max_frac_bits));
  app.add_flag("--auto-scale", out.auto_scale,
               "quantize with the most fraction bits that still hold the largest tap");
  app.add_flag("--float", out.single_precision, "the C header's array as float, not double");
  app.add_flag("-q,--quiet", out.quiet, "no summary on standard output");
  app.add_option("--points", out.points,
                 "the response table (--format response): N frequencies from 0 to fs/2 "
                 "(default 512)")
      ->check(CLI::Range(2, 1000000));
  // The delimiter splits one argument into several values: 1000,2000 gives two frequencies.
  app.add_option("--at", out.at,
                 "the response table at these frequencies, in the units of fs (F,F,...)")
      ->delimiter(',');
}

// The help shows the value max_length holds at this call, so the caller must set the default
// first.
void add_max_length_option(CLI::App& app, std::size_t& max_length) {
  app.add_option("--max-taps", max_length,
                 "the longest design (or checked taps) this run takes; longer ones, and searches "
                 "that would need more, are refused")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
}

std::optional<std::string> check_output_options(const OutputOptions& out) {
  if (!out.format.empty() && !firfront::parse_format(out.format))
    return "unknown --format \"" + out.format +
           "\": give txt, csv, json, h, coe, m, py, toml or response";
  if (!out.output.empty() && !firfront::format_from_path(out.output))
    return "-o " + out.output +
           ": the format comes from the extension; give a name ending in .txt, .csv, .json, .h, "
           ".coe, .m, .py or .toml";
  if (!out.plot.empty() && !firfront::plot_format_from_path(out.plot))
    return "--plot " + out.plot + ": give a name ending in .svg, .png or .pdf";
  // The response table can be asked for by --format or by the extension of -o, and either one
  // makes --points and --at meaningful.
  const bool response =
      out.format == "response" ||
      (!out.output.empty() && firfront::format_from_path(out.output) == firfront::Format::response);
  if ((out.points || !out.at.empty()) && !response)
    return "--points and --at set the response table: give --format response too";
  if (out.points && !out.at.empty()) return "give --points or --at, not both";
  // 0 bits means that --quantize was not given, so there is no integer word to scale.
  if ((out.frac_bits || out.auto_scale) && out.quantize_bits == 0)
    return "--frac-bits and --auto-scale scale quantized taps: give --quantize BITS too";
  // The files, before any design: none may be an input or the other, and
  // each must be one that can be written.
  const std::pair<const char*, const std::string*> files[] = {{"-o", &out.output},
                                                              {"--plot", &out.plot}};
  for (const auto& [flag, path] : files) {
    if (path->empty()) continue;
    // The files are compared, not their spelling: ./lp.json or a link to lp.json counts as
    // lp.json.
    for (const auto& input : out.inputs)
      if (auto which = firfront::same_file(*path, input))
        return std::string(flag) + " " + *path + " is " + *which +
               ", an input of this run: give another name, so that the input is not replaced";
    // The addresses are compared to make this test once, on the turn of the plot, when both names
    // are known.
    if (path == &out.plot && !out.output.empty() && firfront::same_file(out.output, out.plot))
      return "-o and --plot name the same file \"" + out.plot + "\": give two names";
    // Opened only to learn whether the path can be written. The probe goes out of scope without a
    // commit, so nothing is put in place.
    firfront::PendingFile probe;
    if (auto why = probe.open(*path)) return *why;
  }
  return std::nullopt;
}

// Uses write directly, so that errno gives the reason for a failure at once. Empty text makes no
// call at all, so a quiet run succeeds even when standard output cannot be written.
std::optional<std::string> write_standard_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, as otherwise the loop could turn for ever.
    if (n <= 0)
      return std::string("cannot write standard output: ") +
             (n < 0 ? std::strerror(errno) : "nothing written");
    // A pipe may take part of the text: if 60 of 100 bytes went out, the next turn writes the
    // other 40.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// Used for the design run and, in a batch, for the options of all its lines, so the verdict refers
// to the word that the output holds.
std::optional<firfront::QuantizeOptions> quantize_options(const OutputOptions& out) {
  // A .coe file holds integers: without --quantize it takes the default word,
  // 16 bits Q15, and the design is verified and judged at that word too.
  if (out.quantize_bits == 0) {
    // The .coe format may come from --format or from the extension of -o.
    const bool coe =
        out.format == "coe" ||
        (!out.output.empty() && firfront::format_from_path(out.output) == firfront::Format::coe);
    if (coe) return firfront::QuantizeOptions{};
    return std::nullopt;
  }
  // frac_bits goes on as given; when it is absent the help promises BITS-1, such as 15 for 16
  // bits.
  return firfront::QuantizeOptions{out.quantize_bits, out.frac_bits, out.auto_scale};
}

// Writes the outcome and returns the exit status. A design that misses its targets still gets its
// outputs; a refusal gets none.
int emit(const firfront::Outcome& o, const OutputOptions& out) {
  if (o.refusal) return fail(*o.refusal);
  firfront::ExportOptions ex;
  ex.single_precision = out.single_precision;
  ex.frequencies = out.at;
  // Set only when given, so that the default of ExportOptions stands otherwise.
  if (out.points) ex.points = out.points;
  // Each file complete in its temporary, then standard output, then the
  // files put in place: a failure on the way leaves nothing written.
  firfront::PendingFile taps_file, plot_file;
  const auto fill = [](firfront::PendingFile& file, const std::string& path,
                       const std::string& bytes) -> std::optional<std::string> {
    if (auto why = file.open(path)) return why;
    return file.write(bytes);
  };
  if (!out.output.empty())
    if (auto why = fill(taps_file, out.output,
                        firfront::export_file(o, *firfront::format_from_path(out.output), ex)))
      return fail(*why);
  if (!out.plot.empty())
    if (auto why = fill(plot_file, out.plot,
                        firfront::plot(o, *firfront::plot_format_from_path(out.plot))))
      return fail(*why);
  std::string text;
  // --format wins over --quiet: -q drops the summary, not a format that was asked for by name.
  if (!out.format.empty())
    text = firfront::export_file(o, *firfront::parse_format(out.format), ex);
  else if (!out.quiet)
    text = firfront::summary(o);
  if (auto why = write_standard_output(text)) return fail(*why);
  for (auto* file : {&taps_file, &plot_file})
    if (file->is_open())
      if (auto why = file->commit()) return fail(*why);
  const int status = firfront::exit_status(o);
  // The reason goes to standard error, so that it is seen even when standard output holds a format
  // or goes to a file.
  if (status == 2) std::cerr << "firdesign: FAIL: " << firfront::failure_reason(o) << "\n";
  return status;
}

// The size limit holds while reading, so an endless input such as /dev/zero is refused. The text
// helps to choose between TOML and JSON because standard input, named -, has no extension.
firfront::OrRefusal<nlohmann::json> load_spec_value(const std::string& path) {
  auto text = firfront::read_file(path, firfront::max_spec_bytes, "a design file");
  if (!text.ok()) return firfront::OrRefusal<nlohmann::json>::refuse(text.refusal);
  return firfront::spec_text_to_value(*text.value, firfront::spec_is_toml(path, *text.value));
}

}  // namespace firdesign
