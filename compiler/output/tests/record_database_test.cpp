/*
 * Checks the record store from outside: databases are filled and closed and their bytes compared
 * at fixed offsets, or hand-built files are opened and read back. Closing a writable handle is
 * what writes the file, so the blocks in braces end the handle's life before the path is read or
 * opened again. Some files go through several readers, the mapped one, the writable one and the
 * one that fetches records on demand, which have to agree. Edits and limits that need no file run
 * on databases in memory.
 */
#include "record_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "file.h"
#include "fuzz_seed_util.h"
#include "inspect_util.h"
#include "mapped_pdb_database.h"
#include "pdb_database.h"
#include "pdb_test_util.h"

namespace {

// Both open for change. They part on a file that is no database: this one refuses it and leaves
// the bytes alone, while kReadWriteOpenAlways starts an empty database in its place.
constexpr uint32_t kReadWriteOpenExisting = 0x0B;
constexpr uint32_t kReadWriteOpenAlways = 0x0F;

// The preset cannot pass for a real id, since ids take only three bytes in the file; an id left
// unset by a failed lookup therefore fails the comparison instead of matching by chance.
uint32_t UniqueId(RecordDatabase* db, uint32_t i) {
  uint32_t id = 0xFFFFFFFF;
  db->GetRecordInfo(i, nullptr, &id);
  return id;
}

TEST(RecordDatabaseTest, EmptyDatabaseIsEightyBytesAndReopensEmpty) {
  ScratchDir dir;
  std::string path = dir / "empty.pdb";
  OpenDb(path, kOpenForBook, "BOOK").reset();
  std::string bytes = ReadBytes(path);
  // The fixed header with its record count ends at 78, and two zero bytes follow the entry list,
  // here an empty one, which gives 80.
  ASSERT_EQ(bytes.size(), 80u);
  EXPECT_EQ(bytes.substr(60, 8), "BOOKTAVR");
  EXPECT_EQ(GetBigEndian(bytes, 76, 2), 0u);
  EXPECT_EQ(GetBigEndian(bytes, 36, 4), GetBigEndian(bytes, 40, 4));  // both dates stamped
  EXPECT_NE(GetBigEndian(bytes, 36, 4), 0u);

  auto db = OpenDb(path, kOpenForReading);
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->IsReadOnly());  // the mapped reader
  EXPECT_EQ(db->GetRecordCount(), 0u);
}

TEST(RecordDatabaseTest, TheCheckerReadsWhatTheStoreWrites) {
  ScratchDir dir;
  std::string path = dir / "checked.pdb";
  {
    auto db = OpenDb(path, kOpenForTemporary);
    db->SetName("checked");
    for (const char* r : {"first record", "", "third"}) ASSERT_TRUE(AddBytes(db.get(), r));
  }
  InspectResult result = RunInspector("--container-only " + path);
  EXPECT_EQ(result.exitCode, 0) << result.json;
  EXPECT_TRUE(result.Has("name", "\"checked\"")) << result.json;
  EXPECT_TRUE(result.Has("count", "3")) << result.json;
  EXPECT_TRUE(result.Has("seed", "5")) << result.json;

  // A damaged copy is reported, with exit status 1.
  std::string bytes = ReadBytes(path);
  // Entries are 8 bytes each from offset 78, and the fourth byte is the low one of the big-endian
  // offset. Three entries put the data at 104 and the 12 bytes of record 0 put record 1 at 116;
  // changing that byte makes it 90.
  bytes[78 + 8 + 3] = 90;  // record 1 now starts before record 0's end
  ASSERT_TRUE(WriteBytes(path, bytes));
  EXPECT_EQ(RunInspector("--container-only " + path).exitCode, 1);
}

TEST(RecordDatabaseTest, UniqueIdsCountInTwosAndTheSeedCarriesOver) {
  ScratchDir dir;
  std::string path = dir / "ids.pdb";
  {
    auto db = OpenDb(path, kOpenForTemporary);
    for (const char* r : {"a", "bb", "ccc"}) ASSERT_TRUE(AddBytes(db.get(), r));
    EXPECT_EQ(UniqueId(db.get(), 0), 0u);
    EXPECT_EQ(UniqueId(db.get(), 1), 2u);
    EXPECT_EQ(UniqueId(db.get(), 2), 4u);
  }
  std::string bytes = ReadBytes(path);
  EXPECT_EQ(GetBigEndian(bytes, 68, 4), 5u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(GetBigEndian(bytes, 78 + 8 * i + 5, 3), 2 * i);

  auto db = OpenDb(path, kReadWriteOpenExisting);
  ASSERT_TRUE(db);
  EXPECT_FALSE(db->IsReadOnly());
  ASSERT_EQ(db->GetRecordCount(), 3u);
  EXPECT_EQ(RecordBytes(db.get(), 2), "ccc");
  ASSERT_TRUE(AddBytes(db.get(), "d"));
  EXPECT_EQ(UniqueId(db.get(), 3), 6u);
}

TEST(RecordDatabaseTest, ReadingRaisesTheSeedPastTheLargestId) {
  ScratchDir dir;
  std::string path = dir / "seed.pdb";
  // Ids 1 and 3 with a stored seed of 0: the next id must not repeat one.
  ASSERT_TRUE(WriteBytes(path, MakePdbFile({"x", "y"}, {}, 0)));
  auto db = OpenDb(path, kReadWriteOpenExisting);
  ASSERT_TRUE(db);
  ASSERT_TRUE(AddBytes(db.get(), "z"));
  // One past the largest id 3 is 4, and the next id lies one beyond that, the same step as from
  // seed 5 to id 6 in the test above.
  EXPECT_EQ(UniqueId(db.get(), 2), 5u);
}

TEST(RecordDatabaseTest, RecordsLieBackToBackAfterTheEntryList) {
  ScratchDir dir;
  std::string path = dir / "two.pdb";
  {
    auto db = OpenDb(path, kOpenForTemporary);
    ASSERT_TRUE(AddBytes(db.get(), "0123456789"));
    ASSERT_TRUE(AddBytes(db.get(), ""));
  }
  std::string bytes = ReadBytes(path);
  // 80 bytes, two entries of 8 and ten bytes of data make 106. The empty second record still gets
  // an offset, which then equals the file's length, so a reader must accept an offset at the very
  // end.
  EXPECT_EQ(bytes.size(), 106u);
  EXPECT_EQ(GetBigEndian(bytes, 78, 4), 96u);
  EXPECT_EQ(GetBigEndian(bytes, 86, 4), 106u);
  EXPECT_EQ(GetBigEndian(bytes, 94, 2), 0u);
  EXPECT_EQ(bytes.substr(96), "0123456789");

  for (uint32_t flags : {kOpenForReading, kReadWriteOpenExisting}) {
    SCOPED_TRACE(flags);
    auto db = OpenDb(path, flags);
    ASSERT_TRUE(db);
    uint32_t sizes[2] = {99, 99};
    ASSERT_TRUE(db->GetRecordSizes(0, 2, sizes));
    EXPECT_EQ(sizes[0], 10u);
    EXPECT_EQ(sizes[1], 0u);
    EXPECT_FALSE(db->GetRecordSizes(1, 2, sizes));
    uint64_t sum = 0;
    EXPECT_TRUE(db->SumRecordSizes(0, 2, &sum));
    EXPECT_EQ(sum, 10u);
    EXPECT_EQ(RecordBytes(db.get(), 0), "0123456789");
    EXPECT_EQ(RecordBytes(db.get(), 1), "");
    EXPECT_EQ(RecordBytes(db.get(), 2), "<none>");
    db->Discard();
  }
}

// Files that are no valid database, each with what makes it so.
struct DamagedFile {
  const char* what;
  std::string bytes;
  bool headerReadable;  // a reader that looks only at the header accepts it
  uint32_t badRecord;   // the record a lazy reader must refuse
};

std::vector<DamagedFile> DamagedFiles() {
  std::string good = MakePdbFile({"first", "second", "third"});
  std::string entriesPastEnd = MakePdbFile({"a"});
  // Byte 77 is the low byte of the record count. Ten entries would reach to offset 158, but the
  // file has only 89 bytes.
  entriesPastEnd[77] = 10;  // ten entries claimed, one present
  std::string huge(17 * 1024 * 1024, 'h');
  // Three records start their data at 104, so with offsets 120 and 110 record 1 would end before
  // it begins. Two records have entries up to 94, which puts 90 inside the list, and their file is
  // 107 bytes long, far short of 500. The huge record has a sound offset; only its length,
  // measured to the end of the file, is too large.
  return {
      {"77 bytes", good.substr(0, 77), false, 0},
      {"entry list past the end", entriesPastEnd, false, 0},
      {"decreasing offsets", MakePdbFile({"first", "second", "third"}, {104, 120, 110}), true, 1},
      {"offset inside the entry list", MakePdbFile({"first", "second"}, {90}), true, 0},
      {"offset past the end", MakePdbFile({"first", "second"}, {96, 500}), true, 1},
      {"record above 16,777,215 bytes", MakePdbFile({huge}), true, 0},
  };
}

TEST(RecordDatabaseTest, DamagedFilesAreRefusedByEveryReader) {
  ScratchDir dir;
  int seed = 0;
  WriteFuzzSeed("pdb_open", "valid", MakePdbFile({"first", "", "third record"}));
  for (const DamagedFile& c : DamagedFiles()) {
    SCOPED_TRACE(c.what);
    if (c.bytes.size() < 4096)
      WriteFuzzSeed("pdb_open", "damaged" + std::to_string(seed++), c.bytes);
    std::string path = dir / "damaged.pdb";
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    std::u16string wide = Wide(path);

    int32_t code = -1;
    EXPECT_FALSE(OpenMappedPdbDatabase(wide.c_str(), kOpenForReading, &code));
    EXPECT_EQ(code, kPdbCodeInvalid);
    EXPECT_FALSE(OpenDb(path, kOpenForReading));
    EXPECT_FALSE(OpenDb(path, kReadWriteOpenExisting));
    EXPECT_EQ(ReadBytes(path), c.bytes);  // a refused file is left alone

    // The reader of records on demand checks each record it is asked for.
    auto file = std::make_unique<File>();
    ASSERT_TRUE(file->Open(wide.c_str(), kOpenForReading));
    PdbDatabase lazy(std::move(file), PdbDatabase::kOnDemand);
    // Only a file too short for its header or entry list fails here. A damaged offset or size gets
    // through, since ReadHeader is not expected to judge single records, and must be stopped by
    // each of the three accesses below.
    ASSERT_EQ(lazy.ReadHeader(), c.headerReadable);
    if (c.headerReadable) {
      uint32_t size = 0;
      EXPECT_EQ(lazy.GetRecord(c.badRecord, false), nullptr);
      EXPECT_FALSE(lazy.GetRecordSize(c.badRecord, &size));
      char buffer[4];
      EXPECT_FALSE(lazy.ReadBytes(c.badRecord, 0, 1, buffer));
    }
  }
}

TEST(RecordDatabaseTest, OpenAlwaysReplacesAFileThatIsNoDatabase) {
  ScratchDir dir;
  std::string path = dir / "garbage.pdb";
  ASSERT_TRUE(WriteBytes(path, "this is no database at all, only some text"));
  {
    auto db = OpenDb(path, kReadWriteOpenAlways);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->GetRecordCount(), 0u);
    ASSERT_TRUE(AddBytes(db.get(), "kept"));
  }
  // Regression: the fresh database used to stay marked as a failed read and
  // was never written.
  auto db = OpenDb(path, kOpenForReading);
  ASSERT_TRUE(db);
  EXPECT_EQ(RecordBytes(db.get(), 0), "kept");
}

TEST(RecordDatabaseTest, MissingFilesAndWriteAccessAreNoMappedDatabase) {
  ScratchDir dir;
  std::u16string missing = Wide(dir / "missing.pdb");
  int32_t code = -1;
  EXPECT_FALSE(OpenMappedPdbDatabase(missing.c_str(), kOpenForReading, &code));
  EXPECT_EQ(code, kPdbCodeCannotOpen);
  EXPECT_FALSE(OpenRecordDatabase(missing.c_str(), kOpenForReading, nullptr, nullptr));
  EXPECT_FALSE(Exists(dir / "missing.pdb"));

  std::string path = dir / "valid.pdb";
  ASSERT_TRUE(WriteBytes(path, MakePdbFile({"r"})));
  std::u16string wide = Wide(path);
  EXPECT_FALSE(OpenMappedPdbDatabase(wide.c_str(), kOpenForTemporary, &code));
  // The file is valid, so this is no error: code 0 with no database tells a caller that the access
  // mode was the reason, unlike the missing file above.
  EXPECT_EQ(code, 0);
}

TEST(RecordDatabaseTest, SetNameKeepsThirtyOneBytesAndANul) {
  ScratchDir dir;
  std::string path = dir / "name.pdb";
  const std::string name = "0123456789012345678901234567890123456789";  // 40 bytes
  {
    auto db = OpenDb(path, kOpenForBook, "BOOK");
    db->SetName("longer name first, to be overwritten entirely");
    db->SetName(name.c_str());
  }
  std::string bytes = ReadBytes(path);
  EXPECT_EQ(bytes.substr(0, 32), name.substr(0, 31) + std::string(1, '\0'));
  {
    auto db = OpenDb(path, kOpenForBook, "BOOK");
    db->SetName("short");
  }
  EXPECT_EQ(ReadBytes(path).substr(0, 32), "short" + std::string(27, '\0'));
}

TEST(RecordDatabaseTest, AddRecordAppendsOrInserts) {
  auto db = OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
  ASSERT_TRUE(db);
  for (const char* r : {"r0", "r1", "r2"}) ASSERT_TRUE(AddBytes(db.get(), r));
  RecordView* view = db->AddRecord(kPdbAppend, 2);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Index(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view->Lock()), 2), std::string(2, '\0'));
  EXPECT_TRUE(view->Write(0, "r3", 2));
  // Offset 1 plus 2 bytes is 3, one more than the record holds. The write is refused whole, which
  // the later comparison with "r3" confirms.
  EXPECT_FALSE(view->Write(1, "xx", 2));  // past the record's end: nothing written
  db->ReleaseRecord(view);
  view = db->AddRecord(1, 3);
  ASSERT_TRUE(view);
  view->Write(0, "new", 3);
  db->ReleaseRecord(view);
  std::vector<std::string> expected = {"r0", "new", "r1", "r2", "r3"};
  ASSERT_EQ(db->GetRecordCount(), expected.size());
  for (uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(RecordBytes(db.get(), i), expected[i]);
  // Ids follow the order of adding, 0, 2, 4, 6 and 8, while the index follows the position: the
  // record inserted at 1 was added fifth and so has id 8.
  uint32_t index = 99;
  EXPECT_TRUE(db->FindRecordByUniqueId(8, &index));  // the fifth record added
  EXPECT_EQ(index, 1u);
}

TEST(RecordDatabaseTest, ResizeZeroFillsAndDeleteCloses) {
  auto db = OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
  ASSERT_TRUE(AddBytes(db.get(), "abcd"));
  ASSERT_TRUE(AddBytes(db.get(), "efgh"));
  EXPECT_TRUE(db->ResizeRecord(0, 6));
  EXPECT_EQ(RecordBytes(db.get(), 0), std::string("abcd\0\0", 6));
  EXPECT_TRUE(db->ResizeRecord(0, 2));
  EXPECT_EQ(RecordBytes(db.get(), 0), "ab");
  EXPECT_FALSE(db->ResizeRecord(2, 1));
  EXPECT_FALSE(db->ResizeRecord(0, kPdbMaxRecordSize + 1));
  EXPECT_TRUE(db->DeleteRecord(0));
  EXPECT_FALSE(db->DeleteRecord(1));
  ASSERT_EQ(db->GetRecordCount(), 1u);
  EXPECT_EQ(RecordBytes(db.get(), 0), "efgh");
}

TEST(RecordDatabaseTest, LimitsAreRefusedNeverWrapped) {
  auto db = OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
  EXPECT_EQ(db->AddRecord(kPdbAppend, kPdbMaxRecordSize + 1), nullptr);
  RecordView* view = db->AddRecord(kPdbAppend, kPdbMaxRecordSize);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Size(), kPdbMaxRecordSize);
  db->ReleaseRecord(view);
  ASSERT_TRUE(db->DeleteRecord(0));
  for (uint32_t i = 0; i < kPdbMaxRecords; ++i) {
    view = db->AddRecord(kPdbAppend, 0);
    ASSERT_TRUE(view) << i;
    db->ReleaseRecord(view);
  }
  EXPECT_EQ(db->GetRecordCount(), 65535u);
  // The count has a two-byte field in the header, and one more than 65,535 would wrap to 0 there.
  EXPECT_EQ(db->AddRecord(kPdbAppend, 0), nullptr);
  EXPECT_EQ(db->GetRecordCount(), 65535u);

  // 256 records of the largest size pass the 32-bit offsets.
  std::vector<PdbEntry> entries(256);
  // 256 times 16,777,215 is 4,294,967,040, which alone would still fit in 32 bits. The 80 header
  // bytes and 2,048 bytes of entries push the sum to 4,294,969,168, past the limit of
  // 4,294,967,295, so the check must count more than the data.
  for (PdbEntry& e : entries) e.size = kPdbMaxRecordSize;
  uint32_t total = 0;
  EXPECT_FALSE(ComputePdbImageSize(entries.data(), 256, &total));
  EXPECT_TRUE(ComputePdbImageSize(entries.data(), 255, &total));
  EXPECT_EQ(total, 80u + 8 * 255 + 255u * kPdbMaxRecordSize);
}

TEST(RecordDatabaseTest, MappedDatabasesRefuseEveryChange) {
  ScratchDir dir;
  std::string path = dir / "mapped.pdb";
  std::string bytes = MakePdbFile({"one", "two"});
  ASSERT_TRUE(WriteBytes(path, bytes));
  auto db = OpenDb(path, kOpenForReading);
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->CheckFile());
  EXPECT_FALSE(db->Save());
  EXPECT_EQ(db->AddRecord(kPdbAppend, 4), nullptr);
  EXPECT_FALSE(db->DeleteRecord(0));
  EXPECT_FALSE(db->ResizeRecord(0, 1));
  uint8_t attribute = 1;
  EXPECT_FALSE(db->SetRecordInfo(0, &attribute, nullptr));
  EXPECT_FALSE(db->SetTypeInfo(nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(db->SetDates(nullptr, nullptr, nullptr));
  RecordView* view = db->OpenRecord(1);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->LockForWrite(), nullptr);
  EXPECT_FALSE(view->Write(0, "X", 1));
  db->ReleaseRecord(view);
  uint32_t size = 0;
  const uint8_t* pointer = db->GetRecordPointer(1, &size);
  ASSERT_TRUE(pointer);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pointer), size), "two");
  uint8_t type[4];
  db->GetTypeInfo(nullptr, nullptr, nullptr, type, nullptr);
  EXPECT_EQ(std::memcmp(type, "TEMP", 4), 0);
  EXPECT_EQ(std::memcmp(db->GetHeader()->appInfoId, "APPI", 4), 0);
  EXPECT_TRUE(db->RemapFile());
  // Closed before the file is read again, so that a write made on closing would show up too.
  db.reset();
  EXPECT_EQ(ReadBytes(path), bytes);
}

TEST(RecordDatabaseTest, ReadOnlyDatabasesAreNeverSaved) {
  ScratchDir dir;
  std::string path = dir / "readonly.pdb";
  // Read access with "create new": the mapped reader finds no file, so a
  // read-only database on a new empty file is made; it must stay empty.
  {
    auto db = OpenDb(path, 0x05);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->AddRecord(kPdbAppend, 1), nullptr);
  }
  EXPECT_EQ(ReadBytes(path), "");
}

TEST(RecordDatabaseTest, ReadBytesRunsOnIntoTheNextRecords) {
  ScratchDir dir;
  std::string path = dir / "read.pdb";
  ASSERT_TRUE(WriteBytes(path, MakePdbFile({"abc", "", "defg", "hi"})));
  std::u16string wide = Wide(path);
  auto file = std::make_unique<File>();
  ASSERT_TRUE(file->Open(wide.c_str(), kOpenForReading));
  auto lazy = std::make_unique<PdbDatabase>(std::move(file), PdbDatabase::kOnDemand);
  ASSERT_TRUE(lazy->ReadHeader());
  std::vector<std::unique_ptr<RecordDatabase>> dbs;
  dbs.push_back(OpenDb(path, kOpenForReading));
  dbs.push_back(OpenDb(path, kReadWriteOpenExisting));
  dbs.push_back(std::move(lazy));
  for (auto& db : dbs) {
    ASSERT_TRUE(db);
    char buffer[8] = {};
    // Two bytes are left in "abc" after offset 1, the empty record adds none and "defg" gives the
    // other four.
    ASSERT_TRUE(db->ReadBytes(0, 1, 6, buffer));
    EXPECT_EQ(std::string(buffer, 6), "bcdefg");
    // Offset 4 passes the 3 bytes of record 0 and lands 1 byte into "defg", the empty record
    // between them taking up nothing.
    ASSERT_TRUE(db->ReadBytes(0, 4, 3, buffer));  // starts beyond record 0
    EXPECT_EQ(std::string(buffer, 3), "efg");
    EXPECT_FALSE(db->ReadBytes(2, 0, 7, buffer));  // the records end first
    RecordView* views[3] = {};
    ASSERT_TRUE(db->GetRecords(1, 3, false, views));
    EXPECT_EQ(views[2]->Size(), 2u);
    for (RecordView* v : views) db->ReleaseRecord(v);
    EXPECT_FALSE(db->GetRecords(2, 3, false, views));
    db->Discard();
  }
}

// Reads just the first byte of each side, so records sorted with it must not be empty, and a
// one-byte key is enough for a search. The difference of two bytes lies between -255 and 255 and
// fits the result type.
int16_t CompareFirstByte(const uint8_t* a, const uint8_t* b, const uint8_t*, const uint8_t*,
                         void*) {
  return static_cast<int16_t>(a[0] - b[0]);
}

TEST(RecordDatabaseTest, SortsAndSearchesByRecordData) {
  ScratchDir dir;
  std::string path = dir / "sort.pdb";
  {
    auto db = OpenDb(path, kOpenForTemporary);
    for (const char* r : {"d1", "b1", "c1", "b2", "a1"}) ASSERT_TRUE(AddBytes(db.get(), r));
    ASSERT_TRUE(db->SortRecords(CompareFirstByte, nullptr));
    std::vector<std::string> stable = {"a1", "b1", "b2", "c1", "d1"};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(RecordBytes(db.get(), i), stable[i]);
    EXPECT_EQ(UniqueId(db.get(), 0), 8u);  // the ids travel with their records
    ASSERT_TRUE(AddBytes(db.get(), "a0"));
    ASSERT_TRUE(db->QuickSortRecords(CompareFirstByte, nullptr));
    // Only the last place is checked: a0 and a1 compare equal, and nothing here relies on the
    // order QuickSortRecords gives them.
    EXPECT_EQ(RecordBytes(db.get(), 5), "d1");
  }
  auto db = OpenDb(path, kOpenForReading);
  ASSERT_TRUE(db);
  // The saved order by first byte is a, a, b, b, c, d. So c is found at 4; e is larger than all
  // and gets 6, the place behind the last record; and the digit 0 sorts before the letters and
  // gets 0. A failed search thus still yields where the key would go.
  struct Case {
    char key;
    bool found;
    uint32_t index;
  } cases[] = {{'c', true, 4}, {'e', false, 6}, {'0', false, 0}};
  for (const Case& c : cases) {
    uint32_t index = 99;
    uint8_t key = static_cast<uint8_t>(c.key);
    EXPECT_EQ(db->FindSortPosition(&key, CompareFirstByte, nullptr, &index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }
  EXPECT_FALSE(db->SortRecords(CompareFirstByte, nullptr));
}

TEST(RecordDatabaseTest, AFailedSaveIsReported) {
  struct stat info;
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full";
  // /dev/full opens, but its size cannot be set and writes fail.
  auto db = OpenDb("/dev/full", kOpenForBook, "BOOK");
  ASSERT_TRUE(db);
  // Adding succeeds although the device takes no data, because records stay in memory until a
  // save; the failure has to come out of Save.
  ASSERT_TRUE(AddBytes(db.get(), "lost"));
  EXPECT_FALSE(db->Save());
  db->Discard();
}

TEST(RecordDatabaseTest, KeptClosedDatabasesReloadWhatChangedOnDisk) {
  ScratchDir dir;
  std::string path = dir / "closed.pdb";
  auto db = OpenDb(path, kOpenForBook | kOpenKeepClosed);
  ASSERT_TRUE(db);
  ASSERT_TRUE(AddBytes(db.get(), "mine"));
  ASSERT_TRUE(db->Save());  // reopens the closed file by its path
  EXPECT_EQ(ReadBytes(path).substr(80 + 8), "mine");
  EXPECT_FALSE(db->ReloadIfChanged(false));

  // Another writer replaces the file (its modification date differs).
  ASSERT_TRUE(WriteBytes(path, MakePdbFile({"theirs", "too"})));
  EXPECT_TRUE(db->Save());  // read again instead of overwriting
  // The replacement carries 2000 as its modified date, which differs from the stamp of the earlier
  // save. The record "mine" gives way to the two read from disk.
  ASSERT_EQ(db->GetRecordCount(), 2u);
  EXPECT_EQ(RecordBytes(db.get(), 0), "theirs");
  EXPECT_EQ(ReadBytes(path), MakePdbFile({"theirs", "too"}));
  db->Discard();
}

}  // namespace
