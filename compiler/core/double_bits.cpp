/*
 * Classifies doubles by masking their raw 64 bits; the sign bit lies in neither mask, so a value
 * and its negative get the same answer.
 */
#include "double_bits.h"

#include <bit>
#include <cstdint>

namespace {
constexpr uint64_t kExponentMask = 0x7FF0000000000000;
constexpr uint64_t kFractionMask = 0x000FFFFFFFFFFFFF;
}  // namespace

bool IsNaN(double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  return (bits & kExponentMask) == kExponentMask && (bits & kFractionMask) != 0;
}

bool IsInfinity(double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  return (bits & kExponentMask) == kExponentMask && (bits & kFractionMask) == 0;
}

double QuietNaN() { return std::bit_cast<double>(uint64_t{0xFFF8000000000000}); }
