#include "stack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_string.h"

namespace {

// One element of a mebibyte: a few thousand of them pass the 32-bit limit.
struct Huge {
  char bytes[1 << 20];
};

std::vector<uint32_t> Elements(const Stack<uint32_t>& s) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i + 1 < s.Count(); ++i) out.push_back(s.GetOrDefault(i));
  return out;
}

void Fill(Stack<uint32_t>& s, const std::vector<uint32_t>& values) {
  for (uint32_t v : values) s.Append(v);
}

TEST(StackTest, StartsWithOnlyTheDefaultSlot) {
  Stack<uint32_t> s;
  EXPECT_EQ(s.Count(), 1u);
  EXPECT_EQ(s.Capacity(), 6u);
  EXPECT_EQ(s.Cursor(), 1u);
  EXPECT_EQ(s.last_error, 0);
  EXPECT_EQ(s.GetOrDefault(0), 0u);  // slot 0: a default item, also for plain types
  EXPECT_EQ(s.Append(7), 0u);
  EXPECT_EQ(s.Append(8), 1u);
  EXPECT_EQ(s.GetOrDefault(1), 8u);
  EXPECT_EQ(s.GetOrDefault(2), 0u);
  EXPECT_EQ(s.GetOrDefault(UINT32_MAX), 0u);
  EXPECT_EQ(Stack<uint32_t>(31).Capacity(), 31u);
}

TEST(StackTest, DeferredArrayComesWithTheFirstWrite) {
  Stack<uint32_t> s{Stack<uint32_t>::DeferArray{}, 4};
  EXPECT_EQ(s.Capacity(), 0u);
  EXPECT_EQ(s.Count(), 1u);
  EXPECT_EQ(s.GetOrDefault(0), 0u);
  s.RemoveAt(0);
  EXPECT_EQ(s.Capacity(), 0u);
  EXPECT_EQ(s.Append(9), 0u);
  EXPECT_EQ(s.Capacity(), 4u);  // the capacity asked for, not the smallest growth
  EXPECT_EQ(Elements(s), std::vector<uint32_t>{9});
  Stack<uint32_t> copy{Stack<uint32_t>::DeferArray{}};
  copy.CopyFrom(Stack<uint32_t>{Stack<uint32_t>::DeferArray{}});
  EXPECT_EQ(copy.Capacity(), 0u);
  copy.CopyFrom(s);
  EXPECT_EQ(Elements(copy), std::vector<uint32_t>{9});
}

TEST(StackTest, SlotAtGrowsToOneAndAHalfTimesTheIndex) {
  struct Case {
    uint32_t index;
    uint32_t capacity, count;  // afterwards, from a fresh Stack of 6 slots
  } cases[] = {
      {0, 6, 2},    {4, 6, 6},  // slot 5: the last one there is
      {5, 9, 7},                // the sixth element grows 6 -> 9
      {20, 32, 22}, {1000, 1502, 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Stack<uint32_t> s;
    s.Append(41);
    s.SlotAt(c.index) = 42;
    EXPECT_EQ(s.Capacity(), c.capacity);
    EXPECT_EQ(s.Count(), c.count);
    EXPECT_EQ(s.GetOrDefault(c.index), 42u);
    if (c.index > 0) {
      EXPECT_EQ(s.GetOrDefault(0), 41u);  // moved along
    }
  }
  Stack<uint32_t> s;
  for (uint32_t i = 0; i < 5; ++i) s.Append(i);
  EXPECT_EQ(s.Capacity(), 6u);
  EXPECT_EQ(s.Append(5), 5u);
  EXPECT_EQ(s.Capacity(), 9u);
}

TEST(StackTest, InsertAndRemoveKeepTheCursorOnItsItem) {
  struct Case {
    const char* name;
    std::vector<uint32_t> before;
    uint32_t cursor;
    bool insert;
    uint32_t index, value;
    std::vector<uint32_t> after;  // elements; 0 fills untouched slots
    uint32_t cursorAfter;
  } cases[] = {
      {"remove first, cursor behind", {10, 20, 30}, 3, false, 0, 0, {20, 30}, 2},
      {"remove at the cursor's item", {10, 20, 30}, 3, false, 2, 0, {10, 20}, 3},
      {"remove past the end", {10, 20, 30}, 3, false, 3, 0, {10, 20, 30}, 3},
      {"remove from empty", {}, 1, false, 0, 0, {}, 1},
      {"insert before the cursor", {10, 20, 30}, 2, true, 0, 5, {5, 10, 20, 30}, 3},
      {"insert at the cursor", {10, 20, 30}, 2, true, 1, 15, {10, 15, 20, 30}, 2},
      {"insert at the end", {10, 20, 30}, 1, true, 3, 40, {10, 20, 30, 40}, 1},
      {"insert far past the end", {10, 20}, 1, true, 4, 50, {10, 20, 0, 0, 50}, 1},
      {"insert into a full array", {1, 2, 3, 4, 5}, 6, true, 0, 9, {9, 1, 2, 3, 4, 5}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stack<uint32_t> s(12);  // fresh slots past the elements are not initialised:
    for (uint32_t i = 0; i < 11; ++i) s.SlotAt(i) = 0;  // zero them for the table
    s.Reset();
    if (c.name == std::string("insert into a full array")) s.ResetCapacity(5);
    Fill(s, c.before);
    s.SetCursor(c.cursor);
    if (c.insert) {
      s.InsertAt(c.index, c.value);
    } else {
      s.RemoveAt(c.index);
    }
    EXPECT_EQ(Elements(s), c.after);
    EXPECT_EQ(s.Count(), c.after.size() + 1);
    EXPECT_EQ(s.Cursor(), c.cursorAfter);
    EXPECT_EQ(s.last_error, 0);
  }
}

TEST(StackTest, SortUniqueSortsAndDropsRepeats) {
  struct Case {
    std::vector<uint32_t> before;
    uint32_t cursor;
    std::vector<uint32_t> after;
    uint32_t cursorAfter;
  } cases[] = {
      {{3, 1, 3, 2}, 1, {1, 2, 3}, 1},
      {{3, 1, 3, 2}, 5, {1, 2, 3}, 4},  // the removed slot lay before the cursor
      {{}, 1, {}, 1},
      {{9}, 2, {9}, 2},
      {{5, 5, 5, 5}, 5, {5}, 2},
      {{0xFFFFFFFF, 0, 0x80000000, 7, 7}, 1, {0, 7, 0x80000000, 0xFFFFFFFF}, 1},  // unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before.size() << " elements, cursor " << c.cursor);
    Stack<uint32_t> s;
    Fill(s, c.before);
    s.SetCursor(c.cursor);
    s.SortUnique();
    EXPECT_EQ(Elements(s), c.after);
    EXPECT_EQ(s.Cursor(), c.cursorAfter);
  }
}

TEST(StackTest, StableSortKeepsEqualElementsInOrder) {
  struct Entry {
    uint32_t count;
    char label;
  };
  Stack<Entry> s;
  const Entry input[] = {{3, 'a'}, {1, 'b'}, {3, 'c'}, {0, 'd'}, {1, 'e'}, {3, 'f'}, {2, 'g'}};
  for (const Entry& e : input) s.Append(e);
  ASSERT_TRUE(s.StableSort([](const Entry& a, const Entry& b) { return a.count < b.count; }));
  std::string order;
  for (uint32_t i = 0; i + 1 < s.Count(); ++i) order += s.GetOrDefault(i).label;
  EXPECT_EQ(order, "dbegacf");
}

// Regression: after FreeItems a Stack still counted its old elements, and
// reading one dereferenced the freed (null) array.
TEST(StackTest, FreeItemsLeavesAnEmptyUsableStack) {
  Stack<uint32_t> s;
  Fill(s, {1, 2, 3});
  s.FreeItems();
  EXPECT_EQ(s.Count(), 1u);
  EXPECT_EQ(s.Capacity(), 0u);
  EXPECT_EQ(s.GetOrDefault(0), 0u);
  EXPECT_EQ(s.Append(9), 0u);
  EXPECT_EQ(Elements(s), std::vector<uint32_t>{9});
}

TEST(StackTest, ResetKeepsOrRenewsTheArray) {
  Stack<uint32_t> s(4);
  Fill(s, {1, 2, 3, 4, 5});  // grown past 4
  s.SetCursor(3);
  s.Reset();
  EXPECT_EQ(s.Count(), 1u);
  EXPECT_EQ(s.Cursor(), 1u);
  EXPECT_EQ(s.Capacity(), 4u);  // back to the initial capacity
  s.ResetCapacity(10);
  EXPECT_EQ(s.Capacity(), 11u);
  s.ResetCapacity(0);
  EXPECT_EQ(s.Capacity(), 1u);
  EXPECT_EQ(s.GetOrDefault(0), 0u);
  EXPECT_EQ(s.Append(3), 0u);  // a one-slot Stack still grows
  EXPECT_EQ(s.GetOrDefault(0), 3u);
}

TEST(StackTest, CopyFromCopiesPlainItems) {
  Stack<uint32_t> source;
  Fill(source, {4, 5, 6, 7, 8, 9});
  source.SetCursor(3);
  Stack<uint32_t> copy(2);
  copy.CopyFrom(source);
  EXPECT_EQ(Elements(copy), (std::vector<uint32_t>{4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(copy.Capacity(), source.Capacity());
  EXPECT_EQ(copy.Cursor(), 3u);
  source.SlotAt(0) = 99;  // deep
  EXPECT_EQ(copy.GetOrDefault(0), 4u);
  copy.CopyFrom(copy);
  EXPECT_EQ(copy.Count(), 7u);
}

TEST(StackTest, ClassItemsMoveWhenTheArrayGrows) {
  Stack<std::string> s;
  s.Append(std::string(100, 'a'));
  const char* buffer = s.GetOrDefault(0).data();
  for (int i = 0; i < 20; ++i) s.Append("x");
  EXPECT_EQ(s.GetOrDefault(0).data(), buffer);  // moved, not copied
  EXPECT_EQ(s.GetOrDefault(0), std::string(100, 'a'));
  EXPECT_EQ(s.GetOrDefault(21), "");
  s.InsertAt(1, s.GetOrDefault(0));  // an item of the Stack itself
  EXPECT_EQ(s.GetOrDefault(1), std::string(100, 'a'));
  EXPECT_EQ(s.GetOrDefault(2), "x");
  s.Reset();
  EXPECT_EQ(s.Count(), 1u);
  EXPECT_EQ(s.Capacity(), 6u);
}

// A Stack of records holding Stacks grows by moving them: the inner arrays
// change hands instead of being copied, and a moved-from Stack stays usable.
TEST(StackTest, MovesHandTheArrayOver) {
  Stack<Stack<uint32_t>> outer;
  outer.SlotAt(0).Append(7);
  const uint32_t* inner = &outer.GetOrDefault(0).GetOrDefault(0);
  for (uint32_t i = 1; i < 20; ++i) outer.SlotAt(i) = Stack<uint32_t>();
  EXPECT_EQ(&outer.GetOrDefault(0).GetOrDefault(0), inner);
  EXPECT_EQ(outer.GetOrDefault(0).GetOrDefault(0), 7u);

  Stack<uint32_t> a;
  a.Append(1), a.Append(2);
  a.last_warning = 5;
  Stack<uint32_t> b(std::move(a));
  EXPECT_EQ(b.Count(), 3u);
  EXPECT_EQ(b.GetOrDefault(1), 2u);
  EXPECT_EQ(b.last_warning, 5);
  EXPECT_EQ(a.Count(), 1u);
  EXPECT_EQ(a.Capacity(), 0u);
  EXPECT_EQ(a.last_warning, 0);
  EXPECT_EQ(a.Append(9), 0u);  // usable again
  b = std::move(a);
  EXPECT_EQ(b.Count(), 2u);
  EXPECT_EQ(b.GetOrDefault(0), 9u);
  Stack<uint32_t>& alias = b;
  b = std::move(alias);  // self: nothing happens
  EXPECT_EQ(b.GetOrDefault(0), 9u);
}

// Regression: appending an item of the Stack itself while the array grows
// read the item after it had been moved out and freed.
TEST(StackTest, AppendingItsOwnItemAcrossGrowth) {
  Stack<std::string> s;
  for (int i = 0; i < 5; ++i) s.Append(std::string(50, static_cast<char>('a' + i)));
  ASSERT_EQ(s.Capacity(), 6u);
  EXPECT_EQ(s.Append(s.GetOrDefault(2)), 5u);  // this append grows the array
  EXPECT_EQ(s.GetOrDefault(5), std::string(50, 'c'));
  EXPECT_EQ(s.GetOrDefault(2), std::string(50, 'c'));
  s.InsertAt(40, s.GetOrDefault(0));  // past the end, growing again
  EXPECT_EQ(s.GetOrDefault(40), std::string(50, 'a'));
}

TEST(StackTest, AllocationFailureReportsErrorFourteenOnItself) {
  // 5000 slots of 1 MiB: beyond 32 bits.
  auto s = std::make_unique<Stack<Huge>>(5000);
  EXPECT_EQ(s->last_error, 14);
  EXPECT_EQ(s->Capacity(), 0u);
  EXPECT_EQ(s->Count(), 1u);
  EXPECT_EQ(s->GetOrDefault(3).bytes[0], 0);  // no array, still a default item

  s->last_error = 0;
  s->SlotAt(1).bytes[0] = 1;  // small growth works from no array
  EXPECT_EQ(s->last_error, 0);
  EXPECT_EQ(s->Count(), 3u);
  EXPECT_EQ(s->GetOrDefault(1).bytes[0], 1);

  // Growth to 7502 slots fails: error 14, nothing changes, and the write goes
  // to a spare item, never into slot 0.
  Huge& spare = s->SlotAt(5000);
  spare.bytes[0] = 5;
  EXPECT_EQ(s->last_error, 14);
  EXPECT_EQ(s->Count(), 3u);
  EXPECT_EQ(s->GetOrDefault(2).bytes[0], 0);  // slot 0 still the default item
  EXPECT_EQ(s->GetOrDefault(1).bytes[0], 1);
  s->InsertAt(6000, Huge{});
  EXPECT_EQ(s->Count(), 3u);

  // A muted Stack records nothing but is just as safe.
  auto muted = std::make_unique<Stack<Huge>>(5000);
  EXPECT_EQ(muted->last_error, 14);
  muted->last_error = 0;
  muted->mute = true;
  muted->ResetCapacity(6000);
  EXPECT_EQ(muted->last_error, 0);
  EXPECT_EQ(muted->Count(), 1u);
  muted->SlotAt(4999).bytes[0] = 1;
  EXPECT_EQ(muted->Count(), 1u);
  EXPECT_EQ(muted->GetOrDefault(0).bytes[0], 0);
}

}  // namespace

namespace {

// The core's own text type as an item: slot 0 stays an empty String, and the
// texts survive growth, insertion and removal.
TEST(StackTest, HoldsStrings) {
  Stack<String> s(2);
  const char16_t* words[] = {u"alpha", u"beta", u"gamma", u"delta"};
  for (const char16_t* w : words) s.Append(String(w));
  s.InsertAt(0, String(u"first"));
  s.RemoveAt(2);  // beta
  const char16_t* expected[] = {u"first", u"alpha", u"gamma", u"delta"};
  ASSERT_EQ(s.Count(), 5u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(s.GetOrDefault(i).EqualsWide(expected[i])) << i;
  EXPECT_EQ(s.GetOrDefault(9).length(), 0u);
  s.Reset();
  EXPECT_EQ(s.Count(), 1u);
}

}  // namespace
