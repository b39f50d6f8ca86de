/*
 * Exercises a reference-counted slice of UTF-16 units that copies its buffer only when a write
 * needs it. Copies and sub-slices point into one shared buffer, and the tests watch Data(),
 * RefCount() and SharesBufferWith() to tell narrowing from copying. Most cases build a slice with
 * Make, change it, and read it back through Text, often with a second sharer kept to prove that
 * its text did not change. Parsing, searching, case folding and conversion to and from String are
 * checked with tables of inputs. Failing operations must leave both the slice and the caller's
 * output value as they were.
 */
#include "text_slice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "code_page.h"
#include "core_string.h"

namespace {

// Data() is null for a slice that holds nothing, so it is read only when there are units. The
// length is passed along because a slice can end in the middle of its buffer, where no terminator
// stands.
std::u16string Text(const TextSlice& slice) {
  return slice.IsEmpty() ? std::u16string() : std::u16string(slice.Data(), slice.Length());
}

// The result holds the only reference to its buffer, which the exact RefCount() checks below
// depend on. EXPECT is used because ASSERT needs a function that returns void.
TextSlice Make(const std::u16string& text) {
  TextSlice slice;
  EXPECT_TRUE(slice.InitFromUnits(static_cast<uint32_t>(text.size()), text.data()));
  return slice;
}

TEST(TextSlice, FreshSliceHoldsNothing) {
  TextSlice slice;
  EXPECT_EQ(slice.Data(), nullptr);
  EXPECT_EQ(slice.Length(), 0u);
  EXPECT_EQ(slice.RefCount(), 0);
  // Null and empty text both succeed without creating a buffer, so "empty" and "no data" are one
  // state.
  EXPECT_TRUE(slice.InitFromText(nullptr));
  EXPECT_TRUE(slice.InitFromText(u""));
  EXPECT_EQ(slice.Data(), nullptr);
  EXPECT_EQ(WideTextLength(nullptr), 0u);
  EXPECT_EQ(WideTextLength(u"abc"), 3u);
}

TEST(TextSlice, AppendToOneOfTwoSharersLeavesTheOtherAlone) {
  TextSlice a = Make(u"shared");
  TextSlice b = a;
  EXPECT_TRUE(a.SharesBufferWith(b));
  EXPECT_EQ(a.RefCount(), 2);
  // The buffer has two owners here, so the append goes to a new one and b gives up its reference;
  // both counts end at 1.
  EXPECT_TRUE(b.AppendUnits(1, u"!"));
  EXPECT_EQ(Text(a), u"shared");
  EXPECT_EQ(Text(b), u"shared!");
  EXPECT_FALSE(a.SharesBufferWith(b));
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_EQ(b.RefCount(), 1);
}

TEST(TextSlice, WrappedCallerTextIsNeverWritten) {
  const char16_t caller[] = u"caller";
  TextSlice slice;
  // Wrapping copies nothing: the slice points at the caller's array, which must outlive it until a
  // write moves the slice to a buffer of its own.
  ASSERT_TRUE(slice.WrapUnits(caller, 6));
  EXPECT_EQ(slice.Data(), caller);
  EXPECT_TRUE(slice.AppendUnits(2, u"!!"));
  EXPECT_NE(slice.Data(), caller);
  EXPECT_EQ(Text(slice), u"caller!!");
  EXPECT_EQ(std::u16string(caller), u"caller");
  // Every other writer copies first too.
  ASSERT_TRUE(slice.WrapUnits(caller, 6));
  // A limit of -1 replaces every match; a positive limit, as in EditingOperations, stops after
  // that many.
  EXPECT_TRUE(slice.ReplaceUnit(-1, u'l', u'L'));
  EXPECT_EQ(Text(slice), u"caLLer");
  EXPECT_EQ(std::u16string(caller), u"caller");
}

TEST(TextSlice, SubSlicesShareAndCountReferencesOnce) {
  TextSlice whole = Make(u"0123456789");
  TextSlice part;
  // The last two arguments are start and length: 2 and 3 select units 2 to 4.
  TextSlice::GetSubSlice(whole, part, 2, 3);
  EXPECT_EQ(Text(part), u"234");
  EXPECT_EQ(whole.RefCount(), 2);
  // Counting this reference again would leave the buffer with one more than it has owners, and it
  // would never be freed.
  TextSlice::GetSubSlice(whole, part, 5, 4);  // already sharing: no second reference
  EXPECT_EQ(Text(part), u"5678");
  EXPECT_EQ(whole.RefCount(), 2);
  // A sub-slice of length 0 gives up its buffer instead of keeping it alive for nothing.
  TextSlice::GetSubSlice(whole, part, 0, 0);
  EXPECT_EQ(part.Data(), nullptr);
  EXPECT_EQ(whole.RefCount(), 1);
  // With a count of 1, releasing the old buffer before taking the new reference would free the
  // very text being assigned.
  TextSlice::AssignShared(whole, whole);
  EXPECT_EQ(whole.RefCount(), 1);
}

// The whole text must be digits of the radix: signs, blanks and full-width digits are refused.
// Overflow has to be caught in every radix, since a wrapped result can look plausible: 4294967299
// would come out as 3.
TEST(TextSlice, ParseUnsigned) {
  const struct {
    std::u16string text;
    uint32_t radix;
    bool ok;
    uint32_t value;
  } cases[] = {
      {u"7fFF", 16, true, 32767},
      {u"", 16, false, 0},
      {u"12g", 16, false, 0},
      {u"0", 10, true, 0},
      {u"4294967295", 10, true, 4294967295u},
      {u"4294967296", 10, false, 0},  // wraps to 0 without the overflow test
      {u"4294967299", 10, false, 0},
      {u"42949672950", 10, false, 0},
      {u"FFFFFFFF", 16, true, 0xFFFFFFFFu},
      {u"100000000", 16, false, 0},
      {u"11111111111111111111111111111111", 2, true, 0xFFFFFFFFu},
      {u"100000000000000000000000000000000", 2, false, 0},
      {u"37777777777", 8, true, 0xFFFFFFFFu},
      {u"40000000000", 8, false, 0},
      {u"1z141z3", 36, true, 4294967295u},
      {u"1z141z4", 36, false, 0},
      {u"12", 2, false, 0},
      {u"1", 0, false, 0},
      {u"-1", 10, false, 0},
      {u"+1", 10, false, 0},
      {u" 1", 10, false, 0},
      {u"1 ", 10, false, 0},
      {u"\uFF11", 10, false, 0},  // full-width digit one
  };
  for (const auto& c : cases) {
    TextSlice slice = Make(c.text);
    // A marker that no row expects as its value, to prove that a failed parse does not write to
    // the output.
    uint32_t value = 12345;
    EXPECT_EQ(slice.ParseUnsigned(c.radix, &value), c.ok)
        << std::string(c.text.begin(), c.text.end()) << " radix " << c.radix;
    EXPECT_EQ(value, c.ok ? c.value : 12345u) << std::string(c.text.begin(), c.text.end());
  }
}

// Blanks may follow the sign but not precede it, and only one sign is taken. The magnitude is
// limited to 2147483647 for both signs, so -2147483648 is refused although an int32_t can hold it
// and AppendSigned writes it.
TEST(TextSlice, ParseSigned) {
  const struct {
    std::u16string text;
    bool ok;
    int32_t value;
  } cases[] = {
      {u" -5", false, 0},
      {u"- 5", true, -5},
      {u"+\t7", true, 7},
      {u"-5", true, -5},
      {u"2147483647", true, INT32_MAX},
      {u"-2147483647", true, -INT32_MAX},
      {u"2147483648", false, 0},
      {u"-2147483648", false, 0},
      {u"", false, 0},
      {u"-", false, 0},
      {u"+ ", false, 0},
      {u"--5", false, 0},
      {u"5-", false, 0},
  };
  for (const auto& c : cases) {
    TextSlice slice = Make(c.text);
    int32_t value = 99;
    EXPECT_EQ(slice.ParseSigned(10, &value), c.ok) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(value, c.ok ? c.value : 99) << std::string(c.text.begin(), c.text.end());
  }
  TextSlice hex = Make(u"-7fFF");
  int32_t value = 0;
  EXPECT_TRUE(hex.ParseSigned(16, &value));
  EXPECT_EQ(value, -32767);
}

TEST(TextSlice, AppendNumbers) {
  const struct {
    bool is_signed;
    // 64 bits wide so that one column holds both 4294967295 and INT32_MIN; each is cast back
    // before the call.
    int64_t v;
    std::u16string text;
  } cases[] = {{false, 0, u"0"},
               {false, 255, u"255"},
               {false, 256, u"256"},
               {false, 4294967295, u"4294967295"},
               {true, 0, u"0"},
               {true, -1, u"-1"},
               {true, INT32_MAX, u"2147483647"},
               {true, INT32_MIN, u"-2147483648"}};
  for (const auto& c : cases) {
    // The existing "n=" shows that the digits are added after the text and do not replace it.
    TextSlice slice = Make(u"n=");
    if (c.is_signed) {
      EXPECT_TRUE(slice.AppendSigned(static_cast<int32_t>(c.v)));
    } else {
      EXPECT_TRUE(slice.AppendUnsigned(static_cast<uint32_t>(c.v)));
    }
    EXPECT_EQ(Text(slice), u"n=" + c.text) << c.v;
  }
}

// Blanks here are space, tab, line feed, carriage return and the no-break space U+00A0. With both
// set to false only the start is trimmed.
TEST(TextSlice, TrimWhitespace) {
  const struct {
    std::u16string text;
    bool both;
    std::u16string expected;
  } cases[] = {
      {u" \t\r\n\u00A0a b \r\n\u00A0", true, u"a b"},
      {u"  a  ", false, u"a  "},
      {u"\v\fa\v", true, u"\v\fa\v"},  // 11 and 12 are kept
      {u"    ", true, u""},
      {u"    ", false, u""},
      {u"", true, u""},
  };
  for (const auto& c : cases) {
    TextSlice whole = Make(c.text);
    TextSlice slice = whole;
    slice.TrimWhitespace(c.both);
    EXPECT_EQ(Text(slice), c.expected) << std::string(c.text.begin(), c.text.end());
    // Trimming moves the bounds and does not copy. Rows trimmed to nothing are left out, as no
    // text remains to share.
    if (!c.expected.empty()) {
      EXPECT_TRUE(slice.SharesBufferWith(whole));
    }
  }
}

// A miss returns the length of the searched slice, not -1, so callers must compare with Length().
// A start past the end is a miss as well: "c" from 9 gives 6. An empty needle gives 0 whatever the
// start.
TEST(TextSlice, FindAndCompare) {
  TextSlice hay = Make(u"abcabc");
  const struct {
    std::u16string needle;
    uint32_t from;
    uint32_t expected;
  } finds[] = {{u"bc", 0, 1},      {u"bc", 2, 4}, {u"bc", 5, 6}, {u"abcabc", 0, 0},
               {u"abcabcd", 0, 6}, {u"x", 0, 6},  {u"", 3, 0},   {u"c", 9, 6}};
  for (const auto& c : finds) {
    EXPECT_EQ(hay.Find(Make(c.needle), c.from), c.expected)
        << std::string(c.needle.begin(), c.needle.end()) << " from " << c.from;
  }
  // For an empty slice the length is 0, so this 0 is a miss and not a match at the start.
  EXPECT_EQ(TextSlice().Find(Make(u"a"), 0), 0u);

  // The sign tells how the slice stands to the given units: "abc" against "abd" is -1. With prefix
  // set, extra units in the slice are ignored, so "ab" gives 0, but a slice shorter than the
  // prefix still compares as less.
  const struct {
    std::u16string units;
    bool prefix;
    int expected;
  } compares[] = {{u"abc", false, 0},  {u"abd", false, -1}, {u"abb", false, 1},
                  {u"ab", false, 1},   {u"ab", true, 0},    {u"abcd", false, -1},
                  {u"abcd", true, -1}, {u"", true, 0},      {u"", false, 1}};
  TextSlice abc = Make(u"abc");
  for (const auto& c : compares) {
    EXPECT_EQ(abc.CompareUnits(c.units.data(), static_cast<uint32_t>(c.units.size()), c.prefix),
              c.expected)
        << std::string(c.units.begin(), c.units.end()) << " prefix " << c.prefix;
  }
  EXPECT_EQ(abc.CompareUnits(abc.Data(), 3, false), 0);
}

// A range is valid while position plus count stays within the length, so 6+0 is accepted on six
// units and 7+0 is not. Only a cut in the middle needs units moved, hence only that one costs a
// shared slice a copy.
TEST(TextSlice, EraseRange) {
  const struct {
    uint32_t position;
    uint32_t count;
    bool ok;
    std::u16string expected;
    bool still_shared;
  } cases[] = {
      {4, 2, true, u"abcd", true},   // the end: narrows
      {0, 2, true, u"cdef", true},   // the start: narrows
      {2, 2, true, u"abef", false},  // the middle of a shared buffer: copies
      {0, 6, true, u"", false},      // everything: releases
      {6, 0, true, u"abcdef", true},  {5, 2, false, u"abcdef", true},  // past the end
      {7, 0, false, u"abcdef", true},
  };
  for (const auto& c : cases) {
    TextSlice original = Make(u"abcdef");
    TextSlice slice = original;
    EXPECT_EQ(slice.EraseRange(c.position, c.count), c.ok) << c.position << "+" << c.count;
    EXPECT_EQ(Text(slice), c.expected) << c.position << "+" << c.count;
    EXPECT_EQ(slice.SharesBufferWith(original), c.still_shared) << c.position << "+" << c.count;
    EXPECT_EQ(Text(original), u"abcdef");
  }
  TextSlice owned = Make(u"abcdef");
  const char16_t* before = owned.Data();
  // With a single owner the tail "ef" moves down from unit 4 to unit 1 in the same buffer.
  EXPECT_TRUE(owned.EraseRange(1, 3));
  EXPECT_EQ(Text(owned), u"aef");
  EXPECT_EQ(owned.Data(), before);  // moved in place
}

TEST(TextSlice, EditingOperations) {
  TextSlice slice = Make(u"held");
  EXPECT_TRUE(slice.InsertUnits(2, 2, u"LL"));
  EXPECT_EQ(Text(slice), u"heLLld");
  // The count comes first and the position second: 7 is one past the six units of "heLLld", so
  // nothing is inserted.
  EXPECT_FALSE(slice.InsertUnits(1, 7, u"x"));
  EXPECT_TRUE(slice.AppendRepeated(3, u'!'));
  EXPECT_EQ(Text(slice), u"heLLld!!!");
  EXPECT_EQ(slice.CountUnit('!'), 3u);
  EXPECT_EQ(slice.CountUnit('L'), 2u);
  EXPECT_TRUE(slice.ReplaceUnit(2, u'!', u'#'));
  EXPECT_EQ(Text(slice), u"heLLld##!");
  EXPECT_TRUE(slice.ReplaceUnit(-1, u'L', u'l'));
  EXPECT_EQ(Text(slice), u"hellld##!");

  TextSlice shared = slice;
  // No unit matches, so the slice must notice this before it splits from its sharer.
  EXPECT_TRUE(slice.ReplaceUnit(-1, u'x', u'x'));  // nothing to do: no copy
  EXPECT_TRUE(slice.SharesBufferWith(shared));

  TextSlice other = Make(u"0123456789");
  EXPECT_TRUE(slice.AppendPartOf(other, 3, 4));
  EXPECT_TRUE(slice.Append(TextSlice()));
  EXPECT_EQ(Text(slice), u"hellld##!3456");
  EXPECT_EQ(Text(shared), u"hellld##!");

  // Reserve takes the total length, not the extra: 13 + 10 + 2 = 25 units, just what the two
  // unchecked appends below use. They rely on this call for their room.
  ASSERT_TRUE(slice.Reserve(slice.Length() + other.Length() + 2));
  slice.AppendUnchecked(other);
  slice.AppendRangeUnchecked(2, u"xy");
  EXPECT_EQ(Text(slice), u"hellld##!34560123456789xy");

  TextSlice buffer;
  EXPECT_EQ(buffer.GetBuffer(0), nullptr);
  // The call also sets the length to 3, so the units written through the pointer are part of the
  // text at once.
  char16_t* units = buffer.GetBuffer(3);
  ASSERT_NE(units, nullptr);
  units[0] = u'a', units[1] = u'b', units[2] = u'c';
  EXPECT_EQ(Text(buffer), u"abc");
  EXPECT_NE(buffer.GetBuffer(2), nullptr);
  EXPECT_EQ(buffer.Length(), 3u);  // never shortened
}

TEST(TextSlice, ToLowerLatinFoldsThroughWindows1252) {
  // The U+4E2D has no Windows-1252 form and must pass through unchanged, and the second sharer
  // must keep its capitals.
  TextSlice slice = Make(u"ABC \u00C0\u0100\u0152\u0160\u0178 \u4E2D \u20AC\u201C\u2030\u0085");
  TextSlice shared = slice;
  EXPECT_TRUE(slice.ToLowerLatin());
  // U+0100 has no Windows-1252 form and folds to its base letter; U+0152,
  // U+0160 and U+0178 are Windows-1252 letters and take their lower-case
  // characters. Regression: those, and the euro sign, quotes and per-mille
  // sign, came out as C1 controls (their Windows-1252 codes). U+0085 has no
  // Windows-1252 form and stays.
  EXPECT_EQ(Text(slice), u"abc \u00E0a\u0153\u0161\u00FF \u4E2D \u20AC\u201C\u2030\u0085");
  EXPECT_EQ(Text(shared), u"ABC \u00C0\u0100\u0152\u0160\u0178 \u4E2D \u20AC\u201C\u2030\u0085");
}

// The micro sign U+00B5 goes up to the Greek capital U+039C, which lies outside Windows-1252, so
// upper-casing cannot simply map code to code. Stripping accents keeps the case and leaves the
// ligature U+0153 whole.
TEST(TextSlice, UpperCaseAndAccentsThroughWindows1252) {
  const struct {
    bool upper;
    std::u16string text, expected;
  } cases[] = {
      {true, u"abc \u00E0\u0153\u0161\u00FF\u00B5 \u4E2D\u20AC", u"ABC \u00C0\u0152\u0160\u0178\u039C \u4E2D\u20AC"},
      {false, u"\u00C9t\u00E9 \u0153 \u0160 \u4E2D", u"Ete \u0153 S \u4E2D"},
  };
  for (const auto& c : cases) {
    TextSlice slice = Make(c.text);
    EXPECT_TRUE(c.upper ? slice.ToUpperLatin() : slice.StripAccentsLatin());
    EXPECT_EQ(Text(slice), c.expected) << c.upper;
  }
}

TEST(TextSlice, CopiesToAndFromString) {
  TextSlice slice = Make(u"h\u00E9llo \u4E2D");
  String text;
  ASSERT_TRUE(slice.CopyToString(text));
  EXPECT_EQ(text.code_page(), kCodePageUtf16);
  // String length counts bytes: seven UTF-16 units make 14.
  EXPECT_EQ(text.length(), 7u * 2);

  // Ten bytes: five one-byte characters, two for U+00E9 and three for U+4E2D. The result replaces
  // "old" and is not added to it.
  String utf8("h\xC3\xA9llo \xE4\xB8\xAD", 10, kCodePageUtf8);
  TextSlice back = Make(u"old");
  EXPECT_TRUE(utf8.CopyToTextSlice(back));
  EXPECT_EQ(Text(back), u"h\u00E9llo \u4E2D");

  String empty;
  EXPECT_TRUE(empty.CopyToTextSlice(back));
  EXPECT_EQ(back.Data(), nullptr);
}

// Sizes whose byte count does not fit a signed 32-bit size fail like a
// refused allocation and leave the slice as it was.
TEST(TextSlice, FailedReserveLeavesTheSliceIntact) {
  TextSlice slice = Make(u"keep");
  TextSlice shared = slice;
  const uint32_t too_many = 0x40000000;  // 2^31 bytes
  EXPECT_FALSE(slice.Reserve(too_many));
  EXPECT_EQ(slice.GetBuffer(too_many), nullptr);
  EXPECT_FALSE(slice.AppendRepeated(too_many, u'x'));
  // Added to the four units present, this count wraps to 3 in 32 bits, so the sum has to be
  // checked before it is used as a size.
  EXPECT_FALSE(slice.AppendRepeated(UINT32_MAX, u'x'));
  EXPECT_EQ(Text(slice), u"keep");
  // The sharing is intact, so the failure came before the slice gave up its reference.
  EXPECT_TRUE(slice.SharesBufferWith(shared));
  EXPECT_EQ(slice.RefCount(), 2);
  // A size of 1048575 units is granted, and the move to the larger buffer must carry the text
  // along.
  EXPECT_TRUE(slice.Reserve(0x3FFFFFF0 / 1024));
  EXPECT_EQ(Text(slice), u"keep");
  EXPECT_EQ(Text(shared), u"keep");
}

}  // namespace
