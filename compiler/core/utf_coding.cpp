/*
 * Converts single characters between code points and UTF-8 or UTF-16, keeping no state between
 * calls. Encoding to UTF-8 takes its byte count from Utf8EncodedLength, decoding from the lead
 * byte through Utf8SequenceLength. The encoders take no capacity, so the caller must provide room
 * for six bytes or two units.
 */
#include "utf_coding.h"

int Utf8SequenceLength(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  if (lead < 0xFE) return 6;
  return lead == 0xFE ? 7 : 1;
}

int Utf8EncodedLength(uint32_t code_point) {
  if (code_point < 0x80) return 1;
  if (code_point < 0x800) return 2;
  if (code_point <= 0xFFFF) return 3;
  if (code_point <= 0x1FFFFF) return 4;
  if (code_point <= 0x3FFFFFF) return 5;
  return 6;
}

int DecodeUtf8Char(size_t count, const uint8_t* bytes, uint32_t* code_point) {
  *code_point = 0;
  if (count == 0) return 0;
  size_t skipped = 0;
  while (skipped < count && (bytes[skipped] & 0xC0) == 0x80) ++skipped;
  if (skipped > 0) return static_cast<int>(skipped);

  uint8_t lead = bytes[0];
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  if (lead >= 0xFE) return 1;
  int length = Utf8SequenceLength(lead);  // 2..6 from here on
  // The shifted mask keeps just the payload bits of the lead byte: E2 has length 3 and mask 0x0F,
  // so E2 82 AC starts from 2 and ends as 0x20AC.
  uint32_t value = lead & (0x7Fu >> length);
  if (static_cast<size_t>(length) > count) {
    *code_point = value;
    return static_cast<int>(count);
  }
  for (int i = 1; i < length; ++i) value = (value << 6) | (bytes[i] & 0x7Fu);
  *code_point = value;
  return length;
}

int EncodeUtf8Char(uint32_t code_point, uint8_t* out) {
  int length = Utf8EncodedLength(code_point);
  if (length == 1) {
    out[0] = static_cast<uint8_t>(code_point);
    return 1;
  }
  // Marker bits of the length, then the high bits of the code point; every
  // following byte carries 6 bits.
  static const uint8_t kMarker[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int i = length - 1; i > 0; --i) {
    out[i] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    code_point >>= 6;
  }
  // At length 6 the mask leaves one bit, so bit 31 of the code point is dropped.
  out[0] = static_cast<uint8_t>(kMarker[length] | (code_point & (0x7Fu >> length)));
  return length;
}

int EncodeUtf16Char(uint32_t code_point, char16_t* out) {
  if (code_point <= 0xFFFF) {
    out[0] = static_cast<char16_t>(code_point);
    return 1;
  }
  if (code_point > 0x10FFFF) {
    out[0] = u'\uFFFD';
    return 1;
  }
  // Subtracting 0x10000 leaves 20 bits, ten for each unit: U+1F600 gives 0xF600, hence D83D DE00.
  uint32_t v = code_point - 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (v >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
  return 2;
}
