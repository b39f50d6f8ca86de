/*
 * Checks that shared work runs each piece exactly once under several thread limits, and that
 * pieces which share out work of their own still get all of it done. Both tests change the
 * process-wide thread limit and end by setting it back to 0, so that tests run afterwards see the
 * machine's count.
 */
#include "work_sharing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

TEST(WorkSharingTest, EveryPieceRunsOnceOnAWorkerOfItsOwnNumber) {
  for (uint32_t threads : {1u, 3u, 8u}) {
    work_sharing::SetThreadLimit(threads);
    EXPECT_EQ(work_sharing::ThreadCount(), threads);
    for (uint32_t count : {0u, 1u, 5u, 1000u}) {
      // One counter more than there are pieces keeps the array non-empty for a count of 0; the
      // closing () starts the counters at 0.
      std::unique_ptr<std::atomic<uint32_t>[]> runs(new std::atomic<uint32_t>[count + 1]());
      const uint32_t workers = work_sharing::WorkerCount(count);
      EXPECT_LE(workers, threads);
      std::atomic<bool> outside{false};
      work_sharing::RunPiecesOnWorkers(count, [&](uint32_t k, uint32_t worker) {
        runs[k].fetch_add(1);
        if (worker >= workers) outside = true;
      });
      for (uint32_t k = 0; k < count; ++k) EXPECT_EQ(runs[k].load(), 1u) << threads << " " << k;
      EXPECT_FALSE(outside) << threads << " threads, " << count << " pieces";
    }
  }
  work_sharing::SetThreadLimit(0);
  EXPECT_GE(work_sharing::ThreadCount(), 1u);
}

TEST(WorkSharingTest, APieceThatSharesWorkOfItsOwnRunsItOnItsThread) {
  work_sharing::SetThreadLimit(4);
  std::atomic<uint32_t> inner{0};
  work_sharing::RunPieces(8, [&](uint32_t) {
    work_sharing::RunPieces(5, [&](uint32_t) { inner.fetch_add(1); });
  });
  // Each of the 8 outer pieces adds 5.
  EXPECT_EQ(inner.load(), 40u);
  work_sharing::SetThreadLimit(0);
}

}  // namespace
