/*
 * Pins String: conversion, comparison, splitting, walking by character and work on selections.
 * Most tests are tables of small functions, each of which builds its own Strings, drives them and
 * flattens the state they end in into text through helpers such as Describe, All, Sel and Codes.
 * One string comparison thus covers contents, encoding, selection, cursor and the last error and
 * warning. Tables with rows that raise errors keep a ConsoleCapture alive while they run, since
 * errors are printed through the current reporter.
 */
#include "core_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console_capture.h"
#include "stack.h"
#include "string_test_util.h"

namespace {

// The actual value is a function, so a row's Strings live only during its own call and no state
// passes from one String to the next.
struct Row {
  const char* what;
  std::function<std::string()> actual;
  std::string expected;
};

// A failed expectation does not end the run, so one wrong row leaves the others checked.
void RunTable(const std::vector<Row>& rows) {
  for (const Row& row : rows) EXPECT_EQ(row.actual(), row.expected) << row.what;
}

}  // namespace

// The edge cases of String.
TEST(String, EdgeCaseTable) {
  ConsoleCapture console;  // keeps the expected error messages off the test output
  // In the expected texts, len and the selection count bytes, and the selection is half-open:
  // sel=[0,2) covers bytes 0 and 1. A cursor of -1 means that the String has not been walked.
  RunTable({
      {"Assign from an empty selection keeps the encoding, no buffer",
       [] {
         String source(u"abc");
         source.SetSelection(1, 1);
         String copy;
         copy.Assign(source);
         return Describe(copy);
       },
       "kind=2 cp=65002 len=0 sel=[0,0) cursor=-1 nobuffer"},
      {"UTF-8 bytes label an empty String 65001; 1252 bytes then give error 11",
       [] {
         String s;
         // Appending does not widen the selection, which stays [0,0) although three bytes came in.
         s.AppendRaw(65001, "a\xC3\xA9", 3);
         std::string first = Describe(s);
         // The String is labelled 65001 by now, so bytes marked 1252 are refused and the text
         // stays as it was.
         s.AppendRaw(1252, "x", 1);
         return first + " | " + All(s) + " " + Codes(s);
       },
       "kind=3 cp=65001 len=3 sel=[0,0) cursor=-1 | a\\xC3\\xA9 e=11 w=0"},
      {"caf + U+00E9 in 1252 converts to 8 bytes of UTF-16",
       [] {
         String s = Text("caf\xE9", 1252);
         // Four one-byte characters become four units of two bytes each, hence the length of 8.
         bool ok = s.ConvertTo(2, 65002);
         return std::to_string(ok) + " " + std::to_string(s.length()) + " " + All(s);
       },
       "1 8 caf\\u00E9"},
      {"U+20AC into 20105 reports warning 3 and the conversion stands",
       [] {
         String s(u"\u20AC!");
         // The low seven bits of 0x20AC are 0x2C, a comma. The result is true all the same, so a
         // caller who cares about losses has to look at the warning.
         bool ok = s.ConvertToCodePage(20105);
         return std::to_string(ok) + " " + All(s) + " " + Codes(s) + " " + Describe(s);
       },
       "1 ,! e=0 w=3 kind=1 cp=20105 len=2 sel=[0,2) cursor=-1"},
      {"INDEX.HTML equals index.html",
       [] { return std::to_string(String(u"INDEX.HTML").CompareWithWide(u"index.html", false)); },
       "0"},
      {"index.html starts with index",
       [] { return std::to_string(Text("index.html").CompareWithWide(u"index", true)); }, "0"},
      {"ind does not start with index",
       [] { return std::to_string(Text("ind").CompareWithWide(u"index", true) != 0); }, "1"},
      {"a,,b split at a comma gives a, an empty piece and b",
       [] {
         Stack<String> pieces;
         String& last = Text("a,,b").Split(Text(","), &pieces);
         // Count() is one more than the number of pieces, so 1 is taken off here and the loop
         // below stops one entry early.
         std::string out = std::to_string(pieces.Count() - 1);
         for (uint32_t i = 0; i + 1 < pieces.Count(); ++i)
           out += " [" + All(pieces.GetOrDefault(i)) + "]";
         return out + " last=" + All(last);
       },
       "3 [a] [] [b] last=b"},
      {"AbcABC: abc -> x at most once",
       [] {
         String s = Text("AbcABC");
         // The search ignores case, so "Abc" is the first match; the limit of 1 then leaves "ABC"
         // alone.
         int n = s.Replace(Text("abc"), Text("x"), 1);
         return std::to_string(n) + " " + All(s);
       },
       "1 xABC"},
      {"1f in base 16", [] { return std::to_string(Text("1f").ParseUnsigned(16)); }, "31"},
      {"-12", [] { return std::to_string(Text("-12").ParseInt()); }, "-12"},
  });
}

TEST(String, WalksEachEncodingCharacterByCharacter) {
  struct Case {
    const char* what;
    String text;
    std::string steps;  // "offset:char" per step, then the end
  };
  std::vector<Case> cases;
  // Offsets count bytes and mark where each character starts, so the UTF-8 row moves through 0, 1,
  // 3, 6 and 10 over characters of 1, 2, 3 and 4 bytes. UTF-16 is walked by unit, which splits
  // U+1F600 into D83D and DE00.
  cases.push_back({"1252 bytes", Text("a\xE9", 1252), "0:61 1:E9 end@2"});
  cases.push_back(
      {"UTF-16 units, surrogates unpaired", String(u"a\U0001F600"), "0:61 2:D83D 4:DE00 end@6"});
  cases.push_back({"UTF-8 code points", Text("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
                   "0:61 1:E9 3:20AC 6:1F600 end@10"});
  cases.push_back(
      {"932 lead x 256 + trail", Text("a\x93\xFA\x83\x41", 932), "0:61 1:93FA 3:8341 end@5"});
  cases.push_back({"936 GBK extension character", Text("\x81\x40z", 936), "0:8140 2:7A end@3"});
  // The literal is broken before the 'a' because the letter would otherwise be read as one more
  // hexadecimal digit of \xAF.
  cases.push_back({"51932 three-byte form",
                   Text("\x8F\xA2\xAF"
                        "a\x8E\xB1",
                        51932),
                   "0:8FA2AF 3:61 4:8EB1 end@6"});
  cases.push_back({"double-byte character cut by the end", Text("a\x93", 932), "0:61 1:93 end@2"});
  cases.push_back(
      {"UTF-16 of odd length ends before the odd byte", String("a\0b", 3, 65002), "0:61 end@3"});
  for (Case& c : cases) {
    std::string steps;
    char buffer[32];
    // No row needs more than five calls. The bound turns a walk that never reaches the end into a
    // failed comparison instead of a hang.
    for (int guard = 0; guard < 20; ++guard) {
      uint32_t ch = c.text.NextChar();
      // Warning 2 marks the end and is tested before the step is written. The cursor then equals
      // the length in bytes, even when the text stops inside a character.
      if (c.text.last_warning == 2) {
        snprintf(buffer, sizeof buffer, "end@%d", c.text.cursor());
        steps += buffer;
        break;
      }
      snprintf(buffer, sizeof buffer, "%d:%X ", c.text.cursor(), ch);
      steps += buffer;
    }
    EXPECT_EQ(steps, c.steps) << c.what;
    EXPECT_EQ(c.text.last_error, 0) << c.what;
  }
}

TEST(String, WalkingEdgeCases) {
  ConsoleCapture console;
  RunTable({
      {"line feeds are counted",
       [] {
         String s = Text("a\nb\n");
         int32_t lines = 0;
         // A 0 alone does not end the walk, since a NUL in the text reads as 0 too; the warning
         // settles it.
         while (s.NextChar(&lines) != 0 || s.last_warning != 2) {
         }
         return std::to_string(lines);
       },
       "2"},
      {"empty text: cursor -1 becomes 0 with length 0",
       [] {
         String s = Text("");
         uint32_t c = s.NextChar();
         return std::to_string(c) + " " + std::to_string(s.cursor()) + " " +
                std::to_string(s.cursor_char_length()) + " " + Codes(s);
       },
       "0 0 0 e=0 w=2"},
      {"DecodeCharAt at -1 of a non-empty text is error 8",
       [] {
         String s = Text("ab");
         uint8_t len = 0;
         // An offset of -1 is an error, while the offset just past the last byte, used in the next
         // row, only gives a warning.
         uint32_t c = s.DecodeCharAt(-1, &len);
         return std::to_string(c) + " " + Codes(s);
       },
       "0 e=8 w=0"},
      {"DecodeCharAt past the end records warning 2 and prints nothing",
       [&console] {
         String s = Text("ab");
         uint8_t len = 0;
         // Earlier rows print to the same console, so it is emptied first; what Take returns below
         // then comes from DecodeCharAt alone.
         console.Take();
         uint32_t c = s.DecodeCharAt(2, &len);
         return std::to_string(c) + " " + Codes(s) + " [" + console.Take() + "]";
       },
       "0 e=0 w=2 []"},
      {"a String without encoding cannot be walked",
       [] {
         String s;
         // These bytes come without an encoding, so the walk cannot start: error 5, with the
         // cursor still at -1.
         s.AssignBytes(2, "ab");
         uint32_t c = s.NextChar();
         return std::to_string(c) + " " + Codes(s) + " " + std::to_string(s.cursor());
       },
       "0 e=5 w=0 -1"},
      {"code pages without a trail rule report error 6 and walk bytes",
       [] {
         String s = Text("ab", 52936);
         // Error 6 does not stop the walk, and the 'a' is still returned as 97.
         uint32_t c = s.NextChar();
         return std::to_string(c) + " " + Codes(s);
       },
       "97 e=6 w=0"},
      {"character counts per kind",
       [] {
         return std::to_string(Text("a\xC3\xA9z").CharCount()) + " " +
                std::to_string(String(u"a\U0001F600").CharCount()) + " " +
                std::to_string(Text("ab", 1252).CharCount()) + " " +
                std::to_string(String().CharCount());
       },
       "3 3 2 0"},
      {"encoded sizes",
       [] {
         // Each group of digits is one character, measured in UTF-8, UTF-16, 932 and 1252 in that
         // order. U+1F600 gives 4, 4 (a surrogate pair), 2 and 1, so an answer does not promise
         // that the page can hold the character.
         String utf8 = Text("x"), utf16(u"x"), dbcs = Text("x", 932), single = Text("x", 1252);
         std::string out;
         for (uint32_t c : {0x41u, 0xE9u, 0x20ACu, 0x1F600u}) {
           out += std::to_string(utf8.EncodedCharSize(c)) +
                  std::to_string(utf16.EncodedCharSize(c)) +
                  std::to_string(dbcs.EncodedCharSize(c)) +
                  std::to_string(single.EncodedCharSize(c)) + " ";
         }
         return out;
       },
       "1211 2211 3221 4421 "},
      {"common prefix of two selections",
       [] {
         String a = Text("abcd"), b = Text("abXd");
         return std::to_string(a.CommonPrefixLength(b));
       },
       "2"},
  });
}

TEST(String, SelectionOperations) {
  ConsoleCapture console;
  RunTable({
      {"character range in UTF-8",
       [] {
         String s = Text(
             "a\xC3\xA9"
             "bc");
         // The range counts characters with the end excluded, but the selection counts bytes:
         // characters 1 and 2 are é with two bytes and 'b' with one, giving [1,4).
         uint32_t n = s.SelectCharRange(1, 3);
         return std::to_string(n) + " " + Describe(s);
       },
       "2 kind=3 cp=65001 len=5 sel=[1,4) cursor=-1"},
      {"character range in UTF-16 is clamped",
       [] {
         String s(u"abc");
         uint32_t n = s.SelectCharRange(2, 10);
         return std::to_string(n) + " " + Sel(s);
       },
       "1 c"},
      {"character range with start past end",
       [] {
         String s = Text("abc", 1252);
         // A start beyond the end gives an empty selection at the end position, 1, and a count of
         // 0.
         uint32_t n = s.SelectCharRange(5, 1);
         return std::to_string(n) + " " + Describe(s);
       },
       "0 kind=1 cp=1252 len=3 sel=[1,1) cursor=-1"},
      {"crop moves a cursor inside the selection with the text",
       [] {
         String s = Text("hello world");
         s.SetSelection(6, 11);
         s.SetCursor(8, 1);
         // The cursor is shifted by the start of the selection: 8 - 6 = 2.
         s.CropToSelection();
         return All(s) + " " + Describe(s);
       },
       "world kind=3 cp=65001 len=5 sel=[0,5) cursor=2"},
      {"crop: cursor before -> -1, after -> new length",
       [] {
         String a = Text("hello world"), b = Text("hello world");
         a.SetSelection(6, 11), a.SetCursor(2, 1), a.CropToSelection();
         b.SetSelection(0, 5), b.SetCursor(7, 1), b.CropToSelection();
         return std::to_string(a.cursor()) + " " + std::to_string(b.cursor());
       },
       "-1 5"},
      {"crop of an empty selection empties the String",
       [] {
         String s = Text("abc");
         // Gives the slot a value of its own, to show that cropping to nothing sets it back to -1.
         s.set_file_slot(4);
         s.SetSelection(1, 1);
         s.CropToSelection();
         return Describe(s) + " slot=" + std::to_string(s.file_slot());
       },
       "kind=3 cp=65001 len=0 sel=[0,0) cursor=-1 slot=-1"},
      {"trim from the start",
       [] {
         String s = Text(" \t a b \r\n");
         // Only the selection changes: the text keeps its 9 bytes, and the blank between 'a' and
         // 'b' stays inside [3,6).
         s.TrimSelection();
         return "[" + Sel(s) + "] " + Describe(s);
       },
       "[a b] kind=3 cp=65001 len=9 sel=[3,6) cursor=-1"},
      {"trim from the cursor in UTF-16",
       [] {
         String s(u"x  y  ");
         // Both arguments are bytes, so this is the second unit. Trimming starts there, which is
         // why the 'x' is not selected.
         s.SetCursor(2, 2);
         s.TrimSelection();
         return "[" + Sel(s) + "] cursor=" + std::to_string(s.cursor());
       },
       "[y] cursor=2"},
      {"trim of an all-blank rest",
       [] {
         String s = Text("ab   ");
         s.SetCursor(2, 1);
         // With nothing but blanks left, the selection becomes [0,0), not an empty range at the
         // cursor.
         s.TrimSelection();
         return Describe(s);
       },
       "kind=3 cp=65001 len=5 sel=[0,0) cursor=2"},
      {"blank selections",
       [] {
         String s = Text("a \t\r\nb");
         std::string out;
         // The three ranges hold only blanks, then an 'a' with a blank, then nothing at all. An
         // empty selection counts as blank, hence "101".
         s.SetSelection(1, 5), out += std::to_string(s.IsBlank());
         s.SetSelection(0, 2), out += std::to_string(s.IsBlank());
         s.SetSelection(3, 3), out += std::to_string(s.IsBlank());
         return out;
       },
       "101"},
      {"overwrite pads with spaces and keeps the length",
       [] {
         String s = Text("[-----]"), w = Text("ab");
         s.SetSelection(1, 6);
         s.OverwriteSelection(w);
         return All(s);
       },
       "[ab   ]"},
      {"overwrite in UTF-16 pads with U+0020 units and cuts what does not fit",
       [] {
         String s(u"[---]"), w(u"abcdef");
         // Bytes 2 to 8 are three units, so only "abc" of the six letters fits and the brackets
         // stay in place.
         s.SetSelection(2, 8);
         s.OverwriteSelection(w);
         return All(s);
       },
       "[abc]"},
      {"overwrite with another encoding is error 5",
       [] {
         String s = Text("abc"), w(u"x");
         s.OverwriteSelection(w);
         return All(s) + " " + Codes(s);
       },
       "abc e=5 w=0"},
  });
}

// The flag include puts the separator on the side before the cut. With take_after it therefore
// reads the other way round: false gives "\file.txt" and true gives "file.txt".
TEST(String, SelectByLastSeparatorFlags) {
  struct Case {
    bool take_after, include;
    int32_t count;
    const char* selected;
  };
  const Case kCases[] = {
      {false, false, -1, "dir/sub"},    {false, true, -1, "dir/sub\\"},
      {true, false, -1, "\\file.txt"},  {true, true, -1, "file.txt"},
      {true, true, 4, "sub\\file.txt"},  // only the first four characters are looked at
  };
  for (const Case& c : kCases) {
    String s = Text("dir/sub\\file.txt");
    // Whichever separator comes last decides, here the backslash at offset 7. With a count of 4
    // only "dir/" is searched, so the cut falls at the slash and the rest is "sub\file.txt".
    s.SelectByLastSeparator('/', '\\', c.take_after, c.include, c.count);
    EXPECT_EQ(Sel(s), c.selected) << c.take_after << c.include << c.count;
    EXPECT_EQ(s.cursor(), -1);
  }
  // Without a separator, the part before is the selection as it stands, "le", and the part after
  // runs from its end to the end of the text: [2,4) becomes [4,8). The second call builds on the
  // selection left by the first.
  String none = Text("file.txt");
  none.SetSelection(2, 4);
  none.SelectByLastSeparator('/', '\\', false, true);
  EXPECT_EQ(Sel(none), "le");
  none.SelectByLastSeparator('/', '\\', true, true);
  EXPECT_EQ(Sel(none), ".txt");
}
