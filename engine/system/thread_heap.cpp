#include "thread_heap.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Below the C library's threshold for mapping a block on its own (128 KiB,
// which only ever grows), so that every piece comes from the heap; each
// piece opens its stretch with one call.
constexpr size_t kPieceBytes = 120 * 1024;

// Blocks from this size on are mapped on their own and unmapped when freed;
// a heap gives its free top back once it passes twice that. Both are the
// C library's first values doubled: the script's larger tables and strings
// and the analysis's buffers stay in the heaps, whose pages are then reused
// rather than mapped again and again.
constexpr int kMapBytes = 256 * 1024;
constexpr int kTrimBytes = 2 * kMapBytes;
static_assert(kPieceBytes < kMapBytes, "the reserve's pieces must come from the heap");

// The C library looks at the free top of a thread's heap only when a block
// of at least 64 KiB (with the free blocks it merges with) is freed there.
// A block freed under raised thresholds (CHeapBlocksKept) stays in the top
// until such a free comes, which may be long after the thresholds are back.
// A block this size freed at once brings it.
constexpr size_t kTopTrimBytes = 64 * 1024;
static_assert(kTopTrimBytes < kMapBytes, "the block must come from the heap");

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void TrimOwnHeapTop() {
  // (volatile: the pair must not be taken out as a no-op)
  void* volatile block = std::malloc(kTopTrimBytes);
  std::free(block);
}
#endif

}  // namespace

void ReserveThreadHeap(size_t bytes) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  std::vector<void*> pieces;
  pieces.reserve(bytes / kPieceBytes);
  for (size_t taken = 0; taken + kPieceBytes <= bytes; taken += kPieceBytes) {
    void* piece = std::malloc(kPieceBytes);
    if (!piece) break;
    pieces.push_back(piece);
  }
  // Freed in the order taken, the pieces merge into the heap's free top,
  // which the C library then hands back to the system (its pages only, the
  // heap stays open).
  for (void* piece : pieces) std::free(piece);
#else
  (void)bytes;
#endif
}

void FixHeapThresholds() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  mallopt(M_MMAP_THRESHOLD, kMapBytes);
  mallopt(M_TRIM_THRESHOLD, kTrimBytes);
  // No fast bins: a small block freed merges with its free neighbours at
  // once, as larger ones do, instead of waiting apart, resident, until its
  // heap is next consolidated. A thread that ends hands its cached small
  // blocks back this way, and its heap's free top goes back to the system
  // with them. With fast bins, the arenas of the threads a long book's
  // analysis ran on stayed resident through the rule script's main, most
  // of a MiB each. The per-thread cache still takes most small blocks.
  mallopt(M_MXFAST, 0);
#endif
}

CHeapBlocksKept::CHeapBlocksKept(size_t bytes) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const int kept = static_cast<int>(std::min<size_t>(bytes, size_t{32} << 20));
  mallopt(M_MMAP_THRESHOLD, std::max(kept, kMapBytes));
  mallopt(M_TRIM_THRESHOLD, std::max(kept, kTrimBytes));
#else
  (void)bytes;
#endif
}

CHeapBlocksKept::~CHeapBlocksKept() {
  FixHeapThresholds();
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  TrimOwnHeapTop();
#endif
}

void ReturnFreeHeapMemory() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  malloc_trim(0);
#endif
}
