// Index records: exact bytes of small indexes, and larger ones read back by
// the independent checker.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console_capture.h"
#include "index_table.h"
#include "index_test_util.h"
#include "inspect_util.h"
#include "pdb_test_util.h"
#include "record_view.h"

namespace {

// Fills index tables with keys and tag values, writes them through WriteIndex into a record
// database and checks what was stored. Small tables go to an in-memory database, where record 0 is
// the master and record 1 the first data record; these are compared as hex bytes and big-endian
// header fields. Two larger tables go to a scratch file that is saved and released before the
// inspector reads it, and its JSON is then searched. Spell settings and keys must be in the table
// before WriteIndex, which returns the master's record number, or -1 on failure.
std::unique_ptr<RecordDatabase> MemoryDatabase() {
  return OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
}

// The bytes are copied before ReleaseRecord, so the string stays valid once the view is given
// back. A record that cannot be fetched comes back as an empty string.
std::string Record(RecordDatabase& db, uint32_t i) {
  RecordView* view = db.GetRecord(i, false);
  if (view == nullptr) return "";
  std::string bytes(reinterpret_cast<const char*>(view->Lock()), view->Size());
  db.ReleaseRecord(view);
  return bytes;
}

uint32_t Field(const std::string& record, uint32_t offset) {
  return GetBigEndian(record, offset, 4);
}

// The table's calls return true on failure, hence EXPECT_FALSE. A failed add is reported but does
// not stop the test.
int32_t Add(IndexTable& table, const std::string& key, int32_t code_page = kCodePageUtf8) {
  int32_t entry = -1;
  EXPECT_FALSE(table.AddKeyText(static_cast<uint32_t>(key.size()), Bytes(key), false, nullptr, 0,
                                &entry, code_page));
  return entry;
}

// Writes the table into a database file and runs the checker on it.
InspectResult WriteAndInspect(IndexTable& table, const ScratchDir& dir, int32_t* master) {
  std::string path = dir / "index.pdb";
  {
    // The database lives only inside this block, so it is saved and destroyed before the inspector
    // opens the same path. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    auto db = OpenRecordDatabase(Wide(path).c_str(), kOpenForTemporary, "TAVR", "TEMP");
    EXPECT_TRUE(db);
    *master = table.WriteIndex(db.get());
    EXPECT_TRUE(db->Save());
  }
  return RunInspector("--index-db " + path);
}

TEST(IndexRecordsTest, StringTableEntriesAreLengthAndBytes) {
  ConsoleCapture console;
  StringTableIndex table(1252);
  int32_t entry = -1;
  ASSERT_FALSE(table.AddKey(false, nullptr, 0, &entry, 3, Bytes("abc")));
  auto db = MemoryDatabase();
  ASSERT_EQ(table.WriteIndex(db.get()), 0);
  ASSERT_EQ(db->GetRecordCount(), 2u);
  std::string master = Record(*db, 0), data = Record(*db, 1);
  // A string table entry has a two-byte length, 0003, where the other tables here write a single
  // length byte.
  EXPECT_EQ(Hex(Bytes(data) + 192, 5), "0003616263");
  // No TAGX: the master entry starts where it would have stood.
  EXPECT_EQ(Hex(Bytes(master) + 192, 7), "00036162630001");
  // The seven bytes of the master entry end at 199, and padding to a multiple of four moves the
  // IDXT to 200.
  EXPECT_EQ(Field(master, 4), 192u);
  EXPECT_EQ(Field(master, 8), 3u);
  EXPECT_EQ(Field(master, 20), 200u);  // IDXT after the padding
  EXPECT_EQ(master.substr(200, 4), "IDXT");
}

TEST(IndexRecordsTest, SmallIndexIsOneMasterAndOneDataRecord) {
  ConsoleCapture console;
  auto table = IndexTable::ConstructForCodePage(kCodePageUtf8);
  uint32_t value = 127;
  int32_t entry = -1;
  // A tag word packs the values per group in its high byte and the tag in its low byte: 261 is 1 *
  // 256 + 5, one value per group under tag 5.
  ASSERT_FALSE(table->AddKeyText(2, Bytes("ab"), false, &value, 261, &entry));
  auto db = MemoryDatabase();
  ASSERT_EQ(table->WriteIndex(db.get()), 0);
  ASSERT_EQ(db->GetRecordCount(), 2u);
  std::string master = Record(*db, 0), data = Record(*db, 1);
  // TAGX: tag 5, one value per group, one-bit mask, then the end marker.
  EXPECT_EQ(Hex(Bytes(master) + 192, 20),
            "54414758000000140000000105010100"
            "00000001");
  // Entry: key "ab", control byte 01, value 127 as FF.
  EXPECT_EQ(Hex(Bytes(data) + 192, 5), "02616201ff");
  EXPECT_EQ(Field(data, 12), 1u);
  // Offset 28 holds the code page in the master but all ones in a data record.
  EXPECT_EQ(Field(data, 28), 0xFFFFFFFFu);
  EXPECT_EQ(Field(master, 24), 1u);
  EXPECT_EQ(Field(master, 36), 1u);
  EXPECT_EQ(Field(master, 28), static_cast<uint32_t>(kCodePageUtf8));
  EXPECT_EQ(Field(master, 40), 0u);  // no ORDT without a language
  EXPECT_EQ(Field(master, 44), 0u);
  EXPECT_EQ(table->last_info, 22);  // "Unicode index using utf-8 encoding"
}

// The largest number of groups on one entry decides the mask width for the whole index: one group
// needs one bit, two or three need two. An entry without values, as in the last case, does not
// change that.
TEST(IndexRecordsTest, MasksGrowWithTheValueCounts) {
  struct Case {
    std::vector<uint32_t> counts;  // values of tag 5 per entry ("a", "b", ...)
    uint8_t mask;
    std::string second;  // the bytes of entry "b" after its key
  } const cases[] = {
      {{1, 1}, 0x01, "01ff"},
      {{1, 2}, 0x03, "02ffff"},
      // Three groups fill the two bits: a varint of the values' byte count
      // follows the control byte.
      {{1, 3}, 0x03, "0383ffffff"},
      {{0, 1}, 0x01, "01ff"},
  };
  for (const Case& c : cases) {
    auto table = IndexTable::ConstructForCodePage(1252);
    for (uint32_t i = 0; i < c.counts.size(); ++i) {
      int32_t entry = Add(*table, std::string(1, static_cast<char>('a' + i)), 1252);
      uint32_t value = 127;
      // Each call appends one more group of one value, so the loop count is the number of groups
      // the control byte has to express.
      for (uint32_t k = 0; k < c.counts[i]; ++k) table->SetEntryTagValue(&value, entry, 261);
    }
    auto db = MemoryDatabase();
    ASSERT_EQ(table->WriteIndex(db.get()), 0);
    std::string master = Record(*db, 0), data = Record(*db, 1);
    // The TAGX starts at 192 with 12 bytes of name, length and a further word. Its first row
    // follows as tag, values per group and mask, so the mask is the third byte.
    EXPECT_EQ(static_cast<uint8_t>(master[192 + 12 + 2]), c.mask);
    // Field 20 is the offset of the IDXT. Four bytes of name and the two-byte offset of entry "a"
    // come first, so + 6 reaches the offset of entry "b". The + 2 below then skips the length byte
    // and the one-letter key.
    uint32_t second = GetBigEndian(data, Field(data, 20) + 6, 2);
    EXPECT_EQ(Hex(Bytes(data) + second + 2, c.second.size() / 2), c.second) << c.counts[1];
  }
}

TEST(IndexRecordsTest, LargeValuesTakeFiveBytes) {
  auto table = IndexTable::ConstructForCodePage(1252);
  int32_t entry = Add(*table, "k", 1252);
  uint32_t values[] = {0xFFFFFFFFu, 128};
  // 519 is 2 * 256 + 7, so both values form one group and the control byte is 01. 0xFFFFFFFF
  // splits into four high bits, 0F, and four runs of seven bits, the last one marked with 80: 0F
  // 7F 7F 7F FF. 128 becomes 01 80.
  table->SetEntryTagValue(values, entry, 519);
  auto db = MemoryDatabase();
  ASSERT_EQ(table->WriteIndex(db.get()), 0);
  std::string data = Record(*db, 1);
  EXPECT_EQ(Hex(Bytes(data) + 192, 10), "016b010f7f7f7fff0180");
}

TEST(IndexRecordsTest, SortAndLigatureSectionsOnlyWithALanguage) {
  ConsoleCapture console;
  for (bool language : {true, false}) {
    auto table = language ? IndexTable::ConstructForLanguage(1252, 0x0409)
                          : IndexTable::ConstructForCodePage(1252);
    // The word holds no ligature, yet the language table still writes its full ligature section.
    Add(*table, "word", 1252);
    auto db = MemoryDatabase();
    ASSERT_EQ(table->WriteIndex(db.get()), 0);
    std::string master = Record(*db, 0);
    uint32_t ordt = Field(master, 40), ligt = Field(master, 44);
    if (!language) {
      EXPECT_EQ(ordt, 0u);
      EXPECT_EQ(ligt, 0u);
      continue;
    }
    ASSERT_NE(ordt, 0u);
    EXPECT_EQ(master.substr(ordt, 4), "ORDT");
    EXPECT_EQ(master.substr(ordt + 4, 256),
              std::string(reinterpret_cast<const char*>(kSortTable1252), 256));
    EXPECT_EQ(master.substr(ligt, 4), "LIGT");
    EXPECT_EQ(Field(master, 48), 5u);
    // Five rows of four bytes. The last two bytes of a row are what a key holds in place of the
    // character in the first: DF is stored as 05 73, a marker and the letter s.
    EXPECT_EQ(Hex(Bytes(master) + ligt + 4, 20),
              "8c000145"
              "9c000265"
              "c6000345"
              "e6000465"
              "df000573");
    EXPECT_EQ(ordt % 4, 0u);
    EXPECT_EQ(ligt % 4, 0u);
  }
}

TEST(IndexRecordsTest, ThousandLongKeysSplitUnderTheRecordLimit) {
  ConsoleCapture console;
  ScratchDir dir;
  auto table = IndexTable::ConstructForCodePage(1252);
  for (int i = 0; i < 1000; ++i) {
    char head[8];
    // Zero padding makes text order equal number order, so key 0999 is the last entry.
    std::snprintf(head, sizeof head, "%04d", i);
    int32_t entry = Add(*table, head + std::string(96, 'x'), 1252);
    uint32_t value = static_cast<uint32_t>(i);
    table->SetEntryTagValue(&value, entry, 261);
  }
  int32_t master = -1;
  InspectResult result = WriteAndInspect(*table, dir, &master);
  EXPECT_EQ(master, 0);
  EXPECT_EQ(result.exitCode, 0) << result.json;
  EXPECT_TRUE(result.Has("entries_total", "1000")) << result.json;
  // 100-byte keys with their length byte, control byte and value: 104 or
  // 105 bytes and 2 bytes of IDXT each, so 600-odd entries per record.
  EXPECT_NE(result.json.find("\"count\": 6"), std::string::npos) << result.json;
  // 999 belongs to the last key, so finding it shows that the later data records were decoded too.
  EXPECT_NE(result.json.find("\"tags\": {\"5\": [999]}"), std::string::npos);
}

TEST(IndexRecordsTest, MasterOverflowDeletesEveryRecord) {
  ConsoleCapture console;
  auto table = IndexTable::ConstructForCodePage(1252);
  // Each entry fills a data record of its own with 12,000 five-byte values;
  // 260 master entries of 255-byte keys do not fit one master.
  std::vector<uint32_t> values(12000, 0xFFFFFFFFu);
  // Three digits and 252 letters give 255 bytes. The keys of 260 master entries alone take 66,300
  // bytes, more than a 16-bit offset can reach.
  for (int i = 0; i < 260; ++i) {
    char head[8];
    std::snprintf(head, sizeof head, "%03d", i);
    int32_t entry = Add(*table, head + std::string(252, 'k'), 1252);
    for (uint32_t v : values) table->SetEntryTagValue(&v, entry, 261);
  }
  auto db = MemoryDatabase();
  EXPECT_EQ(table->WriteIndex(db.get()), -1);
  EXPECT_EQ(table->last_error, 237);
  // The data records were written before the master failed, so an empty database shows that they
  // were taken back.
  EXPECT_EQ(db->GetRecordCount(), 0u);
}

TEST(IndexRecordsTest, TheCheckerRecoversKeysTagsStringsAndCompanion) {
  ConsoleCapture console;
  ScratchDir dir;
  auto table = IndexTable::ConstructForLanguage(kCodePageUtf8, 0x0407);
  // Spell mode has to be chosen before the first key, because a later change is refused. It also
  // brings the companion index checked at the end.
  ASSERT_FALSE(table->SetSpellAndWildcard(false, true, kNoArgument, kNoArgument));
  const char* name = "dict";
  table->SetName(Bytes(name), 4);
  int32_t house = Add(*table, "Haus");
  int32_t mouse = Add(*table, "Maus");
  // Seven letters but 8 bytes, as the umlaut takes two in UTF-8.
  String text(Bytes("Gebäude"), 8, kCodePageUtf8);
  uint32_t reference = static_cast<uint32_t>(table->InternCountedString(text));
  table->SetEntryTagValue(&reference, house, 262);
  uint32_t pair[2] = {10, 20};
  table->SetEntryTagValue(pair, mouse, 519);
  uint32_t link = static_cast<uint32_t>(house);
  // The link is given as an entry number and written as a rank. Haus is entry 0 and also sorts
  // first, so both are 0.
  table->SetEntryTagValue(&link, mouse, 277);  // tag 21: written as the rank of Haus
  int32_t master = -1;
  InspectResult result = WriteAndInspect(*table, dir, &master);
  EXPECT_EQ(result.exitCode, 0) << result.json;
  // Single-byte form: the key bytes are character numbers.
  EXPECT_TRUE(result.Has("single_byte", "1")) << result.json;
  EXPECT_TRUE(result.Has("name", "\"dict\""));
  EXPECT_NE(result.json.find("\"tags\": {\"6\": [0]}"), std::string::npos) << result.json;
  EXPECT_NE(result.json.find("\"7\": [10, 20]"), std::string::npos) << result.json;
  EXPECT_NE(result.json.find("\"21\": [0]"), std::string::npos) << result.json;
  // 88 is the length 8 with its end mark, then come the eight text bytes, then three zeros that
  // pad 9 bytes to 12.
  EXPECT_NE(result.json.find("\"string_records\": [\"88476562c3a4756465000000\"]"),
            std::string::npos)
      << result.json;
  EXPECT_NE(result.json.find("\"companion\""), std::string::npos);
  EXPECT_NE(result.json.find("\"SPL3\""), std::string::npos);
  EXPECT_NE(
      result.json.find("\"spell_parameters\": [130, 120, 90, 60, 40, -90, 1, 4, 7, 13, 50, 4]"),
      std::string::npos);
}

}  // namespace
