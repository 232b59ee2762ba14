#include "console/reads.h"

#include <cstdlib>

namespace remezfir {

namespace {

// ---------------------------------------------------------------------------
// Real field read

constexpr std::size_t kFieldWidth = 20;
constexpr int kSignificantDigits = 18;
// Accepted magnitudes: everything up to this real64 value rounds to a finite
// real32 (it lies just below the midpoint between the largest real32 and 2^128).
constexpr real64 kRealFieldBound = 3.4028235677973362E+38;
// The exponent digits are accumulated up to this magnitude and then held
// there: any exponent this large already under- or overflows real64.
constexpr int kExponentCap = 100000;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

// The number text of a real field, gathered character by character.
struct RealText {
  enum class Part { kNone, kMantissa, kExponent };
  Part part = Part::kNone;
  bool negative = false;
  bool point = false;            // the mantissa has had its decimal point
  bool last_was_sign = false;    // the previous character was a sign
  bool exponent_digits = false;  // the exponent has at least one digit
  bool exponent_negative = false;
  int exponent = 0;  // magnitude of the typed exponent, held at kExponentCap

  // The significant digits of the mantissa (the first 18 of them), and the
  // decimal exponent that makes the value 0.ddd... x 10^scale before the typed
  // exponent is added.
  char digits[kSignificantDigits] = {};
  int count = 0;
  int scale = 0;

  void mantissa_digit(char c) {
    if (count == 0 && c == '0') {
      // A leading zero: before the point it means nothing, after it it
      // shifts the first significant digit one place down.
      if (point) --scale;
      return;
    }
    if (count < kSignificantDigits) digits[count++] = c;
    if (!point) ++scale;  // later digits only shift the magnitude
  }

  void exponent_digit(char c) {
    exponent_digits = true;
    if (exponent < kExponentCap) exponent = exponent * 10 + (c - '0');
  }

  // Takes one character; false rejects the field.
  bool take(char c) {
    if (is_blank(c)) {
      if (part == Part::kNone) return true;  // passed over before the number
      c = '0';                               // inside the number: the digit 0
    }
    const bool sign = c == '+' || c == '-';
    if (sign && last_was_sign) return false;  // two signs in a row
    last_was_sign = sign;
    if (is_digit(c)) {
      if (part == Part::kExponent) {
        exponent_digit(c);
      } else {
        part = Part::kMantissa;
        mantissa_digit(c);
      }
      return true;
    }
    if (c == '.') {
      if (part == Part::kExponent || point) return false;
      part = Part::kMantissa;
      point = true;
      return true;
    }
    if (sign) {
      switch (part) {
        case Part::kNone:  // the sign of the mantissa
          part = Part::kMantissa;
          negative = c == '-';
          return true;
        case Part::kMantissa:  // a sign after the mantissa starts the exponent
          part = Part::kExponent;
          exponent_negative = c == '-';
          return true;
        case Part::kExponent:  // allowed only straight after the exponent letter
          if (exponent_digits) return false;
          exponent_negative = c == '-';
          return true;
      }
    }
    if (is_exponent_letter(c)) {
      if (part == Part::kExponent) return false;  // a second exponent
      part = Part::kExponent;
      return true;
    }
    return false;
  }

  // Converts the gathered text to real64; false when it lies far beyond it.
  bool value(real64& out) const {
    const real64 zero = negative ? -0.0 : 0.0;
    if (count == 0) {
      out = zero;
      return true;
    }
    // scale is bounded by the field width, the typed exponent by the cap.
    const int decimal = scale + (exponent_negative ? -exponent : exponent);
    if (decimal > 400) return false;  // far beyond real64
    if (decimal < -400) {             // far below the smallest real64
      out = zero;
      return true;
    }
    // The digits as a whole number times a power of ten, for example
    // "-123E-5": no decimal point, so the conversion is the same in any locale.
    char text[1 + kSignificantDigits + 6 + 1];
    int n = 0;
    if (negative) text[n++] = '-';
    for (int i = 0; i < count; ++i) text[n++] = digits[i];
    text[n++] = 'E';
    int power = decimal - count;
    if (power < 0) {
      text[n++] = '-';
      power = -power;
    }
    char reversed[4];
    int r = 0;
    do {
      reversed[r++] = static_cast<char>('0' + power % 10);
      power /= 10;
    } while (power != 0);
    while (r > 0) text[n++] = reversed[--r];
    text[n] = '\0';
    // strtod rounds correctly to real64; an overflow gives an infinity, which
    // store_real_field rejects; an underflow gives zero or a denormal.
    out = std::strtod(text, nullptr);
    return true;
  }
};

// ---------------------------------------------------------------------------
// Free-form read

bool is_separator(char c) {
  return is_blank(c) || c == ',' || c == '/';
}

// The value of a digit in radix 36, or 36 when the character is no digit.
int digit_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 36;
}

// Unsigned decimal digits; false when empty, not all digits, or beyond
// `limit`.
bool decimal_count(std::string_view text, long long limit, long long& out) {
  if (text.empty()) return false;
  long long v = 0;
  for (const char c : text) {
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
    if (v > limit) return false;
  }
  out = v;
  return true;
}

// One integer item: [sign] digits, or [sign] radix # digits.
FreeForm convert_integer(std::string_view item, int16& value) {
  bool negative = false;
  if (!item.empty() && (item[0] == '+' || item[0] == '-')) {
    negative = item[0] == '-';
    item.remove_prefix(1);
  }
  long long radix = 10;
  if (const std::size_t hash = item.find('#'); hash != std::string_view::npos) {
    if (!decimal_count(item.substr(0, hash), 36, radix) || radix < 2) return FreeForm::kNotInteger;
    item.remove_prefix(hash + 1);
  }
  // The signed value must fit 32 bits: the negative side reaches one further.
  const long long limit = negative ? 2147483648LL : 2147483647LL;
  long long magnitude = 0;
  for (const char c : item) {
    const int d = digit_value(c);
    if (d >= radix) return FreeForm::kNotInteger;
    magnitude = magnitude * radix + d;
    if (magnitude > limit) return FreeForm::kNotInteger;
  }
  const long long v = negative ? -magnitude : magnitude;
  if (v < -32768 || v > 32767) return FreeForm::kOutOfRange;
  value = static_cast<int16>(v);
  return FreeForm::kValue;
}

}  // namespace

bool parse_real_field(std::string_view line, real32& value) {
  RealText text;
  for (const char c : line.substr(0, kFieldWidth)) {
    if (c == ',') break;  // the field ends at once
    if (!text.take(c)) return false;
  }
  real64 v = 0.0;
  return text.value(v) && store_real_field(v, value);
}

bool store_real_field(real64 v, real32& value) {
  if (!(v >= -kRealFieldBound && v <= kRealFieldBound)) return false;
  value = static_cast<real32>(v);
  return true;
}

FreeForm scan_free_form(std::string_view line, int16& value) {
  std::size_t begin = 0;
  while (begin < line.size() && is_blank(line[begin])) ++begin;
  if (begin == line.size()) return FreeForm::kNoItem;
  if (line[begin] == ',' || line[begin] == '/') return FreeForm::kNull;
  std::size_t end = begin;
  while (end < line.size() && !is_separator(line[end])) ++end;
  std::string_view item = line.substr(begin, end - begin);
  // r*v gives v, r* a null item; the repeat count is at least 1.
  if (const std::size_t star = item.find('*'); star != std::string_view::npos) {
    long long repeat = 0;
    if (!decimal_count(item.substr(0, star), 2147483647LL, repeat) || repeat < 1)
      return FreeForm::kNotInteger;
    item.remove_prefix(star + 1);
    if (item.empty()) return FreeForm::kNull;
  }
  return convert_integer(item, value);
}

}  // namespace remezfir
