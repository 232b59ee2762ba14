// The number syntax of the real field read and the free-form read, one typed
// line per row.
#include "console/reads.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

namespace remezfir {
namespace {

// ---------------------------------------------------------------------------
// Real field read.  `expect` is the real64 value the number text stands for;
// the read must give exactly the real32 nearest to it.

struct RealRow {
  const char* id;
  std::string_view line;
  std::optional<real64> expect;  // empty: the field is rejected
};

constexpr std::nullopt_t kRejected = std::nullopt;

const RealRow kRealRows[] = {
    // Plain numbers and the exponent forms.
    {"fixed", "31.9", 31.9},
    {"whole", "33", 33.0},
    {"exponent_letter", "3.19E1", 31.9},
    {"plus_sign", "+1", 1.0},
    {"leading_point", ".5", 0.5},
    {"lower_e", "2.5e2", 250.0},
    {"exponent_d", "1.5D-1", 0.15},
    {"lower_d", "2.5d2", 250.0},
    {"sign_starts_exponent", "1.5-3", 1.5E-3},
    {"sign_after_point", "1.-3", 1.0E-3},
    {"sign_after_whole", "1-1", 1.0E-1},
    {"letter_without_digits", "2E", 2.0},
    {"one_letter_without_digits", "1E", 1.0},
    {"sign_without_digits", "1-", 1.0},
    {"letter_and_sign_without_digits", "1E-", 1.0},
    // A missing mantissa is 0; a minus sign stays on the zero.
    {"empty", "", 0.0},
    {"point_alone", ".", 0.0},
    {"exponent_alone", "E5", 0.0},
    {"sign_alone", "-", -0.0},
    {"sign_and_exponent", "-E5", -0.0},
    {"zero_with_huge_exponent", "0E99999999999999999", 0.0},
    // Blanks and TABs: passed over before the number, the digit 0 inside it,
    // the exponent included.
    {"all_blanks", "    ", 0.0},
    {"leading_blank", " 33", 33.0},
    {"leading_blank_sign", " -5", -5.0},
    {"leading_tab_sign", "\t-5", -5.0},
    {"inner_blank", "3 3", 303.0},
    {"inner_tab", "3\t3", 303.0},
    {"trailing_blanks", "33  ", 3300.0},
    {"blank_after_sign", "- 5", -5.0},
    {"blank_after_point", ". 5", 0.05},
    {"blank_opens_exponent", "1E 2", 100.0},
    {"blank_after_exponent", "1E2 ", 1.0E20},
    {"blanks_push_exponent_beyond", "2E1  ", kRejected},
    // A comma ends the field at once.
    {"comma", "1,5", 1.0},
    {"comma_2", "2,7", 2.0},
    {"comma_first", ",5", 0.0},
    {"comma_hides_rest", "1,X", 1.0},
    // Only the first 20 columns are read.
    {"twenty_five_digits", "1234567890123456789012345", 1.23456789012345678E19},
    {"column_21_not_read", "1.000000000000000000X", 1.0},
    // The first 18 significant digits decide the real64 value.  Between
    // 1 + 2^-24 (a real32 tie, which goes to 1.0) and the next real64 lies
    // 1.0000000596046448864...: below it real64 gives the tie, above it the
    // real32 rounds up to 1 + 2^-23.  Digit 19 would cross it, digit 18 does.
    {"digit_19_dropped", "1.000000059604644887", 1.0},
    {"digit_18_used", "1.00000005960464489", 0x1.000002p0},
    // Leading zeros are not significant digits.
    {"leading_zeros", "00000000000000000001", 1.0},
    {"leading_fraction_zeros", ".0000000000000000001", 1.0E-19},
    // The range: the real64 value must not pass the bound, which itself
    // becomes the largest real32.
    {"bound", "34028235677973362E22", 3.4028235677973362E+38},
    {"rounds_to_bound", "34028235677973364E22", 3.4028235677973362E+38},
    {"next_real64_beyond_bound", "34028235677973365E22", kRejected},
    {"negative_inside", "-3402823567797336E23", -3.402823567797336E+38},
    {"negative_beyond", "-3402823567797337E23", kRejected},
    {"beyond_real32", "5E38", kRejected},
    {"beyond_real64", "1E309", kRejected},
    {"huge_exponent", "1E99999999999999999", kRejected},
    // Too small for real32: a denormal or zero, silently.  Down to about
    // 7.006E-46 (half the smallest denormal, 2^-149) the nearest real32 is
    // not zero.
    {"real32_denormal", "1E-40", 1.0E-40},
    {"real32_denormal_e42", "1E-42", 1.0E-42},
    {"real32_denormal_e44", ".00001E-39", 1.0E-44},
    {"real32_smallest_denormal", "1.4E-45", 0x1p-149},
    {"real32_rounds_up_to_smallest", "8E-46", 0x1p-149},
    {"real32_rounds_down_to_zero", "7E-46", 0.0},
    {"real32_zero", "1E-50", 1.0E-50},
    {"huge_negative_exponent", "1E-99999999999999999", 0.0},
    // Rejected number texts.
    {"second_point", "1.2.3", kRejected},
    {"letters", "ABC", kRejected},
    {"letter_after_digits", "12X", kRejected},
    {"other_character", "1;", kRejected},
    {"point_in_exponent", "1E2.5", kRejected},
    {"point_after_exponent_sign", "1-.5", kRejected},
    {"second_exponent_letter", "1E2E3", kRejected},
    {"sign_after_exponent_digits", "1E2-3", kRejected},
    {"trailing_sign_after_exponent", "1E2+", kRejected},
    {"letter_after_exponent_sign", "1-E2", kRejected},
    {"two_letters", "1EE2", kRejected},
    {"two_exponent_signs", "1E+-2", kRejected},
    {"two_mantissa_signs", "+-1", kRejected},
    {"sign_after_exponent_sign", "1-+2", kRejected},
};

void PrintTo(const RealRow& row, std::ostream* os) {
  *os << row.id;
}

class RealFieldTest : public ::testing::TestWithParam<RealRow> {};

TEST_P(RealFieldTest, Converts) {
  const RealRow& row = GetParam();
  real32 value = 0.0f;
  ASSERT_EQ(parse_real_field(row.line, value), row.expect.has_value());
  if (!row.expect) return;
  const real32 expect = static_cast<real32>(*row.expect);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(expect))
      << "read " << value << ", expected " << expect;
}

INSTANTIATE_TEST_SUITE_P(Rows, RealFieldTest, ::testing::ValuesIn(kRealRows),
                         [](const auto& p) { return std::string(p.param.id); });

// ---------------------------------------------------------------------------
// Free-form read.  The variable starts at kKept; without a value it must
// keep it.

constexpr int16 kKept = 777;

struct FreeRow {
  const char* id;
  std::string_view line;
  FreeForm result;
  int16 value;  // the variable afterwards
};

constexpr FreeForm kNoItem = FreeForm::kNoItem, kNull = FreeForm::kNull, kValue = FreeForm::kValue,
                   kNotInteger = FreeForm::kNotInteger, kOutOfRange = FreeForm::kOutOfRange;

const FreeRow kFreeRows[] = {
    {"decimal", "16", kValue, 16},
    {"blanks_around", "  -5  ", kValue, -5},
    {"tab_before", "\t+8", kValue, 8},
    {"leading_zeros", "0000000000000000000016", kValue, 16},
    {"sign_alone", "-", kValue, 0},
    // No item on the line, or a null item.
    {"empty_line", "", kNoItem, kKept},
    {"blank_line", "  \t ", kNoItem, kKept},
    {"comma_alone", ",", kNull, kKept},
    {"slash_alone", "/", kNull, kKept},
    {"comma_before_item", "  ,5", kNull, kKept},
    // Only the first item counts.
    {"blank_separated", "12 99", kValue, 12},
    {"comma_separated", "12,99", kValue, 12},
    {"slash_separated", "12/99", kValue, 12},
    {"tab_separated", "7\t8", kValue, 7},
    {"rest_ignored", "5 A.B", kValue, 5},
    // Radix forms.
    {"radix_2", "2#101", kValue, 5},
    {"radix_16", "16#1F", kValue, 31},
    {"radix_16_lower", "16#1f", kValue, 31},
    {"radix_36", "36#zZ", kValue, 1295},
    {"radix_leading_zero", "08#17", kValue, 15},
    {"sign_before_radix", "-16#10", kValue, -16},
    {"radix_without_digits", "16#", kValue, 0},
    {"digit_not_below_radix", "2#102", kNotInteger, kKept},
    {"letter_beyond_radix", "10#A", kNotInteger, kKept},
    {"radix_1", "1#0", kNotInteger, kKept},
    {"radix_37", "37#1", kNotInteger, kKept},
    {"radix_missing", "#5", kNotInteger, kKept},
    {"sign_after_radix", "16#-1", kNotInteger, kKept},
    // Repeat counts.
    {"repeat_value", "3*7", kValue, 7},
    {"repeat_radix_value", "2*-16#10", kValue, -16},
    {"repeat_null", "3*", kNull, kKept},
    {"repeat_then_blank", "3* 7", kNull, kKept},
    {"repeat_zero", "0*7", kNotInteger, kKept},
    {"repeat_missing", "*7", kNotInteger, kKept},
    {"repeat_signed", "-3*7", kNotInteger, kKept},
    {"repeat_twice", "2*3*4", kNotInteger, kKept},
    {"repeat_value_out_of_range", "2*40000", kOutOfRange, kKept},
    // Not integers.
    {"decimal_point", "16.5", kNotInteger, kKept},
    {"exponent", "1E3", kNotInteger, kKept},
    {"two_signs", "+-5", kNotInteger, kKept},
    // The 16-bit range.
    {"int16_max", "32767", kValue, 32767},
    {"int16_min", "-32768", kValue, -32768},
    {"above_int16", "32768", kOutOfRange, kKept},
    {"below_int16", "-32769", kOutOfRange, kKept},
    {"far_above_int16", "40000", kOutOfRange, kKept},
    // The 32-bit limit applies to the signed value.
    {"int32_max", "2147483647", kOutOfRange, kKept},
    {"above_int32", "2147483648", kNotInteger, kKept},
    {"int32_min", "-2147483648", kOutOfRange, kKept},
    {"below_int32", "-2147483649", kNotInteger, kKept},
    {"radix_int32_min", "-16#80000000", kOutOfRange, kKept},
    {"radix_above_int32", "16#80000000", kNotInteger, kKept},
    {"radix_all_ones", "16#FFFFFFFF", kNotInteger, kKept},
};

void PrintTo(const FreeRow& row, std::ostream* os) {
  *os << row.id;
}

class FreeFormTest : public ::testing::TestWithParam<FreeRow> {};

TEST_P(FreeFormTest, Scans) {
  const FreeRow& row = GetParam();
  int16 value = kKept;
  EXPECT_EQ(scan_free_form(row.line, value), row.result);
  EXPECT_EQ(value, row.value);
}

INSTANTIATE_TEST_SUITE_P(Rows, FreeFormTest, ::testing::ValuesIn(kFreeRows),
                         [](const auto& p) { return std::string(p.param.id); });

}  // namespace
}  // namespace remezfir
