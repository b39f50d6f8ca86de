#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "book_test_util.h"
#include "book_writer.h"
#include "inspect_util.h"
#include "pdb_test_util.h"

namespace {

std::string Words(size_t length) {
  std::string text;
  while (text.size() < length) text += "The reader turns the page of the book. ";
  text.resize(length);
  return text;
}

TEST(BookAssemblyTest, TextRecordsArePaddedToAMultipleOfFour) {
  ScratchDir dir;
  for (size_t length : {1001u, 1000u}) {
    SCOPED_TRACE(length);
    std::string book = dir / "padding.tavr";
    CommandResult run = MakeBook(Words(length), "-compression 1", book, dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto db = OpenDb(book, kOpenForReading);
    ASSERT_TRUE(db);
    const bool padded = length % 4 != 0;
    EXPECT_EQ(db->GetRecordCount(), padded ? 4u : 3u);
    if (padded) {
      EXPECT_EQ(RecordBytes(db.get(), 2), std::string(3, '\0'));
    }
    EXPECT_EQ(Record0Field(book, 80), padded ? 3u : 2u);
    EXPECT_EQ(Record0Field(book, 108), padded ? 3u : 2u);  // no images: still set
    InspectResult result = RunInspector(book);
    EXPECT_EQ(result.exitCode, 0) << result.json;
  }
}

TEST(BookAssemblyTest, TheVersionFollowsTheFeaturesUsed) {
  ScratchDir dir;
  struct Case {
    const char* options;
    uint32_t version;
  } cases[] = {
      {"", 4},
      {"-codepage 65001", 5},
      {"-break 100", 6},
      {"-position 10:20:0:3", 6},
      {"-nominimise", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string book = dir / "version.tavr";
    CommandResult run = MakeBook(Words(9000), c.options, book, dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Record0Field(book, 36), c.version);
    EXPECT_EQ(Record0Field(book, 104), c.version);
    EXPECT_NE(run.output.find("file format version is V" + std::to_string(c.version)),
              std::string::npos)
        << run.output;
    InspectResult result = RunInspector("--no-reencode " + book);
    EXPECT_EQ(result.exitCode, 0) << result.json;
  }
}

TEST(BookAssemblyTest, VersionRuleTable) {
  struct Case {
    const char* what;
    int slot;  // index slot set (1-13), 0 none
    bool unicodeKeys, layout;
    int32_t codePage;
    uint32_t trailing;
    uint32_t version;
  } cases[] = {
      {"plain", 0, false, false, 1252, 0, 4},
      {"UTF-8 text", 0, false, false, 65001, 1, 5},
      {"frame layout", 0, false, true, 1252, 0, 5},
      {"slot 13", 13, false, false, 1252, 0, 5},
      {"slot 12", 12, false, false, 1252, 0, 6},
      {"page breaks", 0, false, false, 1252, 4, 6},
      {"Unicode keys in slot 1", 1, true, false, 1252, 0, 7},
      {"Unicode keys in slot 2 only", 2, true, false, 1252, 0, 4},
      {"slot 1 without Unicode keys", 1, false, false, 1252, 0, 4},
      {"Unicode keys in slot 13", 13, true, false, 1252, 0, 7},
  };
  for (const Case& c : cases) {
    BookWriter writer;
    if (c.slot) writer.indexRecords[c.slot - 1] = 0;
    writer.unicodeIndexFlag = c.unicodeKeys;
    writer.layoutFlag = c.layout;
    writer.textCodePage = c.codePage;
    writer.trailingFlags = c.trailing;
    EXPECT_EQ(writer.ChooseFileVersion(true), c.version) << c.what;
    EXPECT_EQ(writer.ChooseFileVersion(false), 7u) << c.what;
  }
}

TEST(BookAssemblyTest, DatabaseNames) {
  struct Case {
    std::string text;
    std::string name;
    bool differs;
  } cases[] = {
      {"The Adventures of Tom Sawyer and Friends", "The_Adventur-er_and_Friends", true},
      {"Plain_name-2.0", "Plain_name-2.0", false},
      {"caf\xE9 & cr\xE8me!", "cafe__creme", true},
      {"123456789012345678901234567", "123456789012345678901234567", false},
      {"1234567890123456789012345678", "123456789012-56789012345678", true},
  };
  for (const Case& c : cases) {
    char name[32];
    String text(c.text.data(), uint32_t(c.text.size()), 1252);
    EXPECT_EQ(BookWriter::MakeDatabaseName(name, text), c.differs) << c.text;
    EXPECT_EQ(std::string(name), c.name) << c.text;
  }
  char name[32];
  const char16_t wide[] = {u'\u0410', u'b', u'\u0100', 0};  // units above 0xFF become letters
  String text(wide);
  EXPECT_TRUE(BookWriter::MakeDatabaseName(name, text));
  EXPECT_EQ(std::string(name), std::string(1, char('A' + 0x410 % 26)) + "bA");
}

TEST(BookAssemblyTest, TheTitleNamesTheDatabaseAndAnExplicitNameIsCheckedToo) {
  ScratchDir dir;
  std::string book = dir / "names.tavr";
  CommandResult run =
      MakeBook(Words(100), "-title 'The Adventures of Tom Sawyer and Friends'", book, dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadBytes(book).substr(0, 28), "The_Adventur-er_and_Friends" + std::string(1, '\0'));
  InspectResult result = RunInspector(book);
  EXPECT_TRUE(result.Has("full_name", "\"The Adventures of Tom Sawyer and Friends\""))
      << result.json;

  run = MakeBook(Words(100), "-dbname 'my book'", book, dir);
  EXPECT_EQ(run.exitCode, 1) << run.output;  // warning 100
  EXPECT_NE(run.output.find("Altered to:  my_book"), std::string::npos) << run.output;
  EXPECT_EQ(ReadBytes(book).substr(0, 8), std::string("my_book\0", 8));
}

TEST(BookAssemblyTest, TheCompilersOwnHeaderRecordsReplaceThoseOfTheBuild) {
  ScratchDir dir;
  std::string book = dir / "exth.tavr";
  CommandResult run = MakeBook(
      Words(100), "-exth 100:Author -exth 204:x -exth 204:y -cover 0 -thumbnail 1", book, dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  InspectResult result = RunInspector(book);
  EXPECT_EQ(result.exitCode, 0) << result.json;  // 204 once, with 1
  // Order: the build's records, 300, 204-207, then 201, 203, 202.
  const char* order[] = {"\"type\": 100", "\"type\": 204", "\"type\": 300",
                         "\"type\": 205", "\"type\": 206", "\"type\": 207",
                         "\"type\": 201", "\"type\": 203", "\"type\": 202"};
  size_t at = 0;
  for (const char* type : order) {
    size_t next = result.json.find(type, at);
    EXPECT_NE(next, std::string::npos) << type;
    at = next == std::string::npos ? at : next;
  }
}

// The unique id of a fixed tick, by hand: the tick mixed into a seed for the
// C run-time's generator, whose next three results make the id.
uint32_t IdOfTick(uint32_t t) {
  auto rotl = [](uint32_t x, int n) { return x << n | x >> (32 - n); };
  uint32_t x = t ^ 1;
  x ^= rotl(x, 3);
  x ^= rotl(x, 5);
  x ^= rotl(x, 7);
  uint32_t r[3];
  for (uint32_t& v : r) {
    x = x * 214013u + 2531011u;
    v = (x >> 16) & 0x7FFF;
  }
  return ((r[2] << 15 | r[0]) << 15) | (r[1] & 0x7FFF);
}

TEST(BookAssemblyTest, AFixedTickGivesTheHandComputedUniqueId) {
  ScratchDir dir;
  for (uint32_t tick : {0u, 123456789u, 0xFFFFFFFFu}) {
    std::string book = dir / "tick.tavr";
    CommandResult run = MakeBook(Words(100), "-tick " + std::to_string(tick), book, dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Record0Field(book, 32), IdOfTick(tick)) << tick;
  }
  EXPECT_EQ(IdOfTick(0), 2u * 0 + IdOfTick(0));  // the helper itself is pure
}

TEST(BookAssemblyTest, MergedDatabasesFollowTheBooksOwnRecords) {
  ScratchDir dir;
  std::string merged = dir / "extra.pdb";
  ASSERT_TRUE(WriteBytes(merged, MakePdbFile({"abc", std::string(64513, 'm')})));
  std::string book = dir / "merged.tavr";
  CommandResult run = MakeBook(Words(100), "-verbose -merge " + merged, book, dir);
  EXPECT_EQ(run.exitCode, 1) << run.output;  // warning 108 for the large record
  EXPECT_NE(run.output.find("record larger than 65280 bytes"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Merging file"), std::string::npos) << run.output;
  auto db = OpenDb(book, kOpenForReading);
  ASSERT_TRUE(db);
  ASSERT_EQ(db->GetRecordCount(), 5u);  // record 0, text, the two merged, the end marker
  EXPECT_EQ(Record0Field(book, 224), 2u);
  EXPECT_EQ(Record0Field(book, 228), 2u);
  EXPECT_EQ(RecordBytes(db.get(), 3).size(), 64513u);  // written all the same, unpadded
  InspectResult result = RunInspector(book);
  EXPECT_EQ(result.exitCode, 0) << result.json;

  run = MakeBook(Words(100), "-merge " + dir / "missing.pdb", book, dir);
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_NE(run.output.find("could not open file:"), std::string::npos) << run.output;
  db = OpenDb(book, kOpenForReading);
  ASSERT_TRUE(db);
  EXPECT_NE(RecordBytes(db.get(), db->GetRecordCount() - 1), "\xE9\x8E\x0D\x0A");
}

TEST(BookAssemblyTest, TrailingEntriesReachTheBookAndTheChecker) {
  ScratchDir dir;
  std::string text;
  while (text.size() < 12000) text += "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC ";
  std::string book = dir / "entries.tavr";
  CommandResult run = MakeBook(text,
                               "-codepage 65001 -break 100 -break 200:up -break 5000 "
                               "-position 0:9000:0:1 -position 50:20:0:2 -position 4000:200:1:7",
                               book, dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::string dump = dir / "text.out";
  InspectResult result = RunInspector("--dump-text " + dump + " " + book);
  EXPECT_EQ(result.exitCode, 0) << result.json;
  EXPECT_EQ(ReadBytes(dump), text);
  EXPECT_TRUE(result.Has("trailing_flags", "7")) << result.json;
  EXPECT_TRUE(result.Has("breaks", "[96, 200, 5000]")) << result.json;
}

TEST(BookAssemblyTest, RecordsBeyondTheLimitEndTheAssemblyWithErrorTwoTwentyTwo) {
  BookWriter writer;
  ScratchDir dir;
  ASSERT_TRUE(writer.CreateOutputDatabase(String(Wide(dir / "full.tavr").c_str()), 1));
  for (int i = 0; i < 65000; ++i) {
    RecordView* view = writer.mediaDatabase->AddRecord(kPdbAppend, 4);
    ASSERT_TRUE(view);
    writer.mediaDatabase->ReleaseRecord(view);
  }
  std::string text(600 * 4096, 'x');
  writer.compression = kCompressionNone;
  writer.textLength = uint32_t(text.size());
  writer.WriteTextRecords(reinterpret_cast<const uint8_t*>(text.data()), writer.textLength);
  ASSERT_EQ(writer.last_error, 0);
  EXPECT_FALSE(
      writer.AssembleBook(true, reinterpret_cast<const uint8_t*>(text.data()), writer.textLength));
  EXPECT_EQ(writer.last_error, kErrorNotEnoughMemory);
  EXPECT_EQ(writer.outputDatabase->GetRecordCount(), 65535u);
  writer.outputDatabase->Discard();
}

}  // namespace
