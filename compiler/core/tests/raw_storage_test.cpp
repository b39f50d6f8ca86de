#include "raw_storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Fills elements 0 .. n-1 of a storage of 4-byte elements with their index.
void FillWithIndexes(RawStorage& s, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(s.Append(&i), static_cast<int32_t>(i));
}

std::vector<uint32_t> Contents(const RawStorage& s) {
  std::vector<uint32_t> out(s.Count());
  s.ReadRange(0, s.Count(), out.data());
  return out;
}

TEST(RawStorageTest, ConstructorsAndPairArrays) {
  RawStorage plain(12);
  EXPECT_EQ(plain.PageSize(), 16u);
  EXPECT_EQ(plain.ElemSize(), 12u);
  RawStorage pairs = RawStorage::InitPairs16();
  EXPECT_EQ(pairs.PageSize(), 16u);
  EXPECT_EQ(pairs.ElemSize(), 8u);
  EXPECT_EQ(pairs.Count(), 0u);
  EXPECT_EQ(pairs.PageSlots(), 0u);
}

TEST(RawStorageTest, GrowPageTableAddsSixtyFourSpareSlots) {
  RawStorage s(4);
  EXPECT_TRUE(s.GrowPageTable(0));
  EXPECT_EQ(s.PageSlots(), 0u);
  EXPECT_TRUE(s.GrowPageTable(3));
  EXPECT_EQ(s.PageSlots(), 67u);
  EXPECT_TRUE(s.GrowPageTable(67));  // enough already
  EXPECT_EQ(s.PageSlots(), 67u);
  EXPECT_TRUE(s.GrowPageTable(68));
  EXPECT_EQ(s.PageSlots(), 132u);
}

TEST(RawStorageTest, AppendSlotAtAndAppendWorkAcrossPages) {
  RawStorage s(3, 6);  // 8 elements of 6 bytes per page
  for (uint32_t i = 0; i < 20; ++i) {
    uint8_t* slot = s.AppendSlot();
    ASSERT_NE(slot, nullptr);
    std::memset(slot, static_cast<int>(i), 6);
  }
  const char record[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(s.Append(record), 20);
  EXPECT_EQ(s.Reserved(), 24u);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(s.ElementAt(i)[5], i) << i;
  EXPECT_EQ(std::memcmp(s.ElementAt(20), record, 6), 0);
  s.At(23)[0] = 1;  // reserved but past count
  EXPECT_EQ(s.Count(), 24u);
}

TEST(RawStorageTest, WriteRangeRaisesCountOverSkippedElements) {
  RawStorage s(4);
  FillWithIndexes(s, 3);
  ASSERT_TRUE(s.Reserve(40));
  const uint32_t values[5] = {10, 11, 12, 13, 14};
  s.WriteRange(10, 5, values);
  EXPECT_EQ(s.Count(), 15u);
  s.WriteRange(14, 5, values);  // straddles the page boundary at 16
  EXPECT_EQ(s.Count(), 19u);
  uint32_t back[5];
  s.ReadRange(14, 5, back);
  EXPECT_EQ(std::memcmp(back, values, sizeof back), 0);
  s.WriteRange(0, 2, values);  // inside: count stays
  EXPECT_EQ(s.Count(), 19u);
  s.ReadRange(0, 3, back);
  EXPECT_EQ(back[0], 10u);
  EXPECT_EQ(back[2], 2u);
}

// Checked against memmove on a flat copy: the moves the index tables make
// when they open or close gaps, within one storage and between two.
TEST(RawStorageTest, CopyElementsMovesLikeMemmove) {
  struct Case {
    uint32_t source, target, n;
  } cases[] = {
      {0, 8, 32},               // upwards over itself across several pages
      {3, 4, 40},               // one step up, every run overlapping
      {8, 0, 32},               // downwards over itself
      {17, 5, 30}, {0, 0, 48},  // onto itself
      {5, 40, 3},               // disjoint
      {2, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target << " n " << c.n);
    RawStorage s(4);
    FillWithIndexes(s, 64);
    std::vector<uint32_t> expected = Contents(s);
    std::memmove(&expected[c.target], &expected[c.source], c.n * sizeof(uint32_t));
    RawStorage::CopyElements(c.source, c.target, s, s, c.n);
    EXPECT_EQ(Contents(s), expected);

    RawStorage from(4), to(4);
    FillWithIndexes(from, 64);
    to.Reserve(64);
    to.WriteRange(0, 64, std::vector<uint32_t>(64, 0xAAAA).data());
    std::vector<uint32_t> expectedTo(64, 0xAAAA);
    std::memcpy(&expectedTo[c.target], &Contents(from)[c.source], c.n * sizeof(uint32_t));
    RawStorage::CopyElements(c.source, c.target, to, from, c.n);
    EXPECT_EQ(Contents(to), expectedTo);
  }
}

TEST(RawStorageTest, FreePagesKeepsTheTable) {
  RawStorage s(4);
  FillWithIndexes(s, 40);
  s.FreePages();
  EXPECT_EQ(s.Count(), 0u);
  EXPECT_EQ(s.Reserved(), 0u);
  EXPECT_EQ(s.PageSlots(), 65u);
  FillWithIndexes(s, 3);
  EXPECT_EQ(Contents(s), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(RawStorageTest, TakeFromLeavesTheSourceEmpty) {
  RawStorage source(6, 4);
  FillWithIndexes(source, 100);
  uint8_t* element = source.ElementAt(70);
  RawStorage target(2);
  uint16_t v = 1;
  target.Append(&v);
  target.TakeFrom(source);
  EXPECT_EQ(target.Count(), 100u);
  EXPECT_EQ(target.ElemSize(), 4u);
  EXPECT_EQ(target.PageSize(), 64u);
  EXPECT_EQ(target.ElementAt(70), element);
  EXPECT_EQ(source.Count(), 0u);
  EXPECT_EQ(source.PageSlots(), 0u);
  target.TakeFrom(target);
  EXPECT_EQ(target.Count(), 100u);
}

TEST(RawStorageTest, CopyFromIsDeepAndAdoptsThePageSize) {
  for (uint8_t targetShift : {uint8_t{4}, uint8_t{2}, uint8_t{7}}) {
    SCOPED_TRACE(testing::Message() << "target shift " << int{targetShift});
    RawStorage source(4, 4);
    FillWithIndexes(source, 37);
    RawStorage target(targetShift, 4);
    FillWithIndexes(target, 50);  // more than the source: count drops to 37
    ASSERT_TRUE(target.CopyFrom(source));
    EXPECT_EQ(target.PageSize(), 16u);
    EXPECT_EQ(Contents(target), Contents(source));
    uint32_t changed = 999;
    source.WriteRange(0, 1, &changed);
    EXPECT_EQ(Contents(target)[0], 0u);
  }
}

// Any byte size that does not fit 32 bits is a failed allocation.
TEST(RawStorageTest, PagesBeyond32BitsFail) {
  RawStorage s(15, 1u << 17);  // a page would be 2^32 bytes
  EXPECT_FALSE(s.Reserve(1));
  EXPECT_EQ(s.Reserved(), 0u);
  EXPECT_EQ(s.AppendSlot(), nullptr);
  std::vector<uint8_t> record(1u << 17);
  EXPECT_EQ(s.Append(record.data()), -1);
  EXPECT_EQ(s.Count(), 0u);

  RawStorage bytes(0, 1);
  EXPECT_FALSE(bytes.Reserve(UINT32_MAX));  // a page table of 2^32 pointers
  EXPECT_EQ(bytes.PageSlots(), 0u);

  // Regression: the page count of n near 2^32 wrapped to 0 and the
  // reservation succeeded with nothing reserved.
  RawStorage big(12, 1u << 20);
  EXPECT_FALSE(big.Reserve(UINT32_MAX));
  EXPECT_EQ(big.Reserved(), 0u);
}

}  // namespace
