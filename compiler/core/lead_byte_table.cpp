/*
 * Fills the packed table of trail-byte counts for one code page. SetCodepage clears everything and
 * then marks ranges of lead bytes through SetRange; TrailCount in the header reads the same
 * two-bit layout back, so the packing must change in both places together.
 */
#include "lead_byte_table.h"

#include <cstring>

// Both ends are inclusive, and trail_count must be 0 to 3, because a larger value would spill into
// the neighbouring byte's two bits.
void LeadByteTable::SetRange(int first, int last, int trail_count) {
  for (int b = first; b <= last; ++b) {
    // Byte 0x81 lies in entries[32] at shift 2. The old two bits are masked out before the new
    // count is put in, so a later range replaces an earlier one and the other three bytes of the
    // entry keep theirs.
    int shift = (b & 3) * 2;
    entries[b >> 2] =
        static_cast<uint8_t>((entries[b >> 2] & ~(3 << shift)) | (trail_count << shift));
  }
}

void LeadByteTable::SetCodepage(int32_t new_code_page) {
  code_page = new_code_page;
  // Clearing first lets one table be reused: the cases below set only lead bytes, and without this
  // the ranges of the previous code page would remain.
  std::memset(entries, 0, sizeof entries);
  flags = 0;
  switch (new_code_page) {
    case 932:
      SetRange(0x81, 0x9F, 1);
      SetRange(0xE0, 0xFC, 1);
      break;
    case 936:  // GBK: the GB2312 range 0xA1-0xFE alone would split its extension characters
    case 949:
    case 950:
      SetRange(0x81, 0xFE, 1);
      break;
    case 51932:
      SetRange(0xA1, 0xFE, 1);
      flags = 0x90;
      break;
    // Bytes 0x80-0xBF keep the count 0, so a scanner that lands on a continuation byte steps over
    // it alone.
    case 65001:
      SetRange(0xC0, 0xDF, 1);
      SetRange(0xE0, 0xEF, 2);
      SetRange(0xF0, 0xFF, 3);
      break;
    default:
      break;
  }
}
