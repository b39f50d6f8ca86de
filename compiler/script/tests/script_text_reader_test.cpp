/*
 * Runs ScriptTextReader over sources that cut their text into small pages, to show that tokens,
 * positions and lookups do not depend on where the cuts fall. Scan does the usual steps: find a
 * token, apply its accepting entry, then gather the text from the pieces. The counting sources
 * record which pages the reader holds, so the tests can also check that pages are given back. Most
 * tests use the script lexer's tables; the last one uses a small two-mode lexer built here.
 */
#include "script_text_reader.h"

#include <gtest/gtest.h>

#include "identifier_table.h"
#include "script_lexer.h"
#include "script_test_util.h"
#include "script_tokens.h"
#include "ternary_tree.h"

extern const uint16_t kIdentifierTree[];

namespace {

// A source that refuses to hold more than `limit` pages at once, as a
// source short of memory would.
class LimitedSource : public CountingSource {
 public:
  LimitedSource(const std::u16string& text, uint32_t pageLength, int limit)
      : CountingSource(text, pageLength), limit_(limit) {}
  bool ReadPage(int64_t position, ScriptPage* page, bool inner, bool noLoad) override {
    // Counts distinct pages held, so at the limit even a page already held is refused. A refusal
    // leaves the base class's counters as they were.
    if (HeldPages() >= limit_) return false;
    return CountingSource::ReadPage(position, page, inner, noLoad);
  }

 private:
  int limit_;
};

struct Scanned {
  int32_t result;
  uint16_t type;
  std::u16string text;
};

// Scans one token and applies its entry.
Scanned Scan(ScriptTextReader& reader) {
  Scanned scanned{0, 0, u""};
  int32_t entry = -1;
  scanned.result = reader.ScanToken(&entry);
  if (scanned.result == ScriptTextReader::kScanToken) {
    // AcceptInfo also makes the entry's mode switch, so leaving it out would scan the next token
    // in the wrong mode. Type 0 stands for a match that yields no token, such as a blank.
    if (!reader.AcceptInfo(entry, &scanned.type)) scanned.type = 0;
    TextSlice text;
    EXPECT_TRUE(reader.TokenText(text));
    scanned.text = Units(text);
  }
  return scanned;
}

TEST(ScriptTextReader, TokenOverThreePagesComesAsThreePieces) {
  CountingSource source(u"ab cdefghijk x", 4);  // pages "ab c", "defg", "hijk", " x"
  {
    // The inner block destroys the reader while the source still exists, so the page counts after
    // it include what the destructor gives back.
    ScriptTextReader reader;
    reader.SetSource(&source, 0);
    reader.SetLexer(&kScriptLexerTables);
    EXPECT_EQ(Scan(reader).text, u"ab");
    EXPECT_EQ(Scan(reader).type, 0) << "the blank is skipped";
    Scanned token = Scan(reader);
    EXPECT_EQ(token.type, kTokenIdentifier);
    EXPECT_EQ(token.text, u"cdefghijk");
    ASSERT_EQ(reader.PieceCount(), 3u);
    EXPECT_EQ(Units(reader.Piece(0)), u"c");
    EXPECT_EQ(Units(reader.Piece(1)), u"defg");
    EXPECT_EQ(Units(reader.Piece(2)), u"hijk");
    EXPECT_EQ(reader.TokenLength(), 9u);
    EXPECT_EQ(reader.Position(), 12);

    TextSlice range;
    // The arguments are first piece, offset, last piece and end offset, with the end left out.
    // Offset 1 is already the end of "c", so the range takes all of "defg" and two units of
    // "hijk".
    ASSERT_TRUE(reader.TokenTextRange(0, 1, 2, 2, range));
    EXPECT_EQ(Units(range), u"defghi") << "from the end of piece 0 into piece 2";
    ASSERT_TRUE(reader.TokenTextRange(1, 1, 1, 3, range));
    EXPECT_EQ(Units(range), u"ef");
    EXPECT_FALSE(reader.TokenTextRange(1, 0, 3, 0, range)) << "past the pieces";

    // Pieces keep their pages; once they go, only the current page stays.
    EXPECT_EQ(source.reads, 4);
    reader.ReleaseUnusedPages();
    EXPECT_EQ(source.releases, 0);
    // Four pages for three pieces: the token ends exactly with its third page, so the blank that
    // stops it had to be read from the fourth.
    EXPECT_EQ(reader.LoadedPageCount(), 4u);
    reader.ClearPieces();
    reader.ReleaseUnusedPages();
    EXPECT_EQ(source.releases, 3);
    EXPECT_EQ(source.Held(4), 1) << "the page read on stays";
    EXPECT_EQ(reader.LoadedPageCount(), 1u);

    EXPECT_EQ(Scan(reader).type, 0);
    EXPECT_EQ(Scan(reader).text, u"x");
    EXPECT_EQ(Scan(reader).result, ScriptTextReader::kScanEnd);
    EXPECT_EQ(Scan(reader).result, ScriptTextReader::kScanEnd);
    EXPECT_EQ(reader.CurrentUnit(), 0);
  }
  EXPECT_EQ(source.HeldPages(), 0) << "the reader gave every page back";
  EXPECT_EQ(source.reads, source.releases);
}

TEST(ScriptTextReader, ScanResults) {
  const struct {
    const char16_t* text;
    int32_t result;
    int64_t position;  // after the scan
  } cases[] = {
      {u"", ScriptTextReader::kScanEnd, 0},
      {u"$", ScriptTextReader::kScanNoToken, 0},    // no state accepts
      {u"1e+", ScriptTextReader::kScanNoToken, 3},  // no falling back to "1"
      {u"08;", ScriptTextReader::kScanNoToken, 2},
      {u"0x", ScriptTextReader::kScanNoToken, 2},
      {u"abc", ScriptTextReader::kScanToken, 3},  // the end of the text ends the token
      {u">>>=1", ScriptTextReader::kScanToken, 4},
  };
  for (const auto& c : cases) {
    // With pages of one unit each step crosses a page, and with 64 none does; result and position
    // must be the same. When no token is found, the cursor stays where the scan stopped, as in
    // "08;" at 2.
    for (uint32_t pageLength : {1u, 2u, 64u}) {
      CountingSource source(c.text, pageLength);
      ScriptTextReader reader;
      reader.SetSource(&source, 0);
      reader.SetLexer(&kScriptLexerTables);
      int32_t entry = -1;
      EXPECT_EQ(reader.ScanToken(&entry), c.result) << Printable(c.text) << " " << pageLength;
      EXPECT_EQ(reader.Position(), c.position) << Printable(c.text) << " " << pageLength;
    }
  }
}

TEST(ScriptTextReader, SetPositionAndCurrentUnit) {
  CountingSource source(u"alpha beta gamma", 4);
  ScriptTextReader reader;
  reader.SetSource(&source, 0);
  reader.SetLexer(&kScriptLexerTables);
  // Position 8 is inside "beta" and also the first unit of the third page; scanning from there
  // gives "ta", since the reader does not look back.
  reader.SetPosition(8);
  EXPECT_EQ(reader.Position(), 8);
  EXPECT_EQ(reader.CurrentUnit(), u't');
  EXPECT_EQ(reader.Position(), 8) << "loading the page leaves the cursor in it";
  EXPECT_EQ(Scan(reader).text, u"ta");
  EXPECT_EQ(reader.Position(), 10);
  reader.SetPosition(0);
  EXPECT_EQ(Scan(reader).text, u"alpha");
  reader.SetPosition(16);
  EXPECT_EQ(reader.CurrentUnit(), 0);
  EXPECT_EQ(Scan(reader).result, ScriptTextReader::kScanEnd);
}

TEST(ScriptTextReader, LooksTokensUpAcrossPieces) {
  CountingSource source(u"Remove remove center Centre", 3);
  ScriptTextReader reader;
  reader.SetSource(&source, 0);
  reader.SetLexer(&kScriptLexerTables);
  const struct {
    const char16_t* text;
    uint16_t exact;   // in the identifier tree
    uint16_t folded;  // in the upper-case attribute keyword tree
  } cases[] = {
      {u"Remove", kIdRemove, 0}, {u"remove", kIdRemove, 0}, {u"center", 0, 18}, {u"Centre", 0, 0}};
  for (const auto& c : cases) {
    Scanned token = Scan(reader);
    // The blank between two words is a match of its own with type 0, so a second scan reaches the
    // word.
    if (token.type == 0) token = Scan(reader);
    ASSERT_EQ(token.text, c.text);
    EXPECT_GT(reader.PieceCount(), 1u) << Printable(c.text);
    EXPECT_EQ(reader.LookupTokenExact(kIdentifierTree, 0, 0), c.exact) << Printable(c.text);
    EXPECT_EQ(reader.LookupToken(kHtmlAttributeKeywordTree), c.folded) << Printable(c.text);
  }
  // From an offset inside the token: "emove" is no identifier, "move" no
  // built-in either.
  reader.SetPosition(0);
  Scan(reader);
  EXPECT_EQ(reader.LookupTokenExact(kIdentifierTree, 0, 1), 0);
}

// Regression guard for the reload step: a source that will not hold all the
// pages a token spans still gives the whole token.
TEST(ScriptTextReader, TokenLongerThanTheSourceWillHold) {
  // The string takes units 4 to 31, seven pages of four, while the source holds two at a time. The
  // reader has to give pages back in mid-token and still deliver the whole text.
  LimitedSource source(u"a = 'abcdefghijklmnopqrstuvwxyz'; b", 4, 2);
  ScriptTextReader reader;
  reader.SetSource(&source, 0);
  reader.SetLexer(&kScriptLexerTables);
  std::u16string strings;
  for (Scanned token = Scan(reader); token.result == ScriptTextReader::kScanToken;
       token = Scan(reader)) {
    if (token.type == kTokenString) strings = token.text;
    reader.ReleaseUnusedPages();
  }
  EXPECT_EQ(strings, u"'abcdefghijklmnopqrstuvwxyz'");
  EXPECT_LE(source.HeldPages(), 2);
}

// A two-mode lexer: letters in mode 0 switch to mode 1, digits in mode 1
// switch back; each mode refuses the other's characters.
struct ToyClasses {
  // The array sits in a struct because a function cannot return a plain array, and the table is
  // built by a constexpr function.
  uint8_t of[kLexerClassCount];
};
constexpr ToyClasses BuildToyClasses() {
  ToyClasses classes{};
  for (uint32_t c = 0; c < kLexerClassCount; ++c) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    classes.of[c] = letter ? 0 : c >= '0' && c <= '9' ? 1 : 2;
  }
  return classes;
}
constexpr ToyClasses kToyClasses = BuildToyClasses();
// Each state is a row of four: the next state for a letter, a digit and another unit, with -1 to
// stop, then the accepting entry plus one, or 0 for none. For "ab1" the letters lead from state 0
// to state 1 and stay there, the digit stops the scan, and the 1 at the row's end picks
// kToyAccepting[0].
constexpr int8_t kLetterMode[] = {1, -1, -1, 0, 1, -1, -1, 1};
constexpr int8_t kDigitMode[] = {-1, 1, -1, 0, -1, 1, -1, 2};
constexpr LexerMode kToyModes[] = {{kToyClasses.of, kLetterMode, 4, 2},
                                   {kToyClasses.of, kDigitMode, 4, 2}};
// The last field is the mode to switch to: letters give type 100 and go to mode 1, digits give 101
// and go back to 0.
constexpr LexerAcceptEntry kToyAccepting[] = {{kLexerDeliverText | kLexerSwitchMode, 100, 1},
                                              {kLexerDeliverText | kLexerSwitchMode, 101, 0}};
constexpr LexerTables kToyLexer = {kToyModes, 2, kToyAccepting, 2, 0};

TEST(ScriptTextReader, AcceptingEntriesSwitchModes) {
  MemoryScriptSource source;
  AddPieces(source, u"ab12cd3", {1});
  ScriptTextReader reader;
  reader.SetSource(&source, 0);
  reader.SetLexer(&kToyLexer);
  const struct {
    uint16_t type;
    const char16_t* text;
    uint32_t mode;  // after the token
  } expected[] = {{100, u"ab", 1}, {101, u"12", 0}, {100, u"cd", 1}, {101, u"3", 0}};
  for (const auto& e : expected) {
    Scanned token = Scan(reader);
    EXPECT_EQ(token.type, e.type);
    EXPECT_EQ(token.text, e.text);
    EXPECT_EQ(reader.Mode(), e.mode);
  }
  EXPECT_EQ(Scan(reader).result, ScriptTextReader::kScanEnd);

  // Digits are no token in the letter mode.
  reader.SetPosition(2);
  reader.SetMode(0);
  int32_t entry;
  EXPECT_EQ(reader.ScanToken(&entry), ScriptTextReader::kScanNoToken);
  uint16_t type;
  // The toy table has two entries, so 57 lies past its end and must be refused.
  EXPECT_FALSE(reader.AcceptInfo(57, &type)) << "no such entry";
}

}  // namespace
