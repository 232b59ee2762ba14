// The arithmetic layer: each helper on its edges, and the probe that shows the
// build keeps extended intermediates rounded once to storage.
#include "base/arith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/track.h"

using namespace remezfir;

namespace {

// Runs `f` and returns the diagnostic code it raised, or 0.
template <typename F>
int code_of(F f) {
  try {
    f();
  } catch (const RunError& e) {
    return e.code;
  }
  return 0;
}

TEST(Arith, ExtendedIntermediateRoundedOnce) {
  // 1 + 2^-24 + 2^-24: in extended the sum is exactly 1 + 2^-23; rounding
  // every step to real32 would give 1 twice (ties to even).
  const real32 one = 1.0f, tiny = 0x1p-24f;
  EXPECT_EQ(r32(static_cast<realx>(one) + static_cast<realx>(tiny) + static_cast<realx>(tiny)),
            1.0f + 0x1p-23f);
  // The same with real64: 1 + 2^-53 + 2^-53 is 1 + 2^-52 only through extended.
  const real64 tiny64 = 0x1p-53;
  EXPECT_EQ(r64(1.0L + static_cast<realx>(tiny64) + static_cast<realx>(tiny64)), 1.0 + 0x1p-52);
}

TEST(Arith, StoreRounding) {
  EXPECT_EQ(code_of([] { r32(3.5e38L); }), kRealOverflow);
  EXPECT_EQ(code_of([] { r32(-3.5e38L); }), kRealOverflow);
  EXPECT_EQ(code_of([] { r64(1e309L); }), kRealOverflow);
  EXPECT_EQ(code_of([] { r32(std::numeric_limits<realx>::quiet_NaN()); }), kRealIndefinite);
  // The largest real32, and underflow passing silently and gradually.
  EXPECT_EQ(r32(static_cast<realx>(std::numeric_limits<real32>::max())),
            std::numeric_limits<real32>::max());
  EXPECT_EQ(r32(0x1p-140L), 0x1p-140f);
  EXPECT_EQ(r32(0x1p-160L), 0.0f);
  EXPECT_EQ(r64(0x1p-1070L), 0x1p-1070);
}

TEST(Arith, CheckedDivide) {
  EXPECT_EQ(xdiv(1.0L, 4.0L), 0.25L);
  EXPECT_EQ(code_of([] { xdiv(1.0L, 0.0L); }), kDivideByZero);
  EXPECT_EQ(code_of([] { xdiv(-1.0L, -0.0L); }), kDivideByZero);
  EXPECT_EQ(code_of([] { xdiv(0.0L, 0.0L); }), kRealIndefinite);
}

TEST(Arith, CheckedInt16) {
  EXPECT_EQ(i16(32767), 32767);
  EXPECT_EQ(i16(-32768), -32768);
  EXPECT_EQ(code_of([] { i16(32768); }), kSignedOverflow);
  EXPECT_EQ(code_of([] { i16(-32769); }), kSignedOverflow);
}

TEST(Arith, RealToInt16Truncates) {
  struct Row {
    realx in;
    int out;  // value, or the diagnostic code when above 2000
  } rows[] = {
      {31.9L, 31},
      {-0.5L, 0},
      {2.9L, 2},
      {-2.9L, -2},
      {32767.9L, 32767},
      {-32767.9L, -32767},
      {-32768.5L, kSignedOverflow},
      {-32768.0L, kSignedOverflow},
      {32768.0L, kRealIndefinite},
      {1e10L, kRealIndefinite},
      {-32769.0L, kRealIndefinite},
      {std::numeric_limits<realx>::quiet_NaN(), kRealIndefinite},
  };
  for (const Row& row : rows) {
    int got = 0;
    const int code = code_of([&] { got = to_i16(row.in); });
    EXPECT_EQ(code != 0 ? code : got, row.out) << "input " << static_cast<double>(row.in);
  }
}

TEST(Arith, ElementaryFunctionFailures) {
  EXPECT_EQ(code_of([] { xsqrt32(-1.0f); }), kSqrtNegative);
  EXPECT_EQ(xsqrt32(0.0f), 0.0f);
  EXPECT_EQ(code_of([] { xlog10_32(0.0f); }), kLogNonPositive);
  EXPECT_EQ(code_of([] { xlog10_32(-2.0f); }), kLogNonPositive);
  EXPECT_EQ(xlog10_32(100.0f), 2.0f);
  EXPECT_EQ(code_of([] { xatan2_32(0.0f, 0.0f); }), kArctanZero);
  EXPECT_EQ(xatan2_32(1.0f, 0.0f), static_cast<real32>(M_PI / 2));
  EXPECT_EQ(code_of([] { xcos(0x1p63); }), kSinCosRange);
  EXPECT_EQ(code_of([] { xsin(-0x1p63); }), kSinCosRange);
  EXPECT_EQ(code_of([] { xcos(0x1p62); }), 0);
}

TEST(Arith, FailureNamesRoutineAndLine) {
  Tracking track;
  const unsigned line = __LINE__ + 4;
  try {
    Routine main_routine(track, "MAIN");
    Routine routine(track, "GEE");
    xdiv(1.0L, 0.0L);
    FAIL() << "no diagnostic";
  } catch (const RunError& raised) {
    // The routines left by the failure stay announced until it is located.
    const RunError e = track.locate(raised);
    EXPECT_STREQ(e.routine, "GEE");
    EXPECT_EQ(e.depth, 2);
    EXPECT_EQ(e.line, line);
    EXPECT_STREQ(e.file, __FILE__);
    EXPECT_STREQ(e.message, "REAL divide by zero");
    track.unwind_to(0);
    EXPECT_EQ(track.current_routine(), nullptr);
  }
}

TEST(Arith, RoutinesReturningNormallyAreWithdrawn) {
  Tracking track;
  Routine main_routine(track, "MAIN");
  {
    Routine routine(track, "EFF");
    EXPECT_STREQ(track.current_routine(), "EFF");
  }
  EXPECT_STREQ(track.current_routine(), "MAIN");
  EXPECT_EQ(track.depth(), 1);
}

}  // namespace
