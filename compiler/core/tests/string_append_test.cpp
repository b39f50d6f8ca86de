#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core_string.h"
#include "stack.h"
#include "string_test_util.h"
#include "text_codec_support.h"

TEST(StringAppend, CharactersAreEncodedForTheString) {
  ConsoleCapture console;
  struct Case {
    int32_t code_page;
    uint32_t c;
    const char* bytes;  // as Show() prints the whole text (UTF-16 shown as units)
  };
  const Case kCases[] = {
      {1252, 0xE9, "\\xE9"},
      {65002, 0xE9, "\\u00E9"},
      {65002, 0x1F600, "\\uD83D\\uDE00"},  // a surrogate pair with the UTF-16 code page
      {65001, 0x20AC, "\\xE2\\x82\\xAC"},
      {65001, 0x7FFFFFFF, "\\xFD\\xBF\\xBF\\xBF\\xBF\\xBF"},
      {932, 0x41, "A"},
      {932, 0x93FA, "\\x93\\xFA"},
  };
  for (const Case& c : kCases) {
    String s;
    s.SetCodePage(c.code_page);
    EXPECT_TRUE(s.AppendChar(c.c));
    EXPECT_EQ(All(s), c.bytes) << c.code_page << " " << c.c;
    EXPECT_GE(s.capacity(), s.length() + 2);
  }
  String none;
  none.AppendChar('x');
  EXPECT_EQ(All(none), "x");
  EXPECT_EQ(none.last_error, 5);
}

TEST(StringAppend, NumbersAndZeros) {
  struct Case {
    uint32_t value, base, width;
    const char* text;
  };
  const Case kCases[] = {
      {0, 10, 0, "0"},
      {255, 16, 0, "FF"},
      {255, 2, 0, "11111111"},
      {35, 36, 0, "Z"},
      {4294967295u, 10, 0, "4294967295"},
      {7, 10, 3, "007"},
      {1234, 10, 2, "1234"},
      {10, 16, 8, "0000000A"},
  };
  for (const Case& c : kCases) {
    String utf8 = Text("#"), utf16(u"#");
    utf8.AppendPaddedNumber(c.value, c.base, c.width);
    utf16.AppendPaddedNumber(c.value, c.base, c.width);
    EXPECT_EQ(All(utf8), std::string("#") + c.text) << c.value << "/" << c.base;
    EXPECT_EQ(All(utf16), std::string("#") + c.text) << c.value << "/" << c.base;
  }
  String s = Text("x");
  EXPECT_FALSE(s.AppendNumber(5, 1));  // no digits in base 1
  EXPECT_FALSE(s.AppendNumber(5, 37));
  s.AppendZeros(7);
  EXPECT_EQ(All(s), "x0000000");
}

TEST(StringAppend, RawAppendRules) {
  ConsoleCapture console;
  String utf16(u"a");
  utf16.SetEncoding(kEncodingUtf16, kCodePageNone);
  EXPECT_TRUE(utf16.AppendWide(u"b"));  // UTF-16 labelled -1 takes UTF-16 bytes
  EXPECT_EQ(All(utf16), "ab");
  EXPECT_FALSE(utf16.AppendRaw(1252, "c", 1));
  EXPECT_EQ(utf16.last_error, 11);
  EXPECT_EQ(console.Take(), "Error(core): Cannot concatenate strings. Incoherent encodings.\n");

  String self = Text("abc");
  self.SetSelection(0, 2);
  EXPECT_TRUE(self.AppendExact(self));  // its own bytes survive the growth
  EXPECT_TRUE(self.AppendExact(self));
  EXPECT_EQ(All(self), "abcabab");

  String empty16;
  empty16.InitFromWide(u"");
  EXPECT_TRUE(empty16.AppendRaw(1252, "x", 1));  // an empty String adopts the code page
  EXPECT_EQ(empty16.code_page(), 1252);
  EXPECT_TRUE(empty16.AppendRaw(1252, "y", 0));
  EXPECT_FALSE(empty16.AppendRaw(1252, nullptr, 2));
  EXPECT_EQ(empty16.last_error, 4);
}

TEST(StringAppend, AppendConvertsOtherCodePages) {
  ConsoleCapture console;
  String s = Text("caf", 1252);
  EXPECT_TRUE(s.Append(Text("\xC3\xA9 \xE2\x82\xAC")));
  EXPECT_EQ(All(s), "caf\\xE9 \\x80");
  EXPECT_EQ(s.last_warning, 0);

  String seven = Text("x", 20105);
  EXPECT_TRUE(seven.Append(String(u"\u00E9")));
  EXPECT_EQ(All(seven), "xi");
  EXPECT_EQ(seven.last_warning, 3);  // the copy's warning lands here

  String bad = Text("x", 1252);
  EXPECT_FALSE(bad.Append(Text("y", 12345)));
  EXPECT_EQ(All(bad), "x");
  EXPECT_NE(bad.last_error, 0);

  String empty;  // no encoding yet: takes the other's
  EXPECT_TRUE(empty.Append(String(u"ab")));
  EXPECT_TRUE(empty.IsUtf16());

  // Regression: an empty String labelled with a code page (a result being
  // prepared in that code page) took over the first text's UTF-16 instead.
  String labelled;
  labelled.SetCodePage(1252);
  EXPECT_TRUE(labelled.Append(String(u"\u00E9\u20AC")));
  EXPECT_EQ(labelled.code_page(), 1252);
  EXPECT_EQ(All(labelled), "\\xE9\\x80");
  String cleared = Text("old", 1252);
  cleared.Clear();  // keeps kind and code page
  EXPECT_TRUE(cleared.Append(Text("\xC3\xA9")));
  EXPECT_EQ(All(cleared), "\\xE9");
}

TEST(StringAppend, RepeatAndJoin) {
  String s = Text("<ab>");
  s.SetSelection(1, 3);
  String r = s.Repeat(3);
  EXPECT_EQ(All(r), "ababab");
  EXPECT_EQ(r.code_page(), 65001);
  s.SetSelection(2, 2);
  EXPECT_EQ(s.Repeat(4).length(), 0u);

  Stack<String> items;
  items.Append(String(u"a"));
  items.Append(Text("\xC3\xA9"));
  items.Append(Text("c", 1252));
  String joined = Text("zzz", 1252);
  joined.Join(items, Text(", "));
  EXPECT_TRUE(joined.IsUtf16());  // the first item's code page
  EXPECT_EQ(All(joined), "a, \\u00E9, c");

  items.Reset();
  joined.Join(items, Text(","));
  EXPECT_EQ(Describe(joined), "kind=0 cp=-1 len=0 sel=[0,0) cursor=-1 nobuffer");
}

TEST(StringAppend, WipeFlagTravelsWithTheText) {
  auto flagged = [](const char* text) {
    String s = Text(text);
    s.set_wipe_on_release(true);
    return s;
  };
  struct Row {
    const char* what;
    std::function<bool()> flag;
    bool expected;
  };
  const Row kRows[] = {
      {"copy", [&] { return String(flagged("a")).wipe_on_release(); }, true},
      {"AppendExact ORs",
       [&] {
         String s = Text("x");
         s.AppendExact(flagged("a"));
         return s.wipe_on_release();
       },
       true},
      {"Append ORs",
       [&] {
         String s = Text("x", 1252);
         s.Append(flagged("a"));
         return s.wipe_on_release();
       },
       true},
      {"Repeat", [&] { return flagged("a").Repeat(2).wipe_on_release(); }, true},
      {"Replace ORs the replacement's",
       [&] {
         String s = Text("aXa");
         s.Replace(Text("x"), flagged("y"));
         return s.wipe_on_release();
       },
       true},
      {"Grow keeps",
       [&] {
         String s = flagged("a");
         s.Grow(100);
         return s.wipe_on_release();
       },
       true},
      {"ConvertTo keeps",
       [&] {
         String s = flagged("a");
         s.ConvertToUtf16();
         return s.wipe_on_release();
       },
       true},
      {"AssignBytes clears",
       [&] {
         String s = flagged("a");
         s.AssignBytes(1, "b");
         return s.wipe_on_release();
       },
       false},
      {"Clear clears",
       [&] {
         String s = flagged("a");
         s.Clear();
         return s.wipe_on_release();
       },
       false},
  };
  for (const Row& row : kRows) EXPECT_EQ(row.flag(), row.expected) << row.what;
}

// Regression: every append grew the buffer to the exact new size, so a text
// built in n pieces was copied once per piece (quadratic: a 1 MB chapter took
// seconds). A growth copies the text so far into a new buffer; counting those
// bytes over a million one-byte appends must stay within a few times the
// final length, whichever append builds the text.
TEST(StringAppend, AppendingInPiecesCopiesLinearly) {
  constexpr uint32_t kPieces = 1000000;
  struct Row {
    const char* what;
    std::function<void(String&, uint32_t)> append;  // appends piece i
  };
  const Row kRows[] = {
      {"AppendRaw",
       [](String& s, uint32_t) {
         char byte = 'a';
         s.AppendRaw(kCodePageWindows1252, &byte, 1);
       }},
      {"AppendChar", [](String& s, uint32_t i) { s.AppendChar('a' + i % 26); }},
      {"AppendExact", [](String& s, uint32_t) { s.AppendExact(Text("z", kCodePageWindows1252)); }},
  };
  for (const Row& row : kRows) {
    String s;
    s.SetCodePage(kCodePageWindows1252);
    uint64_t copied = 0;
    for (uint32_t i = 0; i < kPieces; ++i) {
      const uint8_t* before = s.data();
      uint32_t length = s.length();
      row.append(s, i);
      if (s.data() != before) copied += length;
    }
    ASSERT_EQ(s.length(), kPieces) << row.what;
    EXPECT_LE(copied, 3ull * kPieces) << row.what;
  }

  // The codecs build their results through TextBuilder, on the same appends.
  String input = Text("x");
  codec::TextBuilder out(kEncodingSingleByte, kCodePageWindows1252, input, input);
  uint64_t copied = 0;
  for (uint32_t i = 0; i < kPieces; ++i) {
    const uint8_t* before = out.text().data();
    uint32_t length = out.text().length();
    out.AsciiChar('b');
    if (out.text().data() != before) copied += length;
  }
  ASSERT_FALSE(out.failed());
  EXPECT_EQ(out.text().length(), kPieces);
  EXPECT_LE(copied, 3ull * kPieces) << "TextBuilder";
}
