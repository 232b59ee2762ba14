// Numeric field editing: every number the program shows is written into a
// right-justified field of fixed width w (with d digits after the point for
// reals).  A value that does not fit gives w asterisks.  Reals are edited
// from the 16-digit decimal form of their exact value; a real32 shows at most
// 7 significant digits, a real64 at most 16.  No zero stands before the point.
#pragma once

#include "base/arith.h"
#include "console/record.h"

namespace remezfir {

// Sign, significant digits and exponent X of a value: value = 0.d1d2... x 10^X.
struct DecimalForm {
  bool negative = false;
  char digits[17] = {};  // NUL-terminated, no trailing zeros; "0" for zero
  int ndigits = 0;
  int exponent = 0;
};

// The exact value correctly rounded to 16 significant digits (ties to even),
// trailing zeros removed.  Zero of either sign is "0", X = 0, no sign.
// Precondition: v is finite.
DecimalForm decimal_form(real64 v);

// Integer field of width w.
void put_int(Record& rec, long value, int w);

// Fixed-point field (w, d) of a real32 or a real64 value.
void put_fixed(Record& rec, real32 v, int w, int d);
void put_fixed(Record& rec, real64 v, int w, int d);

// Exponent field (w, d): .dddddddE+XX.
void put_exp(Record& rec, real32 v, int w, int d);
void put_exp(Record& rec, real64 v, int w, int d);

}  // namespace remezfir
