// The first reference on its own (initial.cpp): n + 1 distinct ascending
// points in their bands, the edges the optimum uses, the counts the
// equilibrium measure gives each band, and a reference mapped from a
// shorter design; each levels no more than the optimum's deviation, and
// not far below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fir/engine.h"
#include "fir/fir.h"

namespace {

using fir::detail::Problem;
using fir::detail::Reference;

double level_of(const fir::detail::Interpolant& p) {
  return p.delta();
}

std::vector<fir::Spec> specs() {
  fir::Band differentiator;
  differentiator.lo = 0.0;
  differentiator.hi = 0.45;
  differentiator.desired = fir::Profile::linear(0.0, 0.45);
  differentiator.weight_over_f = true;
  fir::Band sloped = fir::Band::constant(0.3, 0.5, 0.0);
  sloped.weight = fir::Profile::linear(1.0, 5.0);
  return {
      {41,
       fir::Symmetry::symmetric,
       {fir::Band::constant(0.0, 0.2, 1.0), fir::Band::constant(0.25, 0.5, 0.0, 10.0)}},
      {128,
       fir::Symmetry::symmetric,
       {fir::Band::constant(0.0, 0.2, 1.0), fir::Band::constant(0.22, 0.5, 0.0)}},
      {101,
       fir::Symmetry::symmetric,
       {fir::Band::constant(0.0, 0.1, 0.0), fir::Band::constant(0.13, 0.3, 1.0),
        fir::Band::constant(0.33, 0.5, 0.0, 3.0)}},
      {61, fir::Symmetry::symmetric, {fir::Band::constant(0.0, 0.25, 1.0), sloped}},
      // Not symmetric about 0.25, where a reference symmetric as its bands
      // levels 0 (the exchange unbalances it, design.cpp).
      {151, fir::Symmetry::antisymmetric, {fir::Band::constant(0.03, 0.48, 1.0)}},
      {60, fir::Symmetry::antisymmetric, {differentiator}},
      {90,
       fir::Symmetry::symmetric,
       {fir::Band::constant(0.0, 0.2, 1.0), fir::Band::constant(0.2, 0.3, 1.0, 5.0),
        fir::Band::constant(0.35, 0.5, 0.0)}},
  };
}

std::string name(const fir::Spec& spec) {
  return std::to_string(spec.length) + " taps, " + std::to_string(spec.bands.size()) + " bands" +
         (spec.symmetry == fir::Symmetry::antisymmetric ? ", antisymmetric" : "");
}

// n + 1 points, ascending and distinct, each inside the band it names, the
// bands in order.  Fault caught: a count that does not add up to n + 1, two
// points on one frequency (the weights divide by their distance), a point
// assigned to the wrong band or left outside its own.
void expect_well_formed(const Problem& problem, const Reference& ref) {
  ASSERT_EQ(ref.points.size(), problem.n + 1);
  ASSERT_EQ(ref.band.size(), ref.points.size());
  for (std::size_t i = 0; i < ref.points.size(); ++i) {
    const fir::detail::ApproxBand& b = problem.bands[ref.band[i]];
    EXPECT_TRUE(ref.points[i].f >= b.lo && ref.points[i].f <= b.hi)
        << ref.points[i].f << " outside band " << ref.band[i];
    if (i > 0) {
      EXPECT_GT(ref.points[i].f, ref.points[i - 1].f) << i;
      EXPECT_GE(ref.band[i], ref.band[i - 1]) << i;
    }
  }
}

std::vector<std::size_t> counts(const Problem& problem, const std::vector<double>& f) {
  std::vector<std::size_t> c(problem.bands.size(), 0);
  const Reference ref = fir::detail::reference_of(problem, f);
  for (std::size_t k : ref.band) ++c[k];
  return c;
}

bool holds(const Reference& ref, double f) {
  return std::any_of(ref.points.begin(), ref.points.end(),
                     [&](const fir::detail::Point& p) { return p.f == f; });
}

// The uniform reference, and the one at length where there is one, against
// the optimum's extremal frequencies from design(): every band edge the
// optimum has is one of its points, each band's count follows the
// equilibrium measure's share within two points, and its level lies
// between a tenth of the optimum's deviation and the deviation itself.
// Faults caught: an edge point placed half a spacing inside (the exchange
// then spends iterations walking it out), counts by width rather than by
// the measure (a narrow band between transitions starved), points evenly
// in f (a 128-tap lowpass then levels 1e-10 of its optimum).
TEST(FirstReference, UniformAndAtLengthFollowTheOptimum) {
  for (const fir::Spec& spec : specs()) {
    SCOPED_TRACE(name(spec));
    ASSERT_FALSE(fir::check(spec));
    const Problem problem = fir::detail::make_problem(spec);
    const fir::Result optimum = fir::design(spec);
    ASSERT_TRUE(optimum.converged()) << optimum.message;
    const fir::detail::EquilibriumMeasure measure(problem);
    ASSERT_TRUE(measure.ok());

    std::vector<std::pair<const char*, Reference>> refs = {
        {"uniform", fir::detail::uniform_reference(problem, {})}};
    if (std::optional<Reference> at = fir::detail::reference_at_length(problem))
      refs.emplace_back("at length", *at);
    for (const auto& [what, ref] : refs) {
      SCOPED_TRACE(what);
      expect_well_formed(problem, ref);
      for (const fir::detail::ApproxBand& b : problem.bands)
        for (const double edge : {b.lo, b.hi})
          if (std::find(optimum.extremal_frequencies.begin(), optimum.extremal_frequencies.end(),
                        edge) != optimum.extremal_frequencies.end()) {
            EXPECT_TRUE(holds(ref, edge)) << "the optimum's edge " << edge << " is missing";
          }
      std::vector<double> f;
      for (const fir::detail::Point& p : ref.points) f.push_back(p.f);
      const std::vector<std::size_t> count = counts(problem, f);
      for (std::size_t k = 0; k < count.size(); ++k)
        EXPECT_NEAR(static_cast<double>(count[k]),
                    measure.shares()[k] * static_cast<double>(problem.n + 1), 2.0)
            << "band " << k;
      const std::optional<fir::detail::Interpolant> ip = fir::detail::level(problem, ref, {});
      ASSERT_TRUE(ip);
      EXPECT_LE(std::abs(level_of(*ip)), optimum.weighted_error() * (1.0 + 1e-9));
      EXPECT_GE(std::abs(level_of(*ip)), 0.1 * optimum.weighted_error());
    }
  }
}

// reference_at_length() is for bands of constant desired value and weight
// only.  Fault caught: a density at length used where its first-order
// counts are not known to hold.
TEST(FirstReference, AtLengthOnlyForFlatBands) {
  for (const fir::Spec& spec : specs()) {
    SCOPED_TRACE(name(spec));
    bool flat = true;
    for (const fir::Band& b : spec.bands)
      flat = flat && b.desired.kind == fir::Profile::Kind::constant &&
             b.weight.kind == fir::Profile::Kind::constant && !b.weight_over_f;
    const Problem problem = fir::detail::make_problem(spec);
    if (!flat) {
      EXPECT_FALSE(fir::detail::reference_at_length(problem));
    }
  }
  // Two bands of constant value: there is one.
  const fir::Spec lowpass = specs()[1];
  EXPECT_TRUE(fir::detail::reference_at_length(fir::detail::make_problem(lowpass)));
}

// The reference of a design with about half the coefficients mapped onto
// this one: well formed, the shorter design's edge points kept, its level
// between a tenth of the optimum's deviation and the deviation.  Faults
// caught: counts that do not add up after the extra points are shared (a
// reference of n or n + 2 points), a band's points mapped past its edges
// or onto one another, the phase scaled as a whole (a level a hundred
// times below the optimum's).
TEST(FirstReference, MappedFromAShorterDesign) {
  for (const fir::Spec& spec : specs()) {
    SCOPED_TRACE(name(spec));
    const Problem problem = fir::detail::make_problem(spec);
    fir::Spec shorter = spec;
    shorter.length = fir::detail::length_for(problem.n / 2, problem.factor);
    if (fir::check(shorter)) continue;
    const fir::Result small = fir::design(shorter);
    ASSERT_TRUE(small.converged()) << small.message;
    const std::optional<Reference> ref =
        fir::detail::mapped_reference(problem, small.extremal_frequencies, {});
    ASSERT_TRUE(ref);
    expect_well_formed(problem, *ref);
    for (const fir::detail::ApproxBand& b : problem.bands)
      for (const double edge : {b.lo, b.hi})
        if (std::find(small.extremal_frequencies.begin(), small.extremal_frequencies.end(), edge) !=
            small.extremal_frequencies.end()) {
          EXPECT_TRUE(holds(*ref, edge)) << "the shorter design's edge " << edge << " is lost";
        }
    const fir::Result optimum = fir::design(spec);
    const std::optional<fir::detail::Interpolant> ip = fir::detail::level(problem, *ref, {});
    ASSERT_TRUE(ip);
    EXPECT_LE(std::abs(level_of(*ip)), optimum.weighted_error() * (1.0 + 1e-9));
    EXPECT_GE(std::abs(level_of(*ip)), 0.1 * optimum.weighted_error());
  }
}

// unbalance() moves every other point within a band and nothing else: the
// same count, bands and edges, still distinct and ascending, and some point
// moved.  Fault caught: a point moved past its neighbour, or off an edge.
TEST(FirstReference, UnbalanceKeepsTheReferenceWellFormed) {
  for (const fir::Spec& spec : specs()) {
    SCOPED_TRACE(name(spec));
    const Problem problem = fir::detail::make_problem(spec);
    const Reference ref = fir::detail::uniform_reference(problem, {});
    const Reference moved = fir::detail::unbalance(problem, ref);
    expect_well_formed(problem, moved);
    EXPECT_EQ(moved.band, ref.band);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < ref.points.size(); ++i) {
      if (moved.points[i].f != ref.points[i].f) ++changed;
      const fir::detail::ApproxBand& b = problem.bands[ref.band[i]];
      if (ref.points[i].f == b.lo || ref.points[i].f == b.hi) {
        EXPECT_EQ(moved.points[i].f, ref.points[i].f) << "an edge moved";
      }
    }
    EXPECT_GE(changed, problem.n / 4);
  }
}

// reference_of() puts a point a rounding past a band's edge, inside a
// transition band, onto the nearer band's edge.  Fault caught: the point
// left in the transition band, or given to the farther band.
TEST(FirstReference, PointsInATransitionGoToTheNearerEdge) {
  const fir::Spec spec = specs()[0];  // bands [0, 0.2] and [0.25, 0.5]
  const Problem problem = fir::detail::make_problem(spec);
  const Reference ref = fir::detail::reference_of(problem, {0.1, 0.2000001, 0.2499999, 0.4});
  ASSERT_EQ(ref.points.size(), 4u);
  EXPECT_EQ(ref.points[1].f, 0.2);
  EXPECT_EQ(ref.band[1], 0u);
  EXPECT_EQ(ref.points[2].f, 0.25);
  EXPECT_EQ(ref.band[2], 1u);
}

}  // namespace
