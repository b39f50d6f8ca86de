/*
 * Checks a byte-keyed dictionary held as a height-balanced tree, its iterator, two variants that
 * attach values or lists to entries, and the block arena. Keys are built as std::string and reach
 * the dictionary as pointer and length through small helpers, so zero bytes and empty keys take
 * the same path as text. Insertion gives each new key the next entry number, and the walk yields
 * those numbers in key order, which most expectations compare. The balance tests also recurse over
 * the stored nodes from the root.
 */
#include "sorted_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// The pointer is good only while the string lives. A temporary lasts to the end of the calling
// expression, so tests that read a key back later depend on the dictionary holding its own copy.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint32_t Size(const std::string& s) { return static_cast<uint32_t>(s.size()); }

int32_t Insert(SortedDictionary& d, const std::string& key, bool duplicates,
               bool* is_new = nullptr) {
  return d.Insert(Bytes(key), Size(key), duplicates, is_new);
}

// The length starts at 0 and the pointer is not touched for an empty key, so no valid address is
// needed in that case.
std::string KeyOf(const SortedDictionary& d, int32_t entry) {
  uint32_t length = 0;
  const uint8_t* key = d.GetKey(static_cast<uint32_t>(entry), &length);
  return length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(key), length);
}

// Returns entry numbers, not keys, in tree order. Entry numbers start at 0, so -1 can mark the
// end.
std::vector<int32_t> Walk(const SortedDictionary& d) {
  SortedDictionaryIterator it;
  it.Start(&d);
  std::vector<int32_t> order;
  for (int32_t e = it.Next(); e != -1; e = it.Next()) order.push_back(e);
  EXPECT_EQ(it.Next(), -1);  // stays over
  return order;
}

// Height of the subtree at `node`; fails the test where a stored balance is
// wrong or out of -1..+1.
int CheckedHeight(const SortedDictionary& d, int32_t node) {
  // An absent child counts as height 0, so a leaf has height 1 and balance 0. Balance is left
  // minus right: a node with just a left leaf must store +1.
  if (node == -1) return 0;
  const DictEntry& e = d.Entry(static_cast<uint32_t>(node));
  int left = CheckedHeight(d, e.left);
  int right = CheckedHeight(d, e.right);
  EXPECT_EQ(e.balance, left - right) << "entry " << node;
  EXPECT_LE(std::abs(left - right), 1) << "entry " << node;
  return 1 + std::max(left, right);
}

// Bytes compare unsigned, so 0x80 (128) sorts after 0x7f (127). The first differing byte decides
// before length does: "b" follows "abc" although it is shorter.
TEST(CompareByteRanges, Order) {
  const struct {
    std::string a;
    std::string b;
    int expected;
  } cases[] = {{"ab", "abc", -1}, {"abc", "ab", 1},  {"", "a", -1},       {"a", "", 1},
               {"", "", 0},       {"abc", "abc", 0}, {"\x80", "\x7f", 1}, {"b", "abc", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(CompareByteRanges(Bytes(c.a), Size(c.a), Bytes(c.b), Size(c.b)), c.expected)
        << c.a << " / " << c.b;
  }
}

TEST(SortedDictionary, NumbersEntriesInInsertionOrder) {
  SortedDictionary d;
  const struct {
    const char* key;
    int32_t entry;
    bool is_new;
  } steps[] = {{"b", 0, true}, {"a", 1, true}, {"c", 2, true}, {"a", 1, false}};
  for (const auto& s : steps) {
    // Starts as the opposite of the expected flag, so an insertion that leaves it unwritten fails
    // the check.
    bool is_new = !s.is_new;
    EXPECT_EQ(Insert(d, s.key, false, &is_new), s.entry) << s.key;
    EXPECT_EQ(is_new, s.is_new) << s.key;
  }
  EXPECT_EQ(d.Count(), 3u);
  EXPECT_EQ(Walk(d), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(d.Find(Bytes("c"), 1), 2);
  EXPECT_EQ(d.Find(Bytes("d"), 1), -1);
  // The last argument is the node to start from. -1 is an empty subtree, so "a" is not found
  // although it is stored.
  EXPECT_EQ(d.FindFrom(Bytes("a"), 1, -1), -1);
  EXPECT_EQ(KeyOf(d, 2), "c");
}

// Thousands of keys in random, ascending and descending order: every balance
// is right and within -1..+1, the height stays logarithmic, every key is
// found, and the walk yields the keys sorted.
TEST(SortedDictionary, StaysBalancedAndSorted) {
  // A fixed seed gives the same keys on each run, so a failure can be repeated.
  std::mt19937 random(20261212);
  std::vector<std::string> random_keys;
  for (int i = 0; i < 5000; ++i) {
    std::string key;
    int length = static_cast<int>(random() % 12);  // includes the empty key
    for (int k = 0; k < length; ++k) key += static_cast<char>(random() % 256);
    random_keys.push_back(key);
  }
  std::vector<std::string> ascending;
  for (int i = 0; i < 4096; ++i) {
    char buffer[16];
    // Zero padding to eight digits makes byte order equal numeric order; without it "10" would
    // sort before "9".
    std::snprintf(buffer, sizeof buffer, "%08d", i);
    ascending.push_back(buffer);
  }
  std::vector<std::string> descending(ascending.rbegin(), ascending.rend());

  for (const auto* keys : {&random_keys, &ascending, &descending}) {
    SortedDictionary d;
    std::vector<std::string> distinct;
    for (const std::string& key : *keys) {
      bool is_new = false;
      int32_t entry = Insert(d, key, false, &is_new);
      ASSERT_GE(entry, 0);
      if (is_new) {
        // Ties entry i to distinct[i], which the lookup loop below relies on. A repeated key must
        // not use up a number.
        EXPECT_EQ(entry, static_cast<int32_t>(distinct.size()));
        distinct.push_back(key);
      }
    }
    ASSERT_EQ(d.Count(), distinct.size());
    int height = CheckedHeight(d, d.Root());
    // A height-balanced tree stays below about 1.44 * log2(n + 2). For 4096 keys the limit here is
    // 17.4, so at most 17 levels, where an unbalanced ascending insert would give 4096.
    EXPECT_LE(height, 1.45 * std::log2(distinct.size() + 2.0));
    for (size_t i = 0; i < distinct.size(); ++i) {
      EXPECT_EQ(d.Find(Bytes(distinct[i]), Size(distinct[i])), static_cast<int32_t>(i));
    }
    std::vector<std::string> walked;
    for (int32_t e : Walk(d)) walked.push_back(KeyOf(d, e));
    std::vector<std::string> sorted = distinct;  // std::string compares bytes unsigned
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(walked, sorted);
  }
}

// With duplicates allowed, equal keys come out of the walk in insertion
// order, and the tree stays balanced with runs of equal keys.
TEST(SortedDictionary, DuplicatesFollowEarlierEqualKeys) {
  SortedDictionary d;
  std::mt19937 random(7);
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) {
    // Only 20 distinct keys for 3000 insertions, so long runs of equal keys must pass through the
    // rebalancing.
    std::string key(1, static_cast<char>('a' + random() % 20));
    keys.push_back(key);
    EXPECT_EQ(Insert(d, key, true), i);
  }
  CheckedHeight(d, d.Root());
  std::vector<int32_t> order = Walk(d);
  ASSERT_EQ(order.size(), keys.size());
  for (size_t i = 1; i < order.size(); ++i) {
    const std::string& before = keys[static_cast<size_t>(order[i - 1])];
    const std::string& after = keys[static_cast<size_t>(order[i])];
    ASSERT_LE(before, after);
    // Entry numbers grow with insertion, so among equal keys a smaller number means inserted
    // earlier.
    if (before == after) {
      EXPECT_LT(order[i - 1], order[i]) << before;
    }
  }
  // Without duplicates an equal key finds one of them and adds nothing.
  bool is_new = true;
  // Any of the equal entries may be returned, so only a valid number is required.
  EXPECT_GE(Insert(d, "a", false, &is_new), 0);
  EXPECT_FALSE(is_new);
  EXPECT_EQ(d.Count(), 3000u);
}

// The user data must point to an int, which counts the calls. The negated result stays within -1
// to 1 and so fits the narrow return type.
int8_t ReverseOrder(const uint8_t* key, uint32_t key_length, const uint8_t* entry_key,
                    uint32_t entry_key_length, void* user_data) {
  ++*static_cast<int*>(user_data);
  return static_cast<int8_t>(-CompareByteRanges(key, key_length, entry_key, entry_key_length));
}

TEST(SortedDictionary, CompareCallbackDecidesTheOrderAndSurvivesClear) {
  int calls = 0;
  SortedDictionary d(ReverseOrder, &calls);
  for (const char* key : {"m", "a", "z", "q"}) Insert(d, key, false);
  std::vector<std::string> walked;
  for (int32_t e : Walk(d)) walked.push_back(KeyOf(d, e));
  EXPECT_EQ(walked, (std::vector<std::string>{"z", "q", "m", "a"}));
  EXPECT_GT(calls, 0);

  d.Clear();
  EXPECT_EQ(d.Count(), 0u);
  EXPECT_EQ(d.Root(), -1);
  EXPECT_EQ(Walk(d), std::vector<int32_t>{});
  // Numbering restarts at 0 after clearing, while the callback stays in force: "b" (entry 1) still
  // walks before "a" (entry 0).
  EXPECT_EQ(Insert(d, "a", false), 0);
  EXPECT_EQ(Insert(d, "b", false), 1);
  EXPECT_EQ(Walk(d), (std::vector<int32_t>{1, 0}));
}

TEST(SortedDictionary, KeysArePackedIntoBlocks) {
  SortedDictionary d;
  // The empty key takes an entry but no bytes, so entry 1 below also starts at block 0, offset 0.
  EXPECT_EQ(Insert(d, "", false), 0);
  uint32_t block = 9, offset = 9;
  EXPECT_TRUE(d.LocateKey(0, &block, &offset));
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(offset, 0u);
  // 1000-byte keys: 131 fit a 131072-byte block, the 132nd opens block 1.
  for (int i = 1; i <= 140; ++i) {
    std::string key(1000, 'k');
    // The four digits 1001 to 1140 overwrite the start, keeping each key distinct and exactly 1000
    // bytes long.
    key.replace(0, 4, std::to_string(1000 + i));
    ASSERT_EQ(Insert(d, key, false), i);
  }
  const struct {
    uint32_t entry;
    uint32_t block;
    uint32_t offset;
  } places[] = {{1, 0, 0}, {2, 0, 1000}, {131, 0, 130000}, {132, 1, 0}, {140, 1, 8000}};
  for (const auto& p : places) {
    EXPECT_TRUE(d.LocateKey(p.entry, &block, &offset));
    EXPECT_EQ(block, p.block) << p.entry;
    EXPECT_EQ(offset, p.offset) << p.entry;
  }
  EXPECT_EQ(KeyOf(d, 131).substr(0, 4), "1131");
  // The longest key fits; a longer one is refused and uses no entry.
  std::string longest(65535, 'x');
  EXPECT_EQ(Insert(d, longest, false), 141);
  EXPECT_EQ(KeyOf(d, 141), longest);
  EXPECT_EQ(Insert(d, std::string(65536, 'y'), false), -1);
  EXPECT_EQ(d.Count(), 142u);
}

TEST(SortedDictionary, CompareTellsWhichKeyIsLonger) {
  SortedDictionary d;
  Insert(d, "abc", false);
  Insert(d, "ab", false);
  Insert(d, "xyz", false);
  EXPECT_TRUE(d.Compare(0, 1));
  EXPECT_FALSE(d.Compare(1, 0));
  // Equal lengths also give true, so the result means the first key is not shorter than the
  // second.
  EXPECT_TRUE(d.Compare(0, 2));
}

TEST(SortedValueDictionary, SetAndAddIfAbsent) {
  SortedValueDictionary d;
  const struct {
    bool set;  // Set, else AddIfAbsent
    const char* key;
    uint32_t value;
    bool result;
    uint32_t stored;
  } steps[] = {
      {true, "one", 1, false, 1},    {true, "one", 11, false, 11},
      {false, "one", 11, false, 11},  // same value: false, nothing stored
      {false, "one", 5, true, 11},    // differs: true, the old value stays
      {false, "two", 2, false, 2},   {true, "two", 22, false, 22},
  };
  for (const auto& s : steps) {
    bool result = s.set ? d.Set(Bytes(s.key), Size(s.key), s.value)
                        : d.AddIfAbsent(Bytes(s.key), Size(s.key), s.value);
    EXPECT_EQ(result, s.result) << s.key << " " << s.value;
    int32_t entry = d.Find(Bytes(s.key), Size(s.key));
    ASSERT_GE(entry, 0);
    EXPECT_EQ(d.Value(static_cast<uint32_t>(entry)), s.stored) << s.key;
  }
  // An entry inserted without a value reads 0, also below a later one.
  EXPECT_EQ(Insert(d, "bare", false), 2);
  EXPECT_FALSE(d.Set(Bytes("last"), 4, 9));
  EXPECT_EQ(d.Value(2), 0u);
  EXPECT_EQ(d.Value(3), 9u);
  d.Clear();
  EXPECT_EQ(d.Count(), 0u);
  // Entry 0 held 11 before clearing; the new key must count as absent and read back its own 4.
  EXPECT_FALSE(d.AddIfAbsent(Bytes("x"), 1, 4));
  EXPECT_EQ(d.Value(0), 4u);
}

TEST(KeyedListDictionary, ListsFollowEntryNumbers) {
  KeyedListDictionary d;
  for (const char* key : {"k0", "k1", "k2"}) {
    int32_t entry = Insert(d, key, false);
    // Lists are addressed by entry number, so room for entry + 1 of them is reserved before the
    // list is taken. Entry 2 then receives 0, 10 and 20.
    ASSERT_TRUE(d.Lists().Reserve(static_cast<uint32_t>(entry) + 1));
    KeyedList& list = d.Lists().At(static_cast<uint32_t>(entry));
    EXPECT_EQ(list.flag, 0);
    EXPECT_EQ(list.items.Count(), 0u);
    for (int i = 0; i <= entry; ++i) list.items.Append(static_cast<uint32_t>(i * 10));
  }
  EXPECT_EQ(d.Lists()[2].items.Count(), 3u);
  EXPECT_EQ(d.Lists()[2].items[2], 20u);
}

TEST(ByteArena, CopiesIntoBlocksThatNeverMove) {
  ByteArena arena;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // A request larger than a block is refused before any block is allocated.
  EXPECT_EQ(arena.CopyIn(ByteArena::kBlockSize + 1, bytes), nullptr);
  EXPECT_EQ(arena.BlockCount(), 0u);
  uint8_t* first = arena.CopyIn(4, bytes);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, arena.Block(0));
  // Together with the first 4 bytes this fills the block exactly, so the next single byte has to
  // open block 1 and the fill count restarts from there.
  std::vector<uint8_t> big(ByteArena::kBlockSize - 4, 7);
  EXPECT_EQ(arena.CopyIn(static_cast<uint32_t>(big.size()), big.data()), first + 4);
  EXPECT_EQ(arena.fill(), ByteArena::kBlockSize);
  uint8_t* second = arena.CopyIn(1, bytes);  // the full block stays where it is
  EXPECT_EQ(second, arena.Block(1));
  EXPECT_EQ(first[3], 4);
  EXPECT_EQ(arena.fill(), 1u);
  arena.FreeAll();
  EXPECT_EQ(arena.BlockCount(), 0u);
  EXPECT_EQ(arena.fill(), 0u);
}

}  // namespace
