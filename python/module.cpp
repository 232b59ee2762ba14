// The Python module remezfir: designs, verification, exports and plots of the
// front-end library, numpy arrays in and out.  Every design runs without the
// GIL, so designs in several threads run at once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontend/classic/classic.h"
#include "frontend/frontend.h"
#include "python/arguments.h"
#include "python/convert.h"
#include "python/notebook.h"
#include "remezfir_version.h"

namespace remezfir_python {

namespace {

using nlohmann::json;

// A design or a check of given taps, with its JSON result made once.
struct Design {
  // What the library returned. Status, exports, plots and the summary are computed from it, and
  // the `taps` property hands out views into its vector, so that vector must not be replaced or
  // resized once Python holds the Design.
  firfront::Outcome outcome;
  // Made from `outcome` by made(). Many properties read a key of it directly, which needs the key
  // to be there; the optional ones are tested with contains() first.
  json result;
};

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Copies, so the array owns its memory and may outlive `v`.
Doubles array_of(const std::vector<double>& v) {
  Doubles a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// Integers in the list convert to double as well; an element that is not a number makes
// get<double>() throw.
std::vector<double> doubles_of(const json& list) {
  std::vector<double> v;
  for (const auto& x : list) v.push_back(x.get<double>());
  return v;
}

// Raises the module's exception `name` (a DesignError) carrying the design.
[[noreturn]] void raise_design_error(const char* name, const std::string& message,
                                     py::object design) {
  // The class is looked up on the module by name when the error is raised, so `name` must match an
  // attribute that the module's set-up at the end defines.
  py::object type = py::module_::import("remezfir").attr(name);
  py::object error = type(message);
  // Attached before the raise, so that an `except` clause can still read the taps and figures of
  // the failed design from `.design`.
  error.attr("design") = design;
  PyErr_SetObject(type.ptr(), error.ptr());
  // Picks up the error just set and carries it through C++ back to Python. Both steps need the
  // GIL.
  throw py::error_already_set();
}

// A design's outcome with its JSON result, made without the GIL.
Design made(firfront::Outcome outcome) {
  // Has to come before the return, which moves `outcome` away. The callers run this inside a
  // released-GIL block, so nothing here may touch a Python object.
  json result = firfront::to_json(outcome);
  return Design{std::move(outcome), std::move(result)};
}

// A Design, or the exception its outcome calls for.
py::object finish(Design d, bool strict) {
  // A refused request has no design to hand over, so it is a ValueError whatever `strict` says.
  if (d.outcome.refusal) refuse(*d.outcome.refusal);
  // This and the next two values are read now because the cast below moves `d` into the Python
  // object.
  const bool converged = d.outcome.result.converged();
  const int status = firfront::exit_status(d.outcome);
  const std::string reason = firfront::failure_reason(d.outcome);
  py::object design = py::cast(std::move(d));
  // Without `strict` a failed design is returned like a good one, and the caller reads its status.
  // With it, a design that converged but has a nonzero status raises TargetMissedError, and one
  // that did not converge raises NotConvergedError; both carry the design.
  if (strict && status != 0)
    raise_design_error(converged ? "TargetMissedError" : "NotConvergedError", reason, design);
  return design;
}

// Ctrl-C and other signals while the engine runs without the GIL.  Python
// runs its signal handlers in the main thread alone, so there the engine's
// interrupt predicate (asked on the calling thread at most every
// fir::kInterruptPeriod, inside every long step) takes the GIL and runs any
// pending handler; one that raises stops the work, whose exception is then
// raised.  Elsewhere nothing is asked.
class Interrupt {
 public:
  // Imports a Python module, so an Interrupt must be made while the GIL is held, before the block
  // that releases it.
  Interrupt() {
    main_thread_ =
        PyThread_get_thread_ident() ==
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  }
  // The predicate for the engine's options, or none off the main thread.
  std::function<bool()> predicate() {
    // An empty function off the main thread, so the engine has nothing to call there and does not
    // take the GIL for it.
    if (!main_thread_) return {};
    // Captures `this`: the Interrupt must stay where it is and outlive the engine's run. The
    // callers therefore declare it ahead of the block in which the engine works.
    return [this] {
      if (raised_) return true;  // the exception is set: no Python call before it is raised
      py::gil_scoped_acquire locked;
      // A nonzero return means that a signal handler raised, for Ctrl-C a KeyboardInterrupt. The
      // exception stays set in this thread while the engine unwinds, until raise_if_raised()
      // throws it.
      raised_ = PyErr_CheckSignals() != 0;
      return raised_;
    };
  }
  // Raises the handler's exception, if one stopped the work.
  void raise_if_raised() const {
    // Call it once the GIL is held again and before any other Python call, since the exception is
    // still pending.
    if (raised_) throw py::error_already_set();
  }

 private:
  // Set once in the constructor, so the object has to be made on the thread that will run the
  // engine.
  bool main_thread_ = false;
  bool raised_ = false;  // read and written on the calling thread alone
};

// A design, interruptible by Ctrl-C when it runs in the main thread.
py::object run(const firfront::DesignRequest& request, Call call) {
  // The common path of design(), design_spec() and minimum_numtaps_design(): their Python
  // arguments have been turned into C++ values by now, so the engine can work without the GIL.
  // `call` is taken by value because the predicate is written into it.
  Interrupt interrupt;
  call.run.interrupted = interrupt.predicate();
  // Declared outside the block so that the result survives it; it is filled without the GIL and
  // turned into a Python object only in finish().
  Design d;
  {
    // Released for this block alone: the closing brace takes the GIL back, also when the engine
    // throws.
    py::gil_scoped_release unlocked;
    d = made(firfront::run(request, call.run));
  }
  // Before finish(), which makes Python calls and would otherwise turn the outcome of a stopped
  // run into a Design or a refusal while the handler's exception is pending.
  interrupt.raise_if_raised();
  return finish(std::move(d), call.strict);
}

py::object design(py::object numtaps, py::object bands, py::object desired, py::object weight,
                  py::object type, py::object fs, py::kwargs kwargs) {
  // Another handle to the kwargs dict, not a copy: the readers below take their keys out of it.
  py::dict options = kwargs;
  // Must come before call_options(): it removes the spec's keywords such as ripple_db and engine,
  // and call_options() raises TypeError for whatever key is left.
  const json value = flat_spec_value(numtaps, bands, desired, weight, type, fs, options);
  const Call call = call_options(options, "design");
  return run(read_request(value), call);
}

py::object design_spec(py::object spec, py::kwargs kwargs) {
  py::dict options = kwargs;
  // Read before the spec, so a misspelt option is reported before any file is opened. Spec keys
  // such as engine or grid_density are refused here as keywords; in this form they belong in the
  // spec itself.
  const Call call = call_options(options, "design_spec");
  return run(read_request(spec_value(spec)), call);
}

py::object minimum_numtaps_design(py::object spec, py::kwargs kwargs) {
  py::dict options = kwargs;
  const Call call = call_options(options, "minimum_numtaps_design");
  json value = spec_value(spec);
  // Overrides a number of taps given in the spec. Only for an object: indexing by key would turn a
  // null into an object and throw on a list, so other values go on unchanged to read_request().
  if (value.is_object()) value["taps"] = "auto";
  return run(read_request(value), call);
}

std::size_t estimate_numtaps(py::object spec_or_bands, py::object desired, py::object deviation,
                             py::object weight, py::object type, py::object fs) {
  json value;
  // Only the type of the first argument tells the two forms apart: a dict, a str or a path object
  // is a spec, and anything else, such as a list or an array, is taken as band edges.
  const bool spec_form = py::isinstance<py::dict>(spec_or_bands) ||
                         py::isinstance<py::str>(spec_or_bands) ||
                         py::hasattr(spec_or_bands, "__fspath__");
  if (spec_form) {
    // The targets stand in the spec in this form, so giving them a second time is an error rather
    // than a silent choice between the two.
    if (!desired.is_none() || !deviation.is_none())
      throw py::type_error(
          "estimate_numtaps(spec) takes the targets from the design: leave desired and deviation "
          "out");
    value = spec_value(spec_or_bands);
  } else {
    // Both default to None for the sake of the spec form, so the band form has to ask for them
    // itself.
    if (desired.is_none() || deviation.is_none())
      throw py::type_error(
          "estimate_numtaps(bands, desired, deviation): give the edges, the gains and the "
          "largest deviation of each band (or a spec)");
    // The deviation travels as the keyword option that design() takes, so both functions read it
    // by the same rules. For example 0.01 with desired [1, 0] sets 0.01 on both bands, and [0.01,
    // 0.001] sets one for each.
    py::dict options;
    options["deviation"] = deviation;
    value = flat_spec_value(py::str("auto"), spec_or_bands, desired, weight, type, fs, options);
  }
  // A spec may name a fixed length, which is of no use here: the length is what is asked for.
  if (value.is_object()) value["taps"] = "auto";
  const firfront::DesignRequest request = read_request(value);
  // Works from the targets alone. No filter is designed, so the returned length is an estimate and
  // not a verified minimum.
  const fir::Estimate estimate = fir::estimate_length(request.spec());
  if (estimate.refusal) refuse(*estimate.refusal);
  return estimate.length;
}

std::vector<double> taps_of(const Doubles& taps) {
  // The argument type has already converted lists and integers to one contiguous block of doubles.
  // A matrix would therefore copy without complaint as one long row, which this test prevents.
  if (taps.ndim() != 1) throw py::value_error("taps must be a one-dimensional array");
  // A copy, so that the work done later without the GIL does not depend on an array that another
  // Python thread may be changing.
  std::vector<double> v(taps.data(), taps.data() + taps.size());
  if (v.empty()) throw py::value_error("taps is empty: give the filter's taps");
  // Stops at the first bad tap and counts from 0: [1, nan, inf] is reported as tap 1.
  for (std::size_t k = 0; k < v.size(); ++k)
    if (!std::isfinite(v[k]))
      throw py::value_error("tap " + std::to_string(k) + " is " + std::to_string(v[k]) +
                            ": every tap must be finite");
  return v;
}

py::object verify(const Doubles& taps, py::object spec, py::object quantize) {
  // Read before the spec, since its length goes into the spec below, and moved into the check at
  // the end, after its last use here.
  std::vector<double> h = taps_of(taps);
  json value = spec_value(spec);
  // The taps' length wins over the design's, as in `firdesign check`.
  if (value.is_object()) value["taps"] = h.size();
  const firfront::DesignRequest request = read_request(value);
  firfront::RunOptions options;
  // Reads a Python value, so it has to be done while the GIL is still held.
  if (!quantize.is_none()) options.quantize = quantize_options(quantize);
  Interrupt interrupt;
  options.interrupted = interrupt.predicate();
  // From here on the same sequence as in run(): work without the GIL, raise a pending signal's
  // exception, then finish.
  Design d;
  {
    py::gil_scoped_release unlocked;
    d = made(firfront::check_taps(request, std::move(h), options));
  }
  interrupt.raise_if_raised();
  // Not strict: taps that miss a target come back as a Design whose verdict and failure_reason say
  // so, while a refusal still raises ValueError.
  return finish(std::move(d), false);
}

py::object response(const Doubles& taps, const Doubles& freqs, double fs) {
  const std::vector<double> h = taps_of(taps);
  // Written as !(fs > 0) so that NaN is caught too, as every comparison with NaN is false;
  // isfinite() then rules out infinity.
  if (!(fs > 0) || !std::isfinite(fs))
    throw py::value_error("fs is " + std::to_string(fs) + ": give a sampling rate > 0");
  // The kind of symmetry is needed by the evaluation below, so taps with neither kind are refused
  // here instead of giving an amplitude without meaning.
  const auto symmetry = fir::symmetry_of(h, 1e-9);
  if (!symmetry)
    throw py::value_error(
        "the taps are neither symmetric nor antisymmetric (to 1e-9 of the largest tap): they are "
        "not a linear-phase filter");
  // A flat copy in row order, because the next line divides in place and the caller's array must
  // stay as it is. With fs = 48000, the frequency 12000 becomes 0.25.
  std::vector<double> f(freqs.data(), freqs.data() + freqs.size());
  for (double& x : f) x /= fs;
  Interrupt interrupt;
  fir::Options options;
  options.interrupted = interrupt.predicate();
  // Optional only so that it can be declared here and filled inside the block; it holds a value
  // once the block ends without an exception.
  std::optional<fir::Response> r;
  {
    py::gil_scoped_release unlocked;
    r = fir::response(h, *symmetry, f, options);
  }
  // Ahead of the copies below, so that the figures of a stopped evaluation are not handed out.
  interrupt.raise_if_raised();
  // Gives the results the shape of `freqs`: an input of 2 by 3 is evaluated as six values in row
  // order, and these fill two arrays of 2 by 3 in the same order.
  std::vector<py::ssize_t> shape(freqs.shape(), freqs.shape() + freqs.ndim());
  Doubles amplitude(shape), magnitude(shape);
  std::copy(r->amplitude.begin(), r->amplitude.end(), amplitude.mutable_data());
  std::copy(r->magnitude.begin(), r->magnitude.end(), magnitude.mutable_data());
  // The named tuple type is fetched from the module, where the set-up stores it under this name.
  return py::module_::import("remezfir").attr("Response")(amplitude, magnitude);
}

// Design.export and Design.plot: the format from the file's extension or given.
firfront::Format export_format(py::handle path, py::handle format) {
  // A format given wins over the extension: path "a.txt" with format="csv" writes CSV text into
  // a.txt.
  if (!format.is_none()) {
    // str() is applied first, so a value of another type ends as an unknown format name in the
    // message below.
    const auto name = text_of(py::str(format), "format");
    if (auto f = firfront::parse_format(name)) return *f;
    throw py::value_error("unknown format \"" + name +
                          "\": give txt, csv, json, h, coe, m, py or toml");
  }
  // With neither a path nor a format there is nothing to choose by; this is a TypeError, as for a
  // missing argument.
  if (path.is_none()) throw py::type_error("export(): give a path, or format= to get the text");
  const std::string p = path_of(path, "path");
  if (auto f = firfront::format_from_path(p)) return *f;
  throw py::value_error(p +
                        ": the format comes from the extension; give a name ending in .txt, "
                        ".csv, .json, .h, .coe, .m or .py, or give format=");
}

firfront::PlotFormat plot_format(py::handle path, py::handle format) {
  if (!format.is_none()) {
    const auto name = text_of(py::str(format), "format");
    // A made-up file name lets the extension rule serve for bare names as well: "svg" is looked up
    // as "plot.svg", so both ways accept the same formats.
    if (auto f = firfront::plot_format_from_path("plot." + name)) return *f;
    throw py::value_error("unknown plot format \"" + name + "\": give svg, png or pdf");
  }
  // The same order as in export_format(): format first, then the extension, and an error when both
  // are None.
  if (path.is_none()) throw py::type_error("plot(): give a path, or format= to get the bytes");
  const std::string p = path_of(path, "path");
  if (auto f = firfront::plot_format_from_path(p)) return *f;
  throw py::value_error(p + ": give a name ending in .svg, .png or .pdf, or give format=");
}

void write(py::handle path, const std::string& bytes) {
  // Made into a C++ string first, because the path object must not be touched once the GIL is
  // released.
  const std::string p = path_of(path, "path");
  std::optional<std::string> why;
  {
    py::gil_scoped_release unlocked;
    // Returns the reason when the file could not be written, or nothing. It is kept until the GIL
    // is back, since refuse() raises a Python exception.
    why = firfront::write_file(p, bytes);
  }
  if (why) refuse(*why);
}

py::object export_design(const Design& d, py::object path, py::object format, bool single_precision,
                         py::object quantize) {
  // Settled first, so a wrong name or extension fails before any text is made or any file is
  // touched.
  const firfront::Format f = export_format(path, format);
  firfront::ExportOptions options;
  options.single_precision = single_precision;
  // This applies to the exported text alone: the design is const here and its own `quantized`
  // figures stay as they were.
  if (!quantize.is_none()) options.quantize = quantize_options(quantize);
  const std::string bytes = firfront::export_file(d.outcome, f, options);
  // Reached with a None path only when a format was given, as export_format() raises otherwise.
  // The text is decoded from UTF-8 into a str.
  if (path.is_none()) return py::str(bytes);
  write(path, bytes);
  return py::none();
}

py::object plot_design(const Design& d, py::object path, py::object format, int width, int height) {
  const firfront::PlotFormat f = plot_format(path, format);
  std::string bytes;
  {
    // The Design can be read without the GIL: the calling Python code keeps it alive for the
    // length of the call, and the plot works on C++ data alone.
    py::gil_scoped_release unlocked;
    bytes = firfront::plot(d.outcome, f, firfront::PlotOptions{width, height});
  }
  // Bytes and not str, since PNG and PDF are binary; an SVG comes back as bytes too.
  if (path.is_none()) return py::bytes(bytes);
  write(path, bytes);
  return py::none();
}

std::string repr(const Design& d) {
  // Gives, for example, <remezfir.Design 101 taps, bandpass, converged, deviation 0.00123, PASS>.
  const auto& o = d.outcome;
  std::string s = "<remezfir.Design " + std::to_string(o.result.taps.size()) + " taps, " +
                  d.result["type"].get<std::string>();
  // Asked first because checked taps did not come from an exchange, so whether one converged says
  // nothing about them.
  if (o.checked_taps)
    s += ", checked";
  else
    s += o.result.converged() ? ", converged" : ", not converged";
  char error[32];
  // Six significant digits with sign, point and exponent take at most 13 characters, well within
  // the buffer.
  std::snprintf(error, sizeof error, "%.6g", o.result.weighted_error());
  s += std::string(", deviation ") + error;
  s += o.verification().pass ? ", PASS>" : ", FAIL>";
  return s;
}

const char* module_doc = R"(Linear-phase FIR filters by the Remez exchange, with verified taps.

The same engine, design reader, checks, JSON result, exports and plots as the
firdesign program, without a subprocess:

    >>> import remezfir
    >>> d = remezfir.design(101, [0, 9600, 12000, 24000], [1, 0], fs=48000)
    >>> d.taps.shape, d.converged
    ((101,), True)
    >>> d = remezfir.design_spec({"taps": "auto", "fs": 48000, "bands": [
    ...     {"edges": [0, 9600], "gain": 1, "ripple_db": 0.1},
    ...     {"edges": [12000, 24000], "gain": 0, "attenuation_db": 80}]})
    >>> d.verify["pass"]
    True

Frequencies are in the units of fs (default 1, so 0.5 is half the sampling
rate).  A bad design raises ValueError with the words firdesign prints; with
strict=True a design that did not converge raises NotConvergedError, one that
misses a target TargetMissedError.  Designs release the GIL: run them in
threads to use several cores.  Ctrl-C stops a design in the main thread
between two iterations.)";

// The first line is a signature written by hand, as the generated ones are switched off in the
// module's set-up. Keep it and the defaults it names in step with the py::arg list of the matching
// m.def; the same goes for the docstrings below.
const char* design_doc =
    R"(design(numtaps: int | str, bands: ArrayLike, desired: ArrayLike, weight: ArrayLike | None = None, type: str = "bandpass", fs: float = 1.0, **options) -> Design

Design a filter from band edges and gains.

numtaps   the number of taps N, or "auto" for the shortest length that meets
          the targets (give ripple_db / attenuation_db / deviation).
bands     the band edges, flat: [0, 0.1, 0.15, 0.5] (or one [lo, hi] per band),
          in the units of fs, ascending, not overlapping.
desired   one gain per band; a [lo, hi] pair per band for a gain sloped
          linearly across it, or a list of [f, gain] points; or one value per
          edge (equal values at both edges being a constant gain).  For the
          differentiator the gain is the slope in gain per unit of normalised
          frequency.
weight    one weight per band (a number, a pair or points).  Without it and
          with a target on every band, band j weighs t_min / t_j (the
          tightest target over its own), for a number of taps as for "auto";
          with it, every weight is as given and the targets are only checked.
          So the length "auto" finds, given as numtaps, gives the same taps.
type      "bandpass" (any multiband gain profile), "differentiator", "hilbert"
          or "halfband" (pass 0..fp, stop fs/2 - fp..fs/2, 4k + 3 taps, every
          other tap exactly 0 and the centre 1/2; no weights).
fs        the sampling rate the edges are given in (default 1).

Options:  ripple_db, attenuation_db, deviation -- targets: a number for every
          band it fits (ripple for bands with gain, attenuation for bands with
          gain 0) or one per band (None for none);
          tolerance (the optimality gap to stop at, default 1e-10),
          max_iterations (default 250), max_taps (the longest design or
          length search allowed, default 10,000,000), threads (of this one design, default
          1, 0 for every core; the taps are the same), strict (raise NotConvergedError or
          TargetMissedError instead of returning a failed design),
          quantize (bits, or {"bits", "frac_bits", "auto_scale"}),
          suggest (a length given that misses a target: search for the
          shortest that meets them, in Design.to_dict()["suggested_taps"]),
          engine ("modern" or "classic"), grid_density, name, comment.

Regions no band holds (below the first band, above the last, transitions)
are verified too: Design.warnings names one whose response rises above the
bands beside it, with the band to add there and its weight; Design.verdict
is "PASS" or "FAIL" as firdesign's exit status says.

Raises ValueError with firdesign's message when the design is refused.)";

const char* design_spec_doc = R"(design_spec(spec: dict | str | os.PathLike, **options) -> Design

Design the filter a design file describes, exactly as firdesign does.

spec      a dict with the keys of a firdesign design file ({"taps": 101,
          "type": "bandpass", "fs": 48000, "bands": [{"edges": [0, 9600],
          "gain": 1, "weight": 1, "ripple_db": 0.1}, ...]}), JSON text, or
          the path (str or os.PathLike) of a .json or .toml design file.
          The weights follow firdesign's rule: from the targets when no band
          gives one and every band has a target, else as given (default 1).

Options:  tolerance, max_iterations, max_taps, threads, strict, quantize (as for
          design()).)";

const char* minimum_doc =
    R"(minimum_numtaps_design(spec: dict | str | os.PathLike, **options) -> Design

The shortest filter meeting every target of the design.

The design's "taps" is replaced by "auto": the length is estimated from the
targets, then the smallest length whose verified design meets every target
is searched for (both parities where the type allows).  Design.estimate says
how: the estimate, the method, the lengths tried and the one chosen.
Options as for design_spec().)";

const char* estimate_doc =
    R"(estimate_numtaps(spec_or_bands, desired=None, deviation=None, *, weight=None, type="bandpass", fs=1.0) -> int

A length estimated from the targets, without designing.

estimate_numtaps(spec): the design's targets (ripple_db, attenuation_db or
deviation per band).
estimate_numtaps(bands, desired, deviation, weight=None, type="bandpass",
fs=1.0): the largest deviation |A - D| of each band (a number for all).)";

const char* verify_doc =
    R"(verify(taps: ArrayLike, spec: dict | str | os.PathLike, *, quantize: int | dict | None = None) -> Design

Verify taps designed anywhere against a design, as `firdesign check`.

taps      the filter's taps (symmetric or antisymmetric to 1e-9).
spec      as for design_spec(); its "taps" is replaced by len(taps).
quantize  verify the taps rounded to this many bits too (or a dict).

Returns a Design whose .verify and .bands hold the figures.)";

const char* response_doc =
    R"(response(taps: ArrayLike, freqs: ArrayLike, fs: float = 1.0) -> Response

The response of linear-phase taps at the given frequencies.

Returns Response(amplitude, magnitude): the real amplitude A(f) (signed, the
response without its linear phase) and |H(f)|, arrays of the shape of freqs,
which are in the units of fs.)";

}  // namespace

}  // namespace remezfir_python

// Runs when the module is first imported. The names of the exceptions and of Response set here are
// the ones the functions above look up at run time, so renaming one means changing both places.
PYBIND11_MODULE(remezfir, m) {
  using namespace remezfir_python;
  // The docstrings carry signatures with the Python types.
  py::options options;
  // The setting holds while `options` lives and is undone by its destructor, so the object must
  // stay in scope until the last definition below.
  options.disable_function_signatures();
  m.doc() = module_doc;
  m.attr("__version__") = REMEZFIR_VERSION;
  // Done at import, before a design can ask for that engine.
  firfront::enable_classic_engine();  // engine="classic"

  // The call returns a new reference, which steal takes over without counting it again. The base
  // is RuntimeError, so code that catches ValueError for refused designs does not catch a failed
  // one.
  py::object design_error = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "remezfir.DesignError",
      "A design that was made but failed: it did not converge or missed a target.\n"
      "The design is in the exception's .design.",
      PyExc_RuntimeError, nullptr));
  m.attr("DesignError") = design_error;
  // Both strict errors derive from DesignError, so one `except remezfir.DesignError` handles
  // either.
  m.attr("NotConvergedError") = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "remezfir.NotConvergedError", "The exchange did not converge (strict=True).",
      design_error.ptr(), nullptr));
  m.attr("TargetMissedError") = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "remezfir.TargetMissedError", "The design converged but missed a target (strict=True).",
      design_error.ptr(), nullptr));

  // A named tuple, so callers can unpack it as `a, m = remezfir.response(...)` or use the field
  // names. The module argument sets its __module__, by which pickle finds the type again.
  py::object response_type =
      py::module_::import("collections")
          .attr("namedtuple")("Response", "amplitude magnitude", py::arg("module") = "remezfir");
  response_type.attr("__doc__") =
      "Response(amplitude, magnitude): A(f) signed, and |H(f)|, as numpy arrays.";
  m.attr("Response") = response_type;

  // No constructor is bound, so Python gets a Design only from the functions below. The properties
  // and methods do not change it, and those that go through from_json() build new dicts and lists
  // at each access, so keep the result in a variable when reading it in a loop.
  py::class_<Design>(m, "Design",
                     "A designed (or checked) filter: its taps and its verified figures.")
      .def_property_readonly(
          "taps",
          [](py::object self) {
            // Takes `self` as a Python object, not as a Design, because the array below needs that
            // object as its owner.
            const auto& t = self.cast<const Design&>().outcome.result.taps;
            // A read-only view of the design's own taps.
            Doubles a({static_cast<py::ssize_t>(t.size())}, {sizeof(double)}, t.data(), self);
            // Writing through the view would change the taps under a JSON result and a
            // verification already made from the old ones.
            a.attr("flags").attr("writeable") = false;
            return a;
          },
          "All N taps, a read-only float64 array.")
      .def_property_readonly(
          "length", [](const Design& d) { return d.outcome.result.taps.size(); }, "N.")
      .def_property_readonly(
          "type", [](const Design& d) { return d.result["type"].get<std::string>(); },
          "\"bandpass\", \"differentiator\", \"hilbert\" or \"halfband\".")
      .def_property_readonly(
          "fs", [](const Design& d) { return d.outcome.request.fs; },
          "The sampling rate of the design's units.")
      .def_property_readonly(
          "group_delay", [](const Design& d) { return from_json(d.result["group_delay"]); },
          "The delay of every frequency, (N - 1) / 2 samples: {\"samples\", \"seconds\"} "
          "(seconds in the units of fs).")
      .def_property_readonly(
          "weighted_error", [](const Design& d) { return d.outcome.result.weighted_error(); },
          "The largest weighted error E, max W |A - D| over the bands.")
      .def_property_readonly(
          "deviation", [](const Design& d) { return d.outcome.result.weighted_error(); },
          "The largest weighted error E, as weighted_error (the name it had first).")
      .def_property_readonly(
          "converged", [](const Design& d) { return d.outcome.result.converged(); },
          "The taps hold their certificate: converged, at the round-off floor or an exact fit "
          "(the classic engine's by its own rule: every alternation, a gap of at most 0.25).")
      .def_property_readonly(
          "iterations", [](const Design& d) { return d.outcome.result.iterations; },
          "Exchange iterations.")
      .def_property_readonly(
          "stop", [](const Design& d) { return d.result["stop"].get<std::string>(); },
          "Why the exchange stopped (\"converged\", \"roundoff_floor\", \"exact_fit\", "
          "\"certificate_missed\", \"iteration_limit\", ...; \"checked\" for verify()).")
      .def_property_readonly(
          "message", [](const Design& d) { return d.outcome.result.message; },
          "Why it stopped, in words.")
      .def_property_readonly(
          "extremal_frequencies",
          [](const Design& d) { return array_of(doubles_of(d.result["extremal_frequencies"])); },
          "The final reference, ascending, in the units of fs.")
      .def_property_readonly(
          "bands", [](const Design& d) { return from_json(d.result["bands"]); },
          "Per band, as in the JSON result: edges, gain, weight, deviation (max |A - D|), "
          "ripple_db or attenuation_db, alternations, target, target_met, and for the "
          "transition band after it transition_peak_db.")
      .def_property_readonly(
          "verify", [](const Design& d) { return from_json(d.result["verify"]); },
          "The verification: pass (the taps before quantization meet every band's target; "
          "true when no band has one: the verdict is `verdict`), optimality_gap, alternations, "
          "needed, max_weighted_error, lower_bound, floor, certified_length.")
      .def_property_readonly(
          "estimate",
          [](const Design& d) {
            // The key is there only for some designs, and indexing a const JSON object by a
            // missing key is undefined behaviour, so it is tested first.
            return d.result.contains("estimate") ? from_json(d.result["estimate"]) : py::none();
          },
          "How the length was searched (taps \"auto\"): taps, method, tried, chosen; else None.")
      .def_property_readonly(
          "quantized",
          [](const Design& d) {
            // Tested first for the same reason as `estimate`.
            return d.result.contains("quantized") ? from_json(d.result["quantized"]) : py::none();
          },
          "The quantized taps and their verification when quantize= was given; else None.")
      .def_property_readonly(
          "warnings", [](const Design& d) { return from_json(d.result["warnings"]); },
          "Transition-band bumps, clipped taps, ...")
      .def_property_readonly(
          "spec", [](const Design& d) { return from_json(d.result["spec"]); },
          "The design as it was understood, in the user's units.")
      .def_property_readonly(
          "status", [](const Design& d) { return firfront::exit_status(d.outcome); },
          "firdesign's exit status, the verdict of the verified taps: 0 (PASS) converged, every "
          "target met and, when quantized, no tap clipped and every target met by the integer "
          "filter; 2 (FAIL) otherwise.")
      .def_property_readonly(
          "verdict", [](const Design& d) { return d.result["verdict"].get<std::string>(); },
          "\"PASS\" (status 0) or \"FAIL\" (status 2), as firdesign and the page say.")
      .def_property_readonly(
          "failure_reason", [](const Design& d) { return firfront::failure_reason(d.outcome); },
          "Why status is 2, in words; empty otherwise.")
      .def(
          "to_json",
          [](const Design& d) { return firfront::export_file(d.outcome, firfront::Format::json); },
          "to_json() -> str\n\nThe whole result as JSON text, as `firdesign --format json` prints "
          "it.")
      .def(
          "to_dict", [](const Design& d) { return from_json(d.result); },
          "to_dict() -> dict\n\nThe whole result as a dict.")
      .def("export", &export_design, py::arg("path") = py::none(), py::kw_only(),
           py::arg("format") = py::none(), py::arg("single_precision") = false,
           py::arg("quantize") = py::none(),
           "export(path: str | os.PathLike | None = None, *, format: str | None = None, "
           "single_precision: bool = False, quantize: int | dict | None = None) -> str | None\n\n"
           "Write the taps to path in the format of its extension (.txt .csv .json .h .coe .m "
           ".py), as firdesign -o does; with path None, return the text in format.  Integers "
           "(quantize=, and .coe always: 16-bit Q15 unless quantize= says otherwise) are "
           "verified, and the file's comments give that word's figures and verdict.")
      .def("plot", &plot_design, py::arg("path") = py::none(), py::kw_only(),
           py::arg("format") = py::none(), py::arg("width") = 900, py::arg("height") = 900,
           "plot(path: str | os.PathLike | None = None, *, format: str | None = None, "
           "width: int = 900, height: int = 900) -> bytes | None\n\n"
           "Plot the response to path (.svg .png .pdf): magnitude with the targets' mask, "
           "passband zoom, impulse response; with path None, return the bytes in format. "
           "width and height (points, pixels for png) are held to 300..8000.")
      .def(
          "summary", [](const Design& d) { return firfront::summary(d.outcome); },
          "summary() -> str\n\nfirdesign's readable summary.")
      .def("__str__", [](const Design& d) { return firfront::summary(d.outcome); })
      // How a notebook shows a Design: its plot and its summary as a table.
      .def("_repr_png_",
           [](const Design& d) {
             // Drawn afresh each time a notebook shows the Design, so the GIL is released here as
             // in plot_design().
             std::string png;
             {
               py::gil_scoped_release unlocked;
               png = firfront::plot(d.outcome, firfront::PlotFormat::png,
                                    firfront::PlotOptions{720, 720});
             }
             return py::bytes(png);
           })
      .def("_repr_html_",
           [](const Design& d) {
             // Built from the JSON result already made; the reason is passed beside it because it
             // is computed from the outcome.
             return html_summary(d.result, firfront::failure_reason(d.outcome));
           })
      .def("__repr__", &repr);

  // Keywords not named here land in the function's kwargs, where the readers of the options accept
  // or refuse them. The py::arg names are part of the interface, as callers may pass these
  // arguments by name.
  m.def("design", &design, py::arg("numtaps"), py::arg("bands"), py::arg("desired"),
        py::arg("weight") = py::none(), py::arg("type") = "bandpass", py::arg("fs") = 1.0,
        design_doc);
  m.def("design_spec", &design_spec, py::arg("spec"), design_spec_doc);
  m.def("minimum_numtaps_design", &minimum_numtaps_design, py::arg("spec"), minimum_doc);
  // The None defaults of desired and deviation let the spec form be called with one argument; the
  // function itself checks which of them each form needs. Those after kw_only() must be passed by
  // name.
  m.def("estimate_numtaps", &estimate_numtaps, py::arg("spec_or_bands"),
        py::arg("desired") = py::none(), py::arg("deviation") = py::none(), py::kw_only(),
        py::arg("weight") = py::none(), py::arg("type") = "bandpass", py::arg("fs") = 1.0,
        estimate_doc);
  m.def("verify", &verify, py::arg("taps"), py::arg("spec"), py::kw_only(),
        py::arg("quantize") = py::none(), verify_doc);
  // Both arrays are converted to contiguous doubles before the call, so lists and integer arrays
  // are accepted, and a single number for freqs gives arrays with no dimensions.
  m.def("response", &response, py::arg("taps"), py::arg("freqs"), py::arg("fs") = 1.0,
        response_doc);
}
