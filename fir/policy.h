// The engine's limits and thresholds, each named once with the reason for its
// value: tolerances, safety factors, crossover lengths, iteration counts and
// the ratios its conditions compare.  The measurements that chose them are in
// docs/performance.md ("Why the engine's thresholds are what they are"), by
// name; moving one moves what is described there.
//
// Kept elsewhere: verify()'s own constants (fir/verify.cpp, fir/amplitude.*,
// fir/response.cpp), which stand apart from the exchange; kInterruptPeriod
// (fir/fir.h, public); kLookEvery (fir/halt.h) and kDirectBelow
// (fir/transform.h), which verify() shares.
#pragma once

#include <cstddef>

namespace fir::detail {

// ---------------------------------------------------------------------------
// What the design accepts (check.cpp, design.cpp, problem.cpp)

// The finest frequency step the design resolves: a band edge other than 0,
// and every gap between distinct edges, must be at least this.  Near f = 0
// a point's u = 2 sin^2(pi f) is about 20 f^2, a normal double down to f =
// 3e-155 and 0 below 4e-163, where the edge falls on f = 0; check() refuses
// finer steps, a margin above the first.
constexpr double kFinestStep = 1e-150;

// The widest ratio of weights the design resolves in double precision: the
// band of the larger weight is held to a deviation of 1 / ratio of the
// other's, 1e-12 of a deviation of 1 at this limit, a few thousand units of
// double rounding.  Beyond it the exchange's values in double no longer
// resolve the heavier band's error.
constexpr double kWeightRatioLimit = 1e12;

// Two desired values meeting at an edge or a forced zero agree when they
// differ by no more than this, relative to the larger (or to 1): a few
// thousand units of double rounding.
constexpr double kNegligibleDifference = 1e-12;

// The range of the largest weight the exchange runs at as given.  A weight's
// scale does not move the optimum, but a weighted error near the ends of
// double's range does: the search's products overflow near the top, and the
// error sinks into subnormals near the bottom.  Weights whose largest lies
// outside are scaled by a power of two, exactly, to a largest in [1, 2);
// inside, the taps are the ones given weights make.
constexpr double kWeightScaleLow = 0x1p-40, kWeightScaleHigh = 0x1p40;

// The distance a band keeps from a forced zero of Q, where D~ is 0 / 0: the
// smaller of kZeroClearance and kZeroClearanceShare of the band's width.
// Near f = 0 and 0.5 every quantity is a function of x, which moves by about
// 2 pi^2 eta^2 ~ 2e-19 there: far below anything a double design resolves.
constexpr double kZeroClearance = 1e-10;
constexpr double kZeroClearanceShare = 1e-3;

// Where design() calls the taps' certificate and the exchange's gap
// different enough to quote both: the taps' gap above kGapsDifferAbove
// times the exchange's, or, not converged, below kGapsDifferBelow times it.
constexpr double kGapsDifferAbove = 2.0;
constexpr double kGapsDifferBelow = 0.5;

// ---------------------------------------------------------------------------
// The first reference (initial.cpp, equilibrium.cpp, driver.cpp)

// Below this many coefficients the uniform reference is cheap and good, and
// no shorter design is run for a scaled one.
constexpr std::size_t kScalingFrom = 24;
// Below this many the exchange starts from the uniform reference, whose
// first iterations cost less than a shorter design.  (Where it levels at the
// rounding level, the driver starts again from a scaled one.)
constexpr std::size_t kUniformBelow = 256;
// The shorter design a scaled reference is mapped from has 1 / kScalingRatio
// of the coefficients: from fewer, the mapped reference of long filters with
// narrow transition bands levels an error that swings far above delta
// between its points, and the next reference is lost to rounding.
constexpr std::size_t kScalingRatio = 2;
// The shorter design needs this many reference points a band at least.
constexpr std::size_t kScalingPointsPerBand = 4;
// The gap the shorter design is run to: its points are then where the
// optimum's are to a small part of a spacing, closer than the mapping places
// them; a finer gap costs time for the same iterations.  The values in double
// resolve such a gap (kSettled).
constexpr double kScalingTolerance = 1e-3;
// The shorter design's limit of iterations.
constexpr int kScalingIterations = 100;
// A shorter design whose weighted error is above this share of the zero
// filter's can do nothing (a transition band narrow against its length):
// its reference says nothing about the longer one's.
constexpr double kTrivialShare = 0.5;

// The count search's passes over the band boundaries (best_counts()): one
// from the measure's own counts, which are right to within a point; up to
// four from a mapped reference, whose counts scale the shorter design's.
constexpr int kUniformCountPasses = 1;
constexpr int kMappedCountPasses = 4;
// A band gives a point to its neighbour only if it holds at least this many.
constexpr std::size_t kLeastToGiveFrom = 3;
// A move of the count search must raise the levelled error by more than
// this, relative: less is the rounding of delta, not a better reference.
constexpr double kCountGain = 1e-9;

// How far a point of a degenerate (symmetric) first reference moves towards
// its neighbour to break the symmetry, as a part of the way.
constexpr double kUnbalance = 0.3;

// The equilibrium measure's pieces in the angle t: none longer than
// kLongestPiece pi (the region [0, pi] cut in kEvenPieces), halving towards
// an endpoint outside down to the square root of its relative distance, and
// none shorter than kShortestPiece.  check() keeps that ratio above about
// 1e-299 (no edge or gap finer than kFinestStep), so kShortestPiece only
// ends the ladder where the ratio underflows.
constexpr double kLongestPiece = 0.125;
constexpr int kEvenPieces = 8;
static_assert(kLongestPiece * kEvenPieces == 1.0);
constexpr double kShortestPiece = 1e-160;
// The sweeps that settle the zeros of q, and the largest move (in the gap's
// t in [0, 1]) of a sweep that ends them: the gaps' coupling is weak.
constexpr int kMostSweeps = 200;
constexpr double kRootsSettled = 1e-14;
// Newton's steps inverting the measure's mass on a piece, and the step in
// the angle, relative to pi, that ends them: a millionth of a millionth of
// the angle, far below the spacing of any reference these points start.
constexpr int kMostInversionSteps = 30;
constexpr double kInversionTolerance = 1e-12;
// The density at a finite length is tried from this many coefficients on.
constexpr std::size_t kFiniteFrom = 8;
// The regula falsi for the off-band zero xi: its steps, its margin from the
// ends of s in (0, 1), the excess (in points) that ends it, a millionth of
// a point (far below the first order's own error, a hundredth of a
// spacing), and the bracket that ends it.
constexpr int kMostFalsiSteps = 60;
constexpr double kFalsiMargin = 1e-6;
constexpr double kFalsiTolerance = 1e-6;
constexpr double kFalsiBracket = 1e-12;
// xi within about a spacing of an end leaves the reference's shape there
// undecided (the edge may cease to be a point of the reference, and a model
// error of a hundredth of a point chooses between the two): its reach, the
// equilibrium points between the end and xi's distance reflected inside,
// must be at least this for the density at length to be used.
constexpr double kLeastReach = 1.5;

// ---------------------------------------------------------------------------
// Step (a), the level (reference.cpp)

// The interpolant's noise, its rounding level: this many units of double
// precision of max |y_i| times max W~_i.
constexpr double kNoiseUnits = 256.0;
// A product of barycentric weights is brought back near 1 when it leaves
// [kProductLow, kProductHigh]; every factor lies between about 1e-40 and 4,
// so kRangeCheckEvery more cannot leave the range of double between two
// tests.
constexpr double kProductHigh = 0x1p400, kProductLow = 0x1p-400;
constexpr std::size_t kRangeCheckEvery = 4;

// ---------------------------------------------------------------------------
// Step (b), the search (extrema.cpp)

// Samples inside each interval between consecutive knots: kDenseSamples
// below kDenseBelow coefficients and kMediumSamples below kMediumBelow,
// where they catch the rare second extremum of the early iterations in
// short filters and cost nothing; beyond, kSamples, which serve as well
// (and one sample an interval, once the gap is small, can lose the
// alternation of long filters).
constexpr std::size_t kDenseBelow = 16, kDenseSamples = 16;
constexpr std::size_t kMediumBelow = 32, kMediumSamples = 8;
constexpr std::size_t kSamples = 2;
// Extra samples towards each band edge, at 1/2, 1/4, .. of a step from it.
constexpr int kEdgeSamples = 6;
// The hair's distance from the edge, 2^-kHair of a step.
constexpr int kHair = 24;
// Where the error's slope beside a corner is taken, as a part of the way to
// the next sample: close enough to be the corner's one-sided slope, far
// enough not to meet a reference point at the corner itself.
constexpr double kHairInside = 1e-3;
// Between two knots of which one is a break point, and closer than
// kNearCorner of the band's mean spacing of reference points, the error is
// nearly a line and one sample brackets its peak; farther, the corner's
// change of slope may add a second peak between two reference points, and
// kCornerSamples look for it.
constexpr double kNearCorner = 0.25;
constexpr std::size_t kCornerSamples = 8;
// Newton's last step, relative to its bracket: the value is then exact to
// about the cube of that.  Coarse (a reference still far from the
// optimum's): about 1e-6 of itself, enough to choose the next reference.
// Fine: about 1e-13 of itself even for the fastest ripple of a band; a finer
// step costs evaluations for nothing the values show.
constexpr double kCoarseBracket = 1e-2;
constexpr double kFineBracket = 1e-5;
// The steps of a peak's search (Newton's or the parabolas') at most.
constexpr int kMostPeakSteps = 60;
// A parabola's vertex closer to the best point than this part of the
// tolerance moves nothing: the golden section cuts instead.
constexpr double kVertexMoves = 0.25;
// A peak is polished in extended precision by the parabola through points
// this part of the distance to its neighbours to either side: the vertex's
// error is the old offset times (pi kPolishStep)^2 / 12, one step enough.
constexpr double kPolishStep = 0.01;
// Where the rounding of the double sums exceeds this part of delta every
// peak is placed again; elsewhere only those below the level.
constexpr double kPolishAll = 1e-4;
// The interpolant's noise, relative to |delta|, above which the search
// takes its values in extended precision throughout: weights of 1e6 against
// 1e-6 hold A in the heavier band within about 1e-13 of D, where values in
// double are its rounding alone.
constexpr double kExtendedSearch = 1e-2;

// ---------------------------------------------------------------------------
// Step (c), the new reference (exchange.cpp)

// The slack below |delta| a candidate may have and still be taken: a hair,
// for the reference points themselves, whose error is |delta| up to rounding.
constexpr double kLevelSlack = 1e-12;

// ---------------------------------------------------------------------------
// Steps (d) and (e), the stopping tests and the look-ahead (exchange_loop.cpp)

// A gap below which the reference is close to the optimum's, and the values
// of the extrema are taken in extended precision; also the rise of delta
// from one iteration to the next, relative, below which they are.
constexpr double kSettled = 1e-3;
// The stalling rule waits for a gap below kStallingWaits kSettled: delta
// barely rises from a good first reference too, while the gap is still
// large and rounding cannot matter.
constexpr double kStallingWaits = 10.0;
// Delta has all but stopped rising when its rise is below this part of the
// last gap (a gap g levels a delta about g / 2 higher next), and below
// kSettled.
constexpr double kStallingRise = 0.01;
// A gap above which the next iteration's search is coarse.
constexpr double kCoarse = 0.05;
// A gap within this factor of what may stop the design (the tolerance,
// kSmallGap, or the floor's guess) is taken again in extended precision;
// above it, a gap whose next taps are checked ahead stops nothing.
constexpr double kNearStop = 10.0;
// A gap above this many times the floor's guess is well above the floor.
constexpr double kAboveFloorGuess = 16.0;
// The rounding in double above this part of the gap may choose the wrong
// points: the values are taken again in extended precision.
constexpr double kRoundingShare = 0.25;
// How far above the tolerance (or the floor) the next gap, as foreseen from
// the last two, may be for the next taps to be checked ahead of a search
// (step (e)).
constexpr double kForeseen = 10.0;
// The taps' round-off floor is kFloorUnits eps sum |h| max W / E; the
// interpolant's noise over kNoiseOverFloor delta guesses it before there are
// taps.
constexpr double kFloorUnits = 4.0;
constexpr double kNoiseOverFloor = kNoiseUnits / kFloorUnits;
static_assert(kNoiseOverFloor == 64.0);
// A gap below which the round-off floor is looked for, or below kNoiseShare
// of the interpolant's own rounding level against delta (which lies some
// fifty times above the taps' floor, so that a deviation near double
// precision reaches its floor at a gap far above kSmallGap).
constexpr double kSmallGap = 1e-6;
constexpr double kNoiseShare = 0.01;
// Levelled deviations at the rounding level in a row that end the design:
// one may be a degenerate reference (a symmetric one of a symmetric
// problem levels at 0).
constexpr int kLowLevels = 2;
// Floor stops whose taps miss their certificate that iterate on: at the
// floor the taps' rounding is the gap's own size, and another iteration or
// two may do better.
constexpr int kFloorRetries = 2;
// Iterations in a row whose delta does not rise that end the design.
constexpr int kMostStalls = 4;
// The gap a design of this length can be held to in double whatever the
// tolerance: kShortPrecision up to kShortLength taps, kLongPrecision beyond.
constexpr std::size_t kShortLength = 1000;
constexpr double kShortPrecision = 1e-9;
constexpr double kLongPrecision = 1e-6;

// ---------------------------------------------------------------------------
// After a bad ending (driver.cpp)

// A first reference that ends at the rounding level within this many
// iterations may only be a poor one: the driver tries a scaled one, or the
// full length from the shorter design's reference.
constexpr int kEarlyIterations = 2;
// The shorter padded design's bisection ends within n / kBisectionParts
// coefficients (or one) of the longest that holds.
constexpr std::size_t kBisectionParts = 64;

// ---------------------------------------------------------------------------
// The coefficients (coefficients.cpp)

// A residual within this many units of eps sum |c| is the rounding of the
// coefficients themselves, not corrected further.
constexpr double kCoefficientNoise = 2.0;
// Rounds of refinement at most.
constexpr int kMostRefinements = 8;
// A round must cut the residual below this part of the best so far for the
// rounds to go on in double; else they go on in extended precision.
constexpr double kContraction = 0.5;
// A correction in double misses its data by about what the first solve
// missed: where the first miss is at most kTrustedMiss and the next residual
// would land kUnseenResidual below the rounding, it is not formed (a miss
// above kTrustedMiss is not trusted so far: the residual of a correction
// need not shrink as its data's did).
constexpr double kTrustedMiss = 1e-6;
constexpr double kUnseenResidual = 1e-3;
// The interpolant's noise, relative to |delta|, above which the coefficients
// are found and carried to the taps in extended precision (the wide path,
// coefficients.cpp): there the rounding of P's values and coefficients in
// double, magnified by the heaviest weight, is a part of the level the
// taps' certificate sees (weights of 1e6 against 1e-6 at 62 taps leave the
// taps at a certified gap of 0.33).  The same share as kExtendedSearch: the
// search and the coefficients go to extended precision together.
constexpr double kExtendedCoefficients = kExtendedSearch;
// The wide path's coefficients are kept only where their weighted residual is
// at most this part of the level: beyond, the solve misses even in extended
// precision (three bands weighted 1e6, 1, 1e-6 at 208 taps miss by 50 times
// the level), and the taps in double go to the driver, which tells an
// optimum below double precision from a missed certificate.
constexpr double kWideMiss = 1e-2;
// Clenshaw's recurrences side by side: each waits on its own previous step,
// so chains side by side take the time of one.  Three fit the eight x87
// registers; four spill.
constexpr std::size_t kClenshawChains = 3;

// ---------------------------------------------------------------------------
// Threads (parallel.cpp and its callers)

// The fewest items a thread is given (parallel_for()): starting a thread
// costs tens of microseconds.  kGrain for items of one evaluation (O(n)
// in double), kGrainRows for rows of O(n) extended work (a direct
// transform's row, a group of eight barycentric weights), kGrainSearches
// for peak searches of several evaluations each.
constexpr std::size_t kGrain = 64;
constexpr std::size_t kGrainRows = 32;
constexpr std::size_t kGrainSearches = 8;
// A slice between two looks at the caller's reasons to stop holds at least
// this many items, so that what a call sets up is spread over many.
constexpr std::size_t kSlice = 64;

// ---------------------------------------------------------------------------
// The length search (search.cpp, estimate.cpp)

// The longest filter the length search designs.
constexpr std::size_t kMaxLength = 100001;
// The search goes to kSearchReach times the estimate plus kSearchMargin,
// at least kSearchLeast taps, and never beyond kMaxLength.
constexpr std::size_t kSearchReach = 4, kSearchMargin = 64, kSearchLeast = 256;
// The longest length an estimate gives: a figure beyond it (a transition of
// 1e-70, or an fs of 2e66 with edges in hertz) is refused, not counted, so
// that the length held in a size_t is exact (doubles count every integer to
// 2^53) and kSearchReach times it still fits.
constexpr double kLongestEstimate = 1e15;
// The transition the estimate assumes for a sloped band with no transition.
constexpr double kNominalTransition = 0.05;

}  // namespace fir::detail
