/*
 * Converts text between byte code pages and UTF-16 in both directions, and checks whether bytes
 * have the form of UTF-8. Both converters settle empty input first, then send a code page that
 * IsOwnCodePage accepts to the tables and loops of this file; 65002 and negative numbers are
 * refused and the rest goes to iconv. The own converters compare the room with the size needed
 * before they write anything. The iconv path converts into a temporary string first, so measuring
 * and then converting does that work twice. The tables are constant, and no state is kept between
 * calls.
 */
#include "code_page.h"

#include <cstring>
#include <string>

#include "iconv_codec.h"
#include "text_position_index.h"
#include "utf_coding.h"

namespace {

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves undefined
// stand for the C1 control of the same number.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// 65020, byte to unit for 0x80-0x9F (0x00-0x7F and 0xA0-0xFF map to
// themselves); 0x88-0x9D other than 0x8E are all U+2593.
const char16_t kPrivateHigh[32] = {
    0x2190, 0x2191, 0x2192, 0x2193, 0x201C, 0x201D, 0x2022, 0x2002,  // 80
    0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x0152, 0x2593,  // 88
    0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593,  // 90
    0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x0153, 0x20AC,  // 98
};

// 65020, unit to byte for units outside 0x00-0x7F and 0xA0-0xFF. Sorted by
// unit. Not the inverse of kPrivateHigh: the arrows, quotes, bullet and en
// space land one byte further on, and the book readers expect exactly that.
struct UnitByte {
  char16_t unit;
  uint8_t byte;
};
// U+2190 shows the shift: byte 0x80 decodes to it, but it encodes to 0x81, which decodes as
// U+2191. The row count is tied to the upper bound 12 in EncodePrivate's search.
const UnitByte kPrivateEncode[13] = {
    {0x0152, 0x8E}, {0x0153, 0x9E}, {0x2002, 0x88}, {0x2011, 0x2D}, {0x201C, 0x85},
    {0x201D, 0x86}, {0x2022, 0x87}, {0x20AC, 0x9F}, {0x2190, 0x81}, {0x2191, 0x82},
    {0x2192, 0x83}, {0x2193, 0x84}, {0x2593, 0x89},
};

// The last branches of DecodeOwnByte and OwnFromUtf16 treat whatever is left as Windows-1252, so a
// number added here without a branch of its own there would be converted as 1252.
bool IsOwnCodePage(int32_t code_page) {
  return code_page == kCodePageAnsi || code_page == kCodePageWindows1252 ||
         code_page == kCodePageRaw7Bit || code_page == kCodePageUtf8 ||
         code_page == kCodePagePrivate;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Not for UTF-8, which OwnToUtf16 branches off before its byte loop. Byte 0x92 takes entry 0x12 of
// the table, U+2019 in 1252; in 20105 it loses its high bit and gives 0x12.
char16_t DecodeOwnByte(int32_t code_page, uint8_t byte) {
  if (code_page == kCodePageRaw7Bit) return byte & 0x7F;
  if (byte < 0x80 || byte >= 0xA0) return byte;
  return code_page == kCodePagePrivate ? kPrivateHigh[byte - 0x80] : kCp1252High[byte - 0x80];
}

// Windows-1252 byte of a unit; false when the code page has none.
bool EncodeCp1252(char16_t unit, uint8_t* byte) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
    *byte = static_cast<uint8_t>(unit);
    return true;
  }
  // The C1 units that stand for undefined bytes are found here too: U+0081 sits at index 1 and
  // gives 0x81. U+0080 is not in the table, since index 0 holds the euro sign, so it has no byte.
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == unit) {
      *byte = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  }
  return false;
}

// Binary search over the 13 rows. U+2013 is compared with rows 6, 2, 4 and 3, then the bounds
// cross and it becomes a space. `inexact` is set but not cleared here, so one miss marks the whole
// conversion.
uint8_t EncodePrivate(char16_t unit, bool* inexact) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<uint8_t>(unit);
  int low = 0, high = 12;
  while (low <= high) {
    int mid = (low + high) / 2;
    if (kPrivateEncode[mid].unit == unit) return kPrivateEncode[mid].byte;
    if (kPrivateEncode[mid].unit < unit)
      low = mid + 1;
    else
      high = mid - 1;
  }
  if (inexact) *inexact = true;  // a space standing for something else
  return 0x20;
}

// Bytes the UTF-8 form of the units takes; an unpaired surrogate becomes
// U+FFFD (3 bytes), as the system's converter writes it.
uint32_t Utf8SizeOfUtf16(const char16_t* src, uint32_t units) {
  // Summed in 64 bits, because a unit can take 3 bytes and the total can pass 32 bits although the
  // unit count does not.
  uint64_t size = 0;
  for (uint32_t i = 0; i < units; ++i) {
    char16_t u = src[i];
    if (IsHighSurrogate(u) && i + 1 < units && IsLowSurrogate(src[i + 1])) {
      size += 4;
      ++i;
    } else {
      size += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    }
  }
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

// Writes without a bounds check, so it must pair surrogates exactly as Utf8SizeOfUtf16 does; the
// room was checked against that size.
void EncodeUtf16ToUtf8(const char16_t* src, uint32_t units, uint8_t* dest) {
  for (uint32_t i = 0; i < units; ++i) {
    uint32_t cp = src[i];
    if (IsHighSurrogate(src[i]) && i + 1 < units && IsLowSurrogate(src[i + 1])) {
      // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes the 4 bytes
      // counted for a pair.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(src[i]) || IsLowSurrogate(src[i])) {
      cp = 0xFFFD;
    }
    dest += EncodeUtf8Char(cp, dest);
  }
}

bool OwnToUtf16(uint32_t n, const uint8_t* src, int32_t code_page, char16_t* dest, uint32_t* size) {
  // Two bytes of output per source byte is enough for UTF-8 as well: a 4-byte form gives one
  // surrogate pair, 4 bytes in UTF-16.
  uint64_t needed = 2ull * n;
  if (dest == nullptr || *size < needed) {
    *size = needed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(needed);
    return true;
  }
  if (code_page == kCodePageUtf8)
    return ConvertFromUtf8Indexed(size, nullptr, src, n, kCodePageUtf16, dest);
  for (uint32_t i = 0; i < n; ++i) dest[i] = DecodeOwnByte(code_page, src[i]);
  *size = 2 * n;
  return false;
}

bool OwnFromUtf16(uint32_t* size, bool* inexact, const char16_t* src, uint32_t units,
                  int32_t code_page, uint8_t* dest) {
  if (code_page == kCodePageUtf8) {
    uint32_t needed = Utf8SizeOfUtf16(src, units);
    if (dest == nullptr || *size < needed) {
      *size = needed;
      return true;
    }
    EncodeUtf16ToUtf8(src, units, dest);
    *size = needed;
    return false;
  }
  // One byte per unit without exception, so the unit count is the exact size. A surrogate pair
  // therefore becomes two spaces in 65020, where 1252 writes a single '?'.
  if (code_page == kCodePageRaw7Bit || code_page == kCodePagePrivate) {
    if (dest == nullptr || *size < units) {
      *size = units;
      return true;
    }
    for (uint32_t i = 0; i < units; ++i) {
      if (code_page == kCodePagePrivate) {
        dest[i] = EncodePrivate(src[i], inexact);
      } else {
        dest[i] = src[i] & 0x7F;
        // U+00C1 is cut to 0x41 and reported as inexact; units below 0x80 pass unchanged.
        if (dest[i] != src[i] && inexact) *inexact = true;
      }
    }
    *size = units;
    return false;
  }
  // Windows-1252: a character without a byte is written as '?', a surrogate
  // pair as one '?'.
  uint32_t needed = 0;
  // Must count as the writing loop below does: 'A' followed by a surrogate pair needs 2 bytes,
  // "A?".
  for (uint32_t i = 0; i < units; ++i, ++needed)
    if (IsHighSurrogate(src[i]) && i + 1 < units && IsLowSurrogate(src[i + 1])) ++i;
  if (dest == nullptr || *size < needed) {
    *size = needed;
    return true;
  }
  uint32_t out = 0;
  for (uint32_t i = 0; i < units; ++i) {
    uint8_t byte;
    if (!EncodeCp1252(src[i], &byte)) {
      byte = '?';
      if (inexact) *inexact = true;
      // EncodeCp1252 finds no byte for a surrogate, so each pair reaches this branch and its low
      // half is skipped here.
      if (IsHighSurrogate(src[i]) && i + 1 < units && IsLowSurrogate(src[i + 1])) ++i;
    }
    dest[out++] = byte;
  }
  *size = out;
  return false;
}

}  // namespace

char16_t Cp1252ByteToUnicode(uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
}

EncodingKind CodepageToEncodingType(int32_t code_page) {
  switch (code_page) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 50220:
    case 51932:
    case 52936:
    case 65000:
    case kCodePageUtf8:
      return kEncodingMultiByte;
    case kCodePageUtf16:
      return kEncodingUtf16;
    case kCodePageNone:
      return kEncodingNone;
    default:
      return kEncodingSingleByte;
  }
}

int GetMaxCharBytes(int32_t code_page) {
  switch (code_page) {
    case 932:
    case 936:
    case 950:
      return 2;
    case kCodePageUtf8:
      return 4;
    default:
      return 1;
  }
}

bool MultiByteToUtf16(uint32_t n, const void* src, int32_t code_page, char16_t* dest,
                      uint32_t* size) {
  // Answered before the code page is looked at, so empty input succeeds even for 65002 or a
  // negative number, and `src` is not read.
  if (n == 0) {
    *size = 0;
    return false;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(src);
  if (IsOwnCodePage(code_page)) return OwnToUtf16(n, bytes, code_page, dest, size);
  // This failure leaves *size as it was, unlike the one for too little room, which stores the size
  // needed.
  if (code_page == kCodePageUtf16 || code_page < 0) return true;
  std::u16string units;
  if (!IconvToUtf16(code_page, bytes, n, &units)) return true;
  uint64_t needed = 2ull * units.size();
  if (needed > UINT32_MAX) return true;
  if (dest == nullptr || *size < needed) {
    *size = static_cast<uint32_t>(needed);
    return true;
  }
  std::memcpy(dest, units.data(), needed);
  *size = static_cast<uint32_t>(needed);
  return false;
}

bool Utf16ToMultiByte(uint32_t* size, bool* inexact, const char16_t* src, uint32_t src_bytes,
                      int32_t code_page, void* dest) {
  // Cleared once here, since the own converters only ever set it.
  if (inexact) *inexact = false;
  // An odd last byte is dropped: 5 bytes are 2 units, and a single byte counts as empty text.
  uint32_t units = src_bytes / 2;
  if (units == 0) {
    *size = 0;
    return false;
  }
  uint8_t* out = static_cast<uint8_t*>(dest);
  if (IsOwnCodePage(code_page)) return OwnFromUtf16(size, inexact, src, units, code_page, out);
  if (code_page == kCodePageUtf16 || code_page < 0) return true;
  std::string bytes;
  bool missing = false;
  if (!IconvFromUtf16(code_page, src, units, &bytes, &missing)) return true;
  // Set before the room is checked, so a measuring call through iconv already tells whether
  // characters are missing. For the own code pages a measuring call returns before encoding and
  // leaves it false.
  if (inexact) *inexact = missing;
  if (bytes.size() > UINT32_MAX) return true;
  if (dest == nullptr || *size < bytes.size()) {
    *size = static_cast<uint32_t>(bytes.size());
    return true;
  }
  std::memcpy(out, bytes.data(), bytes.size());
  *size = static_cast<uint32_t>(bytes.size());
  return false;
}

bool IsValidUtf8(const uint8_t* bytes, size_t length) {
  if (length > 0 && (bytes[0] & 0xC0) == 0x80) return false;
  size_t i = 0;
  while (i < length) {
    // ASCII runs are skipped in one go, so the lead tests below have no case for a one-byte form.
    i += AsciiRunLength(bytes + i, length - i);
    if (i == length) break;
    uint8_t lead = bytes[i++];
    int trail;
    if ((lead & 0xE0) == 0xC0)
      trail = 1;
    else if ((lead & 0xF0) == 0xE0)
      trail = 2;
    else if ((lead & 0xF8) == 0xF0)
      trail = 3;
    else if ((lead & 0xFC) == 0xF8)
      trail = 4;
    else if ((lead & 0xFE) == 0xFC)
      trail = 5;
    else
      return false;  // a continuation byte out of place, 0xFE or 0xFF
    // Checked before the continuation bytes are read, so the loop stays inside the text: E2 82 at
    // the end wants 2 more bytes, has 1, and fails.
    if (length - i < static_cast<size_t>(trail)) return false;
    for (int t = 0; t < trail; ++t)
      if ((bytes[i++] & 0xC0) != 0x80) return false;
  }
  return true;
}
