// ReserveThreadHeap keeps none of the memory it opens, and the thread's
// heap serves as before; ReturnFreeHeapMemory gives back what another
// thread's heap holds free.

#include "thread_heap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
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

// What a thread freed but its heap keeps (a block it still holds stops the
// heap from shrinking behind it) goes back to the system when another
// thread asks, after the first has ended.
TEST(ThreadHeap, FreeMemoryOfAnEndedThreadGoesBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps its own memory";
#else
  constexpr int kBlocks = 40000;
  constexpr size_t kBlockBytes = 1000;
  std::unique_ptr<char[]> kept;
  long held = 0;
  std::thread([&] {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < kBlocks; ++i) {
      blocks.emplace_back(new char[kBlockBytes]);
      for (size_t at = 0; at < kBlockBytes; at += 256) blocks.back()[at] = static_cast<char>(i);
    }
    kept = std::move(blocks.back());
    blocks.pop_back();
    const long before = ResidentKiB();
    blocks.clear();
    held = ResidentKiB() - before;
  }).join();
  // Freed, the blocks are still resident.
  ASSERT_GT(held, -8 * 1024);
  const long before = ResidentKiB();
  std::thread(ReturnFreeHeapMemory).join();
  EXPECT_GT(before - ResidentKiB(), 20 * 1024);
  EXPECT_NE(kept, nullptr);
#endif
}

// Once a larger block was freed, a block of a few MiB freed later goes back
// to the system too: left to itself the C library would have raised its
// thresholds to the larger block's size and kept the smaller one in the
// thread's heap for good.
TEST(ThreadHeap, ABlockFreedAfterALargerOneGoesBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps its own memory";
#else
  FixHeapThresholds();
  constexpr size_t kLarger = size_t{16} << 20;
  constexpr size_t kSmaller = size_t{6} << 20;
  long kept = 0;
  std::thread([&] {
    std::unique_ptr<char[]> larger(new char[kLarger]);
    for (size_t at = 0; at < kLarger; at += 4096) larger[at] = 1;
    larger.reset();
    const long before = ResidentKiB();
    std::unique_ptr<char[]> smaller(new char[kSmaller]);
    for (size_t at = 0; at < kSmaller; at += 4096) smaller[at] = 1;
    smaller.reset();
    kept = ResidentKiB() - before;
  }).join();
  EXPECT_LT(kept, 1024) << "KiB kept";
#endif
}

// A thread that took and freed many small blocks hands their memory back
// as it ends, with no trim after it: through the C library's fast bins the
// blocks stayed apart in its heap, resident, until the heap was next
// consolidated (a long book's analysis left each of its threads' heaps
// holding most of a MiB so, through the rule script's main).
TEST(ThreadHeap, AnEndedThreadKeepsNoSmallBlocks) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps its own memory";
#else
  FixHeapThresholds();
  constexpr int kBlocks = 120000;
  const long before = ResidentKiB();
  std::thread([] {
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve(kBlocks);
    // (48 to 112 bytes: all within the fast bins' sizes.)
    for (int i = 0; i < kBlocks; ++i) {
      blocks.emplace_back(new char[48 + (i % 5) * 16]);
      blocks.back()[0] = static_cast<char>(i);
    }
  }).join();
  EXPECT_LT(ResidentKiB() - before, 2 * 1024) << "KiB kept";
#endif
}

// While a CHeapBlocksKept lives, a large block freed stays in the heap for
// the next one of its size (no fresh pages to fault in); once it has gone,
// such a block goes back to the system again. Ends the process: 0 when so.
[[noreturn]] void KeepLargeBlocksWhileAsked() {
  constexpr size_t kBlock = size_t{6} << 20;
  const auto keptAfterFree = [] {
    const long before = ResidentKiB();
    std::unique_ptr<char[]> block(new char[kBlock]);
    for (size_t at = 0; at < kBlock; at += 4096) block[at] = 1;
    block.reset();
    return ResidentKiB() - before;
  };
  long whileAsked = 0, afterwards = 0;
  std::thread([&] {
    FixHeapThresholds();
    {
      const CHeapBlocksKept kept(kBlock * 2);
      whileAsked = keptAfterFree();
    }
    afterwards = keptAfterFree();
  }).join();
  std::fprintf(stderr, "KiB kept while asked %ld, afterwards %ld\n", whileAsked, afterwards);
  std::_Exit(whileAsked > 4 * 1024 && afterwards < 1024 ? 0 : 1);
}

// In a process of its own: a new thread takes over the heap of an ended
// one, and the free memory other tests' threads left there would serve the
// block.
TEST(ThreadHeap, LargeBlocksStayOnlyWhileAsked) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps its own memory";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(KeepLargeBlocksWhileAsked(), ::testing::ExitedWithCode(0), "");
#endif
}

// A large block freed while blocks are kept goes back as soon as the
// keeping ends, with no other free after it: a figure page's image stayed
// in the script's heap through the rest of main, until some later free
// happened to be large enough.
TEST(ThreadHeap, BlocksKeptGoBackWhenTheKeepingEnds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps its own memory";
#else
  constexpr size_t kBlock = size_t{6} << 20;
  long kept = 0;
  std::thread([&] {
    FixHeapThresholds();
    long before = 0;
    {
      const CHeapBlocksKept keeping(kBlock * 2);
      before = ResidentKiB();
      std::unique_ptr<char[]> block(new char[kBlock]);
      for (size_t at = 0; at < kBlock; at += 4096) block[at] = 1;
    }
    kept = ResidentKiB() - before;
  }).join();
  EXPECT_LT(kept, 1024) << "KiB kept";
#endif
}

}  // namespace
