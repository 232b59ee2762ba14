// Numeric fields: every row gives a value, the field and the exact characters it must produce.
// Each field is appended after a marker character, so a row also checks that exactly w
// characters are added and that nothing before them is touched.

#include "console/fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace remezfir {
namespace {

// The number editors are driven here from tables, and the whole text they append is compared,
// blanks included. Finite and non-finite reals go through `edit`, which picks the writer from a
// `Field`; integers call `put_int` directly, and `decimal_form` is checked alone, as digits and a
// power of ten. Each edited field gets a fresh `Record`, so no row depends on another and rows may
// be added or moved freely.
enum class Field { kFixed, kExp };

// The value stays in its own type T up to the call, because the type sets how many digits are
// shown: one third gives seven 3s and then zeros as a real32, but sixteen 3s as a real64. Widening
// here would make the real32 rows fail.
template <class T>
std::string edit(Field field, T v, int w, int d) {
  Record rec("|");
  if (field == Field::kFixed) {
    put_fixed(rec, v, w, d);
  } else {
    put_exp(rec, v, w, d);
  }
  return std::string(rec.view());
}

// The value is 0.digits times ten to `exponent`: 12.3 is .123 times 10^2, so digits "123" and
// exponent 2. Trailing zeros are dropped, and zero is the single digit "0" with exponent 0 and no
// sign.
struct FormRow {
  const char* id;
  real64 value;
  bool negative;
  const char* digits;
  int exponent;
};

TEST(Fields, DecimalForm) {
  // At most 16 digits are kept, with an exact tie going to the even digit. 2251799813685248.5
  // keeps its final 8; 2251799813685249.5 rounds up to ...250, whose last zero is then dropped,
  // leaving 15 digits.
  const FormRow rows[] = {
      {"real32 0.1 widened", static_cast<real64>(0.1f), false, "1000000014901161", 0},
      {"real64 0.1", 0.1, false, "1", 0},
      {"12.3 has X = 2", 12.3, false, "123", 2},
      {"0.0123 has X = -1", 0.0123, false, "123", -1},
      {"negative", -2.5, true, "25", 1},
      {"zero", 0.0, false, "0", 0},
      {"negative zero has no sign", -0.0, false, "0", 0},
      {"digit 17 rounds up", 1.23456789012, false, "123456789012", 1},
      {"one third", 1.0 / 3.0, false, "3333333333333333", 0},
      {"tie at digit 17 to even, down", 2251799813685248.5, false, "2251799813685248", 16},
      {"tie at digit 17 to even, up", 2251799813685249.5, false, "225179981368525", 16},
      {"smallest subnormal", 4.9406564584124654e-324, false, "4940656458412465", -323},
      {"largest real64", 1.7976931348623157e308, false, "1797693134862316", 309},
  };
  for (const FormRow& row : rows) {
    SCOPED_TRACE(row.id);
    const DecimalForm f = decimal_form(row.value);
    EXPECT_EQ(f.negative, row.negative);
    EXPECT_STREQ(f.digits, row.digits);
    // The stored count must agree with the terminated string, so a caller may use either one.
    EXPECT_EQ(f.ndigits, static_cast<int>(std::strlen(row.digits)));
    EXPECT_EQ(f.exponent, row.exponent);
  }
}

template <class T>
struct RealRow {
  const char* id;
  Field field;
  T value;
  int w;
  int d;
  const char* expected;
};

template <class T>
void check(const RealRow<T>& row) {
  SCOPED_TRACE(row.id);
  // This checks the table, not the editor: an expected text of the wrong length is reported as
  // such before any comparison. The assertion leaves only `check`, so the caller's loop goes on to
  // the next row.
  ASSERT_EQ(static_cast<int>(std::strlen(row.expected)), row.w);
  EXPECT_EQ(edit(row.field, row.value, row.w, row.d), std::string("|") + row.expected);
}

constexpr Field kFixed = Field::kFixed;
constexpr Field kExp = Field::kExp;

TEST(Fields, Real32) {
  // A real32 is first cut to seven significant digits and then fitted to the decimals: -43.5218773
  // becomes 43.52188 and prints as -43.5218800. The second rounding takes ties away from zero, so
  // .00390625 gives .0039063. The sign is decided after rounding, which is why -4e-8 prints
  // without one. A text longer than w turns the whole field into asterisks: 1000000.0000000 needs
  // 15 characters and has 14.
  const RealRow<real32> rows[] = {
      {"14/7 half", kFixed, 0.5f, 14, 7, "      .5000000"},
      {"14/7 one", kFixed, 1.0f, 14, 7, "     1.0000000"},
      {"14/7 hundred", kFixed, 100.0f, 14, 7, "   100.0000000"},
      {"14/7 zero", kFixed, 0.0f, 14, 7, "      .0000000"},
      {"14/7 negative zero", kFixed, -0.0f, 14, 7, "      .0000000"},
      {"14/7 small value", kFixed, 0.0001234f, 14, 7, "      .0001234"},
      {"14/7 zeros after seven digits", kFixed, -43.5218773f, 14, 7, "   -43.5218800"},
      {"14/7 largest positive fits", kFixed, 999999.94f, 14, 7, "999999.9000000"},
      {"14/7 one million", kFixed, 1000000.0f, 14, 7, "**************"},
      {"14/7 five integer digits negative", kFixed, -12345.67f, 14, 7, "-12345.6700000"},
      {"14/7 largest negative fits", kFixed, -99999.99f, 14, 7, "-99999.9900000"},
      {"14/7 negative hundred thousand", kFixed, -100000.0f, 14, 7, "**************"},
      {"14/7 rounds to zero without sign", kFixed, -4e-8f, 14, 7, "      .0000000"},
      {"14/7 rounds up from no digits", kFixed, 6e-8f, 14, 7, "      .0000001"},
      {"14/7 one place below the last digit", kFixed, -9e-9f, 14, 7, "      .0000000"},
      {"14/7 far below the last digit", kFixed, 1e-20f, 14, 7, "      .0000000"},
      {"14/7 tie away from zero", kFixed, 0.00390625f, 14, 7, "      .0039063"},
      {"14/7 negative tie away from zero", kFixed, -0.00390625f, 14, 7, "     -.0039063"},
      {"14/7 carry into a new digit", kFixed, 0.01f, 14, 7, "      .0100000"},
      {"14/7 carry up to the point", kFixed, 0x1.999998p-4f, 14, 7, "      .1000000"},
      {"12/7 half", kFixed, 0.5f, 12, 7, "    .5000000"},
      {"12/7 exact binary fraction", kFixed, 0.0234375f, 12, 7, "    .0234375"},
      {"12/7 digit 8 decides", kFixed, 0.12345675f, 12, 7, "    .1234567"},
      {"12/7 fills the field", kFixed, 9999.5f, 12, 7, "9999.5000000"},
      {"12/7 one digit too many", kFixed, 10000.0f, 12, 7, "************"},
      {"15/8 small value", kExp, 0.0123f, 15, 8, "  .12300000E-01"},
      {"15/8 one third", kExp, 1.0f / 3.0f, 15, 8, "  .33333330E+00"},
      {"15/8 one", kExp, 1.0f, 15, 8, "  .10000000E+01"},
      {"15/8 negative", kExp, -1.5f, 15, 8, " -.15000000E+01"},
      {"15/8 zero", kExp, 0.0f, 15, 8, "  .00000000E+00"},
      {"15/8 negative zero", kExp, -0.0f, 15, 8, "  .00000000E+00"},
      {"15/8 negative small", kExp, -3e-9f, 15, 8, " -.30000000E-08"},
      {"15/8 carry raises the exponent", kExp, 0.01f, 15, 8, "  .10000000E-01"},
      {"15/8 no carry below one tenth", kExp, 0x1.999998p-4f, 15, 8, "  .99999990E-01"},
      {"15/8 largest real32", kExp, 3.40282347e38f, 15, 8, "  .34028230E+39"},
      {"15/8 smallest real32", kExp, 1.4e-45f, 15, 8, "  .14012980E-44"},
      {"6/0 rounded to zero has exponent 0", kExp, 0.004f, 6, 0, " .E+00"},
      {"13/8 too narrow for a minus", kExp, -1.5f, 13, 8, "*************"},
  };
  for (const auto& row : rows) check(row);
}

TEST(Fields, Real64) {
  // Width is judged after rounding: 99.9999999996 carries to 100.000000000, 13 characters for a
  // field of 12. The exponent has room for two digits, and since the fraction starts at the point,
  // 1e-100 is .1E-99 and fits, while 1e99 is .1E+100 and does not.
  const RealRow<real64> rows[] = {
      {"12/9 carry into a new digit", kFixed, 0.0999999999996, 12, 9, "  .100000000"},
      {"12/9 rounds to zero without sign", kFixed, -0.0000000004, 12, 9, "  .000000000"},
      {"12/9 small value", kFixed, 0.0123, 12, 9, "  .012300000"},
      {"12/9 negative small value", kFixed, -0.0123, 12, 9, " -.012300000"},
      {"12/9 integer digit", kFixed, 1.23456789012, 12, 9, " 1.234567890"},
      {"12/9 largest fits", kFixed, 99.999999999, 12, 9, "99.999999999"},
      {"12/9 carry makes it too wide", kFixed, 99.9999999996, 12, 9, "************"},
      {"12/9 negative fills the field", kFixed, -9.999999999, 12, 9, "-9.999999999"},
      {"12/9 negative too wide", kFixed, -10.0, 12, 9, "************"},
      {"12/9 tie away from zero", kFixed, 0.0009765625, 12, 9, "  .000976563"},
      // 0.1234567895 is stored just below the half; its 16-digit form is the half.
      {"12/9 rounds the 16-digit form", kFixed, 0.1234567895, 12, 9, "  .123456790"},
      {"12/9 16-digit form below the half", kFixed, 0x1.f9add395f24d8p-4, 12, 9, "  .123456789"},
      {"real64 shows 16 digits", kFixed, 1.0 / 3.0, 24, 20, "   .33333333333333330000"},
      {"real64 exponent field", kExp, 1.0 / 3.0, 24, 18, " .333333333333333300E+00"},
      {"largest two-digit exponent", kExp, 1e-100, 15, 8, "  .10000000E-99"},
      {"three-digit exponent does not fit", kExp, 1e99, 15, 8, "***************"},
  };
  for (const auto& row : rows) check(row);
}

struct IntRow {
  const char* id;
  long value;
  int w;
  const char* expected;
};

TEST(Fields, Integer) {
  // Numbers stand at the right of the field, and a minus takes a place of its own: -9 fills a
  // width of 2, but -10 needs 3 and gives asterisks.
  const IntRow rows[] = {
      {"one digit", 5, 2, " 5"},
      {"negative", -7, 3, " -7"},
      {"zero", 0, 3, "  0"},
      {"too many digits", 100, 2, "**"},
      {"no room for the minus", -10, 2, "**"},
      {"minus fills the field", -9, 2, "-9"},
      {"digits fill the field", 128, 3, "128"},
      {"most negative int16", -32768, 6, "-32768"},
  };
  for (const IntRow& row : rows) {
    SCOPED_TRACE(row.id);
    Record rec("|");
    put_int(rec, row.value, row.w);
    EXPECT_EQ(std::string(rec.view()), std::string("|") + row.expected);
  }
}

// Values are given as bit patterns because the sign and payload of a NaN decide the expected text.
// A real32 pattern sits in the low 32 bits of `bits`. There is no column for decimals, as the
// marks show none.
struct SpecialRow {
  const char* id;
  bool real32_value;  // bits of a real32, else of a real64
  std::uint64_t bits;
  Field field;
  int w;
  const char* expected;
};

TEST(Fields, NonFinite) {
  // Only the NaN with the sign and quiet bits set and an otherwise zero payload reads IND; setting
  // the lowest payload bit as well makes it NAN. Infinity shows no sign. The mark starts at the
  // left, is filled up with asterisks to w, and is cut to its first w characters when the field is
  // narrower, so width 3 leaves "*#I".
  const SpecialRow rows[] = {
      {"real64 quiet NaN", false, 0x7FF8000000000000u, kFixed, 12, "*#NAN*******"},
      {"real64 indefinite", false, 0xFFF8000000000000u, kFixed, 12, "*#IND*******"},
      {"real64 negative NaN with payload", false, 0xFFF8000000000001u, kFixed, 12, "*#NAN*******"},
      {"real64 infinity", false, 0x7FF0000000000000u, kExp, 15, "*#INF**********"},
      {"real64 negative infinity", false, 0xFFF0000000000000u, kFixed, 12, "*#INF*******"},
      {"real32 indefinite", true, 0xFFC00000u, kFixed, 14, "*#IND*********"},
      {"real32 quiet NaN", true, 0x7FC00000u, kExp, 15, "*#NAN**********"},
      {"real32 signalling NaN", true, 0xFF800001u, kFixed, 14, "*#NAN*********"},
      {"real32 negative infinity", true, 0xFF800000u, kExp, 15, "*#INF**********"},
      {"field of five", true, 0xFFC00000u, kExp, 5, "*#IND"},
      {"narrow field keeps the first w", false, 0x7FF0000000000000u, kFixed, 3, "*#I"},
  };
  for (const SpecialRow& row : rows) {
    SCOPED_TRACE(row.id);
    // `bit_cast` needs equal sizes, hence the narrowing to 32 bits first. The real32 must not pass
    // through a real64 on the way, since converting a signalling NaN would make it quiet and the
    // row would no longer test its own pattern.
    const std::string got =
        row.real32_value
            ? edit(row.field, std::bit_cast<real32>(static_cast<std::uint32_t>(row.bits)), row.w, 2)
            : edit(row.field, std::bit_cast<real64>(row.bits), row.w, 2);
    EXPECT_EQ(got, std::string("|") + row.expected);
  }
}

}  // namespace
}  // namespace remezfir
