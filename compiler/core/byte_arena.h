// ByteArena: the key store of a SortedDictionary. Bytes are copied into
// blocks of a fixed size that are never reallocated, so every pointer handed
// out stays valid until FreeAll or the destructor; one allocation serves many
// keys.
//
// Failure: CopyIn returns null when a new block cannot be allocated (or the
// copy is larger than a block). Nothing is reported. Not thread-safe.
#ifndef FOLIVANE_COMPILER_CORE_BYTE_ARENA_H_
#define FOLIVANE_COMPILER_CORE_BYTE_ARENA_H_

#include <cstdint>

#include "storage.h"

class ByteArena {
 public:
  static constexpr uint32_t kBlockSize = 0x20000;

  // `block_size` bytes per block (at least 1); the index builder's string
  // store uses blocks the size of one book record.
  explicit ByteArena(uint32_t block_size = kBlockSize)
      : blocks_(4), blockSize_(block_size == 0 ? 1 : block_size) {}
  ByteArena(const ByteArena&) = delete;
  ByteArena& operator=(const ByteArena&) = delete;
  ~ByteArena() { FreeAll(); }

  // Copies n bytes (n at most the block size) into the last block when they
  // fit, else into a new block. Returns the copy's address; null when a new
  // block is needed and cannot be allocated, or n is larger than a block.
  uint8_t* CopyIn(uint32_t n, const uint8_t* bytes);
  // Frees every block; fill becomes 0.
  void FreeAll();

  // Number of blocks, and the address of block b (for locating a key).
  uint32_t BlockCount() const { return blocks_.Count(); }
  const uint8_t* Block(uint32_t b) const { return blocks_[b]; }
  uint32_t fill() const { return fill_; }
  uint32_t block_size() const { return blockSize_; }

 private:
  Storage<uint8_t*> blocks_;  // one pointer per block, 16-element pages
  uint32_t fill_ = 0;         // bytes used in the last block
  uint32_t blockSize_ = kBlockSize;
};

#endif  // FOLIVANE_COMPILER_CORE_BYTE_ARENA_H_
