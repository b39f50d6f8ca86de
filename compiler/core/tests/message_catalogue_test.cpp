// The catalogue as the reporter holds it: how many texts of each kind, where
// they sit, and samples of texts whose exact form matters.
#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "reporter.h"

namespace {

// Turns a missing text into an empty string, so that a null pointer shows up as a plain mismatch
// instead of being read through.
std::u16string Text(const char16_t* text) { return text != nullptr ? text : u""; }

// Counts the texts twice, once by kind and code and once by flat entry number, and compares the
// totals.
TEST(MessageCatalogue, HoldsExactlyTheNumberedTexts) {
  ConsoleCapture console;
  const Reporter& r = console.reporter();
  int errors = 0, warnings = 0, infos = 0, fragments = 0;
  for (int32_t code = 0; code <= Reporter::kMaxErrorCode; ++code) {
    // The comparison gives a bool, which adds 1 for a code with a text and 0 for one without.
    errors += r.ErrorText(code) != nullptr;
  }
  for (int32_t code = 0; code <= Reporter::kMaxWarningCode; ++code) {
    warnings += r.WarningText(code) != nullptr;
  }
  for (int32_t code = 0; code <= Reporter::kMaxInfoCode; ++code) {
    infos += r.InfoText(code) != nullptr;
  }
  // These entries are read by entry number, not by a code. There are 537 - 505 + 1 = 33 of them,
  // the count expected below, so none may be missing.
  for (int entry = 505; entry <= 537; ++entry) fragments += r.CatalogueEntry(entry) != nullptr;
  EXPECT_EQ(errors, 220);
  // 124: a text that lost characters; 111 tells of a table of contents
  // nested past the parser's depth limit.
  EXPECT_EQ(warnings, 95);
  EXPECT_EQ(infos, 62);
  EXPECT_EQ(fragments, 33);
  int all = 0;
  for (int entry = 1; entry <= Reporter::kCatalogueEntries; ++entry) {
    all += r.CatalogueEntry(entry) != nullptr;
  }
  EXPECT_EQ(all, 220 + 95 + 62 + 33) << "no text outside the numbered ranges";
  // Entry numbers start at 1 and end at 537, so the numbers just outside must give null.
  EXPECT_EQ(r.CatalogueEntry(0), nullptr);
  EXPECT_EQ(r.CatalogueEntry(538), nullptr);
}

TEST(MessageCatalogue, NumberedRangesAndCodesWithoutText) {
  ConsoleCapture console;
  const Reporter& r = console.reporter();
  // Lowest and highest numbers in use.
  EXPECT_NE(r.ErrorText(1), nullptr);
  EXPECT_NE(r.ErrorText(282), nullptr);
  EXPECT_NE(r.WarningText(2), nullptr);
  EXPECT_NE(r.InfoText(3), nullptr);
  EXPECT_NE(r.InfoText(80), nullptr);
  struct Missing {
    char kind;
    int32_t code;
  };
  // Mixes gaps inside the ranges, such as error 136, with codes at or past their ends. A negative
  // code must be answered with null too, not used as an index.
  const Missing kMissing[] = {{'E', 0},  {'E', 2},  {'E', 136}, {'E', 283}, {'W', 0},  {'W', 1},
                              {'W', 32}, {'W', 33}, {'W', 133}, {'W', 134}, {'I', 0},  {'I', 1},
                              {'I', 74}, {'I', 75}, {'I', 76},  {'I', 81},  {'E', -1}, {'I', 82}};
  for (const Missing& m : kMissing) {
    // Names the failing case by kind and code, such as E136.
    SCOPED_TRACE(std::string(1, m.kind) + std::to_string(m.code));
    const char16_t* text = m.kind == 'E'   ? r.ErrorText(m.code)
                           : m.kind == 'W' ? r.WarningText(m.code)
                                           : r.InfoText(m.code);
    EXPECT_EQ(text, nullptr);
  }
}

TEST(MessageCatalogue, EntriesSitWhereTheLayoutSays) {
  ConsoleCapture console;
  const Reporter& r = console.reporter();
  // Each kind has its own offset in the flat numbering: 1 for errors, 286 for warnings, 422 for
  // infos. Error 3 is thus entry 4, warning 2 is entry 288 and info 27 is entry 449. Pointers are
  // compared here, not characters, so both ways must lead to the same stored text.
  EXPECT_EQ(r.CatalogueEntry(3 + 1), r.ErrorText(3));
  EXPECT_EQ(r.CatalogueEntry(2 + 286), r.WarningText(2));
  EXPECT_EQ(r.CatalogueEntry(27 + 422), r.InfoText(27));
}

TEST(MessageCatalogue, SampleTexts) {
  ConsoleCapture console;
  const Reporter& r = console.reporter();
  struct Sample {
    const char16_t* actual;
    const char16_t* expected;
  };
  // Spaces and line ends at the end of a text belong to it: info 43 ends in spaces and warning 108
  // in a line feed, so a trimmed text fails here. Entries 507 and 516 fix both ends of the digits,
  // as 507 + 9 = 516.
  const Sample kSamples[] = {
      {r.ErrorText(3), u"Error(core): Failed memory allocation in class String."},
      {r.ErrorText(14), u"Error(core): Failed memory allocation in class Storage."},
      {r.ErrorText(74),
       u"Error(extraction): This action cannot be executed before an HTML page has been loaded "
       u"with a \"follow\" action."},
      {r.ErrorText(248),
       u"Error(quirebuild/compress): Advanced compression failed consistency test: please report "
       u"to support@folivane.org"},
      {r.ErrorText(253), u"Internal Error(xmlmake): bad text request returns several text nodes."},
      {r.WarningText(2),
       u"Warning(core): Cannot read past end of string (or before empty string)."},
      {r.WarningText(108),
       u"Warning(quirebuild): record larger than 65280 bytes, will probably not load on PalmOS "
       u"devices\n"},
      {r.InfoText(27), u"Info(quirebuild): TAVR File successfully generated!"},
      {r.InfoText(43), u"Info(quirebuild): Final stats - TEXT:    "},
      {r.InfoText(53), u"Info(quirebuild/inflections): Of which rules used only once or twice:   "},
      {r.CatalogueEntry(505), u"\r\n"},
      {r.CatalogueEntry(507), u"0"},
      {r.CatalogueEntry(516), u"9"},
      {r.CatalogueEntry(517), u"       "},
      {r.CatalogueEntry(525), u"Error(internet): "},
      {r.CatalogueEntry(531), u"\""},
      {r.CatalogueEntry(537), u">"},
  };
  for (const Sample& s : kSamples) {
    // Both sides become strings, so this compares characters where the bare pointers would compare
    // addresses.
    EXPECT_EQ(Text(s.actual), Text(s.expected)) << Narrow(s.expected);
  }
}

TEST(MessageCatalogue, TextsCarryTheirKindTag) {
  ConsoleCapture console;
  const Reporter& r = console.reporter();
  for (int32_t code = 0; code <= Reporter::kMaxErrorCode; ++code) {
    std::u16string text = Text(r.ErrorText(code));
    // A code without a text comes back empty and has no tag to check.
    if (text.empty()) continue;
    // The internet errors get their tag from the reporter; 253 is the one
    // "Internal Error(...)".
    bool internet = code >= 117 && code <= 131;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    bool tagged = text.rfind(u"Error(", 0) == 0 || text.rfind(u"Internal Error(", 0) == 0;
    // Works in both directions: an error outside 117 to 131 must have a tag, and one inside must
    // not, since the reporter adds it and the tag would then appear twice.
    EXPECT_EQ(tagged, !internet) << "error " << code;
  }
  for (int32_t code = 0; code <= Reporter::kMaxWarningCode; ++code) {
    std::u16string text = Text(r.WarningText(code));
    if (!text.empty()) {
      // A text that does not start with the tag gives npos, which differs from 0.
      EXPECT_EQ(text.rfind(u"Warning(", 0), 0u) << "warning " << code;
    }
  }
  for (int32_t code = 0; code <= Reporter::kMaxInfoCode; ++code) {
    std::u16string text = Text(r.InfoText(code));
    if (!text.empty()) {
      EXPECT_EQ(text.rfind(u"Info(", 0), 0u) << "info " << code;
    }
  }
}

}  // namespace
