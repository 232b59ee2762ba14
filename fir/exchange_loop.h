// The exchange loop: one run of the iterations from a first reference to an
// ending, as an object whose methods are the steps of an iteration in order.
// It never starts another run: where it ends in a way another design may
// mend (a first reference that may only be a poor one, an optimum below
// double precision), it says so, and the driver (driver.h) decides.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fir/engine.h"

namespace fir::detail {

// The state of a completed iteration: the taps, figures and reference
// returned are all of this one P.
struct Iterate {
  Interpolant p;
  std::vector<Candidate> candidates;
  Exchange exchange;
  double gap = std::numeric_limits<double>::infinity();
  int iteration = 0;
  bool gap_figures() const { return exchange.shortage.empty() && exchange.smallest > 0.0; }
};

// Where the first reference came from, which decides how the loop treats
// its first iterations.
enum class Origin {
  given,       // the driver's, from an earlier run (a restart or a retry)
  uniform,     // evenly in the equilibrium measure, for a short filter
  at_length,   // evenly in the density at this length
  scaled,      // mapped from a shorter design
  not_scaled,  // the uniform one where no scaled one could be made
};

struct FirstReference {
  Reference ref;
  // Its levelled interpolant where the count search made it already.
  std::optional<Interpolant> levelled;
  Origin origin = Origin::given;
};

// A run for its reference alone (a shorter design whose reference scales
// to a longer one's): converged, it makes no taps, and its values stay in
// double.
enum class Wanted { taps, reference };

// How a run of the loop ended.
struct Ending {
  enum class How {
    // The design is `result`.
    done,
    // The levelled error is at the rounding level (two iterations in a
    // row, or once with too few extrema): the first reference may only be a
    // poor one, or the optimum lies below double precision.  Failing
    // anything better, ExchangeLoop::rounding_level_result().
    rounding_level,
    // Stopped at the round-off floor with taps that miss their certificate,
    // the search in extended precision: a shorter design padded with zeros
    // may do better than `taps_error`.  Failing it, `result`.
    floor_missed,
  };
  How how = How::done;
  Result result;
  int iteration = 0;
  std::string why;          // rounding_level, floor_missed: what the message opens with
  double taps_error = 0.0;  // floor_missed: the largest weighted error of the taps
};

class ExchangeLoop {
 public:
  ExchangeLoop(const Problem& problem, const Options& options, const Context& context,
               FirstReference first, Wanted wanted);

  // The iterations until an ending.
  Ending run();

  // After a rounding_level ending: the taps of the iterate of least error,
  // stopped for want of progress.
  Result rounding_level_result() const;

 private:
  // Each step returns the ending where it ends the run.
  std::optional<Ending> begin_iteration();  // the caller's halt, the iteration limit
  std::optional<Ending> level();            // (a) the levelled error on the reference
  std::optional<Ending> search();           // (b) the extrema of its error and their values
  std::optional<Ending> choose();           // (c) the new reference
  std::optional<Ending> stopping_tests();   // (d)
  std::optional<Ending> look_ahead();       // (e) the next reference's taps, checked ahead
  void advance();                           // the iterate becomes the last one

  std::vector<double> taps_of(const Interpolant& p) const;
  bool foresees(double gap, double aim) const;
  bool halted() const { return problem_.halted(); }
  Ending stopped_here() const;

  const Problem& problem_;
  const Options& options_;
  const Spec& spec_;
  const Context& context_;
  const Origin origin_;
  const bool reference_only_;

  Reference ref_;
  std::optional<Interpolant> first_;  // the first reference's, levelled already
  std::optional<Interpolant> next_;   // the next reference's, levelled ahead
  // Shared, not copied: the best iterate is most often the last one.
  std::shared_ptr<const Iterate> last_;
  std::shared_ptr<const Iterate> best_;  // the smallest E so far
  int iteration_ = 1;
  int low_levels_ = 0;  // iterations in a row levelled at the rounding level
  double previous_delta_ = 0.0;
  int stalls_ = 0;
  int floor_misses_ = 0;  // floor stops whose taps missed their certificate

  // The iteration under way: its interpolant, then its iterate, and what
  // its steps decide for the ones after.
  std::optional<Interpolant> p_;
  Iterate it_;
  bool precise_ = false;
  bool coarse_ = false;
  double delta_ = 0.0;
  double floor_guess_ = 0.0;
  double aim_ = 0.0;
  bool improved_ = false;
  bool foreseen_ = false;
  std::string why_;  // rounding_level's
};

// Shared by the loop, the driver and design()'s certificate.

// "1 iteration", "3 iterations".
std::string iterations_text(int n);
// A figure in a message, to three digits.
std::string g(double v);
// A weighted error of the problem in the weights asked for (design() may
// run the exchange on weights scaled by a power of two).
std::string error_text(const Problem& problem, double e);
// The gap a converged design may leave: the tolerance asked for, or the
// precision a length can hold, or the round-off floor of the taps,
// whichever is largest.
double acceptable_gap(const Options& options, std::size_t length, double floor);
// The taps' own figures in place of the exchange's, as the engine's.
void take_figures(Result& r, const Verification& v);
// A design the caller's reasons stopped (the problem's halt has said stop),
// after `last`, the last completed iteration, if known: no taps are made (a
// coefficient step is as long as an iteration), and the taps are zeros.
// `before_first`: no iteration was completed.
Result stopped(const Problem& problem, const Iterate* last, bool before_first = true);

}  // namespace fir::detail
