/*
 * Checks that a range sort keeps the order of equal keys and leaves the slots outside the range
 * alone. The items are labelled a, b, c and so on by position before the sort, and the labels read
 * off afterwards show where each one went.
 */
#include "merge_sort.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(MergeSortRangeTest, IsStableAndSortsOnlyTheRange) {
  using Item = std::pair<int, std::string>;  // key, original label
  struct Case {
    std::vector<int> keys;
    uint32_t from, to;
    std::string order;  // labels after the sort
  } cases[] = {
      {{}, 0, 0, ""},
      {{1}, 0, 1, "a"},
      {{2, 1}, 0, 2, "ba"},
      {{1, 1}, 0, 2, "ab"},
      {{3, 1, 3, 2, 1, 3}, 0, 6, "bedacf"},
      {{2, 2, 2, 1, 1, 1, 0}, 0, 7, "gdefabc"},
      {{9, 3, 1, 2, 0}, 1, 4, "acdbe"},  // slots 1..3 only, as the Stack sorts them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    std::vector<Item> items;
    for (size_t i = 0; i < c.keys.size(); ++i)
      items.push_back({c.keys[i], std::string(1, char('a' + i))});
    std::vector<Item> scratch(items.size());
    // The comparison sees only the key, so equal keys can show a lost order: keys 1, 1 must give
    // "ab", never "ba".
    MergeSortRange(items.data(), c.from, c.to, scratch.data(),
                   [](const Item& a, const Item& b) { return a.first < b.first; });
    std::string order;
    for (const Item& item : items) order += item.second;
    EXPECT_EQ(order, c.order);
  }
}

}  // namespace
