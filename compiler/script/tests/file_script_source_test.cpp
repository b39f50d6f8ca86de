#include "file_script_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "code_page.h"
#include "script_test_util.h"
#include "script_text_reader.h"

namespace {

// A lexer whose one token is all the text: read through a reader, the
// file comes back as one token in one piece per page.
struct WholeTextLexer {
  uint8_t classes[kLexerClassCount] = {};
  int8_t transitions[2] = {0, 1};  // state 0 reads on and accepts
  LexerMode mode = {classes, transitions, 2, 1};
  LexerAcceptEntry accept = {kLexerDeliverText, 1, 0};
  LexerTables tables = {&mode, 1, &accept, 1, 0};
};

// The text in the code page's bytes: UTF-16 as little- or big-endian units.
std::string Encode(const std::u16string& text, int32_t codePage, bool bigEndian = false) {
  if (codePage == kCodePageUtf16) {
    std::string bytes;
    for (char16_t unit : text) {
      char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
      bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  }
  uint32_t size = 0;
  Utf16ToMultiByte(&size, nullptr, text.data(), static_cast<uint32_t>(text.size() * 2), codePage,
                   nullptr);
  std::string bytes(size, '\0');
  bool inexact = false;
  EXPECT_FALSE(Utf16ToMultiByte(&size, &inexact, text.data(),
                                static_cast<uint32_t>(text.size() * 2), codePage, bytes.data()));
  EXPECT_FALSE(inexact) << codePage;
  bytes.resize(size);
  return bytes;
}

// Text of the characters given, chosen at random, with the source position
// (byte or unit offset) at which each character starts.
struct Sample {
  std::u16string text;
  std::vector<std::pair<int64_t, uint32_t>> starts;  // position, unit offset
};

Sample MakeSample(const std::vector<std::u16string>& characters, int32_t codePage, size_t count,
                  uint32_t seed) {
  std::mt19937 random(seed);
  Sample sample;
  int64_t position = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::u16string& c = characters[random() % characters.size()];
    sample.starts.push_back({position, static_cast<uint32_t>(sample.text.size())});
    sample.text += c;
    position += codePage == kCodePageUtf16 ? c.size() : Encode(c, codePage).size();
  }
  return sample;
}

TEST(FileScriptSource, Utf8PageEndsAfterTheCharacterHoldingByte4096) {
  ScratchDir dir;
  const struct {
    size_t before;  // ASCII bytes before the character
    const char16_t* character;
    int64_t span;  // of the first page
    uint32_t length;
  } cases[] = {
      {4095, u"\u00E9", 4097, 4096},      // byte 4096 is its continuation byte
      {4094, u"\u4E2D", 4097, 4095},      // three bytes, 4094-4096
      {4093, u"\U0001F600", 4097, 4095},  // four bytes, a surrogate pair
      {4095, u"\u4E2D", 4098, 4096},      // starts at 4095, ends at 4097
      {4096, u"\u00E9", 4096, 4096},      // starts a page of its own
      {4090, u"\u00E9", 4096, 4095},      // wholly inside
  };
  for (const auto& c : cases) {
    std::u16string text = std::u16string(c.before, u'a') + c.character + u"bcdefghij";
    ASSERT_TRUE(WriteBytes(dir / "page.txt", Encode(text, kCodePageUtf8)));
    FileScriptSource source;
    ASSERT_TRUE(source.OpenNative(dir / "page.txt", 0, kCodePageUtf8, false, kSourceTypePlain));
    ScriptPage first, second;
    ASSERT_TRUE(source.ReadPage(0, &first, false, false)) << c.before;
    EXPECT_EQ(first.span, c.span) << c.before;
    EXPECT_EQ(first.length, c.length) << c.before;
    ASSERT_TRUE(source.ReadPage(first.span, &second, false, false)) << c.before;
    EXPECT_EQ(second.start, first.span);
    std::u16string back(first.data, first.length);
    back.append(second.data, second.length);
    EXPECT_EQ(back, text) << c.before;
    EXPECT_EQ(source.MapPosition(0, first.length, 0), first.span);
    source.ReleasePage(first.id);
    source.ReleasePage(second.id);
  }
}

// Generated files of every kind of encoding, with multi-byte characters
// across many page boundaries: every character comes back once, in order,
// and each character's position leads to it.
TEST(FileScriptSource, ReadsEveryCharacterOnceInOrder) {
  ScratchDir dir;
  const std::vector<std::u16string> utf8Characters = {
      u"a", u"b", u" ", u"\n", u"\u00E9", u"\u00FC", u"\u4E2D", u"\u6587", u"\U0001F600"};
  const std::vector<std::u16string> cp1252Characters = {u"a",      u"Z",      u"\u00E9",
                                                        u"\u20AC", u"\u0152", u"\n"};
  const std::vector<std::u16string> cp932Characters = {u"a",      u"1",      u"\u3042", u"\u4E2D",
                                                       u"\uFF76", u"\u30AB", u"\n"};
  const struct {
    const char* name;
    int32_t codePage;
    bool bigEndian;
    const std::vector<std::u16string>* characters;
    std::string bom;
  } cases[] = {
      {"utf8", kCodePageUtf8, false, &utf8Characters, "\xEF\xBB\xBF"},
      {"utf16le", kCodePageUtf16, false, &utf8Characters, "\xFF\xFE"},
      {"utf16be", kCodePageUtf16, true, &utf8Characters, "\xFE\xFF"},
      {"cp1252", 1252, false, &cp1252Characters, ""},
      {"cp932", 932, false, &cp932Characters, "xyz"},
  };
  WholeTextLexer lexer;
  for (const auto& c : cases) {
    Sample sample = MakeSample(*c.characters, c.codePage, 30000, 7);
    std::string bytes = Encode(sample.text, c.codePage, c.bigEndian);
    ASSERT_TRUE(WriteBytes(dir / c.name, c.bom + bytes));
    FileScriptSource source;
    ASSERT_TRUE(source.OpenNative(dir / c.name, static_cast<int64_t>(c.bom.size()), c.codePage,
                                  c.bigEndian, kSourceTypePlain));
    const int64_t total = c.codePage == kCodePageUtf16 ? bytes.size() / 2 : bytes.size();
    EXPECT_EQ(source.TotalLength(), total) << c.name;

    ScriptTextReader reader;
    reader.SetSource(&source, 0);
    reader.SetLexer(&lexer.tables);
    int32_t entry;
    ASSERT_EQ(reader.ScanToken(&entry), ScriptTextReader::kScanToken) << c.name;
    TextSlice text;
    ASSERT_TRUE(reader.TokenText(text));
    EXPECT_TRUE(Units(text) == sample.text) << c.name;
    EXPECT_GT(reader.PieceCount(), 5u) << c.name;
    EXPECT_EQ(reader.Position(), total) << c.name;

    // Every 97th character, found from its position.
    for (size_t i = 0; i < sample.starts.size(); i += 97) {
      auto [position, unit] = sample.starts[i];
      reader.SetPosition(position);
      EXPECT_EQ(reader.CurrentUnit(), sample.text[unit]) << c.name << " at " << position;
      EXPECT_EQ(reader.Position(), position) << c.name;
    }
    reader.ClearPieces();
    reader.ReleasePages(-1);
    EXPECT_EQ(source.CachedPageCount(), 0u) << c.name;
  }
}

TEST(FileScriptSource, PagesAreSharedByReference) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / "text", std::string(10000, 'x')));
  FileScriptSource source;
  ASSERT_TRUE(source.OpenNative(dir / "text", 0, 1252, false, kSourceTypePlain));
  EXPECT_EQ(source.TotalLength(), 10000);
  ScriptPage a, b, c;
  ASSERT_TRUE(source.ReadPage(5000, &a, false, false));
  EXPECT_EQ(a.start, 4096);
  EXPECT_EQ(a.span, 4096);
  ASSERT_TRUE(source.ReadPage(4096, &b, false, false));
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.data, b.data) << "a cached page gets one more reference";
  ASSERT_TRUE(source.ReadPage(9999, &c, false, false));
  EXPECT_EQ(c.length, 10000u - 8192u);
  EXPECT_NE(c.id, a.id);
  EXPECT_EQ(source.CachedPageCount(), 2u);
  source.ReleasePage(a.id);
  EXPECT_EQ(source.CachedPageCount(), 2u);
  source.ReleasePage(b.id);
  EXPECT_EQ(source.CachedPageCount(), 1u);
  EXPECT_TRUE(source.ReadPage(0, &a, true, true) == false) << "no-load reads nothing new";
  source.ReleasePage(c.id);
  EXPECT_EQ(source.CachedPageCount(), 0u);
  ScriptPage d;
  EXPECT_FALSE(source.ReadPage(10000, &d, false, false));
  EXPECT_FALSE(source.ReadPage(-1, &d, false, false));
}

TEST(FileScriptSource, Failures) {
  ScratchDir dir;
  FileScriptSource source;
  EXPECT_FALSE(source.OpenNative(dir / "missing", 0, 1252, false, kSourceTypePlain));
  EXPECT_EQ(source.TotalLength(), 0);

  // An odd last byte of UTF-16 text is no unit; an offset past the end
  // leaves no text.
  ASSERT_TRUE(WriteBytes(dir / "odd", std::string("a\0b\0c", 5)));
  ASSERT_TRUE(source.OpenNative(dir / "odd", 0, kCodePageUtf16, false, kSourceTypePlain));
  EXPECT_EQ(source.TotalLength(), 2);
  ASSERT_TRUE(source.OpenNative(dir / "odd", 9, 1252, false, kSourceTypePlain));
  EXPECT_EQ(source.TotalLength(), 0);

  // A file that shrinks under the source: the read falls short.
  ASSERT_TRUE(WriteBytes(dir / "shrinks", std::string(9000, 'y')));
  ASSERT_TRUE(source.OpenNative(dir / "shrinks", 0, kCodePageUtf8, false, kSourceTypePlain));
  ASSERT_EQ(truncate((dir / "shrinks").c_str(), 100), 0);
  ScriptPage page;
  EXPECT_FALSE(source.ReadPage(0, &page, false, false));
  EXPECT_EQ(source.CachedPageCount(), 0u);

  // A code page the converters lack.
  ASSERT_TRUE(source.OpenNative(dir / "odd", 0, 12345, false, kSourceTypePlain));
  EXPECT_FALSE(source.ReadPage(0, &page, false, false));
}

// Regression: the title is one entry; answering it for every index made a
// search for another name ask for ever.
TEST(FileScriptSource, TitleIsOneEntry) {
  FileScriptSource source;
  source.SetTitle(Slice(u"Notes"));
  DocumentInfoEntry entry;
  ASSERT_TRUE(source.GetInfo(0, kDocumentInfoGuide, entry));
  EXPECT_EQ(Units(entry.value), u"Notes");
  EXPECT_FALSE(source.GetInfo(1, kDocumentInfoTitle, entry));
  EXPECT_TRUE(source.FindInfo(u"Title", 5, kDocumentInfoTitle, entry));
  EXPECT_FALSE(source.FindInfo(u"Author", 6, kDocumentInfoTitle, entry));
  TextSlice title;
  ASSERT_TRUE(source.GetTitle(title));
  EXPECT_EQ(Units(title), u"Notes");
}

}  // namespace
