// Number syntax of the two reads, on one input line (no line end).
//   Real field read: the first 20 characters are one real number.
//   Free-form read: the first item of the line is one integer.
// These are pure conversions; the console (console.h) reads the lines and
// raises the diagnostics.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/arith.h"

namespace remezfir {

// Converts the real field of `line` (its first 20 characters).  Returns false
// when the field is rejected (input error 1236); otherwise stores the value,
// rounded to real32, in `value`.
bool parse_real_field(std::string_view line, real32& value);

// The last step of the real field read: the real64 value `v` of the field's
// text (the text's first 18 significant digits, correctly rounded) stored as
// real32, rounded to nearest.  False when `v` lies beyond the accepted
// magnitudes (input error 1236), or is not a number.
bool store_real_field(real64 v, real32& value);

enum class FreeForm {
  kNoItem,      // the line ended before any item or separator: read the next line
  kNull,        // a null item: the variable keeps its value
  kValue,       // `value` holds the item
  kNotInteger,  // input error 1274
  kOutOfRange,  // input error 1251: the value does not fit an int16
};

// Scans `line` for the first free-form integer item.
FreeForm scan_free_form(std::string_view line, int16& value);

}  // namespace remezfir
