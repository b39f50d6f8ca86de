/*
 * Checks WriteDatpRecords against a layout that the test works out itself: it writes the records
 * for a list of text record lengths, then walks their bytes and adds up the lengths to compare
 * with each stored start. The databases exist only in memory.
 */
#include "datp_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdb_test_util.h"

namespace {

TEST(DatpRecordsTest, OneRecordHoldsAtMost27312Entries) {
  struct Case {
    uint32_t count;
    std::vector<uint32_t> sizes;
  } cases[] = {
      {1, {24}},             // 12 + 4 + 4 + 2 = 22, padded
      {27312, {61468}},      // 12 + 4 + 4 * 1707 + 2 * 27312
      {27313, {61472, 28}},  // the first carries an 8-byte table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    auto db = OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
    ASSERT_TRUE(AddBytes(db.get(), "text"));  // the DATP records come after others
    std::vector<uint32_t> lengths(c.count);
    // The last length needs more than 16 bits: its entry holds 70000 & 0xFFFF = 4464, while the
    // running total counts all 70000.
    for (uint32_t i = 0; i < c.count; ++i) lengths[i] = i + 1 == c.count ? 70000 : 4096 + i % 3;
    ASSERT_EQ(WriteDatpRecords(db.get(), lengths.data(), c.count), c.sizes.size());
    ASSERT_EQ(db->GetRecordCount(), 1 + c.sizes.size());
    const uint32_t n = static_cast<uint32_t>(c.sizes.size());
    uint64_t total = 0;
    // Neither total nor entry restarts with a new record, so the starts in the second record count
    // from the beginning of the whole text.
    uint32_t entry = 0;
    for (uint32_t k = 0; k < n; ++k) {
      std::string r = RecordBytes(db.get(), 1 + k);
      ASSERT_EQ(r.size(), c.sizes[k]);
      EXPECT_EQ(r.substr(0, 4), "DATP");
      EXPECT_EQ(GetBigEndian(r, 4, 4), 12u);
      EXPECT_EQ(GetBigEndian(r, 8, 1), n);
      EXPECT_EQ(GetBigEndian(r, 9, 1), 4u);
      const uint32_t d = GetBigEndian(r, 10, 2);
      // One 4-byte start serves 16 entries, rounded up: 27312 entries need 1707 starts, a single
      // entry needs one.
      const uint32_t starts = (d + 15) / 16;
      const size_t startArea = 12 + (k == 0 ? 4 * n : 0);
      for (uint32_t j = 0; j < d; ++j, ++entry) {
        if (j % 16 == 0) {
          ASSERT_EQ(GetBigEndian(r, startArea + 4 * (j / 16), 4), total) << j;
        }
        ASSERT_EQ(GetBigEndian(r, startArea + 4 * starts + 2 * j, 2), lengths[entry] & 0xFFFF);
        total += lengths[entry];
      }
      // The first record's table: where each DATP record's text ends.
      EXPECT_EQ(GetBigEndian(RecordBytes(db.get(), 1), 12 + 4 * k, 4), total);
    }
    EXPECT_EQ(entry, c.count);
  }
}

TEST(DatpRecordsTest, NothingToWriteOrNoRoomWritesNothing) {
  auto db = OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
  uint32_t length = 5;
  // The result counts the records written, so an empty list, a null database and a read-only one
  // all give 0.
  EXPECT_EQ(WriteDatpRecords(db.get(), &length, 0), 0u);
  EXPECT_EQ(WriteDatpRecords(nullptr, &length, 1), 0u);
  auto mapped = OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x01, "TAVR", "TEMP");
  EXPECT_EQ(WriteDatpRecords(mapped.get(), &length, 1), 0u);  // read-only: no record added
}

}  // namespace
