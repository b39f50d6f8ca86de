// AllocateLargeBuffer: malloc with a huge-page hint for whole-text buffers.

#include "large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

thread_local uint64_t bytes_advised = 0;

}  // namespace

void AdviseLargeBuffer(void* data, size_t bytes) {
  if (data == nullptr || bytes < kLargeBufferBytes) return;
  // Only whole huge pages can be backed by one: the part of the buffer
  // between the first and the last 2 MB boundary inside it. The pages of the
  // heads and tails around it stay small.
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (last <= first) return;
  bytes_advised += last - first;
  // A kernel without transparent huge pages refuses the hint; the buffer is
  // as good without it.
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void* AllocateLargeBuffer(size_t bytes) {
  void* data = std::malloc(bytes);
  AdviseLargeBuffer(data, bytes);
  return data;
}

uint64_t LargeBufferBytesAdvised() { return bytes_advised; }
