#include "string_scanner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console_capture.h"
#include "string_test_util.h"

namespace {

// Runs one scanner operation on the text with the cursor at `cursor` and
// shows the selection, the cursor afterwards and the codes.
std::string Scan(const std::string& text, int32_t cursor,
                 const std::function<std::string(String&)>& op) {
  String s = Text(text);
  s.SetCursor(cursor, cursor < 0 ? 1 : 0);
  std::string result = op(s);
  return result + "[" + Sel(s) + "] cursor=" + std::to_string(s.cursor()) + " " + Codes(s);
}

std::string Flag(bool b) { return b ? "true " : "false "; }

}  // namespace

// The edge cases of the scanner, and the rules around them.
TEST(TextScanner, EdgeCaseTable) {
  auto name = [](bool identifier_only) {
    return [identifier_only](String& s) {
      s.SelectName(identifier_only);
      return std::string();
    };
  };
  auto digits = [](String& s) {
    s.SelectDigits();
    return std::string();
  };
  auto word = [](String& s) {
    s.SelectWord();
    return std::string();
  };
  auto quoted = [](String& s) {
    s.SelectQuoted();
    return std::string();
  };
  auto value = [](String& s) {
    s.SelectAttributeValue();
    return std::string();
  };
  auto balanced = [](uint32_t open, uint32_t close, bool stop) {
    return [=](String& s) { return Flag(s.SelectBalanced(open, close, stop)); };
  };
  auto skipping = [](uint32_t open, uint32_t close, int mode) {
    return [=](String& s) { return Flag(s.SelectBalancedSkipQuotes(open, close, mode, false)); };
  };
  struct Row {
    const char* what;
    std::string actual;
    std::string expected;
  };
  const Row kRows[] = {
      {"name after two spaces", Scan("  ab:c-d", -1, name(false)), "[ab:c-d] cursor=-1 e=0 w=0"},
      {"identifier only", Scan("  ab:c-d", -1, name(true)), "[ab] cursor=-1 e=0 w=0"},
      {"no name: empty at the scan position", Scan("  1ab", -1, name(false)),
       "[] cursor=-1 e=0 w=0"},
      {"name from the cursor", Scan("x=_y.z>", 2, name(false)), "[_y.z] cursor=2 e=0 w=0"},
      {"attribute value ends at '>'", Scan("'a>b'", -1, value), "[a] cursor=-1 e=0 w=0"},
      {"unquoted attribute value", Scan(" abc def", -1, value), "[abc] cursor=-1 e=0 w=0"},
      {"unquoted value up to '>'", Scan("abc>", -1, value), "[abc] cursor=-1 e=0 w=0"},
      {"unterminated quoted value", Scan("\"abc", -1, value), "[] cursor=-1 e=0 w=2"},
      {"quoted with an escaped quote", Scan("\"a\\\"b\"", -1, quoted),
       "[a\\\"b] cursor=-1 e=0 w=0"},
      {"unterminated quote: empty at the end", Scan("'abc", -1, quoted), "[] cursor=-1 e=0 w=2"},
      {"no quote: selection unchanged", Scan("abc", -1, quoted), "[abc] cursor=-1 e=0 w=0"},
      {"balanced", Scan("a(b)c)d", -1, balanced('(', ')', false)),
       "false [a(b)c] cursor=-1 e=0 w=0"},
      {"unbalanced runs to the end", Scan("a(b", -1, balanced('(', ')', false)),
       "true [a(b] cursor=-1 e=0 w=2"},
      // The close character is tested first: with open == close the first one
      // closes (tested the other way round it could never balance).
      {"open and close the same", Scan("\"abc\"d", 1, balanced('"', '"', false)),
       "false [abc] cursor=1 e=0 w=0"},
      {"stop at an open character", Scan("ab(c))", -1, balanced('(', ')', true)),
       "true [ab] cursor=-1 e=0 w=0"},
      // The caller has read the opening character: the cursor is past it.
      {"reference cut at its semicolon", Scan("&amp;x", 1, balanced('&', ';', false)),
       "false [amp] cursor=1 e=0 w=0"},
      {"quotes stepped over whole", Scan("a')'\")\" b)", -1, skipping('(', ')', 0)),
       "false [a')'\")\" b] cursor=-1 e=0 w=0"},
      {"mode 1 quotes end at '>'", Scan("x='a>b", -1, skipping('<', '>', 1)),
       "false [x='a] cursor=-1 e=0 w=0"},
      {"digits end the text", Scan("abc 123", 3, digits), "[123] cursor=3 e=0 w=0"},
      {"digits: none", Scan("x1", -1, digits), "[] cursor=-1 e=0 w=0"},
      {"name ending the text clears the end warning", Scan(" abc", -1, name(true)),
       "[abc] cursor=-1 e=0 w=0"},
      {"word after punctuation", Scan("  \"Hello, world", -1, word), "[Hello] cursor=-1 e=0 w=0"},
      {"word keeps character references", Scan("caf&#233;s au", -1, word),
       "[caf&#233;s] cursor=-1 e=0 w=0"},
      {"word of accented letters", Scan("(\xC3\xA9t\xC3\xA9)", -1, word),
       "[\\xC3\\xA9t\\xC3\\xA9] cursor=-1 e=0 w=0"},
      {"word: U+0101 maps to a letter, U+4E2D to the bullet",
       Scan("\xC4\x81"
            "b\xE4\xB8\xAD",
            -1, word),
       "[\\xC4\\x81b] cursor=-1 e=0 w=0"},
      {"no word: empty at the starting cursor", Scan("ab ...", 2, word), "[] cursor=2 e=0 w=2"},
      {"word ending the text", Scan("..x2", -1, word), "[x2] cursor=-1 e=0 w=0"},
  };
  for (const Row& row : kRows) EXPECT_EQ(row.actual, row.expected) << row.what;
}

TEST(TextScanner, SkipWhitespaceKeepsItsMove) {
  String s(u" \t\r\nx ");
  s.SkipWhitespace();
  EXPECT_EQ(s.cursor(), 8);
  EXPECT_EQ(s.CharAtCursor(), u'x');
  s.SkipWhitespace();  // already on a non-blank character
  EXPECT_EQ(s.cursor(), 8);
  String blank = Text("   ");
  blank.SkipWhitespace();
  EXPECT_EQ(blank.cursor(), 3);
  EXPECT_EQ(blank.last_warning, 2);
}

TEST(TextScanner, WorksInEveryEncoding) {
  String utf16(u"  <tag attr='v'>");
  utf16.SetCursor(6, 2);  // past the '<'
  EXPECT_FALSE(utf16.SelectBalanced('<', '>', false));
  EXPECT_EQ(Sel(utf16), "tag attr='v'");
  utf16.SelectName(false);
  EXPECT_EQ(Sel(utf16), "tag");

  // A 932 trail byte that looks like '>' or a quote stays inside its character.
  String dbcs = Text("\x83\x3E\x83\x27>", 932);
  dbcs.SelectBalanced('<', '>', false);
  EXPECT_EQ(Sel(dbcs), "\\x83>\\x83'");
}

TEST(TextScanner, TextWithoutEncodingDoesNotHang) {
  ConsoleCapture console;
  String s;
  s.AssignBytes(3, "a b");
  s.SelectWord();
  s.SelectName(false);
  s.SelectDigits();
  s.SelectQuoted();
  s.SelectAttributeValue();
  EXPECT_TRUE(s.SelectBalanced('(', ')', false));
  EXPECT_EQ(s.last_error, 5);
  EXPECT_EQ(s.cursor(), -1);
}

TEST(StringScanner, SwapsTheSavedSelection) {
  StringScanner scanner(Text("abcdef"));
  scanner.SetSelection(1, 3);
  scanner.saved_selection_start = 4;
  scanner.saved_selection_end = 99;  // kept inside the text
  scanner.SwapSavedSelection();
  EXPECT_EQ(Sel(scanner), "ef");
  EXPECT_EQ(scanner.saved_selection_start, 1u);
  EXPECT_EQ(scanner.saved_selection_end, 3u);
  scanner.SwapSavedSelection();
  EXPECT_EQ(Sel(scanner), "bc");
}

namespace {

// The state a walk leaves, for comparing a walk with NextChar steps.
std::string WalkState(const String& s, uint32_t c, int32_t lines) {
  return "c=" + std::to_string(c) + " cursor=" + std::to_string(s.cursor()) +
         " len=" + std::to_string(s.cursor_char_length()) + " lines=" + std::to_string(lines) +
         " " + Codes(s);
}

}  // namespace

// WalkWhileIn, WalkToOffset and FindCharInRange read the text in one loop
// each instead of a call per character; they must land exactly where
// NextChar and DecodeCharAt, called again and again, land: on broken UTF-8
// (an overlong '<', a sequence cut off by the end, stray trail bytes), on
// double-byte characters whose trail byte looks like '<', on UTF-16 of odd
// length and in a code page whose lead bytes are unknown.
TEST(TextScanner, WalksStepAsNextCharDoes) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t code_page;
  };
  const Case cases[] = {
      {"1252", "a<b\nc>d \"\n", 1252},
      {"utf-8", "x\xC3\xA9<\n\xE2\x82\xAC\"y \n", kCodePageUtf8},
      {"utf-8 overlong and cut", "a\xC0\xBC<\n\xC0\x8A\xC3", kCodePageUtf8},
      {"utf-8 stray trail bytes", "\x80\x80<a\n\xF0\x9F\x98\x80\"", kCodePageUtf8},
      {"932", "\x82\xA0<\x81<\n>\x83\"\"", 932},
      {"51932", "\x8F\xA1\xA1<\n\x8E\xA1\"", 51932},
      {"unknown lead bytes", "ab<\nc", 50220},
      {"utf-16", std::string("a\0<\0\n\0b\0\"\0 \0", 12), kCodePageUtf16},
      {"utf-16 odd", std::string("a\0<\0\n\0b\0\"", 9), kCodePageUtf16},
      // Runs of single-byte characters, which are walked a byte at a time.
      {"1252 runs", "abcdefghij\nkl\xE9\x80mn<opqrstu\"vw \n\nxyz", 1252},
      {"utf-8 runs", "abcdefghij\nkl\xC3\xA9mn<op\xE2\x82qrst\"uv \n\nxyz\xC3", kCodePageUtf8},
      // Runs longer than a word, which a set of all characters but one
      // walks eight bytes at a time: stops, line feeds and characters of
      // several bytes (whole, cut or stray) at every place in a word.
      {"1252 long runs",
       "aaaaaaa\naaaaaaaaaaaaaaa<aaaaaaaa\n\n\naaaaaaaaa\"aaaaaaaaaaaaaaaaaaa\xE9\x81"
       "aaaaaaaaa\n\n",
       1252},
      {"utf-8 long runs",
       "aaaaaaaa\nbbbbbbbbbbbbbbb\xC3\xA9"
       "ccccccccccccc<dddddddd\x80"
       "eeeeeeeeeeee\"ffffffff\nffffff\xE2\x82\xACggggggggggg\xE2\x82hhhhhhhhhhhhhhh\n\xF0",
       kCodePageUtf8},
  };
  const String::CharSet sets[] = {String::CharSet::AllBut("<"), String::CharSet::AllBut("\""),
                                  String::CharSet("\t\n\r ", false),
                                  String::CharSet("abcxy", true)};
  ConsoleCapture console;  // the unknown code page reports error 6 at each step
  for (const Case& k : cases) {
    const uint32_t n = static_cast<uint32_t>(k.bytes.size());
    for (uint32_t from = 0; from <= n; ++from) {
      // A character length the cursor was set with that is not its
      // character's is stepped by as NextChar steps by it.
      for (uint8_t first_length : {0, 1, 3}) {
        SCOPED_TRACE(std::string(k.name) + " from " + std::to_string(from) + " length " +
                     std::to_string(first_length));
        auto make = [&] {
          String s = Text(k.bytes, k.code_page);
          s.mute = true;
          s.SetCursor(static_cast<int32_t>(from), first_length);
          return s;
        };
        for (const String::CharSet& set : sets) {
          for (uint32_t limit : {n, from + 3, from + 13}) {
            String walked = make(), stepped = make();
            int32_t walked_lines = 0, stepped_lines = 0;
            const uint64_t before_walk = String::CharsRead();
            uint32_t w = walked.WalkWhileIn(set, &walked_lines, limit);
            const uint64_t walk_reads = String::CharsRead() - before_walk;
            const uint64_t before_steps = String::CharsRead();
            uint32_t c = stepped.CharAtCursor();
            while (stepped.cursor() < int32_t(n) && uint32_t(stepped.cursor()) < limit &&
                   set.Has(c))
              c = stepped.NextChar(&stepped_lines);
            EXPECT_EQ(WalkState(walked, w, walked_lines), WalkState(stepped, c, stepped_lines));
            EXPECT_EQ(walk_reads, String::CharsRead() - before_steps);
          }
        }
        for (uint32_t to = from; to <= n + 1; ++to) {
          String walked = make(), stepped = make();
          int32_t walked_lines = 0, stepped_lines = 0;
          walked.WalkToOffset(to, &walked_lines);
          while (stepped.cursor() < int32_t(to) && stepped.cursor() < int32_t(n))
            stepped.NextChar(&stepped_lines);
          EXPECT_EQ(WalkState(walked, 0, walked_lines), WalkState(stepped, 0, stepped_lines))
              << "to " << to;
        }
        for (uint32_t c : {uint32_t('<'), uint32_t('"'), uint32_t('\n')}) {
          String found = make(), decoded = make();
          uint32_t at = found.FindCharInRange(c, from, n);
          uint32_t expected = n;
          for (uint32_t offset = from; offset < n;) {
            uint8_t size = 0;
            uint32_t d = decoded.DecodeCharAt(static_cast<int32_t>(offset), &size);
            if (size == 0) break;
            if (d == c) {
              expected = offset;
              break;
            }
            offset += size;
          }
          EXPECT_EQ(at, expected) << "char " << c;
          EXPECT_EQ(Codes(found), Codes(decoded)) << "char " << c;
        }
      }
    }
  }
}
