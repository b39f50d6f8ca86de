// Crc32Table: the compiler's checksum, a CRC over the reflected CRC-32
// polynomial 0xEDB88320 that starts from 0 and is NOT inverted at the end. It
// therefore differs from zlib's crc32 (which starts from and finishes with
// ~0): "abc" gives 0xCA6598D0 here. Safe file names and the build's file
// checksums are made with it, so the variant must not change.
//
// The 256-entry table is built on demand and owned by the object. Not
// thread-safe while the table is being built.
#pragma once

#include <cstddef>
#include <cstdint>

class Crc32Table {
 public:
  Crc32Table() = default;
  ~Crc32Table();
  Crc32Table(const Crc32Table&) = delete;
  Crc32Table& operator=(const Crc32Table&) = delete;

  // Fills the table: entry i is i shifted right 8 times, XORed with the
  // polynomial whenever the bit shifted out was 1. False when the table cannot
  // be allocated.
  bool BuildTable();

  // The checksum of n bytes: 0 for n = 0. Builds the table when it is missing;
  // returns 0 when that fails.
  uint32_t Compute(const void* bytes, size_t n);

 private:
  uint32_t* table_ = nullptr;  // 256 entries once built
};
