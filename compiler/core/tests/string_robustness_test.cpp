// Arbitrary bytes under every encoding: no operation may read outside the
// text, hang, or leave the selection, cursor or capacity inconsistent.
// (Run under AddressSanitizer, an out-of-bounds read fails the test.)

#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "core_string.h"
#include "platform.h"
#include "stack.h"
#include "string_scanner.h"

namespace {

void ExpectConsistent(const String& s, const char* after) {
  EXPECT_LE(s.selection_start(), s.selection_end()) << after;
  EXPECT_LE(s.selection_end(), s.length()) << after;
  // A string without a buffer has no spare bytes to check.
  if (s.data() != nullptr) {
    EXPECT_GE(s.capacity(), s.length() + 2) << after;
  }
  // The length is cast to signed because the cursor may be -1, which an unsigned comparison would
  // turn into a huge number.
  EXPECT_LE(s.cursor(), int32_t(s.length())) << after;
}

// Returns 0 to max_length bytes, so empty texts occur too.
std::string RandomBytes(CrtRandom& random, int max_length) {
  // Mostly bytes that matter to the walkers: lead and trail ranges, quotes,
  // brackets, blanks, '&' and ';'.
  static const char kInteresting[] = "<>()'\"\\&;# \t\n\r=:-._aZ09";
  std::string bytes;
  int length = random.Next() % (max_length + 1);
  for (int i = 0; i < length; ++i) {
    // A third of the picks come from the list, a third from 0x80 to 0xFF and a third from the full
    // byte range. The "- 1" leaves out the literal's terminating zero.
    int pick = random.Next() % 3;
    bytes += pick == 0 ? kInteresting[random.Next() % (sizeof kInteresting - 1)]
                       : char(pick == 1 ? 0x80 + random.Next() % 128 : random.Next() % 256);
  }
  return bytes;
}

}  // namespace

TEST(StringRobustness, RandomBytesInEveryEncoding) {
  ConsoleCapture console;  // conversions of random bytes report a lot
  const int32_t kCodePages[] = {-1,  1252,  20105, 65020, 932,   936,  949,
                                950, 51932, 52936, 65001, 65002, 1251, 28592};
  // The fixed seed repeats the same sequence of numbers. An extra draw anywhere shifts the data of
  // the rounds after it.
  CrtRandom random(2024);
  for (int round = 0; round < 300; ++round) {
    int32_t code_page = kCodePages[round % std::size(kCodePages)];
    std::string bytes = RandomBytes(random, 40);
    SCOPED_TRACE(testing::Message() << "code page " << code_page << " round " << round);

    StringScanner s(String(bytes.data(), uint32_t(bytes.size()), code_page));
    // The text has at most 40 bytes, so 200 steps are ample, and a walk that stops advancing still
    // leaves the loop.
    for (int steps = 0; steps < 200 && s.last_warning != 2 && s.last_error == 0; ++steps)
      s.NextChar();
    ExpectConsistent(s, "walk");
    s.ClearCodes();
    s.CharCount();

    for (int i = 0; i < 8; ++i) {
      // The range is -1 to length - 2, and an empty text gets -1 without a division by zero. The
      // offset may fall inside a character of several bytes.
      int32_t cursor = s.length() == 0 ? -1 : int32_t(random.Next() % s.length()) - 1;
      s.SetCursor(cursor, 0);
      s.SelectName(false);
      s.SelectWord();
      s.SelectDigits();
      s.SelectQuoted();
      s.SelectAttributeValue();
      s.SelectBalanced('<', '>', random.Next() % 2);
      s.SelectBalancedSkipQuotes('(', ')', random.Next() % 2, false);
      s.TrimSelection();
      s.SelectByLastSeparator('/', '\\', true, true);
      ExpectConsistent(s, "scanner");
      EXPECT_EQ(s.cursor(), cursor);  // every scanner operation puts the cursor back
      s.ClearCodes();
    }

    // Takes 0, 1 or 2 bytes from the start of the text, so the empty pattern and half a character
    // are both tried.
    String pattern = String(bytes.data(), uint32_t(bytes.size() % 3), code_page);
    s.SelectCharRange(random.Next() % 10, random.Next() % 20);
    s.CountMatches(pattern, false);
    s.Find(pattern, true);
    ExpectConsistent(s, "find");
    s.SelectAll();
    // The length works out as 0 for texts of 0 or 1 byte and as 2 for longer ones, so it never
    // reaches past the bytes.
    s.Replace(pattern, String(bytes.data(), 2 % (uint32_t(bytes.size()) + 1), code_page));
    ExpectConsistent(s, "replace");
    Stack<String> pieces;
    s.Split(pattern, &pieces);
    s.SelectAll();
    s.MakeLower();
    s.CropToSelection();

    String converted(s);
    converted.ConvertToUtf16();
    ExpectConsistent(converted, "to UTF-16");
    // Codes from the first conversion must not carry over into the second.
    converted.ClearCodes();
    converted.ConvertToCodePage(kCodePages[random.Next() % std::size(kCodePages)]);
    ExpectConsistent(converted, "back");
  }
}
