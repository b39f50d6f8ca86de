/*
 * Fills the newest block from front to back; when a request does not fit, the rest of that block
 * stays unused and a new one is started.
 */
#include "byte_arena.h"

#include <cstring>

uint8_t* ByteArena::CopyIn(uint32_t n, const uint8_t* bytes) {
  if (n > blockSize_) return nullptr;
  if (blocks_.Count() == 0 || blockSize_ - fill_ < n) {
    uint8_t* block = AllocateArray<uint8_t>(blockSize_);
    if (block == nullptr) return nullptr;
    // The list has not taken the block, so it is freed here.
    if (blocks_.Append(block) < 0) {
      delete[] block;
      return nullptr;
    }
    fill_ = 0;
  }
  uint8_t* copy = *blocks_.Last() + fill_;
  if (n != 0) std::memcpy(copy, bytes, n);
  fill_ += n;
  return copy;
}

void ByteArena::FreeAll() {
  for (uint32_t b = 0; b < blocks_.Count(); ++b) delete[] blocks_[b];
  blocks_.Clear();
  fill_ = 0;
}
