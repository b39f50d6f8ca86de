// Guid: a 128-bit class or interface identifier, laid out as COM lays it out
// ({data1-data2-data3-data4[0..1]-data4[2..7]} when written), so the
// identifiers the host classes and their interfaces publish keep their
// Windows values.
#ifndef COMPILER_INKBIND_COM_GUID_H_
#define COMPILER_INKBIND_COM_GUID_H_

#include <cstdint>

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];

  friend bool operator==(const Guid&, const Guid&) = default;
};

// The identifiers of the two interfaces the registry itself deals in, and of
// IDispatch, which dual interfaces answer.
constexpr Guid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

#endif  // COMPILER_INKBIND_COM_GUID_H_
