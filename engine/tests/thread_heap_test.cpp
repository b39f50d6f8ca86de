// ReserveThreadHeap keeps none of the memory it opens, and the thread's
// heap serves as before.

#include "thread_heap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The process's resident memory in KiB.
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * 4;
}

TEST(ThreadHeap, TheReserveKeepsNoMemory) {
  for (const size_t bytes : {size_t{0}, size_t{1000}, size_t{200} << 10, size_t{48} << 20}) {
    std::thread([bytes] {
      const long before = ResidentKiB();
      ReserveThreadHeap(bytes);
      EXPECT_LT(ResidentKiB() - before, 8 * 1024) << bytes << " bytes";
      // The heap hands out memory as before.
      std::vector<std::unique_ptr<char[]>> blocks;
      for (int i = 0; i < 2000; ++i) {
        blocks.emplace_back(new char[1000 + i]);
        blocks.back()[999 + i] = static_cast<char>(i);
      }
      for (int i = 0; i < 2000; ++i) EXPECT_EQ(blocks[i][999 + i], static_cast<char>(i));
    }).join();
  }
}

}  // namespace
