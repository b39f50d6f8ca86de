// RunSideBySide: every item is taken once, by no more threads than asked or
// than there are items, and a run's exception reaches the caller only once
// the others are done.

#include "side_by_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(SideBySideTest, EachItemIsTakenOnceByTheThreadsAllowed) {
  struct Case {
    size_t maxThreads, items;
  };
  const Case cases[] = {{3, 0}, {3, 1}, {3, 2}, {3, 50}, {1, 10}, {8, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxThreads << " threads, " << c.items << " items");
    std::vector<std::atomic<int>> taken(c.items);
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    RunSideBySide(c.maxThreads, c.items, [&] {
      {
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      for (size_t k = next++; k < c.items; k = next++) ++taken[k];
    });
    for (size_t k = 0; k < c.items; ++k) EXPECT_EQ(taken[k], 1) << k;
    EXPECT_LE(threads.size(), std::max<size_t>(1, std::min(c.maxThreads, c.items)));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u) << "the caller takes its share";
  }
}

TEST(SideBySideTest, WhatARunThrowsReachesTheCallerOnceAllAreDone) {
  std::atomic<size_t> next{0};
  std::atomic<int> done{0};
  EXPECT_THROW(RunSideBySide(3, 30,
                             [&] {
                               for (size_t k = next++; k < 30; k = next++) {
                                 if (k == 4) throw std::runtime_error("page 4");
                                 ++done;
                               }
                             }),
               std::runtime_error);
  // The thread that threw stops; the others take the rest.
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_EQ(done.load(), 29);
  }
}

}  // namespace
