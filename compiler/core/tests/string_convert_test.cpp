/*
 * Checks that a String changes its encoding in place, and what text, label, selection, cursor and
 * codes it holds after success or failure. Table rows own their Strings because the calls under
 * test modify them. All, Codes and Describe turn a String's state into plain text, so one
 * comparison covers several fields. Error codes stay on a String from one call to the next, so the
 * order of calls within a test matters. Printed messages are read back through a ConsoleCapture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console_capture.h"
#include "core_string.h"
#include "string_test_util.h"

TEST(StringConvert, ConversionTable) {
  ConsoleCapture console;
  struct Case {
    const char* what;
    String text;
    int32_t kind, code_page;
    bool ok;
    const char* result;  // whole text after the call
    const char* codes;
  };
  std::vector<Case> cases;
  cases.push_back({"UTF-8 to UTF-16 with a pair", Text("a\xF0\x9F\x98\x80"), 2, 65002, true,
                   "a\\uD83D\\uDE00", "e=0 w=0"});
  // The expected text ends in two As for different reasons: the first completes the escape for
  // byte FA, the second is the letter itself.
  cases.push_back({"UTF-16 to 932", String(u"\u65E5A"), 3, 932, true, "\\x93\\xFAA", "e=0 w=0"});
  cases.push_back(
      {"932 to UTF-8", Text("\x93\xFA", 932), 3, 65001, true, "\\xE6\\x97\\xA5", "e=0 w=0"});
  // Losing a character is only a warning: the call still returns true, with '?' in place of the
  // letter and code 3 in last_warning.
  cases.push_back(
      {"1252 to 1251 marks the lost character", Text("\xE9", 1252), 1, 1251, true, "?", "e=0 w=3"});
  cases.push_back(
      {"same kind and a source of -1 relabels", Text("ab", -1), 0, 1252, true, "ab", "e=0 w=0"});
  cases.push_back({"same kind and a target of -1 relabels", Text("\xE9", 1252), 1, -1, true,
                   "\\xE9", "e=0 w=0"});
  cases.push_back({"an empty text is relabelled", Text("", 1252), 2, 65002, true, "", "e=0 w=0"});
  cases.push_back({"target kind 0", Text("ab"), 0, -1, false, "ab", "e=6 w=0"});
  cases.push_back({"unknown target code page", Text("ab"), 1, 12345, false, "ab", "e=6 w=0"});
  cases.push_back({"unknown source code page: error 10, old text kept", Text("ab", 12345), 2, 65002,
                   false, "ab", "e=10 w=0"});
  // Regression: single-byte code pages that take more bytes than units failed
  // with error 6 once the text outgrew the buffer of one byte per unit.
  cases.push_back({"Vietnamese into 1258: base letter and combining mark",
                   String(u"\u1EBF\u1EBF\u1EBF\u1EBF"), 1, 1258, true,
                   "\\xEA\\xEC\\xEA\\xEC\\xEA\\xEC\\xEA\\xEC", "e=0 w=0"});
  // Each character becomes bytes 81 30 86 38; 30 and 38 are printable, so they show as the digits
  // 0 and 8.
  cases.push_back({"GB18030 takes four bytes for U+00C0", String(u"\u00C0\u00C0"), 1, 54936, true,
                   "\\x810\\x868\\x810\\x868", "e=0 w=0"});
  for (Case& c : cases) {
    bool ok = c.text.ConvertTo(c.kind, c.code_page);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(All(c.text), c.result) << c.what;
    EXPECT_EQ(Codes(c.text), c.codes) << c.what;
    // Only a successful call takes the new label and selects the whole result, so failing rows
    // skip these checks.
    if (ok) {
      EXPECT_EQ(c.text.code_page(), c.code_page) << c.what;
      EXPECT_EQ(c.text.selection_end(), c.text.length()) << c.what;
    }
  }
}

TEST(StringConvert, ConversionResetsTheCursor) {
  // Byte offsets of the old text would point into the middle of characters of
  // the new one.
  String s = Text("a\xC3\xA9z");
  // Offset 3 is the 'z' in UTF-8 (61 C3 A9 7A), but in UTF-16 (61 00 E9 00 7A 00) it is the second
  // byte of U+00E9.
  s.SetCursor(3, 1);
  ASSERT_TRUE(s.ConvertToUtf16());
  EXPECT_EQ(s.cursor(), -1);
  EXPECT_EQ(s.NextChar(), u'a');
}

TEST(StringConvert, AnErrorStillRecordedVoidsTheConversion) {
  // Callers clear last_error before converting a String that failed earlier;
  // the conversion itself refuses to stand on an unclear state.
  String s = Text("abc");
  s.last_error = 11;
  EXPECT_FALSE(s.ConvertToUtf16());
  EXPECT_EQ(s.code_page(), 65001);
  s.ClearCodes();
  EXPECT_TRUE(s.ConvertToUtf16());
}

TEST(StringConvert, MutedStringFallsBackOnTheAnsiCodePage) {
  ConsoleCapture console;
  String s = Text("\xE9", 12345);
  s.mute = true;
  EXPECT_TRUE(s.ConvertToUtf16());  // the error is not recorded, so the 1252 reading stands
  EXPECT_EQ(All(s), "\\u00E9");
  EXPECT_EQ(console.Take(), "");
}

TEST(StringConvert, AdoptEncodingOf) {
  struct Case {
    String text, other;
    const char* result;
  };
  std::vector<Case> cases;
  cases.push_back({String(u"/"), Text("x", 932), "kind=3 cp=932 len=1 sel=[0,1) cursor=-1"});
  cases.push_back({Text("/", 1252), String(u"x"), "kind=2 cp=65002 len=2 sel=[0,2) cursor=-1"});
  cases.push_back({Text("/"), Text("x", 1252), "kind=1 cp=1252 len=1 sel=[0,1) cursor=-1"});
  // Bytes are converted along with the label: '/' shrinks from two bytes to one in the first row
  // and grows to two in the second.
  for (Case& c : cases) {
    c.text.AdoptEncodingOf(c.other);
    EXPECT_EQ(Describe(c.text), c.result);
    EXPECT_EQ(Sel(c.text), "/");
  }
}

TEST(StringConvert, AllocationFailuresKeepTheText) {
  ConsoleCapture console;
  String s = Text("abc");
  // The sum would wrap to 11, and a tiny buffer would pass for a huge one.
  EXPECT_FALSE(s.Grow(UINT32_MAX - 10));  // n + 22 does not fit 32 bits
  EXPECT_EQ(s.last_error, 3);
  EXPECT_EQ(All(s), "abc");
  String wide(u"abc");
  // This is 2^31 characters, so the size in bytes is 2^32, which wraps to 0.
  EXPECT_FALSE(wide.ReserveChars(UINT32_MAX / 2 + 1));  // doubled for UTF-16
  EXPECT_EQ(wide.last_error, 3);
  // With the three bytes already there the new length would be exactly 2^32, again 0 after
  // wrapping.
  EXPECT_FALSE(s.AppendZeros(UINT32_MAX - 2));
  EXPECT_EQ(All(s), "abc");
  EXPECT_EQ(console.Take().substr(0, 53), "Error(core): Failed memory allocation in class String");
  // Error 3 is still recorded here; unlike a conversion, Grow works regardless.
  EXPECT_TRUE(s.Grow(100));
  EXPECT_EQ(s.capacity(), 122u);
  EXPECT_EQ(All(s), "abc");
}

TEST(StringConvert, ConstructionAndAccessors) {
  ConsoleCapture console;
  String copy_source = Text("<inner>");
  copy_source.SetSelection(1, 6);
  String copy(copy_source);
  EXPECT_EQ(All(copy), "inner");  // copies carry the selection only
  // Five selected bytes plus two spare ones; the unselected brackets take no room.
  EXPECT_EQ(copy.capacity(), 7u);
  String moved(std::move(copy_source));
  EXPECT_EQ(All(moved), "<inner>");  // moves carry everything
  EXPECT_EQ(moved.selection_start(), 1u);
  EXPECT_EQ(Describe(copy_source), "kind=0 cp=-1 len=0 sel=[0,0) cursor=-1 nobuffer");

  String wide;
  wide.InitFromWide(nullptr);
  // A null source still sets the UTF-16 label but allocates nothing, so AsWideCString returns null
  // while the OrEmpty variant gives a readable terminator.
  EXPECT_EQ(Describe(wide), "kind=2 cp=65002 len=0 sel=[0,0) cursor=-1 nobuffer");
  EXPECT_EQ(wide.AsWideCString(), nullptr);
  EXPECT_EQ(wide.AsWideCStringOrEmpty()[0], u'\0');
  wide.AppendWide(u"ab");
  EXPECT_EQ(std::u16string(wide.AsWideCString()), u"ab");

  String bytes;
  bytes.InitFromMultiByte("xyz", 1252);
  EXPECT_STREQ(bytes.AsByteCString(), "xyz");
  // 65002 labels UTF-16 text, so it is refused for byte input.
  bytes.InitFromMultiByte("xyz", 65002);
  EXPECT_EQ(bytes.last_error, 5);

  String raw;
  EXPECT_FALSE(raw.AssignBytes(3, nullptr));
  EXPECT_EQ(raw.last_error, 4);
  // A null pointer is an error only when a length comes with it.
  EXPECT_TRUE(raw.AssignBytes(0, nullptr));
  EXPECT_EQ(Describe(raw), "kind=0 cp=-1 len=0 sel=[0,0) cursor=-1 nobuffer");

  String s = Text("abc");
  s.set_file_slot(7);
  s.SetCursor(1, 1);
  s.last_warning = 2;
  // MakeEmpty and Clear both keep kind and code page, but only Clear gives up the buffer. The
  // capacity of 5 is the old three bytes plus two.
  s.MakeEmpty();
  EXPECT_EQ(Describe(s) + " " + Codes(s), "kind=3 cp=65001 len=0 sel=[0,0) cursor=-1 e=0 w=0");
  EXPECT_EQ(s.file_slot(), -1);
  EXPECT_EQ(s.capacity(), 5u);  // buffer kept
  s.Clear();
  EXPECT_EQ(Describe(s), "kind=3 cp=65001 len=0 sel=[0,0) cursor=-1 nobuffer");
}

TEST(StringConvert, MakeLowerLeavesTrailBytesAlone) {
  struct Case {
    String text;
    const char* lowered;
  };
  std::vector<Case> cases;
  // Only A to Z are lowered: C9 (É in 1252) and U+0141 below keep their capital form.
  cases.push_back({Text("AbC\xC9", 1252), "abc\\xC9"});
  cases.push_back({String(u"AB\u0141"), "ab\\u0141"});
  // U+30A2 is 83 41 in 932: its trail byte is an 'A' that must stay.
  cases.push_back({Text("A\x83\x41Z", 932), "a\\x83Az"});
  for (Case& c : cases) {
    c.text.MakeLower();
    EXPECT_EQ(All(c.text), c.lowered);
  }
  String none;
  EXPECT_EQ(none.MakeLower(), nullptr);
}
