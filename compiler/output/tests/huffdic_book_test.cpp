// Huffdic books end to end: through the test driver, and through the book
// writer with records damaged or made by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "book_test_util.h"
#include "book_writer.h"
#include "console_capture.h"
#include "huffdic_codes.h"
#include "huffdic_test_util.h"
#include "inspect_util.h"
#include "pdb_test_util.h"

namespace {

TEST(HuffdicBookTest, ATinyTextIsWrittenWithPalmDoc) {
  ScratchDir dir;
  std::string book = dir / "tiny.tavr";
  const std::string text = "The reader turns the page of the book.";
  CommandResult run = MakeBook(text, "-compression 17480", book, dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Info(quirebuild/compress): Advanced compression impossible because "
                            "file is too small. Performing DOC compression instead."),
            std::string::npos)
      << run.output;
  EXPECT_EQ(GetBigEndian(ReadBytes(book), GetBigEndian(ReadBytes(book), 78, 4), 2), 2u);
  EXPECT_EQ(Record0Field(book, 112), 0u);  // no HUFF record
  std::string dump = dir / "text.out";
  InspectResult result = RunInspector("--dump-text " + dump + " " + book);
  EXPECT_EQ(result.exitCode, 0) << result.json;
  EXPECT_EQ(ReadBytes(dump), text);
}

TEST(HuffdicBookTest, AHuffdicBookIsDecodedByTheCheckerAndItsLengthsAddUp) {
  ScratchDir dir;
  struct Case {
    const char* name;
    bool utf8;
    std::string options;
  } cases[] = {
      {"Windows-1252", false, ""},
      {"UTF-8 with trailing entries", true,
       "-codepage 65001 -break 100 -break 9000:up -break 20000 -position 0:12000:0:1 "
       "-position 50:20:0:2 -position 5000:300:1:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = Prose(30000, c.utf8, 2);
    std::string book = dir / "huffdic.tavr";
    CommandResult run = MakeBook(text, "-compression 17480 " + c.options, book, dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Info(quirebuild/compress): Advanced compression successful "
                              "(decoded and verified)."),
              std::string::npos)
        << run.output;
    std::string dump = dir / "text.out";
    InspectResult result = RunInspector("--dump-text " + dump + " " + book);
    EXPECT_EQ(result.exitCode, 0) << result.json;
    EXPECT_EQ(ReadBytes(dump), text);
    EXPECT_TRUE(result.Has("compression", "17480")) << result.json;
    EXPECT_TRUE(result.Has("total", std::to_string(text.size()))) << result.json;  // DATP
    if (c.utf8) {
      EXPECT_TRUE(result.Has("trailing_flags", "7")) << result.json;
    }
  }
}

// The writer's huffdic book of `text`, up to its assembly.
void WriteHuffdicText(BookWriter& writer, const std::string& text, const std::string& book) {
  ASSERT_TRUE(writer.CreateOutputDatabase(WidePath(book), kCompressionHuffdic));
  writer.CloseTemporaryDatabase(writer.mediaDatabase, writer.mediaFileName);
  writer.CloseTemporaryDatabase(writer.indexDatabase, writer.indexFileName);
  writer.textLength = uint32_t(text.size());
  writer.WriteTextRecords(reinterpret_cast<const uint8_t*>(text.data()), writer.textLength);
  ASSERT_EQ(writer.last_error, 0);
  ASSERT_EQ(writer.compression, kCompressionHuffdic);
}

TEST(HuffdicBookTest, ACorruptedTextRecordGivesErrorTwoFortyEightAndTheBookIsStillWritten) {
  ScratchDir dir;
  ConsoleCapture console;
  const std::string text = Prose(30000, false, 3), book = dir / "corrupt.tavr";
  {
    BookWriter writer;
    WriteHuffdicText(writer, text, book);
    // The second text record, damaged in its saved temporary file.
    const std::string path = Utf8(writer.textFileName);
    std::string bytes = ReadBytes(path);
    const uint32_t second = GetBigEndian(bytes, 78 + 8, 4);
    bytes[second + 5] = char(bytes[second + 5] ^ 0x5A);
    ASSERT_TRUE(WriteBytes(path, bytes));
    EXPECT_FALSE(writer.AssembleBook(true, reinterpret_cast<const uint8_t*>(text.data()),
                                     writer.textLength));
    EXPECT_EQ(writer.last_error, kErrorHuffdicNotVerified);
    writer.SaveOutputDatabase();
  }
  const std::string output = console.Take();
  EXPECT_NE(output.find("Error(quirebuild/compress): Advanced compression failed consistency test"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("Advanced compression successful"), std::string::npos);
  ASSERT_TRUE(Exists(book));
  InspectResult result = RunInspector(book);
  EXPECT_EQ(result.exitCode, 1) << result.json;
  EXPECT_NE(result.json.find("text records decode to"), std::string::npos) << result.json;
}

// A book of hand-made huffdic records: 256 entries with 8-bit codes (symbol
// s has the code 255 - s); entry k holds the code of entry k + 1 up to entry
// 32, the literal "z", so that symbol s nests 32 - s levels of encoded
// entries. Each text record is one of `symbols` and decodes to "z". Returns
// the writer's last error after the book is assembled and its check run.
int32_t WriteNestedEntriesBook(const std::string& book, const std::vector<uint32_t>& symbols) {
  std::vector<uint32_t> lengths(256, 8), codes(256);
  AssignCanonicalCodes(lengths.data(), 256, codes.data());
  std::vector<uint8_t> huff(kHuffRecordSize);
  BuildHuffRecord(codes.data(), lengths.data(), 256, huff.data());
  std::vector<HandEntry> entries;
  for (uint32_t k = 0; k < 32; ++k) entries.push_back({false, std::string(1, char(255 - (k + 1)))});
  entries.push_back({true, "z"});
  for (uint32_t k = 33; k < 256; ++k) entries.push_back({true, std::string(1, char(k))});

  const std::string text(symbols.size(), 'z');
  BookWriter writer;
  if (!writer.CreateOutputDatabase(WidePath(book), kCompressionHuffdic)) return -1;
  writer.compression = kCompressionHuffdic;
  writer.recordSize = 4096;
  writer.textLength = uint32_t(text.size());
  if (!AddBytes(writer.huffDatabase.get(), std::string(huff.begin(), huff.end())) ||
      !AddBytes(writer.cdicDatabase.get(), CdicRecord(256, 8, entries))) {
    return -1;
  }
  for (uint32_t symbol : symbols) {
    if (!AddBytes(writer.textDatabase.get(), std::string(1, char(255 - symbol)))) return -1;
    const uint32_t one = 1;
    writer.huffdicLengths.Append(&one);
  }
  writer.AssembleBook(true, reinterpret_cast<const uint8_t*>(text.data()), writer.textLength);
  writer.SaveOutputDatabase();
  return writer.last_error;
}

TEST(HuffdicBookTest, EntriesNestedThirtyTwoDeepGiveErrorTwoFortySeven) {
  // Symbol 1 nests 31 levels, which the writer's check decodes; symbol 0
  // nests 32.
  ScratchDir dir;
  ConsoleCapture console;
  const std::string book = dir / "deep.tavr";
  EXPECT_EQ(WriteNestedEntriesBook(book, {1, 0}), kErrorHuffdicTooDeep);
  const std::string output = console.Take();
  EXPECT_NE(output.find("Error(quirebuild/compress): Dictionary with too many recursions"),
            std::string::npos)
      << output;
  // The checker holds books to what every reading system opens.
  InspectResult result = RunInspector(book);
  EXPECT_EQ(result.exitCode, 1) << result.json;
  EXPECT_NE(result.json.find("text record 0: entries nested more than 16 deep"), std::string::npos)
      << result.json;
  EXPECT_NE(result.json.find("text record 1: entries nested more than 16 deep"), std::string::npos)
      << result.json;
}

TEST(HuffdicBookTest, TheCheckerRejectsEntriesNestedDeeperThanSixteenLevels) {
  ScratchDir dir;
  struct Case {
    uint32_t levels;
    bool accepted;
  } cases[] = {{16, true}, {17, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels");
    ConsoleCapture console;
    const std::string book = dir / ("nested" + std::to_string(c.levels) + ".tavr");
    // Within the 31 levels that the writer's own check decodes.
    EXPECT_EQ(WriteNestedEntriesBook(book, {32 - c.levels}), 0) << console.Take();
    InspectResult result = RunInspector(book);
    if (c.accepted) {
      EXPECT_EQ(result.exitCode, 0) << result.json;
      EXPECT_TRUE(result.Has("deepest_nesting", "16")) << result.json;
    } else {
      EXPECT_EQ(result.exitCode, 1) << result.json;
      EXPECT_NE(result.json.find("text record 0: entries nested more than 16 deep"),
                std::string::npos)
          << result.json;
    }
  }
}

// The text records of the writer's huffdic book of `text`, its dictionary
// chosen on a sample when the text is longer than `sampleLength`; the
// book's text as the checker decodes it goes to `decoded`.
std::string HuffdicTextRecords(const std::string& text, uint32_t sampleLength,
                               const std::string& book, std::string* decoded) {
  ConsoleCapture console;
  {
    BookWriter writer;
    writer.huffdicSampleLength = sampleLength;
    WriteHuffdicText(writer, text, book);
    EXPECT_TRUE(writer.AssembleBook(true, reinterpret_cast<const uint8_t*>(text.data()),
                                    writer.textLength));
    writer.SaveOutputDatabase();
  }
  const std::string output = console.Take();
  EXPECT_NE(output.find("Advanced compression successful (decoded and verified)."),
            std::string::npos)
      << output;
  const std::string dump = book + ".txt";
  InspectResult result = RunInspector("--dump-text " + dump + " " + book);
  EXPECT_EQ(result.exitCode, 0) << result.json;
  *decoded = ReadBytes(dump);
  const std::string bytes = ReadBytes(book);
  const uint32_t count = GetBigEndian(bytes, 76, 2);
  const uint32_t textRecords = GetBigEndian(bytes, GetBigEndian(bytes, 78, 4) + 8, 2);
  const uint32_t first = GetBigEndian(bytes, 78 + 8, 4);
  const uint32_t end = 1 + textRecords < count ? GetBigEndian(bytes, 78 + 8 * (1 + textRecords), 4)
                                               : uint32_t(bytes.size());
  return bytes.substr(first, end - first);
}

// A text longer than the sample: its dictionary comes from stretches of it,
// and the whole text is parsed with it. The trie merged its edges on the
// sample, where every occurrence of a prefix went on the same way; elsewhere
// the text parts from them mid-edge, and a byte that occurs only between
// two stretches still needs its entry.
TEST(HuffdicBookTest, ALongTextCodedWithTheDictionaryOfASampleDecodesWhole) {
  ScratchDir dir;
  // 512 stretches of 32 bytes, about 98 bytes apart: bytes 50 and 51 lie
  // between the first two.
  constexpr uint32_t kSample = 512 * 32;
  std::string text = Prose(50000, true, 6);
  text[50] = '\x7F';
  text[51] = '\x7F';
  // Where the decoded text first differs from the text (npos: nowhere).
  auto firstDifference = [&](const std::string& decoded) {
    const auto at = std::mismatch(decoded.begin(), decoded.end(), text.begin(), text.end());
    return at.first == decoded.end() && at.second == text.end()
               ? std::string::npos
               : size_t(at.first - decoded.begin());
  };
  std::string sampled, whole;
  const std::string records = HuffdicTextRecords(text, kSample, dir / "sampled.tavr", &sampled);
  EXPECT_EQ(firstDifference(sampled), std::string::npos);
  // The whole text's own dictionary gives other records.
  EXPECT_NE(HuffdicTextRecords(text, kHuffdicSampleLength, dir / "whole.tavr", &whole), records);
  EXPECT_EQ(firstDifference(whole), std::string::npos);
}

// Lines that each hold one of a chain of phrases, every phrase the one
// before it and a short word more: each dictionary entry of a phrase is
// best written as the entry of the phrase before it and a few letters.
std::string PhraseChainText(uint32_t lines, uint32_t phrases, unsigned seed) {
  std::mt19937 random(seed);
  auto word = [&]() {
    std::string w(2 + random() % 2, 'a');
    for (char& c : w) c = char('a' + random() % 26);
    return w;
  };
  std::vector<std::string> chain{word() + " " + word()};
  while (chain.size() < phrases) chain.push_back(chain.back() + " " + word());
  std::string text;
  for (uint32_t k = 0; k < lines; ++k) text += chain[random() % phrases] + ".\n";
  return text;
}

// Regression: such text gave entries nested 20 levels deep and more, books
// that reading systems which expand entries recursively refuse.
TEST(HuffdicBookTest, EntriesOfADeepPhraseChainNestAtMostSixteenLevels) {
  ScratchDir dir;
  const std::string text = PhraseChainText(700, 31, 5), book = dir / "chain.tavr";
  CommandResult run = MakeBook(text, "-compression 17480", book, dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Advanced compression successful (decoded and verified)."),
            std::string::npos)
      << run.output;
  const std::string dump = dir / "text.out";
  InspectResult result = RunInspector("--dump-text " + dump + " " + book);
  EXPECT_EQ(result.exitCode, 0) << result.json;
  // At the bound: the text still asks for deeper entries.
  EXPECT_TRUE(result.Has("deepest_nesting", "16")) << result.json;
  EXPECT_EQ(ReadBytes(dump), text);
}

}  // namespace
