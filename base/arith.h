// The arithmetic layer: the number widths of the program and the only places
// where a value is narrowed or a checked operation can fail.
//
// Rule: within one assignment every operation is carried in extended precision
// (`realx`, the x87 format with a 64-bit significand) and the result is rounded
// once, to the width of the variable that receives it, by r32 or r64.  An
// operand is widened to extended precision by `wide` (exact), and only there.  Every
// failure raises the catalogue's diagnostic at the caller's source line (the
// defaulted `Where` argument).  Underflow and inexact results pass silently.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/diag.h"

static_assert(std::numeric_limits<long double>::digits == 64,
              "remezfir needs long double to be the x87 extended format with a 64-bit "
              "significand: its arithmetic rounds extended intermediates once to storage");
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "remezfir needs IEEE single and double precision");

namespace remezfir {

using int16 = std::int16_t;
using real32 = float;
using real64 = double;
using realx = long double;

// An operand widened to extended precision, exactly.  Every real32 or real64
// that meets extended arithmetic goes through here, so no widening is left to
// an implicit promotion.
constexpr realx wide(real32 v) {
  return static_cast<realx>(v);
}
constexpr realx wide(real64 v) {
  return static_cast<realx>(v);
}
constexpr realx wide(int v) {
  return static_cast<realx>(v);
}

// Store into a real32: one rounding from extended.  An overflow raises 2101,
// a not-a-number 2136.
inline real32 r32(realx v, Where where = Where::current()) {
  const real32 stored = static_cast<real32>(v);
  // One test catches both failures: a not-a-number stays one when stored.
  if (!(std::fabs(stored) <= std::numeric_limits<real32>::max())) [[unlikely]]
    raise_arith(std::isnan(stored) ? kRealIndefinite : kRealOverflow, where);
  return stored;
}

// Store into a real64: one rounding from extended.  Failures as r32.
inline real64 r64(realx v, Where where = Where::current()) {
  const real64 stored = static_cast<real64>(v);
  if (!(std::fabs(stored) <= std::numeric_limits<real64>::max())) [[unlikely]]
    raise_arith(std::isnan(stored) ? kRealIndefinite : kRealOverflow, where);
  return stored;
}

// Real division in extended precision.  x/0 raises 2100, 0/0 raises 2136.
inline realx xdiv(realx num, realx den, Where where = Where::current()) {
  if (den == 0.0L) [[unlikely]]
    raise_arith(num == 0.0L ? kRealIndefinite : kDivideByZero, where);
  return num / den;
}

// Checked 16-bit integer result: the operation is done in int (which cannot
// overflow for int16 operands), the result must lie in -32768..32767 (2054).
inline int16 i16(long value, Where where = Where::current()) {
  if (value < -32768 || value > 32767) [[unlikely]]
    raise_arith(kSignedOverflow, where);
  return static_cast<int16>(value);
}

// A real stored into an int16: truncated toward zero.  A truncated -32768
// raises 2054; anything beyond -32767..32767, and not-a-number, raises 2136.
inline int16 to_i16(realx v, Where where = Where::current()) {
  if (std::isnan(v)) raise_arith(kRealIndefinite, where);
  const realx t = std::trunc(v);
  if (t == -32768.0L) raise_arith(kSignedOverflow, where);
  if (t < -32768.0L || t > 32767.0L) raise_arith(kRealIndefinite, where);
  return static_cast<int16>(t);
}

// Sine and cosine of a real64 argument, taken in real64.  An argument of
// magnitude 2^63 or more (where the hardware's reduction gives up) has no
// meaningful result: 2102.
constexpr real64 kTrigBound = 9223372036854775808.0;  // 2^63

inline real64 xcos(real64 x, Where where = Where::current()) {
  if (!(std::fabs(x) < kTrigBound)) raise_arith(kSinCosRange, where);
  return std::cos(x);
}

inline real64 xsin(real64 x, Where where = Where::current()) {
  if (!(std::fabs(x) < kTrigBound)) raise_arith(kSinCosRange, where);
  return std::sin(x);
}

inline real64 xatan(real64 x) {
  return std::atan(x);
}

// Square root of a real32, taken in real32 (correctly rounded).  Negative: 2104.
inline real32 xsqrt32(real32 x, Where where = Where::current()) {
  if (x < 0.0f) raise_arith(kSqrtNegative, where);
  return std::sqrt(x);
}

// Two-argument arc tangent of real32 values, result rounded to real32.
// Both arguments zero: 2131.
inline real32 xatan2_32(real32 y, real32 x, Where where = Where::current()) {
  if (y == 0.0f && x == 0.0f) raise_arith(kArctanZero, where);
  return r32(wide(std::atan2(static_cast<real64>(y), static_cast<real64>(x))), where);
}

// Common logarithm of a real32, result rounded to real32.  Zero or negative: 2105.
inline real32 xlog10_32(real32 x, Where where = Where::current()) {
  if (!(x > 0.0f)) raise_arith(kLogNonPositive, where);
  return r32(wide(std::log10(static_cast<real64>(x))), where);
}

}  // namespace remezfir
