/*
 * Computes a checksum one byte at a time through a lookup table, which is filled when first
 * needed, reused by later calls and freed by the destructor.
 */
#include "crc32_table.h"

#include <new>

namespace {
constexpr uint32_t kReflectedPolynomial = 0xEDB88320;
}

Crc32Table::~Crc32Table() { delete[] table_; }

bool Crc32Table::BuildTable() {
  if (!table_) table_ = new (std::nothrow) uint32_t[256];
  if (!table_) return false;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 1) ? (value >> 1) ^ kReflectedPolynomial : value >> 1;
    table_[i] = value;
  }
  return true;
}

uint32_t Crc32Table::Compute(const void* bytes, size_t n) {
  if (!table_ && !BuildTable()) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t crc = 0;
  // With crc still 0 the first byte alone picks the entry: 0x61 gives table_[0x61].
  for (size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ table_[(p[i] ^ crc) & 0xFF];
  return crc;
}
