/*
 * Tests which filter specs fir::check() refuses and which it accepts. The refusals are a table of
 * specs, each paired with fragments its message must contain, and each spec then goes through
 * fir::design(), which must stop with the identical message and return no taps. The accepted specs
 * go through check() alone, and several sit just inside a limit that a refused row crosses. Most
 * rows start from one valid lowpass spec and spoil a single property, so that the refusal can be
 * traced to that property.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fir/fir.h"

namespace {

using fir::Band;
using fir::Profile;
using fir::Spec;
using fir::Symmetry;

// The valid starting point: gain 1 up to 0.2, gain 0 from 0.25, and a free transition between
// them. Rows that edit a band edge depend on these numbers; moving the second band's lower edge to
// 0.15, for example, overlaps the first only because that one ends at 0.2.
Spec lowpass(std::size_t taps, Symmetry s = Symmetry::symmetric) {
  return {taps, s, {Band::constant(0.0, 0.2, 1.0), Band::constant(0.25, 0.5, 0.0)}};
}

// One row of the refusal table. The id is streamed into every assertion on the row, since all rows
// run inside a single test and would otherwise be hard to tell apart.
struct Refusal {
  const char* id;
  Spec spec;
  std::vector<const char*> words;  // each must appear in the message
};

// Takes the spec by value and returns the edited copy, which lets a row be written as one
// expression inside the table's initializer.
Spec with(Spec s, const std::function<void(Spec&)>& edit) {
  edit(s);
  return s;
}

TEST(Check, RefusesWithWordsThatSayWhatToChange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Messages count bands from 1 while the code indexes from 0, so an edit to bands[1] expects
  // "band 2".
  const Refusal cases[] = {
      {"no taps", lowpass(0), {"no taps", "1 or more"}},
      {"one antisymmetric tap",
       {1, Symmetry::antisymmetric, {Band::constant(0.1, 0.4, 1.0)}},
       {"antisymmetric", "1 tap", "2 or more"}},
      {"no bands", {21, Symmetry::symmetric, {}}, {"no bands"}},
      {"edge above 0.5",
       with(lowpass(21), [](Spec& s) { s.bands[1].hi = 0.6; }),
       {"band 2", "outside 0 to 0.5"}},
      {"negative edge",
       with(lowpass(21), [](Spec& s) { s.bands[0].lo = -0.1; }),
       {"band 1", "outside 0 to 0.5"}},
      {"lo above hi",
       with(lowpass(21), [](Spec& s) { s.bands[0].hi = 0.3, s.bands[0].lo = 0.35; }),
       {"band 1", "above its upper edge", "swap"}},
      {"overlap",
       with(lowpass(21), [](Spec& s) { s.bands[1].lo = 0.15; }),
       {"band 1", "band 2", "overlap"}},
      {"unsorted",
       {21, Symmetry::symmetric, {Band::constant(0.25, 0.5, 0.0), Band::constant(0.0, 0.2, 1.0)}},
       {"ascending frequency"}},
      {"touching with different values",
       {21, Symmetry::symmetric, {Band::constant(0.0, 0.2, 1.0), Band::constant(0.2, 0.5, 0.0)}},
       {"band 1 and band 2 touch at 0.2", "different responses"}},
      {"zero weight",
       with(lowpass(21), [](Spec& s) { s.bands[1].weight = Profile::constant(0); }),
       {"weight of band 2", "above 0"}},
      {"weight sloping below 0",
       with(lowpass(21), [](Spec& s) { s.bands[0].weight = Profile::linear(1.0, -1.0); }),
       {"weight of band 1", "above 0"}},
      {"nan edge",
       with(lowpass(21), [nan](Spec& s) { s.bands[0].hi = nan; }),
       {"band 1", "not finite"}},
      {"infinite desired",
       with(lowpass(21), [inf](Spec& s) { s.bands[0].desired = Profile::constant(inf); }),
       {"band 1", "desired response", "not a finite number"}},
      {"points unsorted",
       with(lowpass(21),
            [](Spec& s) {
              // The last two points run backwards, 0.2 and then 0.1, although together the points
              // still span the whole band.
              s.bands[0].desired = Profile::piecewise({{0.0, 1}, {0.2, 1}, {0.1, 1}});
            }),
       {"band 1", "not in ascending frequency"}},
      {"points short of the band",
       with(lowpass(21),
            [](Spec& s) {
              // The points are in order but stop at 0.1, leaving 0.1 to 0.2 of the band without a
              // value.
              s.bands[0].desired = Profile::piecewise({{0.0, 1}, {0.1, 1}});
            }),
       {"band 1", "cover only 0 to 0.1"}},
      {"gain at 0.5 with even symmetric",
       {20, Symmetry::symmetric, {Band::constant(0.0, 0.2, 0.0), Band::constant(0.3, 0.5, 1.0)}},
       {"band 2", "f = 0.5", "even length", "odd length", "21 or 19 taps"}},
      {"gain at 0.5 with odd antisymmetric",
       {21, Symmetry::antisymmetric, {Band::constant(0.1, 0.5, 1.0)}},
       {"band 1", "f = 0.5", "odd length", "even length"}},
      {"antisymmetric gain at 0",
       {20, Symmetry::antisymmetric, {Band::constant(0.0, 0.4, 1.0)}},
       {"band 1", "no antisymmetric filter of any length has gain at f = 0"}},
      {"1/f weight at 0 on symmetric taps",
       with(lowpass(21), [](Spec& s) { s.bands[0].weight_over_f = true; }),
       {"band 1", "infinite at f = 0", "antisymmetric"}},
      {"more bands than points",
       {1,
        Symmetry::symmetric,
        {Band::constant(0.0, 0.1, 1), Band::constant(0.2, 0.3, 0), Band::constant(0.4, 0.5, 1)}},
       {"3 bands", "only 2", "at least 3 taps"}},
      // Finer than the design resolves: near f = 0 a point's coordinates
      // underflow (a run-away of the equilibrium measure once).
      {"edge of 1e-300",
       {31, Symmetry::symmetric, {Band::constant(0.0, 1e-300, 1), Band::constant(0.25, 0.5, 0)}},
       {"upper edge of band 1", "1e-300", "finer than the design resolves", "1e-150"}},
      {"subnormal edge",
       {31, Symmetry::symmetric, {Band::constant(4.9e-324, 0.2, 1), Band::constant(0.25, 0.5, 0)}},
       {"lower edge of band 1", "4.94066e-324", "1e-150"}},
      {"gap of a unit in the last place at 1e-150",
       {31,
        Symmetry::symmetric,
        {Band::constant(0.0, 1e-150, 1), Band::constant(std::nextafter(1e-150, 1.0), 0.5, 0)}},
       {"gap between band 1 and band 2", "finer than the design resolves", "1e-150"}},
      {"band a unit in the last place wide",
       {31,
        Symmetry::symmetric,
        {Band::constant(2e-150, std::nextafter(2e-150, 1.0), 1), Band::constant(0.25, 0.5, 0)}},
       {"width of band 1", "single frequency", "1e-150"}},
      {"single frequencies cannot hold the points",
       {9, Symmetry::symmetric, {Band::constant(0.1, 0.1, 1), Band::constant(0.3, 0.3, 0)}},
       {"single frequency", "only 2 distinct", "5 free coefficients"}},
      {"a step in a gain given as points",
       with(lowpass(21),
            [](Spec& s) {
              // Two points share the frequency 0.05 with values 1 and 2, which makes a jump inside
              // the band. Equal frequencies get their own message here, not the one for points out
              // of order.
              s.bands[0].desired = Profile::piecewise({{0.0, 1}, {0.05, 1}, {0.05, 2}, {0.2, 2}});
            }),
       {"band 1", "desired response steps at 0.05 (from 1 to 2)", "transition band"}},
      {"a step in a weight given as points",
       with(lowpass(21),
            [](Spec& s) {
              // The same kind of jump in a weight, from 1 to 10 at 0.4. The expected advice
              // differs: a weight may change abruptly between two touching bands, whereas a gain
              // needs a transition band.
              s.bands[1].weight = Profile::piecewise({{0.25, 1}, {0.4, 1}, {0.4, 10}, {0.5, 10}});
            }),
       {"band 2", "weight steps at 0.4 (from 1 to 10)", "two that touch"}},
      {"weights beyond a ratio of 1e12",
       with(lowpass(61),
            [](Spec& s) {
              // 1e7 over 1e-7 is a ratio of 1e14, a hundred times past the limit. Each weight is
              // valid by itself; only the pair is refused.
              s.bands[0].weight = Profile::constant(1e7);
              s.bands[1].weight = Profile::constant(1e-7);
            }),
       {"ratio of 1e+14", "1e+07 in band 1", "1e-07 in band 2", "Raise the smaller weight"}},
      {"touching single frequencies count once",
       {5,
        Symmetry::symmetric,
        {Band::constant(0.1, 0.1, 1), Band::constant(0.1, 0.1, 1), Band::constant(0.3, 0.3, 0)}},
       {"only 2 distinct", "3 free coefficients"}},
  };
  for (const Refusal& c : cases) {
    // The ASSERT leaves the whole test when a spec is wrongly accepted, so the dereferences of
    // message below are reached only when it holds text. The rows after that one do not run.
    const std::optional<std::string> message = fir::check(c.spec);
    ASSERT_TRUE(message.has_value()) << c.id;
    // Matching fragments leaves the rest of the wording free to change, but the numbers in them
    // must keep their printed form, such as 1e+07.
    for (const char* w : c.words)
      EXPECT_NE(message->find(w), std::string::npos) << c.id << ": " << *message;
    // design() refuses the same, before any work.
    const fir::Result r = fir::design(c.spec);
    EXPECT_EQ(r.stop, fir::Stop::refused) << c.id;
    // Compares the whole text, so design() has to pass on the message from check() unaltered.
    EXPECT_EQ(r.message, *message) << c.id;
    EXPECT_TRUE(r.taps.empty()) << c.id;
  }
}

TEST(Check, AcceptsWhatCanBeDesigned) {
  // Several entries mirror refused rows. A single tap with two bands passes where three bands
  // found only 2 points, and an even symmetric length may reach 0.5 when the gain wanted there is
  // 0 instead of 1.
  const Spec cases[] = {
      lowpass(21),
      lowpass(1),
      // Touching bands whose values meet, and a stop band ending at a forced zero.
      {20,
       Symmetry::symmetric,
       {Band::constant(0.0, 0.2, 1.0), Band::constant(0.2, 0.3, 1.0),
        Band::constant(0.35, 0.5, 0.0)}},
      // The finest edge and gap the design resolves.
      {31,
       Symmetry::symmetric,
       {Band::constant(0.0, 1e-150, 1.0), Band::constant(2e-150, 0.5, 0.0)}},
      // A differentiator from 0 on antisymmetric taps.
      {20, Symmetry::antisymmetric, {[] {
         Band b = Band::constant(0.0, 0.5, 0.0);
         // The gain starts from 0 at f = 0, which agrees with the zero that antisymmetric taps
         // force there; the refused row asks for gain 1 at the same place.
         b.desired = Profile::linear(0.0, 0.5);
         // The flag that is refused on symmetric taps for a band starting at 0 is accepted here.
         b.weight_over_f = true;
         return b;
       }()}},
  };
  // The streamed dereference is evaluated only when the expectation fails, which is exactly when
  // check() returned a message to print.
  for (const Spec& s : cases) EXPECT_FALSE(fir::check(s).has_value()) << *fir::check(s);
  // Weights of 1e6 and 1e-6, a ratio of 1e12 exactly, are designed.
  Spec wide = lowpass(61);
  // The limit is inclusive: a ratio equal to it must still pass.
  wide.bands[0].weight = Profile::constant(1e6);
  wide.bands[1].weight = Profile::constant(1e-6);
  EXPECT_FALSE(fir::check(wide).has_value()) << *fir::check(wide);
}

}  // namespace
