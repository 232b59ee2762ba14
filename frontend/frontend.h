// The front end every program on the modern engine shares: reading and
// checking a filter spec (JSON, TOML or an already parsed JSON value) in the
// user's units, the refusals, the choice of engine, the length search, the
// result as JSON, the coefficient exports, the plots and the summary.
//
// The programs (firdesign, the Python module, the web server) only parse
// their own arguments and move bytes; everything a user sees about a design
// comes from here, so the three say the same thing.  No function keeps state
// between calls: designs may run in any number of threads at once.
//
// Units: a spec gives its edges in the units of its sampling rate `fs`
// (default 1, so 0.5 is half the sampling rate).  A DesignRequest keeps the
// user's figures (for the summary, the JSON and the plots); the normalised
// fir::Spec the engines work on is made from them (DesignRequest::spec).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fir/fir.h"

namespace firfront {

// Either a value or the refusal that stands in its way: what is wrong and
// what to change, in words for a user.
template <class T>
struct OrRefusal {
  std::optional<T> value;
  std::string refusal;  // non-empty exactly when !value
  bool ok() const { return value.has_value(); }
  static OrRefusal refuse(std::string message) { return {std::nullopt, std::move(message)}; }
};

// ---------------------------------------------------------------------------
// The request

// A half-band lowpass is symmetric about fs/4: pass 0..fp, stop fs/2 - fp..fs/2,
// every other tap exactly 0 but the centre, exactly 1/2 (frontend/halfband.cpp).
enum class FilterType { bandpass, differentiator, hilbert, halfband };
enum class Engine { modern, classic };

// A target on one band, as the user gave it.
struct Target {
  enum class Kind { ripple_db, attenuation_db, deviation };
  Kind kind = Kind::deviation;
  double value = 0.0;
};

// One band in the user's units (edges and profile points in fs units; gain
// and weight as given: for the differentiator the gain is the slope in gain
// per unit of normalised frequency, whatever fs).
struct UserBand {
  double lo = 0.0, hi = 0.0;
  fir::Profile gain = fir::Profile::constant(0.0);
  fir::Profile weight = fir::Profile::constant(1.0);
  bool weight_given = false;  // the band gave "weight"; otherwise 1, or from the targets
  std::optional<Target> target;
};

// The weights, one rule for every length and both engines: when no band
// gives a weight and every band has a target, band j weighs t_min / t_j (its
// target as a deviation over the tightest), so that every target is met at
// the same weighted error; when any band gives a weight, every weight is as
// given (1 where none is) and the targets are only checked.  "taps": "auto"
// then searches with these same weights, so that the length it finds, typed
// in, gives the same taps.
struct DesignRequest {
  FilterType type = FilterType::bandpass;
  double fs = 1.0;
  std::optional<std::size_t> length;  // nullopt: "auto", the shortest length meeting the targets
  Engine engine = Engine::modern;
  int grid_density = 0;  // the classic engine's grid density (0: its default)
  std::vector<UserBand> bands;
  std::string name;  // optional "name": the array's name in exports (default "fir_taps")
  bool weights_from_targets = false;  // the rule above gave the weights (in `bands`)

  // What the engines work on, made from the figures above: normalised edges,
  // targets as deviations, weights weight/f on sloped differentiator bands
  // (not where the targets gave them).  Its length is 0 for "auto".  A request
  // the readers accepted; its targets are valid.
  fir::Spec spec() const;
  fir::Symmetry symmetry() const {
    return type == FilterType::bandpass || type == FilterType::halfband
               ? fir::Symmetry::symmetric
               : fir::Symmetry::antisymmetric;
  }
};

// Whether a band's "gain" (unchecked JSON) is 0 throughout: a number 0, a
// pair of 0s, or points whose gains are all 0.  The rule of firdesign's
// --atten and --ripple flags and of the Python module's scalar targets: such
// a band is a stop band.
bool gain_is_zero(const nlohmann::json& gain);

// The keys a spec may hold (top level and per band), for "did you mean" and
// for documentation.
const std::vector<std::string>& spec_keys();
const std::vector<std::string>& band_keys();

// A spec from JSON text, TOML text, or a JSON value already parsed (a Python
// dict, a web request body).  Every check that needs no design runs here,
// including the engine's own refusal of the length and type; nothing designs.
OrRefusal<DesignRequest> parse_spec_json(std::string_view text);
OrRefusal<DesignRequest> parse_spec_toml(std::string_view text);
OrRefusal<DesignRequest> parse_spec_value(const nlohmann::json& value);
// JSON or TOML by the file's extension (.json / .toml; otherwise by content).
OrRefusal<DesignRequest> parse_spec_file(const std::string& path);

// The same texts as JSON values, unchecked, so that a program can lay its
// flags over a spec file before parse_spec_value.
OrRefusal<nlohmann::json> spec_text_to_value(std::string_view text, bool toml);
// Whether a spec is TOML: by the extension (.toml, .json), else by the content
// (a JSON spec starts with '{').
bool spec_is_toml(std::string_view path, std::string_view text);

// The design as it was understood, as a JSON value in the user's units (the
// `spec` key of the result, and what a web page can echo): the length (the
// one found, for "auto"), the engine and every band's weight as designed, so
// that it reproduces the design when fed back as a design file.  (A
// differentiator's weights from its targets are left to the rule, which
// gives them again: given, they would be weighted 1/f.)
nlohmann::json request_to_json(const DesignRequest& request);
// The same as a TOML design file.
std::string request_to_toml(const DesignRequest& request);

// ---------------------------------------------------------------------------
// Running a design

// Fixed point: taps rounded to BITS-bit two's complement integers with
// frac_bits fraction bits (Q(bits-1) by default; auto_scale picks the largest
// frac_bits for which the largest tap still fits).
struct QuantizeOptions {
  int bits = 16;                 // min_quantize_bits..max_quantize_bits
  std::optional<int> frac_bits;  // -max_frac_bits..max_frac_bits
  bool auto_scale = false;
};
// The words and scales every program accepts (firdesign's flags, the Python
// module's quantize=, the server's quantize=).
inline constexpr int min_quantize_bits = 2, max_quantize_bits = 32;
inline constexpr int max_frac_bits = 64;

struct Quantized {
  int bits = 0, frac_bits = 0;
  std::vector<std::int64_t> integers;  // the stored words
  std::vector<double> taps;            // integers / 2^frac_bits
  std::size_t saturated = 0;           // taps clipped to the word's range
  fir::Verification verification;      // of `taps` against the same spec
};

struct RunOptions {
  std::function<void(const fir::Progress&)> progress;  // between iterations
  // The reasons to stop early, as fir::Options has them: they stop the
  // design, the length search and the verification of given taps alike.
  const std::atomic<bool>* cancel = nullptr;
  std::function<bool()> interrupted;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::size_t max_length = 0;  // refuse longer designs and searches (0: no limit)
  int max_iterations = 0;      // the modern engine's limit (0: its default)
  double tolerance = 0.0;      // the modern engine's gap tolerance (0: its default)
  int threads = 1;             // threads of one design (0: every hardware thread); same taps
  std::optional<QuantizeOptions> quantize;
  // For "taps": "auto": fir::estimate_length(request.spec) when the caller
  // has made it (to refuse a request early), so that it is not made again.
  std::optional<fir::Estimate> estimate;
  // A length given that misses a target: search for the shortest that meets
  // every target with the same weights (Outcome::suggested).
  bool suggest = false;
};

// How a length was found for "taps": "auto".
struct SearchInfo {
  std::size_t estimate = 0;
  std::string method;
  std::vector<std::size_t> tried;
  std::size_t chosen = 0;
};

struct Outcome {
  // The request as run: for "taps": "auto", with the length chosen and the
  // weights the search designed with (the tightest target over each band's).
  DesignRequest request;
  Engine engine = Engine::modern;      // the engine that ran
  std::optional<std::string> refusal;  // set: nothing was designed (exit status 1)
  // The taps, the engine's own figures (the classic engine's own level of
  // its weighted error as result.engine.weighted_error) and the verification of
  // the taps at the length returned, always by fir::verify, independent of
  // the engine: the engine's, or the front end's where it made none (given
  // taps, a design padded with zeros).
  fir::Result result;
  std::optional<SearchInfo> search;    // when the length was searched
  std::optional<Quantized> quantized;  // when RunOptions::quantize was given
  std::vector<std::string> warnings;   // transition-band bumps, saturation, ...
  bool checked_taps = false;           // from check_taps, not designed
  std::string checked_integers;        // checked taps read as integers: TapsFile::integers
  // RunOptions::suggest: the shortest length whose verified design meets
  // every target, found by the search with the request's weights.
  std::optional<std::size_t> suggested;

  // result.verification, or an empty one where there is none (a refusal, a
  // design stopped before its taps were verified).
  const fir::Verification& verification() const;
  // A design padded with zeros (its optimum below double precision) that
  // does not certify at the length it is padded to is certified at the
  // length it was designed at: result.padded, that length's verification.
  const fir::Result::Padded* padded() const;
  // The classic engine's own level of its weighted error, where it ran; the
  // result's weighted_error() is the verified one.
  std::optional<double> engine_level() const;
};

Outcome run(const DesignRequest& request, const RunOptions& options = {});

// Taps from anywhere: one per line, CSV, JSON (a list, {"taps": [...]} or a
// whole result), and every format export_file() writes (C header, .coe,
// Octave, Python).  Where the file holds integers (a header's _q array, a
// .coe, a CSV's qF column, a quantized result) the taps are the integer
// filter's, the integers over 2^frac_bits, and `integers` says so.
struct TapsFile {
  std::vector<double> taps;
  std::string integers;  // empty, or where the integers came from and their scale
};
OrRefusal<TapsFile> read_taps_file(std::string_view text);
OrRefusal<std::vector<double>> read_taps(std::string_view text);  // read_taps_file's taps
// The same verification and outcome as run() for given taps; their length
// wins over the request's.  Taps neither symmetric nor antisymmetric to 1e-9
// are refused.
Outcome check_taps(const DesignRequest& request, std::vector<double> taps,
                   const RunOptions& options = {});

// Quantizes an outcome's taps (run() does this when asked) and verifies the
// rounded filter, stopped by the run's cancel flag, predicate or deadline as
// run() is: then the verification's refusal says so.
Quantized quantize(const Outcome& outcome, const QuantizeOptions& options,
                   const RunOptions& run = {});

// The verdict, from the verification of the taps the user gets whatever the
// engine: PASS (status 0) when the design converged (its taps hold their
// certificate; the classic engine's by its own rule; an exact fit always),
// every band meets its target, and, when quantized, no tap clipped and the
// quantized taps meet every target too; FAIL (status 2) otherwise; 1 when
// refused.  Checked taps make no claim of optimality: their targets and
// their quantization decide.
int exit_status(const Outcome& outcome);

// Why exit_status is 2, in words, each reason starting with what failed;
// empty otherwise.
std::string failure_reason(const Outcome& outcome);

// Adds the quantization to an outcome, with the warnings it brings; a
// verification of the rounded taps the run stopped makes the outcome a
// refusal that says so.
void attach_quantization(Outcome& outcome, const QuantizeOptions& options,
                         const RunOptions& run = {});

// ---------------------------------------------------------------------------
// What a user gets back

// The result with the contract keys: taps, length, type, fs, deviation (the
// largest weighted error E, also as weighted_error), converged, iterations,
// extremal_frequencies, bands[], verify{}, estimate (searched lengths), and
// besides: spec, engine, message, warnings, quantized, and for the classic
// engine its own level as engine_level (also as engine_deviation).  A refused
// outcome gives {"error": message}.
nlohmann::json to_json(const Outcome& outcome);

// The readable summary: the design as understood, the length, the per-band
// table, PASS/FAIL, the gap, warnings.
std::string summary(const Outcome& outcome);

// toml: the resolved spec; response: a CSV table of the frequency response.
enum class Format { txt, csv, json, h, coe, m, py, toml, response };
std::optional<Format> parse_format(std::string_view name);      // "txt", "csv", ...
std::optional<Format> format_from_path(std::string_view path);  // by the extension
std::string_view format_name(Format format);

struct ExportOptions {
  std::optional<QuantizeOptions> quantize;  // overrides the outcome's own quantization
  bool single_precision = false;            // the C header's array as float
  // The response table: at these frequencies (the user's units), or at
  // `points` evenly spaced from 0 to fs/2.
  std::vector<double> frequencies;
  std::size_t points = 512;
};

// The file's bytes.  Integer words (quantized) in h, coe and csv; coe always
// holds integers (Q15 when no quantization was asked).
std::string export_file(const Outcome& outcome, Format format, const ExportOptions& options = {});

enum class PlotFormat { svg, png, pdf };
std::optional<PlotFormat> plot_format_from_path(std::string_view path);

struct PlotOptions {
  int width = 900, height = 900;  // points (pixels for png)
};

// The magnitude in dB over 0..fs/2 with the bands' targets as a mask, a zoom of
// the passband ripple and the impulse response, as the file's bytes.
std::string plot(const Outcome& outcome, PlotFormat format, const PlotOptions& options = {});

// The magnitude response for a plot drawn elsewhere: f in the user's units
// over 0..fs/2, |H| in dB (floored at -300 dB).
struct Curve {
  std::vector<double> f, db;
};
Curve response_curve(const Outcome& outcome, std::size_t points = 1024);

// ---------------------------------------------------------------------------
// Files: inputs read within limits, outputs written whole or not at all

// The most a design file (or a batch line) may hold, and a taps file: 10^7
// taps at round-trip precision.  Far above any real design, far below what
// would run a desktop out of memory.
inline constexpr std::size_t max_spec_bytes = std::size_t{16} << 20;
inline constexpr std::size_t max_taps_file_bytes = std::size_t{256} << 20;
// The longest design firdesign and the Python module make unless told
// otherwise (--max-taps, max_taps=), and the most taps x bands of one design.
inline constexpr std::size_t default_max_length = 10'000'000;
inline constexpr std::size_t max_length_times_bands = 1'000'000'000;

// A file's bytes ("-": standard input), at most `limit` of them.  The refusal
// names the file and the system's reason ("cannot read \"x\": Is a
// directory"), or says that it holds more than the most `what` ("a design
// file") may hold.
OrRefusal<std::string> read_file(const std::string& path, std::size_t limit, std::string_view what);

// Whether two paths ("-": the file standard input reads) name one file,
// whatever the names and links: how to say which, else nullopt.
std::optional<std::string> same_file(const std::string& a, const std::string& b);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD,
// so that a message quoting what a user gave can be printed and encoded.
std::string valid_utf8(std::string_view text);

// The fewest insertions, deletions and substitutions of one character that
// turn `a` into `b`: how near a mistyped key or flag is to a known one.
std::size_t edit_distance(std::string_view a, std::string_view b);

// A file written whole or not at all: open() makes a temporary file beside
// the file the path names (through symbolic links: the link stays and the file
// it names is replaced), write() fills it, commit() puts it in place with the
// mode of the file it replaces (a new file gets 0666 less the umask).  An
// uncommitted file is removed when discarded or destroyed.  The errors in
// words, naming the path.  A path naming a directory or a device is refused:
// renaming over it would replace it.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  std::optional<std::string> open(const std::string& path);
  std::optional<std::string> write(std::string_view bytes);
  std::optional<std::string> commit();
  void discard();
  bool is_open() const { return fd_ >= 0; }

 private:
  std::string path_, target_, temporary_;
  int fd_ = -1;
  std::optional<unsigned> mode_;  // of the file replaced
};

// A PendingFile opened, written and committed.
std::optional<std::string> write_file(const std::string& path, std::string_view bytes);

}  // namespace firfront
