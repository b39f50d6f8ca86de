/*
 * Checks how String compares, searches, counts, splits, replaces and reads numbers, with UTF-8,
 * UTF-16, single-byte and double-byte texts. Tables of cases drive the larger tests, and small
 * helpers turn a String into a short text to compare with the expected one. The operations share
 * the selection and the cursor: Find starts at the cursor and leaves its match selected,
 * CountMatches and Replace stay inside the selection, and Split begins at the selection start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "core_string.h"
#include "stack.h"
#include "string_test_util.h"

// Compare must give exactly -1, 0 or 1, not just the right sign. With prefix set, the result is 0
// once the argument is used up: "abc" against "ab" gives 1 without it and 0 with it, while "ab"
// against "abc" stays -1.
TEST(StringSearch, CompareTable) {
  struct Case {
    String a, b;
    bool prefix, case_sensitive;
    int expected;
  };
  std::vector<Case> cases;
  cases.push_back({Text("abc"), Text("ABC"), false, false, 0});
  cases.push_back({Text("abc"), Text("ABC"), false, true, 1});  // 'a' > 'A'
  cases.push_back({Text("ab"), Text("abc"), false, false, -1});
  cases.push_back({Text("abc"), Text("ab"), false, false, 1});
  cases.push_back({Text("abc"), Text("ab"), true, false, 0});
  cases.push_back({Text("ab"), Text("abc"), true, false, -1});
  cases.push_back({Text("abc"), Text(""), true, false, 0});  // empty is a prefix of anything
  cases.push_back({Text(""), Text(""), false, true, 0});
  cases.push_back({Text("\xC3\xA9"), String(u"\u00E9"), false, true, 0});        // by character
  cases.push_back({Text("[\xC3\x89]"), String(u"[\u00E9]"), false, false, -1});  // ASCII only
  // ASCII runs, then other characters, across encodings (the byte-wise
  // ASCII path hands over at the first other byte).
  cases.push_back({Text("Nav\xC3\xA9x"), Text("nav\xE9X", 1252), false, false, 0});
  // Both sides agree through U+00E9 although it takes two bytes on the left and one on the right;
  // the left text then ends first and so ranks lower.
  cases.push_back({Text("nav\xC3\xA9"), Text("nav\xE9z", 1252), false, false, -1});
  // The literal is split before "c" because c is a hex digit and would otherwise be read as part
  // of the \xA0 escape.
  cases.push_back({Text("ab\x82\xA0" "c", 932), Text("AB\x82\xA0" "C", 932), false, false, 0});
  cases.push_back({Text("ab\x82\xA0" "c", 932), Text("ab\x82\xA1" "c", 932), false, true, -1});
  cases.push_back({Text("a\xC3\xA9"), String(u"A\u00E9"), false, false, 0});
  cases.push_back({Text("ab"), Text("aB"), false, true, 1});
  // Single-byte and UTF-16 texts on both sides are compared unit by unit in
  // place: the same order by code value, folding only A-Z.
  const std::string run(40, 'p');
  cases.push_back({Text(run + "Q", 1252), Text(run + "q", 1252), false, false, 0});
  cases.push_back({Text(run + "A", 1252), Text(run + "_", 1252), false, false, 1});  // 'a' > '_'
  // Together with the case above this pins folding to lower case: 'A' (0x41) is below '_' (0x5F),
  // but folded to 'a' (0x61) it is above. Folding to upper case would give -1 both times.
  cases.push_back({Text(run + "A", 1252), Text(run + "_", 1252), false, true, -1});
  cases.push_back({Text("\xC9", 1252), Text("\xE9", 1252), false, false, -1});  // not folded
  // Byte 0xE9 is a different letter in each of the two code pages, yet the texts are equal because
  // single-byte texts are not decoded here.
  cases.push_back({Text("ab\xE9", 1252), Text("AB\xE9", 1251), false, false, 0});  // code values
  cases.push_back({Text("abc", 1252), Text("ab", 1252), true, false, 0});
  cases.push_back({String(u"paTH/Ch01#x"), String(u"path/ch01#X"), false, false, 0});
  // 0x0100 is above 0x00FF as a unit, but in little-endian byte order 00 01 would sort below FF
  // 00.
  cases.push_back({String(u"path/ch01#\u0100"), String(u"path/ch01#\u00FF"), false, false, 1});
  cases.push_back({String(u"path/ch01#\u0141"), String(u"path/ch01#\u0241"), false, false, -1});
  // The low bytes are 0x41 and 0x61, so folding byte by byte would wrongly make these two units
  // equal.
  cases.push_back({String(u"\u0141"), String(u"\u0161"), false, false, -1});  // units, not bytes
  cases.push_back({String(u"abc"), String(u"ab"), false, false, 1});
  cases.push_back({String(u"ab"), String(u"abc"), true, false, -1});
  // A UTF-16 text cut inside a unit ends with a one-byte character.
  String cut;
  // Five bytes make the units 'a' and 'b' plus a single leftover byte 'c', which still counts as a
  // character in the comparisons below.
  cut.AssignBytesWithCodePage(5, "a\0b\0c", kCodePageUtf16);
  cases.push_back({cut, String(u"abc"), false, true, 0});
  cases.push_back({cut, String(u"abd"), false, true, -1});
  for (Case& c : cases) {
    EXPECT_EQ(c.a.Compare(c.b, c.prefix, c.case_sensitive), c.expected)
        << All(c.a) << " vs " << All(c.b) << " prefix=" << c.prefix << " cs=" << c.case_sensitive;
  }
  String self = Text("x");
  EXPECT_EQ(self.Compare(self, false, true), 0);
  EXPECT_TRUE(String(u"Tavr").Equals(Text("TAVR")));
  EXPECT_TRUE(Text("-Verbose", 1252).EqualsWide(u"-verbose"));
  EXPECT_TRUE(Text("-Verbose", 1252).StartsWithWide(u"-v"));
  EXPECT_FALSE(Text("-v", 1252).StartsWithWide(u"-verbose"));
}

TEST(StringSearch, FindFromTheCursor) {
  String s = Text("one Two two");
  EXPECT_TRUE(s.Find(Text("two"), false));
  // With no cursor set (-1) the search begins at the start of the text, and a match moves only the
  // selection.
  EXPECT_EQ(Describe(s), "kind=3 cp=65001 len=11 sel=[4,7) cursor=-1");
  s.SetCursor(5, 1);
  EXPECT_TRUE(s.Find(Text("two"), true));
  EXPECT_EQ(s.selection_start(), 8u);
  EXPECT_EQ(s.cursor(), 5);  // the cursor stays
  EXPECT_FALSE(s.Find(Text("three"), false));
  // A failed search drops the earlier match [8,11) and leaves an empty selection at the cursor.
  EXPECT_EQ(Describe(s), "kind=3 cp=65001 len=11 sel=[5,5) cursor=5");

  String utf16(u"a.HTML");
  EXPECT_TRUE(utf16.Find(Text(".html"), false));  // across encodings, by character
  EXPECT_EQ(Sel(utf16), ".HTML");

  String failed = Text("abc");
  failed.last_error = 3;
  EXPECT_FALSE(failed.Find(Text("b"), false));  // a String holding an error is left alone
  EXPECT_EQ(failed.selection_start(), 0u);
  EXPECT_EQ(failed.selection_end(), 3u);
}

TEST(StringSearch, CountMatchesInsideTheSelection) {
  String s = Text("aaaa-AA-aaa");
  EXPECT_EQ(s.CountMatches(Text("aa"), false), 4u);  // non-overlapping: 2 + 1 + 1
  // Still counts over the whole text, so the call before it left the selection alone. "AA" no
  // longer matches, which leaves 2 + 1.
  EXPECT_EQ(s.CountMatches(Text("aa"), true), 3u);
  s.SetSelection(5, 11);
  // The selection holds "AA-aaa", giving 2 + 3; the four letters before it are not counted.
  EXPECT_EQ(s.CountMatches(Text("a"), false), 5u);
  EXPECT_EQ(s.CountMatches(Text(""), false), 0u);
}

TEST(StringSearch, SplitPieces) {
  struct Case {
    const char* text;
    const char* separator;
    uint32_t from;
    const char* pieces;
  };
  const Case kCases[] = {
      {"a,b,c", ",", 0, "[a][b][c]"},  {",", ",", 0, "[][]"},
      {"x::y::", "::", 0, "[x][y][]"}, {"skip,a,b", ",", 5, "[a][b]"},  // from the selection start
      {"a,b", "", 0, "[a,b]"},         {"aXbxc", "x", 0, "[aXb][c]"},   // case-sensitive
  };
  for (const Case& c : kCases) {
    String s = Text(c.text);
    s.SetSelection(c.from, c.from);
    Stack<String> pieces;
    pieces.SlotAt(8) = Text("old");  // emptied first
    String& last = s.Split(Text(c.separator), &pieces);
    std::string out;
    // Count() is one more than the number of pieces, so the loop leaves out the final slot.
    // Writing the test as i + 1 < Count() also avoids unsigned wrap-around for an empty stack.
    for (uint32_t i = 0; i + 1 < pieces.Count(); ++i)
      out += "[" + All(pieces.GetOrDefault(i)) + "]";
    EXPECT_EQ(out, c.pieces) << c.text;
    // Split returns a reference to the last piece inside the stack itself, not to a copy; it sits
    // just before the extra final slot.
    EXPECT_EQ(&last, &pieces.GetOrDefault(pieces.Count() - 2));
    EXPECT_EQ(last.code_page(), 65001);
  }
}

TEST(StringSearch, ReplaceInsideTheSelection) {
  struct Case {
    const char* text;
    uint32_t start, end;
    int32_t cursor;
    const char* pattern;
    const char* replacement;
    // A max of -1 sets no limit.
    int32_t max;
    int32_t count;
    const char* result;  // text, selection, cursor
  };
  const Case kCases[] = {
      {"AbcABC", 0, 6, -1, "abc", "x", 1, 1, "xABC [0,4) -1"},
      {"a.b.c", 0, 5, -1, ".", "--", -1, 2, "a--b--c [0,7) -1"},
      {"x.y.z", 2, 5, 5, ".", "", -1, 1, "x.yz [2,4) 4"},        // cursor after moves by the change
      {"x.y.z", 2, 5, 3, ".", "+++", -1, 1, "x.y+++z [2,7) 2"},  // cursor inside -> start
      {"abc", 1, 1, -1, "b", "x", -1, 0, "abc [1,1) -1"},        // empty selection
      {"abc", 0, 3, -1, "", "x", -1, 0, "abc [0,3) -1"},         // empty pattern
      {"aaa", 0, 3, -1, "aa", "b", -1, 1, "ba [0,2) -1"},        // non-overlapping
  };
  for (const Case& c : kCases) {
    String s = Text(c.text);
    s.SetSelection(c.start, c.end);
    s.SetCursor(c.cursor, 1);
    // Matching ignores case, and the selection end moves with the length change. In "x.y.z" with
    // [2,5) selected, only the second dot is replaced: "+++" adds two bytes, so the end goes from
    // 5 to 7.
    int32_t n = s.Replace(Text(c.pattern), Text(c.replacement), c.max);
    char buffer[64];
    snprintf(buffer, sizeof buffer, " [%u,%u) %d", s.selection_start(), s.selection_end(),
             s.cursor());
    EXPECT_EQ(n, c.count) << c.text;
    EXPECT_EQ(All(s) + buffer, c.result) << c.text << " " << c.pattern;
  }
}

TEST(StringSearch, ReplacementOfAnotherEncodingIsLeftOut) {
  // The matches are removed and error 11 is printed on the working copy; the
  // String keeps the code too, so its caller can see the result is short.
  ConsoleCapture console;
  String s = Text("a-b");
  // The match counts as replaced even though nothing could be inserted for it.
  EXPECT_EQ(s.Replace(Text("-"), String(u"+")), 1);
  EXPECT_EQ(All(s), "ab");
  EXPECT_EQ(s.last_error, 11);
  EXPECT_EQ(console.Take(), "Error(core): Cannot concatenate strings. Incoherent encodings.\n");
}

TEST(StringSearch, NumbersAreReadWithoutValidation) {
  struct Case {
    const char* text;
    uint32_t base;
    uint32_t value;
  };
  const Case kCases[] = {
      {"1f", 16, 31},
      {"1F", 16, 31},
      {"777", 8, 511},
      {"z", 36, 35},
      {"", 10, 0},
      {"4294967296", 10, 0},                   // wraps modulo 2^32
      {"1-", 10, uint32_t(10 + ('-' - '0'))},  // no validation
  };
  // Each step multiplies by the base and adds the digit, unchecked: "1-" gives 1 * 10 + (45 - 48)
  // = 7.
  for (const Case& c : kCases) EXPECT_EQ(Text(c.text).ParseUnsigned(c.base), c.value) << c.text;
  EXPECT_EQ(Text("+42").ParseInt(), 42);
  // The magnitude 2147483648 does not fit a positive int32_t, so this is the edge case for
  // applying the sign.
  EXPECT_EQ(Text("-2147483648").ParseInt(), INT32_MIN);
  EXPECT_EQ(String(u"-7").ParseInt(), -7);
}
