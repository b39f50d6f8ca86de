#include "thread_heap.h"

#include <malloc.h>

#include <cstdlib>
#include <vector>

namespace {

// Below the C library's threshold for mapping a block on its own (128 KiB,
// which only ever grows), so that every piece comes from the heap; each
// piece opens its stretch with one call.
constexpr size_t kPieceBytes = 120 * 1024;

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

void ReturnFreeHeapMemory() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  malloc_trim(0);
#endif
}
