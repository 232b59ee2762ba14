// The modern equiripple FIR engine: linear-phase filters of any length by the
// Remez exchange, with an independent verification of the taps it returns.
//
// Frequencies are normalised: 0.5 is half the sampling rate.  Every function
// works only on what it is handed and keeps no state between calls, so any
// number of designs may run at once in different threads.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fir {

// Symmetric taps h[k] = h[N-1-k] (lowpass, bandpass, multiband) or
// antisymmetric taps h[k] = -h[N-1-k] (differentiators, Hilbert
// transformers).  With the parity of N this gives the four linear-phase types.
enum class Symmetry { symmetric, antisymmetric };

// A function of frequency across one band: the desired response or the
// weight.  Constant; linear from the value at the band's lower edge to the
// value at its upper edge; or piecewise linear through (f, value) points in
// ascending f that cover the band.
struct Profile {
  enum class Kind { constant, linear, points };
  Kind kind = Kind::constant;
  double lo_value = 0.0;  // constant: the value; linear: the value at the lower edge
  double hi_value = 0.0;  // linear: the value at the upper edge
  std::vector<std::array<double, 2>> points;  // points: (f, value)

  static Profile constant(double v) { return {Kind::constant, v, v, {}}; }
  static Profile linear(double at_lo, double at_hi) { return {Kind::linear, at_lo, at_hi, {}}; }
  static Profile piecewise(std::vector<std::array<double, 2>> pts) {
    return {Kind::points, 0.0, 0.0, std::move(pts)};
  }

  // The value at f in a band [lo, hi].  Points outside the band's edges are
  // extrapolated from the nearest segment.  O(log points).
  double at(double f, double lo, double hi) const;
  // The same in extended precision, for verify(): a sloped band's desired
  // value rounded to double would move its weighted error by a unit of the
  // desired value, 1e-11 of a deviation of 1e-6.
  long double at_extended(double f, double lo, double hi) const;
  // For points (two or more): the index k >= 1 of the segment
  // [points[k-1], points[k]] that holds f, the first whose end is at or above
  // f; below the first point 1, above the last the last segment.
  std::size_t segment(double f) const;
};

struct Band {
  double lo = 0.0, hi = 0.0;  // edges, 0 <= lo <= hi <= 0.5
  Profile desired = Profile::constant(0.0);
  Profile weight = Profile::constant(1.0);
  // The differentiator convention: the weight is weight(f) / f, so that the
  // error is relative to the desired slope.
  bool weight_over_f = false;
  // The largest unweighted deviation max |A - D| the band may have.  Used by
  // verify() for target_met, and by estimate_length() and design_to_spec().
  std::optional<double> target;

  // A band of constant desired response and weight.
  static Band constant(double lo, double hi, double desired, double weight = 1.0) {
    Band b;
    b.lo = lo;
    b.hi = hi;
    b.desired = Profile::constant(desired);
    b.weight = Profile::constant(weight);
    return b;
  }
};

struct Spec {
  std::size_t length = 0;  // N >= 1, the count of taps
  Symmetry symmetry = Symmetry::symmetric;
  std::vector<Band> bands;  // sorted, not overlapping
};

// The refusal of a design that no filter of its kind can meet, or that
// is malformed: what is wrong and what to change, in words for a user.  An
// empty optional means the design can be made.
std::optional<std::string> check(const Spec& spec);

// ---------------------------------------------------------------------------
// Design

struct Progress {
  int iteration = 0;
  double level = 0.0;      // |delta|, the levelled error of this iteration's reference
  double gap = 0.0;        // the certified optimality gap E/L - 1 of this iteration
  std::size_t length = 0;  // the length iterated
  // A shorter design of the same bands, run for this one's first reference
  // (or as the fall-back below the round-off floor): its figures are not
  // this design's.
  bool preparing = false;
};

struct Options {
  double tolerance = 1e-10;  // stop once the optimality gap is at or below this
  int max_iterations = 250;
  std::function<void(const Progress&)> progress;  // called after every iteration
  // The reasons to stop early, looked at between iterations and inside every
  // step that can take long (the first reference, each search, the
  // coefficients, the verification, the length search between lengths), so
  // that a design ends soon after, whatever its size: the flag, set from any
  // thread; the predicate, asked on the calling thread at most every
  // kInterruptPeriod (true: stop as for the flag; Python's pending signals);
  // and the deadline.
  const std::atomic<bool>* cancel = nullptr;
  std::function<bool()> interrupted;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Threads of one design: 1 runs it on the calling thread alone, 0 uses
  // every hardware thread.  The taps are the same whatever the count.
  int threads = 1;
};

// How often Options::interrupted is asked, at most.
inline constexpr std::chrono::milliseconds kInterruptPeriod{20};

enum class Stop {
  converged,           // gap at or below the tolerance
  roundoff_floor,      // no further progress is possible in double precision: a correct end
  iteration_limit,     // Options::max_iterations reached
  no_progress,         // the level stopped rising above the round-off floor
  certificate_missed,  // the exchange ended, but its taps miss the certificate a converged design
                       // holds
  exact_fit,           // the taps' weighted error is 0, or below their own rounding: a correct end
  too_few_extrema,     // a band could not hold the points it needed
  cancelled,           // Options::cancel was set, or Options::interrupted said so
  deadline,            // Options::deadline passed
  refused,             // check() refused the design; no work was done
};

// The figures of taps checked against the bands (verify() below).
struct BandCheck {
  double deviation = 0.0;       // max |A - D|
  double weighted_error = 0.0;  // max W |A - D|
  // Peak to peak, 20 log10((g + deviation) / (g - deviation)), for bands
  // whose desired response is not 0 throughout; g is the band's largest
  // |desired| (its gain when constant); infinite once the deviation reaches g.
  double ripple_db = std::numeric_limits<double>::quiet_NaN();
  double attenuation_db =
      std::numeric_limits<double>::quiet_NaN();  // -20 log10(deviation), gain-0 bands
  int alternations = 0;    // sign runs of this band's extrema with |error| >= L
  bool target_met = true;  // true when the band has no target
};

// A region of frequencies no band constrains: between two consecutive bands
// (a transition), below the first band or above the last, in ascending f.
struct TransitionCheck {
  double lo = 0.0, hi = 0.0;
  double peak_gain = 0.0;  // max |A| over the gap
  double peak_f = 0.0;
  // true when the peak rises above what the bands beside it (one, for a
  // region at 0 or 0.5) reach: their largest desired |gain| plus their
  // deviation
  bool bump = false;
};

struct Extremum {
  double f = 0.0;
  double error = 0.0;  // signed weighted error W (A - D)
};

struct Verification {
  std::optional<std::string> refusal;  // not linear phase, or the taps do not fit the bands
  double max_weighted_error = 0.0;     // E
  double lower_bound = 0.0;            // L: no filter of this length does better
  // E / L - 1; 0 when E = 0, infinite when the extrema alternate fewer than
  // n + 1 times, unless the optimum is an error of 0 and E is zero to the
  // taps' precision: a thousandth of their rounding, 4 eps sum|h| times the
  // largest weight (a pure delay, all-zero taps), or within it for an exact
  // fit through n single frequencies.  The gap is then 0.
  double gap = std::numeric_limits<double>::infinity();
  // The gap below which double precision cannot tell: 4 eps sum|h| times the
  // largest weight at an extremum (for a weight w/f, w min(1/f, pi N)), over E.
  double floor = 0.0;
  int alternations = 0;  // the longest alternating run of extrema at level L
  int needed = 0;        // n + 1 (n for an exact fit within its rounding)
  bool pass = false;     // every target met
  std::vector<BandCheck> bands;
  std::vector<TransitionCheck> transitions;
  std::vector<Extremum> extrema;  // refined local extrema, ascending f
};

struct BandFigures {
  double deviation = 0.0;       // max |A - D| over the band
  double weighted_error = 0.0;  // max W |A - D| over the band
};

// The engine's own figures at its end: its largest weighted error, its gap
// and each band's, on the extrema of its last interpolant (where it checked
// its taps on the way, theirs).
struct EngineFigures {
  double weighted_error = 0.0;                           // the largest weighted error E
  double gap = std::numeric_limits<double>::infinity();  // E/L - 1
  std::vector<BandFigures> bands;                        // one per band asked for
};

struct Result {
  Stop stop = Stop::refused;
  std::string message;  // why it stopped, in words a user can act on; the refusal if refused
  // All N taps; zeros when the cancel flag, the predicate or the deadline
  // stopped the design before its taps were made.
  std::vector<double> taps;
  std::vector<double> extremal_frequencies;  // the final reference, ascending
  int iterations = 0;
  EngineFigures engine;
  // verify(taps, spec) of the taps returned, which design() runs to certify
  // them: present unless the design was cancelled or ran out of time, or is
  // a shorter one padded with zeros (certified at its own length, below).
  std::optional<Verification> verification;
  // A design padded with zeros: verify() of the taps without their zeros,
  // at the length it was designed at, which certifies it.
  struct Padded {
    std::size_t length = 0;
    Verification verification;
  };
  std::optional<Padded> padded;

  // The stop is converged, roundoff_floor or exact_fit.
  bool converged() const {
    return stop == Stop::converged || stop == Stop::roundoff_floor || stop == Stop::exact_fit;
  }
  // The verification that certifies the taps: the padded design's at its own
  // length, else the taps' as returned; null when there is neither.
  const Verification* certificate() const {
    return padded ? &padded->verification : verification ? &*verification : nullptr;
  }
  // The figures of the result: the certificate's, else the engine's own.
  double weighted_error() const {  // the largest weighted error E
    const Verification* v = certificate();
    return v ? v->max_weighted_error : engine.weighted_error;
  }
  double gap() const {  // certified E/L - 1 at the end
    const Verification* v = certificate();
    return v ? v->gap : engine.gap;
  }
  std::vector<BandFigures> bands() const {  // one per band asked for
    const Verification* v = certificate();
    if (!v) return engine.bands;
    std::vector<BandFigures> out;
    out.reserve(v->bands.size());
    for (const BandCheck& b : v->bands) out.push_back({b.deviation, b.weighted_error});
    return out;
  }
};

Result design(const Spec& spec, const Options& options = {});

// ---------------------------------------------------------------------------
// Evaluating and verifying taps, independently of design()

// Symmetric or antisymmetric to rel_tol relative to the largest tap; nullopt
// when neither, or when the taps are empty.
std::optional<Symmetry> symmetry_of(std::span<const double> taps, double rel_tol = 1e-9);

struct Response {
  std::vector<double> amplitude;  // the real amplitude A(f), signed
  std::vector<double> magnitude;  // |H(f)|
};

// A(f) and |H(f)| of the taps at each frequency, evaluated directly: sums
// over tap pairs in long double, the phase of every term reduced modulo one
// turn exactly.  A is signed as design() signs it (H = e^{-jw(N-1)/2} A,
// times j for antisymmetric taps), so a Hilbert transformer of gain +1 has
// A = +1 in its band.
Response response(std::span<const double> taps, Symmetry symmetry, std::span<const double> freqs);
// The same, stopped early by the options' cancel flag, predicate or
// deadline (the rest of the options do not count): then empty.
std::optional<Response> response(std::span<const double> taps, Symmetry symmetry,
                                 std::span<const double> freqs, const Options& options);

// The taps' figures against the bands asked for (whose length may be 0: any).  A
// dense FFT picture (at least 16 points a ripple, and Chebyshev points near
// band edges), every local peak of the weighted error refined by Newton steps
// and valued by direct long double evaluation; band edges and profile knots
// are always peaks.  Refuses taps that are not linear phase, whose symmetry
// or length differ from those asked for, and designs that check() refuses.
Verification verify(std::span<const double> taps, const Spec& spec);
// The same, stopped early by the options' cancel flag, predicate or
// deadline (the rest of the options do not count): then its refusal says
// so, and no figure is set.
Verification verify(std::span<const double> taps, const Spec& spec, const Options& options);

// ---------------------------------------------------------------------------
// Length from targets

struct Estimate {
  std::size_t length = 0;  // the formula's integer part, as the published comparisons quote it
  std::string method;      // the formula used, for the user
  std::optional<std::string> refusal;
};

// A length for bands that carry targets: Herrmann's 1973 formula
// for a lowpass or highpass; for more bands the largest of the formula on
// every transition (targets relative to the larger gain beside it); a
// stretch from a band of non-zero gain to a zero the type forces counts as a
// half-band transition (twice its width, half the targets), which covers
// Hilbert transformers and differentiators.  An unset length (length = 0)
// counts as odd.  Refused when a band has no target, or one as large as its
// gain, or check() refuses the design at every length.
Estimate estimate_length(const Spec& spec);

struct Search {
  Estimate estimate;
  std::vector<std::size_t> tried;  // in the order tried
  std::optional<std::string> refusal;
  bool found = false;
  Result result;              // the design of the chosen length
  Verification verification;  // its verification
  // The bands as every length was designed: with the weights the search
  // used (target_weights(), or as given); length is the one chosen when
  // found, else as asked.  Unset when refused before the search.
  Spec spec;
};

// How design_to_spec() weighs the bands.
enum class SearchWeights {
  from_targets,  // target_weights()
  as_given,      // the bands' own weights; the targets are only checked
};

// The weights from the targets: band j weighs t_min / t_j, constant, its
// own weight (weight_over_f included) replaced, so that every target is met
// at the same weighted error.  Every band has a target.
Spec target_weights(Spec spec);

// Weights from the targets (or as given), then the smallest length whose
// verified design meets every target, trying both parities where the type
// allows.  With weights from the targets, band j is designed with the
// constant weight t_min / t_j, for which the optimum meets every target
// exactly when some filter of its length does.  From the estimate the
// search steps by two within a parity, doubling the step, then bisects; it
// goes no further than four times the estimate (at least 256 taps) and
// refuses an estimate beyond 100,001 taps.  A design that the options'
// cancel flag, predicate or deadline stopped ends the search: `result` is
// that design, as it stopped, and nothing is found.  `estimate`, when the
// caller has made it: estimate_length(spec), not made again.
Search design_to_spec(const Spec& spec, const Options& options = {},
                      SearchWeights weights = SearchWeights::from_targets,
                      const Estimate* estimate = nullptr);

}  // namespace fir
