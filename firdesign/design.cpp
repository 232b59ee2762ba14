// The design command: a spec from a file, standard input or flags (flags
// override the file), and --batch of JSON lines in parallel.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "firdesign/batch.h"
#include "firdesign/commands.h"

namespace firdesign {

namespace {

// Turns command-line flags into one design or a batch of designs. CLI11 fills a struct of flags
// while it parses, and the action reads it afterwards, so the action must not run before the
// parse. A single design becomes a JSON spec (a file's, with the flags laid over it), then a
// request, an outcome and the outputs. A batch skips that merging: its lines go to the spec parser
// as they stand, between a reader and a writer handed to run_batch. The merged spec of a flag list
// can also be had without designing anything.
struct DesignFlags {
  std::string spec_path;
  // Text, with empty for "not given"; taps is text as well because it may be the word auto.
  std::string taps, type, engine, name;
  std::optional<double> fs;
  std::vector<std::string> bands;
  std::optional<double> ripple, atten;
  std::optional<int> grid_density;
  std::string batch;
  // 0 stands for "not given": the option's range starts at 1, so a 0 here cannot have come from
  // the command line.
  int jobs = 0;
  int threads = 0;  // of one design: 0 every core
  bool suggest = false;
  std::size_t max_length = firfront::default_max_length;
  OutputOptions out;
};

using firfront::OrRefusal;
using nlohmann::json;

// LO:HI:GAIN[:WEIGHT] as a band object.
OrRefusal<json> band_from_flag(const std::string& text) {
  std::vector<double> v;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    // At the last field colon is npos and the count is huge; substr cuts it at the end of the
    // text. After a trailing colon start equals the size, which gives an empty field.
    const std::string field = text.substr(start, colon - start);
    char* end = nullptr;
    const double x = std::strtod(field.c_str(), &end);
    // The empty field needs its own test: strtod reads nothing from it and leaves end on the
    // terminator, as it does after a good number. Trailing text, as in 0.2x, leaves end on the x.
    if (field.empty() || *end != '\0')
      return OrRefusal<json>::refuse("--band " + text + ": \"" + field +
                                     "\" is not a number; give LO:HI:GAIN[:WEIGHT]");
    v.push_back(x);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // Fields are counted only after all have parsed, so 0:x is refused for the x, and 0:0.2 for
  // having two fields.
  if (v.size() < 3 || v.size() > 4)
    return OrRefusal<json>::refuse("--band " + text + ": give LO:HI:GAIN[:WEIGHT]");
  json band = {{"edges", {v[0], v[1]}}, {"gain", v[2]}};
  // The key is left out rather than set to 1: by the weights rule in the program's help, a weight
  // given on one band stops the weights being derived from the targets.
  if (v.size() == 4) band["weight"] = v[3];
  return {band, {}};
}

// The design as a JSON value: the file's, with the flags laid over it.
OrRefusal<json> spec_value(const DesignFlags& f) {
  json spec = json::object();
  if (!f.spec_path.empty()) {
    auto loaded = load_spec_value(f.spec_path);
    if (!loaded.ok()) return loaded;
    spec = std::move(*loaded.value);
  } else if (f.bands.empty()) {
    // Without a file the bands can come only from --band; other flags alone do not make a spec.
    return OrRefusal<json>::refuse(
        "no spec: give a spec file (JSON or TOML), - for standard input, or --band LO:HI:GAIN "
        "flags (see --help)");
  }
  // Laying flags over an array or a number would throw, since nlohmann::json takes a string key
  // only on an object or null.
  if (!spec.is_object()) return {spec, {}};  // refused with its reason by the reader
  if (!f.taps.empty()) {
    char* end = nullptr;
    const double n = std::strtod(f.taps.c_str(), &end);
    // 41 becomes a number and auto stays a word. Text that is not wholly a number, such as many,
    // is passed on as text, so that the spec parser refuses it under the name of the key.
    spec["taps"] = f.taps == "auto" ? json("auto") : (*end == '\0' ? json(n) : json(f.taps));
  }
  if (!f.type.empty()) spec["type"] = f.type;
  if (f.fs) spec["fs"] = *f.fs;
  if (!f.engine.empty()) spec["engine"] = f.engine;
  if (!f.name.empty()) spec["name"] = f.name;
  if (f.grid_density) spec["grid_density"] = *f.grid_density;
  if (!f.bands.empty()) {
    // The flags replace the file's list as a whole; a band is not merged with the one at its place
    // in the file.
    spec["bands"] = json::array();
    for (const auto& b : f.bands) {
      auto band = band_from_flag(b);
      if (!band.ok()) return band;
      spec["bands"].push_back(*band.value);
    }
  }
  // This comes after the bands are settled, so the targets reach bands from --band as well as the
  // file's. contains is asked first because operator[] would add a null "bands" to the spec.
  if ((f.ripple || f.atten) && spec.contains("bands") && spec["bands"].is_array()) {
    for (auto& band : spec["bands"]) {
      // A malformed band is left as it is for the spec parser to refuse.
      if (!band.is_object() || !band.contains("gain")) continue;
      const bool stop = firfront::gain_is_zero(band["gain"]);
      const auto& target = stop ? f.atten : f.ripple;
      // With --atten alone, a band with gain keeps the target its file gave.
      if (!target) continue;
      // The three keys are ways to state one target, so the old one goes whichever it was: a band
      // with deviation 0.01 under --ripple 0.1 ends with ripple_db 0.1 alone.
      for (const char* key : {"ripple_db", "attenuation_db", "deviation"}) band.erase(key);
      band[stop ? "attenuation_db" : "ripple_db"] = *target;
    }
  }
  return {spec, {}};
}

// Iterations on standard error, once the design has taken half a second, when
// it is a terminal.
struct ProgressLine {
  // Taken when the object is made, which design_one does just before the run.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool shown = false;
  void operator()(const fir::Progress& p) {
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) return;
    // The carriage return goes back to the start of the line and the escape clears what a longer
    // earlier text would leave at its end.
    if (p.preparing)
      std::fprintf(stderr, "\r  preparing: a %zu-tap design, iteration %d\033[K", p.length,
                   p.iteration);
    else
      std::fprintf(stderr, "\r  iteration %d  deviation %.6g  gap %.3g\033[K", p.iteration, p.level,
                   p.gap);
    std::fflush(stderr);
    shown = true;
  }
  void finish() const {
    // A design that finished before anything was drawn gets no escape codes.
    if (shown) std::fprintf(stderr, "\r\033[K");
  }
};

// Runs one design and returns the exit status. The order is from cheap to costly: flags, then
// output names, then the spec, then the design, so a mistyped output name is reported before any
// computing.
int design_one(const DesignFlags& f) {
  if (f.jobs != 0)
    return fail(
        "-j sets the designs run at once by --batch: for the threads of one design give "
        "--threads N");
  OutputOptions out = f.out;
  // Named as an input so that check_output_options refuses an -o or --plot that would replace it.
  if (!f.spec_path.empty()) out.inputs = {f.spec_path};
  if (auto why = check_output_options(out)) return fail(*why);
  auto value = spec_value(f);
  if (!value.ok()) return fail(value.refusal);
  auto request = firfront::parse_spec_value(*value.value);
  if (!request.ok()) return fail(request.refusal);
  firfront::RunOptions options;
  options.quantize = quantize_options(f.out);
  options.suggest = f.suggest;
  options.threads = f.threads;  // 0: every core; the taps are the same whatever the count
  options.max_length = f.max_length;
  // Shared because the callback is copied into the options: a copied ProgressLine would set its
  // own shown, and finish would leave the line on the screen.
  auto progress = std::make_shared<ProgressLine>();
  if (::isatty(2)) options.progress = [progress](const fir::Progress& p) { (*progress)(p); };
  const firfront::Outcome outcome = firfront::run(*request.value, options);
  // Cleared before emit, so that the summary does not start on the progress line.
  progress->finish();
  return emit(outcome, f.out);
}

// One JSON result per input line, in input order, each written as soon as it
// is ready; a bad line gives an error record.  The worst status of all
// lines: 1 if one was refused, else 2 if a target was missed; 1 as well when
// the input or the output fails.
int batch(const DesignFlags& f) {
  // Each line is a whole spec: flags that would change a design are refused
  // rather than ignored.
  if (!f.spec_path.empty() || !f.taps.empty() || !f.type.empty() || f.fs || !f.engine.empty() ||
      !f.name.empty() || !f.bands.empty() || f.ripple || f.atten || f.grid_density || f.threads)
    return fail(
        "--batch designs each line as it stands: leave out the design file and the "
        "design flags (--taps, --type, --fs, --band, --ripple, --atten, --engine, --name, "
        "--grid-density, --threads; -j sets the threads of the batch), or put them in the lines");
  OutputOptions out = f.out;
  // Named as an input, so that the results cannot replace the lines they are read from.
  out.inputs = {f.batch};
  if (auto why = check_output_options(out)) return fail(*why);
  if (!f.out.format.empty() && f.out.format != "json")
    return fail("--batch writes JSON lines: leave --format out or give json");
  if (!f.out.plot.empty()) return fail("--plot draws one design: leave it out with --batch");
  // Opened before the input is read, so an output that cannot be written is reported before any
  // design. The records gather in the pending file until commit.
  firfront::PendingFile file;
  if (!f.out.output.empty())
    if (auto why = file.open(f.out.output)) return fail(*why);
  const bool standard_input = f.batch == "-";
  const std::string input_name = standard_input ? "standard input" : "\"" + f.batch + "\"";
  const int fd = standard_input ? 0 : ::open(f.batch.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot read " + input_name + ": " + std::strerror(errno));
  // Gives the bytes read, with 0 at the end of the input. A read interrupted by a signal is tried
  // again rather than taken for a failure.
  const ReadSome read = [&](char* buffer, std::size_t size) -> firfront::OrRefusal<std::size_t> {
    while (true) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) return {static_cast<std::size_t>(n), {}};
      if (errno != EINTR)
        return firfront::OrRefusal<std::size_t>::refuse("cannot read " + input_name + ": " +
                                                        std::strerror(errno));
    }
  };
  const WriteRecord write = [&](std::string_view text) {
    return file.is_open() ? file.write(text) : write_standard_output(text);
  };
  // Shared by reference among the designs and not changed after this. No progress callback is set:
  // designs running at once would draw over one line.
  firfront::RunOptions options;
  options.quantize = quantize_options(f.out);
  options.max_length = f.max_length;
  const auto design = [&](const std::string& line) -> BatchRecord {
    auto request = firfront::parse_spec_json(line);
    // A refused line becomes a record with status 1 instead of ending the batch.
    if (!request.ok()) return {{{"error", request.refusal}}, 1};
    const auto outcome = firfront::run(*request.value, options);
    return {firfront::to_json(outcome), firfront::exit_status(outcome)};
  };
  // hardware_concurrency may return 0 when the count is unknown.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t jobs = f.jobs > 0 ? static_cast<std::size_t>(f.jobs) : cores;
  const BatchEnd end = run_batch(read, jobs, design, write);
  if (!standard_input) ::close(fd);
  // Returning before commit means that a failed batch does not put its output file in place.
  if (end.error) return fail(*end.error);
  // Committed whatever the status: refused and failed lines have their records in the file too.
  if (file.is_open())
    if (auto why = file.commit()) return fail(*why);
  return end.status;
}

// The design command's flags and options, parsed into *f.
void add_design_flags(CLI::App& app, DesignFlags* f) {
  // CLI11 keeps references to these fields and writes them during the parse, so *f must stay alive
  // and in place until then.
  app.add_option("spec", f->spec_path, "the design file, JSON or TOML (- for standard input)");
  app.add_option("--taps", f->taps,
                 "the number of taps N, or auto: the shortest that meets the "
                 "targets");
  app.add_option("--type", f->type,
                 "bandpass (default; any multiband gain), differentiator, "
                 "hilbert, halfband (pass 0..fp, stop fs/2-fp..fs/2, 4k+3 taps)");
  app.add_option("--fs", f->fs, "the sampling rate the edges are given in (default 1)");
  app.add_option("--band", f->bands,
                 "LO:HI:GAIN[:WEIGHT], repeatable, in ascending order (replaces the file's "
                 "bands); for a differentiator GAIN is the slope");
  app.add_option("--ripple", f->ripple,
                 "target for every band with gain: peak-to-peak ripple in dB");
  app.add_option("--atten", f->atten, "target for every band with gain 0: attenuation in dB");
  app.add_option("--engine", f->engine,
                 "modern (default) or classic (the remezfir engine and its limits: 128 taps, 10 "
                 "bands)");
  app.add_option("--grid-density", f->grid_density,
                 "the classic engine's grid density (with --engine classic only)");
  app.add_option("--name", f->name, "the array's name in exports (default fir_taps)");
  app.add_option("--batch", f->batch,
                 "design every line of FILE (JSON lines, - for standard input) and write one "
                 "JSON result per line, in input order; each line is a whole spec (design flags "
                 "are refused beside it); the exit status is the worst line's: 1 if one was "
                 "refused, else 2 if one failed, else 0");
  app.add_option("-j,--jobs", f->jobs, "threads for --batch, one design each (default: all cores)")
      ->check(CLI::Range(1, 4096));
  app.add_flag("--suggest", f->suggest,
               "when a length given misses a target, search for the shortest that meets every "
               "target with the same weights, and say it");
  app.add_option("--threads", f->threads,
                 "threads of one design (default 0: every core); the taps are the same whatever "
                 "the count")
      ->check(CLI::Range(0, 4096));
  add_output_options(app, f->out);
  add_max_length_option(app, f->max_length);
}

}  // namespace

// The action holds the shared pointer, which keeps the flags alive after this function returns.
// Whether it is a batch is decided when the action is called, since batch is still empty at this
// point.
Action add_design_options(CLI::App& app) {
  auto f = std::make_shared<DesignFlags>();
  add_design_flags(app, f.get());
  return [f] { return f->batch.empty() ? design_one(*f) : batch(*f); };
}

// Runs the command's own flag table on a separate app, so a flag list gives the same spec here as
// on the command line. Output, batch and thread flags parse but leave no trace in the value.
firfront::OrRefusal<nlohmann::json> design_flags_value(const std::vector<std::string>& args) {
  CLI::App app;
  DesignFlags f;
  add_design_flags(app, &f);
  // The first entry stands for the program name, which the parser does not read as a flag. The
  // others point into args, which outlives the parse.
  std::vector<const char*> argv{"firdesign"};
  for (const auto& a : args) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    // A --help in args ends here as well, because CLI11 reports it as a ParseError.
    return OrRefusal<json>::refuse(std::string("the flags do not parse: ") + e.what());
  }
  return spec_value(f);
}

}  // namespace firdesign
