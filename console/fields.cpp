#include "console/fields.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace remezfir {

namespace {

// The most significant digits a value of each precision can show.
constexpr int kDigitLimit32 = 7;
constexpr int kDigitLimit64 = 16;

// The indefinite value: the default quiet not-a-number, sign bit set, zero payload.
constexpr std::uint64_t kIndefinite64 = 0xFFF8000000000000u;
constexpr std::uint32_t kIndefinite32 = 0xFFC00000u;

enum class Special { kFinite, kNan, kInf, kInd };

Special classify(real64 v) {
  if (std::isinf(v)) return Special::kInf;
  if (!std::isnan(v)) return Special::kFinite;
  return std::bit_cast<std::uint64_t>(v) == kIndefinite64 ? Special::kInd : Special::kNan;
}

// A real32 is classified on its own bits: widening a signalling NaN would quiet it.
Special classify(real32 v) {
  if (std::isinf(v)) return Special::kInf;
  if (!std::isnan(v)) return Special::kFinite;
  return std::bit_cast<std::uint32_t>(v) == kIndefinite32 ? Special::kInd : Special::kNan;
}

void asterisks(Record& rec, int w) {
  for (int i = 0; i < w; ++i) rec.add('*');
}

// "*#NAN", "*#INF" or "*#IND", then asterisks up to w; a narrower field keeps the first w.
void put_special(Record& rec, Special kind, int w) {
  const char* text = kind == Special::kInf ? "*#INF" : kind == Special::kInd ? "*#IND" : "*#NAN";
  for (int i = 0; i < w; ++i) rec.add(i < 5 ? text[i] : '*');
}

void drop_trailing_zeros(DecimalForm& f) {
  while (f.ndigits > 0 && f.digits[f.ndigits - 1] == '0') --f.ndigits;
  f.digits[f.ndigits] = '\0';
}

// Rounds the digit string to n significant digits: digit n+1 alone decides, so halves go away
// from zero.  A value that rounds to zero loses its sign and has X = 0.
void round_to(DecimalForm& f, int n) {
  if (n >= f.ndigits) return;
  if (n < 0) {
    f.ndigits = 0;
  } else {
    const bool up = f.digits[n] >= '5';
    f.ndigits = n;
    if (up) {
      int i = n - 1;
      while (i >= 0 && f.digits[i] == '9') f.digits[i--] = '0';
      if (i >= 0) {
        ++f.digits[i];
      } else {  // all nines, or n = 0: a new leading digit
        f.digits[0] = '1';
        f.ndigits = 1;
        ++f.exponent;
      }
    }
  }
  drop_trailing_zeros(f);
  if (f.ndigits == 0) {
    f.negative = false;
    f.exponent = 0;
  }
}

// Significant digit k (0 based), '0' beyond the digit string and before its start.
char digit_at(const DecimalForm& f, int k) {
  return k >= 0 && k < f.ndigits ? f.digits[k] : '0';
}

void fixed_field(Record& rec, DecimalForm f, int limit, int w, int d) {
  round_to(f, std::min(limit, d + f.exponent));
  const bool minus = f.negative;  // zero, given or rounded, has no sign
  const int x = f.exponent;
  const int int_digits = x > 0 ? x : 0;
  const int needed = (minus ? 1 : 0) + int_digits + 1 + d;
  if (needed > w) {
    asterisks(rec, w);
    return;
  }
  rec.blanks(w - needed);
  if (minus) rec.add('-');
  for (int k = 0; k < int_digits; ++k) rec.add(digit_at(f, k));
  rec.add('.');
  // Fraction position j stands for 10^-(j+1), which is significant digit X + j.
  for (int j = 0; j < d; ++j) rec.add(digit_at(f, x + j));
}

void exp_field(Record& rec, DecimalForm f, int limit, int w, int d) {
  round_to(f, std::min(limit, d));
  const bool minus = f.negative;  // zero, given or rounded, has no sign
  const int x = f.exponent;
  const int magnitude = x < 0 ? -x : x;
  const int needed = (minus ? 1 : 0) + 1 + d + 4;
  if (needed > w || magnitude > 99) {  // the exponent has room for two digits only
    asterisks(rec, w);
    return;
  }
  rec.blanks(w - needed);
  if (minus) rec.add('-');
  rec.add('.');
  for (int k = 0; k < d; ++k) rec.add(digit_at(f, k));
  rec.add('E');
  rec.add(x < 0 ? '-' : '+');
  rec.add(static_cast<char>('0' + magnitude / 10));
  rec.add(static_cast<char>('0' + magnitude % 10));
}

}  // namespace

DecimalForm decimal_form(real64 v) {
  DecimalForm f;
  if (v == 0.0) {
    f.digits[0] = '0';
    f.ndigits = 1;
    return f;
  }
  // The C library's conversion is exact and rounds half to even: d.ddddddddddddddde[+-]XX.
  char text[40];
  std::snprintf(text, sizeof text, "%.15e", v);
  const char* p = text;
  if (*p == '-') {
    f.negative = true;
    ++p;
  }
  for (; *p != '\0' && *p != 'e'; ++p) {  // the digits, whatever the decimal point looks like
    if (*p >= '0' && *p <= '9' && f.ndigits < 16) f.digits[f.ndigits++] = *p;
  }
  int e10 = 0;
  bool e_negative = false;
  if (*p == 'e') ++p;
  if (*p == '+' || *p == '-') e_negative = *p++ == '-';
  for (; *p >= '0' && *p <= '9'; ++p) e10 = 10 * e10 + (*p - '0');
  // d.ddd x 10^e10 = 0.dddd x 10^(e10 + 1).
  f.exponent = (e_negative ? -e10 : e10) + 1;
  drop_trailing_zeros(f);
  return f;
}

void put_int(Record& rec, long value, int w) {
  const bool negative = value < 0;
  // The magnitude as unsigned, so that the most negative value has one too.
  unsigned long magnitude =
      negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int blanks = w - n - (negative ? 1 : 0);
  if (blanks < 0) {
    asterisks(rec, w);
    return;
  }
  rec.blanks(blanks);
  if (negative) rec.add('-');
  while (n > 0) rec.add(digits[--n]);
}

void put_fixed(Record& rec, real32 v, int w, int d) {
  const Special kind = classify(v);
  if (kind != Special::kFinite) return put_special(rec, kind, w);
  fixed_field(rec, decimal_form(static_cast<real64>(v)), kDigitLimit32, w, d);
}

void put_fixed(Record& rec, real64 v, int w, int d) {
  const Special kind = classify(v);
  if (kind != Special::kFinite) return put_special(rec, kind, w);
  fixed_field(rec, decimal_form(v), kDigitLimit64, w, d);
}

void put_exp(Record& rec, real32 v, int w, int d) {
  const Special kind = classify(v);
  if (kind != Special::kFinite) return put_special(rec, kind, w);
  exp_field(rec, decimal_form(static_cast<real64>(v)), kDigitLimit32, w, d);
}

void put_exp(Record& rec, real64 v, int w, int d) {
  const Special kind = classify(v);
  if (kind != Special::kFinite) return put_special(rec, kind, w);
  exp_field(rec, decimal_form(v), kDigitLimit64, w, d);
}

}  // namespace remezfir
