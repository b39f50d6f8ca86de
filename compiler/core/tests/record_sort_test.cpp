/*
 * Tests a binary search, a quicksort and an insertion sort that work on untyped records through a
 * caller's compare function and user pointer. Search results are checked against a table and
 * std::lower_bound, and quicksort results against std::sort, with a tag in each record showing
 * that none was lost or doubled. The insertion sort is held to more: equal entries must keep their
 * order.
 */
#include "record_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// A record with a sort key and a tag that tells records with equal keys apart.
struct Record {
  int32_t key;
  int32_t tag;
};

// A non-null userData is taken as an int counter and raised once per call. The keys are compared
// rather than subtracted because a difference of two int32_t values can overflow.
int CompareKeys(const void* a, const void* b, void* userData) {
  if (userData) ++*static_cast<int*>(userData);
  int32_t x = static_cast<const Record*>(a)->key, y = static_cast<const Record*>(b)->key;
  return x < y ? -1 : x > y ? 1 : 0;
}

// On a miss the index is where the key would have to go: 25 among 10, 20, 30 gives 2, and 35 gives
// 3, one past the end. With count 2 the record 30 must not be looked at.
TEST(BinarySearchRecordsTest, FindsOrGivesTheInsertionPoint) {
  const Record records[3] = {{10, 0}, {20, 1}, {30, 2}};
  struct Case {
    uint32_t count;
    int32_t key;
    bool found;
    uint32_t index;
  } cases[] = {
      {3, 20, true, 1},  {3, 10, true, 0}, {3, 30, true, 2},  {3, 25, false, 2},
      {3, 15, false, 1}, {3, 5, false, 0}, {3, 35, false, 3}, {0, 20, false, 0},
      {1, 10, true, 0},  {1, 5, false, 0}, {1, 11, false, 1}, {2, 25, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " key " << c.key);
    Record key{c.key, -1};
    // No case expects 99, so a search that returns without setting the index fails, even for count
    // 0.
    uint32_t index = 99;
    EXPECT_EQ(
        BinarySearchRecords(c.count, &key, records, sizeof(Record), CompareKeys, nullptr, index),
        c.found);
    EXPECT_EQ(index, c.index);
  }
}

TEST(BinarySearchRecordsTest, InsertionPointsKeepALongListSorted) {
  std::vector<Record> records;
  for (int32_t k = 0; k < 200; k += 2) records.push_back({k, 0});
  for (int32_t key = -1; key <= 200; ++key) {
    Record probe{key, 0};
    uint32_t index = 0;
    bool found = BinarySearchRecords(static_cast<uint32_t>(records.size()), &probe, records.data(),
                                     sizeof(Record), CompareKeys, nullptr, index);
    // The keys are distinct, so the first record not less than the key is both the match and the
    // insertion point. Key 7 is missing and gives 4, after 0, 2, 4 and 6.
    auto lower = std::lower_bound(records.begin(), records.end(), key,
                                  [](const Record& r, int32_t k) { return r.key < k; });
    EXPECT_EQ(found, key >= 0 && key < 200 && key % 2 == 0) << key;
    EXPECT_EQ(index, static_cast<uint32_t>(lower - records.begin())) << key;
  }
}

TEST(QuickSortRecordsTest, SortsEveryShape) {
  // A fixed seed gives the same keys on every run, so a failure can be repeated.
  std::mt19937 random(42);
  struct Case {
    const char* name;
    std::vector<int32_t> keys;
  } cases[] = {
      {"empty", {}},
      {"one", {5}},
      {"two ascending", {1, 2}},
      {"two descending", {2, 1}},
      {"three", {3, 1, 2}},
      {"ascending", {}},
      {"descending", {}},
      {"few distinct", {}},
      {"random", {}},
  };
  // The generated shapes are filled by position; a new row above them in the table shifts these
  // indexes.
  for (int i = 0; i < 1000; ++i) cases[5].keys.push_back(i);
  for (int i = 0; i < 1000; ++i) cases[6].keys.push_back(1000 - i);
  for (int i = 0; i < 1000; ++i) cases[7].keys.push_back(static_cast<int32_t>(random() % 3));
  for (int i = 0; i < 5000; ++i)
    cases[8].keys.push_back(static_cast<int32_t>(random() % 100000) - 50000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Record> records;
    for (size_t i = 0; i < c.keys.size(); ++i)
      records.push_back({c.keys[i], static_cast<int32_t>(i)});
    ASSERT_TRUE(QuickSortRecords(static_cast<uint32_t>(records.size()), sizeof(Record),
                                 records.data(), CompareKeys, nullptr));
    std::vector<int32_t> sortedKeys = c.keys;
    std::sort(sortedKeys.begin(), sortedKeys.end());
    std::vector<int32_t> keys, tags;
    for (const Record& r : records) keys.push_back(r.key), tags.push_back(r.tag);
    EXPECT_EQ(keys, sortedKeys);
    // Equal keys may come out in any order here, so only the set of tags is checked, not their
    // sequence.
    std::sort(tags.begin(), tags.end());  // every record is still there once
    for (size_t i = 0; i < tags.size(); ++i) ASSERT_EQ(tags[i], static_cast<int32_t>(i));
  }
}

// A million equal records: the partition splits in the middle, so the sort
// finishes quickly and its range stack (checked by an assertion) stays within
// 32 entries.
TEST(QuickSortRecordsTest, MillionEqualRecords) {
  std::vector<Record> records(1000000, Record{7, 0});
  int compares = 0;
  ASSERT_TRUE(QuickSortRecords(static_cast<uint32_t>(records.size()), sizeof(Record),
                               records.data(), CompareKeys, &compares));
  // For a million records n log2 n is about 20 million and n squared is 10^12, so the limit leaves
  // room for a constant factor only.
  EXPECT_LT(compares, 100000000);  // n log n, not n squared
  EXPECT_TRUE(
      std::all_of(records.begin(), records.end(), [](const Record& r) { return r.key == 7; }));
}

// The record store's compare: orders by the first data byte, then by the
// attribute byte; the unique id is the original position.
int16_t ComparePdb(const uint8_t* dataA, const uint8_t* dataB, const uint8_t* infoA,
                   const uint8_t* infoB, void* userData) {
  EXPECT_EQ(userData, reinterpret_cast<void*>(0x1234));
  if (dataA[0] != dataB[0]) return dataA[0] < dataB[0] ? -1 : 1;
  // Both attributes are bytes, so the difference lies within -255 to 255 and fits int16_t.
  return static_cast<int16_t>(infoA[0] - infoB[0]);
}

TEST(InsertionSortRecords16Test, IsStableOverDataAndInfo) {
  // {data byte, attribute}
  const uint8_t input[][2] = {{3, 0}, {1, 5}, {3, 0}, {2, 0}, {1, 0}, {3, 0}, {1, 5}, {0, 9}};
  const int n = 8;
  // The entries point into this vector, so it has its full size before the first address is taken
  // and must not grow later.
  std::vector<uint8_t> data(n);
  std::vector<PdbEntry> entries(n);
  for (int i = 0; i < n; ++i) {
    data[i] = input[i][0];
    entries[i].data = &data[i];
    entries[i].attribute = input[i][1];
    entries[i].uniqueId[2] = static_cast<uint8_t>(i);
    entries[i].fileOffset = 100 + i;
    entries[i].size = 1;
  }
  ASSERT_TRUE(
      InsertionSortRecords16(n, entries.data(), ComparePdb, reinterpret_cast<void*>(0x1234)));
  // Expected original positions: equal records keep their order.
  const int expected[] = {7, 4, 1, 6, 3, 0, 2, 5};
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(entries[i].uniqueId[2], expected[i]) << i;
    EXPECT_EQ(entries[i].fileOffset, 100u + expected[i]) << i;  // whole entries move
    EXPECT_EQ(entries[i].data, &data[expected[i]]) << i;
  }
  // With no entries the compare must not run: it would reject the null user pointer.
  EXPECT_TRUE(InsertionSortRecords16(0, nullptr, ComparePdb, nullptr));
}

}  // namespace
