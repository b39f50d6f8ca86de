// The allocation rule of the core containers (Storage, RawStorage, Stack).
//
// The compiler's books and tables come from a 32-bit address space, and its containers keep
// that limit on every platform: an allocation whose byte size does not fit 32
// bits counts as a failed allocation, exactly like the allocator refusing it.
// Nothing here throws; failure is a null pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// `new T[count]` without exceptions and with the 32-bit size limit: class types
// are constructed, plain types stay uninitialised. Null on failure.
template <typename T>
T* AllocateArray(uint64_t count) {
  if (count > UINT32_MAX / sizeof(T)) return nullptr;
  return new (std::nothrow) T[static_cast<size_t>(count)];
}
