/*
 * Checks how number text becomes a value: integers in a given or detected radix, decimal reals,
 * and the search for where a number ends inside longer text. The parsers must use up the whole
 * text or refuse it, while ScanNumberExtent stops at the first unit that does not belong. The
 * tables pair a text with its expected result, and the long numbers test rounding and overflow at
 * the edge of the double range.
 */
#include "script_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "script_test_util.h"

namespace {

TEST(ScriptNumber, ParseIntegerText) {
  // Radix 0 takes the radix from the text: 0x means 16 and a leading 0 means 8, so 017 is 15 and
  // 08 is refused. Thirty-one binary ones make 2147483647, which fits the integer; a 1 with 31
  // zeros is one more and comes back as a double.
  const struct {
    const char16_t* text;
    uint32_t radix;
    bool ok;
    bool integer;  // came out as an integer
    double value;
  } cases[] = {
      {u"0x1F", 0, true, true, 31},
      {u"0X1f", 0, true, true, 31},
      {u"0x1F", 16, true, true, 31},
      {u"1F", 16, true, true, 31},
      {u"017", 0, true, true, 15},
      {u"017", 10, true, true, 17},
      {u"0", 0, true, true, 0},
      {u"0000", 10, true, true, 0},
      {u"1111111111111111111111111111111", 2, true, true, 2147483647},  // 31 digits
      {u"10000000000000000000000000000000", 2, true, false, 2147483648.0},
      {u"zz", 36, true, true, 1295},
      {u"ZZ", 36, true, true, 1295},
      {u"08", 0, false, false, 0},
      {u"12a", 10, false, false, 0},
      {u"0x", 0, false, false, 0},
      {u"", 10, false, false, 0},
      {u"-1", 10, false, false, 0},
      {u"1", 1, false, false, 0},
      {u"1", 37, false, false, 0},
      {u"4294967296", 10, true, false, 4294967296.0},
  };
  for (const auto& c : cases) {
    int32_t integer = -7;
    double real = -7;
    bool ok = ParseIntegerText(WideTextLength(c.text), c.radix, c.text, &integer, &real);
    EXPECT_EQ(ok, c.ok) << Printable(c.text) << " radix " << c.radix;
    if (!ok) continue;
    // The double also serves as the flag: a marker in it says that the value is in the integer,
    // otherwise it is the value itself.
    EXPECT_EQ(IsIntegerMarker(real), c.integer) << Printable(c.text);
    EXPECT_EQ(c.integer ? integer : real, c.value) << Printable(c.text);
    double decimal;
    if (c.radix == 10) {
      ASSERT_TRUE(ParseDecimalNumber(WideTextLength(c.text), c.text, &decimal));
      EXPECT_EQ(decimal, c.value);
    }
  }
}

// Long numbers in radixes other than powers of two and ten are summed by
// chunks: close to the value, Infinity beyond the range, never NaN.
TEST(ScriptNumber, ChunkedRadixesNeverGiveNaN) {
  std::u16string digits(20, u'z');
  int32_t integer;
  double real;
  ASSERT_TRUE(ParseIntegerText(20, 36, digits.data(), &integer, &real));
  // Twenty z's are 36^20 - 1, which needs more than a double's 53 bits, so the check allows a
  // small relative error.
  EXPECT_NEAR(real / (std::pow(36.0, 20) - 1), 1.0, 1e-12);

  std::u16string huge(2000, u'0');
  // This is 3^1999, about 2^3168. Infinity times zero is NaN, so zero digits beside an infinite
  // weight are the risky case.
  huge[0] = u'1';
  ASSERT_TRUE(ParseIntegerText(2000, 3, huge.data(), &integer, &real));
  EXPECT_TRUE(std::isinf(real)) << real;
  huge[1999] = u'2';
  ASSERT_TRUE(ParseIntegerText(2000, 3, huge.data(), &integer, &real));
  EXPECT_TRUE(std::isinf(real)) << "zero chunks past the range add nothing: " << real;
  std::u16string binary(1100, u'1');
  ASSERT_TRUE(ParseIntegerText(1100, 2, binary.data(), &integer, &real));
  EXPECT_TRUE(std::isinf(real)) << real;
  binary.assign(1024, u'1');
  ASSERT_TRUE(ParseIntegerText(1024, 2, binary.data(), &integer, &real));
  EXPECT_TRUE(std::isinf(real)) << "2^1024 - 1 rounds up past the largest double";
  binary.assign(1024, u'0');
  binary[0] = u'1';
  // Gives 53 ones and 971 zeros, (2^53 - 1) * 2^971, which a double holds without rounding.
  binary.replace(1, 52, std::u16string(52, u'1'));
  ASSERT_TRUE(ParseIntegerText(1024, 2, binary.data(), &integer, &real));
  EXPECT_EQ(real, 0x1.fffffffffffffp+1023) << "53 ones: the largest double";
}

TEST(ScriptNumber, ParseRealText) {
  // An exponent of 2147483647 is accepted and gives infinity, or 0 when negative, but one more is
  // refused. Digits may be missing on one side of the point, not on both.
  const struct {
    const char16_t* text;
    bool ok;
    double value;
  } cases[] = {
      {u"0.3", true, 0.3},
      {u"1.", true, 1},
      {u".5", true, 0.5},
      {u"1e5", true, 1e5},
      {u"1E+5", true, 1e5},
      {u"2.5e-3", true, 2.5e-3},
      {u"1e2147483647", true, HUGE_VAL},
      {u"1e-2147483647", true, 0},
      {u"1e2147483648", false, 0},
      {u".", false, 0},
      {u"", false, 0},
      {u"e5", false, 0},
      {u"1e", false, 0},
      {u"1e+", false, 0},
      {u"1.2.3", false, 0},
      {u"-1.5", false, 0},
      {u"1.5x", false, 0},
      {u"0x10", false, 0},
  };
  for (const auto& c : cases) {
    double value = -7;
    EXPECT_EQ(ParseRealText(c.text, WideTextLength(c.text), &value), c.ok) << Printable(c.text);
    if (c.ok) {
      EXPECT_EQ(value, c.value) << Printable(c.text);
    }
  }
}

TEST(ScriptNumber, ScanNumberExtent) {
  const struct {
    const char16_t* text;
    uint32_t radix;
    bool real;
    bool found;
    uint32_t skipped;  // white space before the number
    uint32_t length;
    uint32_t radixOut;
  } cases[] = {
      {u"  42abc", 0, false, true, 2, 2, 10}, {u"\t-0x1Fg", 0, false, true, 1, 5, 16},
      {u"0x1F", 16, false, true, 0, 4, 16},   {u"0x1F", 10, false, true, 0, 1, 10},
      {u"017", 0, false, true, 0, 3, 8},      {u"089", 0, false, true, 0, 1, 8},
      {u"zZ!", 36, false, true, 0, 2, 36},    {u"\u00A0+7", 0, false, true, 1, 2, 10},
      {u"abc", 0, false, false, 0, 0, 10},    {u"  ", 0, false, false, 2, 0, 10},
      {u" 1.5e3x", 0, true, true, 1, 5, 10},  {u"-.5", 0, true, true, 0, 3, 10},
      {u"1e", 0, true, true, 0, 1, 10},       {u"1e+x", 0, true, true, 0, 1, 10},
      {u"2E-7", 0, true, true, 0, 4, 10},     {u".e5", 0, true, false, 0, 0, 10},
  };
  for (const auto& c : cases) {
    // Copies, because the call overwrites all three: text moves past the white space, length
    // shrinks to the number with its sign and prefix, and radix becomes the one used. A tab and
    // "-0x1Fg" give 1 skipped, length 5 and radix 16. An exponent without digits is left out, so
    // "1e" in real mode gives length 1.
    uint32_t radix = c.radix;
    const char16_t* text = c.text;
    uint32_t length = WideTextLength(c.text);
    EXPECT_EQ(ScanNumberExtent(&radix, &text, &length, c.real), c.found) << Printable(c.text);
    EXPECT_EQ(text - c.text, c.skipped) << Printable(c.text);
    EXPECT_EQ(length, c.length) << Printable(c.text);
    EXPECT_EQ(radix, c.radixOut) << Printable(c.text);
  }
}

}  // namespace
