#include "storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts live instances, so tests can see pages constructed and destroyed.
struct Tracked {
  static inline int live = 0;
  int value = 7;
  Tracked() { ++live; }
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --live; }
};

// One element of a mebibyte: a 4096-element page of these is 2^32 bytes.
struct Huge {
  char bytes[1 << 20];
};

TEST(StorageTest, ReserveAllocatesWholePagesAndASpareTable) {
  struct Case {
    uint32_t first, second;  // two reservations in a row on an empty storage
    uint32_t reserved, pageSlots;
  } cases[] = {
      {0, 0, 0, 0},    // nothing asked: no table at all
      {1, 0, 16, 65},  // one page; the table is need + 64
      {16, 16, 16, 65},
      {17, 0, 32, 66},                  // two pages, 66 slots
      {17, 5, 32, 66},                  // asking for less than reserved changes nothing
      {20, 40, 48, 66},                 // the table already has room for page 3
      {17, 16 * 67, 16 * 67, 67 + 64},  // 67 pages outgrow 66 slots: regrow to need + 64
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reserve " << c.first << " then " << c.second);
    Storage<uint32_t> s;
    EXPECT_TRUE(s.Reserve(c.first));
    EXPECT_TRUE(s.Reserve(c.second));
    EXPECT_EQ(s.Reserved(), c.reserved);
    EXPECT_EQ(s.PageSlots(), c.pageSlots);
    EXPECT_EQ(s.Count(), 0u);
  }
}

// Regression: the page table grew by a fixed 64 entries, so a storage filled
// element by element copied its whole table once per 64 pages (a book text of
// megabytes in 16-byte pages: quadratic). Entries copied by the regrowths of a
// million appends stay within a few times the final table.
TEST(StorageTest, PageTableRegrowsGeometrically) {
  constexpr uint32_t kElements = 1000000;
  Storage<uint8_t> s;
  uint64_t copied = 0;
  for (uint32_t i = 0; i < kElements; ++i) {
    uint32_t slots = s.PageSlots();
    ASSERT_TRUE(s.Reserve(i + 1));
    s.At(i) = static_cast<uint8_t>(i);
    if (s.PageSlots() != slots) copied += slots;
  }
  uint32_t pages = (kElements + 15) / 16;
  EXPECT_GE(s.PageSlots(), pages);
  EXPECT_LE(copied, 3ull * pages);
  EXPECT_LE(s.PageSlots(), 2ull * pages + 64);  // spare room stays bounded too
}

TEST(StorageTest, AppendReturnsIndexesAndElementsNeverMove) {
  Storage<uint32_t> s;
  std::vector<uint32_t*> addresses;
  for (uint32_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(s.Append(i * 3), static_cast<int32_t>(i));
    addresses.push_back(s.Last());
  }
  EXPECT_EQ(s.Count(), 1000u);
  for (uint32_t i = 0; i < 1000; ++i) {
    EXPECT_EQ(&s[i], addresses[i]) << i;  // still where it was when appended
    EXPECT_EQ(*addresses[i], i * 3);
  }
}

TEST(StorageTest, AtRaisesCountWithoutReserving) {
  Storage<uint32_t> s;
  for (uint32_t v : {1u, 2u, 3u}) s.Append(v);
  ASSERT_TRUE(s.Reserve(41));
  s.At(40) = 99;
  EXPECT_EQ(s.Count(), 41u);
  EXPECT_EQ(s[40], 99u);
  s.At(5) = 4;  // below count: count stays
  EXPECT_EQ(s.Count(), 41u);
}

TEST(StorageTest, ClassPagesAreConstructedWholeAndDestroyedByClear) {
  Tracked::live = 0;
  {
    Storage<Tracked> s;
    Tracked* fresh = s.AppendNew();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->value, 7);
    EXPECT_EQ(Tracked::live, 16);  // the whole page
    Tracked t;
    t.value = 1;
    EXPECT_EQ(s.Append(t), 1);
    EXPECT_EQ(s[1].value, 1);
    s.Reserve(17);
    EXPECT_EQ(Tracked::live, 33);
    s.Clear();
    EXPECT_EQ(Tracked::live, 1);  // only the local
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.Reserved(), 0u);
    EXPECT_EQ(s.PageSlots(), 65u);  // the table stays
    ASSERT_TRUE(s.Reserve(1));      // and pages start again from page 0
    EXPECT_EQ(s.Reserved(), 16u);
    EXPECT_EQ(s.AppendNew()->value, 7);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(StorageTest, StringElementsAreCopiedByAssignment) {
  Storage<std::string> s;
  std::string long_text(100, 'x');
  EXPECT_EQ(s.Append(long_text), 0);
  long_text[0] = 'y';
  EXPECT_EQ(s[0][0], 'x');
  EXPECT_EQ(s[1], "");  // rest of the page: empty strings
}

TEST(StorageTest, FreePagesFromDropsOnlyPagesBeyondTheCount) {
  struct Case {
    uint32_t count, reservedBefore, reservedAfter;
  } cases[] = {
      {17, 48, 32},  // page 2 unused
      {16, 48, 16},  // a full first page: pages 1 and 2 go
      {0, 48, 0},
      {33, 48, 48},  // every page in use
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count);
    Storage<uint8_t> s;
    ASSERT_TRUE(s.Reserve(c.reservedBefore));
    if (c.count > 0) s.At(c.count - 1) = 1;
    s.FreePagesFrom();
    EXPECT_EQ(s.Reserved(), c.reservedAfter);
    EXPECT_EQ(s.Count(), c.count);
    ASSERT_TRUE(s.Reserve(c.reservedBefore));  // freed pages can be made again
    EXPECT_EQ(s.Reserved(), c.reservedBefore);
  }
}

TEST(StorageTest, ReservationsBeyond32BitsFail) {
  Storage<uint8_t> bytes(0);
  EXPECT_FALSE(bytes.Reserve(UINT32_MAX));  // a page table of 2^32 pointers
  EXPECT_EQ(bytes.Reserved(), 0u);
  EXPECT_EQ(bytes.PageSlots(), 0u);
  EXPECT_EQ(bytes.Append(5), 0);  // the storage still works

  Storage<Huge> huge(12);  // one page would be 2^32 bytes
  EXPECT_FALSE(huge.Reserve(1));
  EXPECT_EQ(huge.Reserved(), 0u);
  static const Huge one{};
  EXPECT_EQ(huge.Append(one), -1);
  EXPECT_EQ(huge.AppendNew(), nullptr);
  EXPECT_EQ(huge.Count(), 0u);
  // Regression: (n + mask) >> shift wrapped in 32 bits for n near 2^32, asked
  // for no pages and reported success with nothing reserved.
  EXPECT_FALSE(huge.Reserve(UINT32_MAX));
  EXPECT_EQ(huge.Reserved(), 0u);
}

TEST(StorageTest, RemoveLastShortensTheCountKeepingThePages) {
  Storage<uint32_t> s;
  for (uint32_t i = 0; i < 17; ++i) s.Append(i);
  uint32_t* slot = &s[16];
  s.RemoveLast();
  EXPECT_EQ(s.Count(), 16u);
  EXPECT_EQ(s.Reserved(), 32u);
  EXPECT_EQ(s.Append(40), 16);
  EXPECT_EQ(&s[16], slot);
  EXPECT_EQ(s[16], 40u);
}

TEST(StorageTest, MoveAssignmentTakesPagesAndPageSize) {
  Storage<uint32_t> source(6);
  for (uint32_t i = 0; i < 100; ++i) source.Append(i);
  uint32_t* kept = &source[50];
  Storage<uint32_t> target;
  target.Append(1);
  target = std::move(source);
  EXPECT_EQ(target.Count(), 100u);
  EXPECT_EQ(target.PageSize(), 64u);
  EXPECT_EQ(&target[50], kept);
  EXPECT_EQ(source.Count(), 0u);
  EXPECT_EQ(source.PageSlots(), 0u);
  EXPECT_EQ(source.Reserved(), 0u);
  Storage<uint32_t>& alias = target;
  target = std::move(alias);  // self: nothing happens
  EXPECT_EQ(target.Count(), 100u);
  EXPECT_EQ(source.Append(3), 0);  // an emptied source is usable again
}

}  // namespace
