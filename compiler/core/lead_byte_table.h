// LeadByteTable: how many trail bytes follow each byte in a multi-byte code
// page, for the scanners that step through byte text without decoding it.
//
// Filled for 932, 936 (GBK, 0x81-0xFE), 949, 950, 51932 and 65001 (UTF-8, at most three trail
// bytes); every other code page leaves all entries 0, so its text steps one
// byte at a time. Note that this table gives 51932 only its 0xA1-0xFE lead
// bytes (flags 0x90 mark the code page's extra single-shift forms);
// String::LeadByteTrailCount has its own, fuller rule. A plain value type.
#ifndef COMPILER_CORE_LEAD_BYTE_TABLE_H_
#define COMPILER_CORE_LEAD_BYTE_TABLE_H_

#include <cstdint>

struct LeadByteTable {
  int32_t code_page = -1;
  uint8_t entries[64] = {};  // 256 two-bit trail counts, four to a byte, lowest bits first
  uint8_t flags = 0;

  // Clears the table and fills it for the code page.
  void SetCodepage(int32_t new_code_page);
  // Trail bytes that follow `byte` (0-3).
  int TrailCount(uint8_t byte) const { return (entries[byte >> 2] >> ((byte & 3) * 2)) & 3; }

 private:
  void SetRange(int first, int last, int trail_count);
};

#endif  // COMPILER_CORE_LEAD_BYTE_TABLE_H_
