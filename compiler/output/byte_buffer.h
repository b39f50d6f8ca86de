// ByteBuffer: a contiguous byte buffer that grows as bytes are appended and
// fails instead of throwing: once an append could not grow it, failed() stays
// true and nothing more is appended (test once at the end). The layout
// records and the image kit's GIF writer build their bytes in it. (The core's
// ByteStream is paged, so its bytes are not one block.) Not thread-safe.
#ifndef COMPILER_OUTPUT_BYTE_BUFFER_H_
#define COMPILER_OUTPUT_BYTE_BUFFER_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "byte_order.h"

class ByteBuffer {
 public:
  // Room for n more bytes at the end, counted as written; null on failure.
  uint8_t* Reserve(uint32_t n) {
    if (failed_) return nullptr;
    const uint64_t need = uint64_t{size_} + n;
    if (need > UINT32_MAX) {
      failed_ = true;
      return nullptr;
    }
    if (need > capacity_) {
      uint64_t capacity = need * 2 < 256 ? 256 : need * 2;
      if (capacity > UINT32_MAX) capacity = need;
      std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]());
      if (!bigger) {
        failed_ = true;
        return nullptr;
      }
      if (size_) std::memcpy(bigger.get(), data_.get(), size_);
      data_ = std::move(bigger);
      capacity_ = uint32_t(capacity);
    }
    uint8_t* at = data_.get() + size_;
    size_ = uint32_t(need);
    return at;
  }
  void PutBytes(const void* bytes, uint32_t n) {
    uint8_t* at = Reserve(n);
    if (at && n) std::memcpy(at, bytes, n);
  }
  // Big-endian numbers.
  void Put16(uint32_t value) {
    if (uint8_t* at = Reserve(2)) StoreUInt16BigEndian(at, uint16_t(value));
  }
  void Put32(uint32_t value) {
    if (uint8_t* at = Reserve(4)) StoreUInt32BigEndian(at, value);
  }
  // Forgets the bytes, keeps the memory (and a failure).
  void Clear() { size_ = 0; }

  const uint8_t* data() const { return data_.get(); }
  uint32_t size() const { return size_; }
  bool failed() const { return failed_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint32_t size_ = 0, capacity_ = 0;
  bool failed_ = false;
};

#endif  // COMPILER_OUTPUT_BYTE_BUFFER_H_
