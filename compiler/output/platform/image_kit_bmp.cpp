// BMP decoding of the image kit: the Windows bitmap file, uncompressed at 1,
// 4, 8, 16, 24 and 32 bits per pixel, run-length coded at 4 and 8, and bit
// fields at 16 and 32. Every read is checked against the data's length.
#include <cstring>

#include "byte_order.h"
#include "image_kit.h"

namespace {

constexpr uint32_t kFileHeader = 14;
// The smallest info header accepted; longer ones are skipped over by their stated size.
constexpr uint32_t kInfoHeader = 40;

uint32_t Le32(const uint8_t* p) { return LoadUInt32(p); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// One channel of a bit-field pixel, scaled to 8 bits.
uint8_t FieldValue(uint32_t pixel, uint32_t mask) {
  // Without this the search for the lowest set bit would never end.
  if (!mask) return 0;
  uint32_t shift = 0;
  while (!(mask >> shift & 1)) ++shift;
  uint32_t bits = 0;
  while (shift + bits < 32 && (mask >> (shift + bits) & 1)) ++bits;
  uint32_t value = (pixel & mask) >> shift;
  // Shifting by 32 is undefined, so a full-width mask gets its maximum directly.
  uint32_t max = bits >= 32 ? UINT32_MAX : (1u << bits) - 1;
  // Scales so that the field's maximum becomes 255: in 5 bits, 31 gives 255 and 16 gives 4080 / 31
  // = 131. The product needs 64 bits for wide fields.
  return uint8_t(uint64_t{value} * 255 / max);
}

// Run-length coded rows (bottom-up): bytes 4 or 8 bits per pixel.
bool DecodeRle(const uint8_t* data, uint32_t length, uint32_t offset, uint32_t bpp, bool topDown,
               ImageKit* image) {
  const uint32_t width = image->width(), height = image->height();
  uint8_t* out = image->mutablePixels();
  // SetPicture's buffer is uninitialised, and the stream may skip pixels or end early; those keep
  // index 0.
  std::memset(out, 0, uint64_t{width} * height);
  uint32_t x = 0, y = 0;
  auto put = [&](uint8_t index) {
    // Pixels outside the picture are dropped while x still advances, so an overlong run does not
    // spill into the next row.
    if (x < width && y < height) {
      uint32_t row = topDown ? y : height - 1 - y;
      out[uint64_t{row} * width + x] = index;
    }
    ++x;
  };
  uint32_t i = offset;
  // Codes come in pairs of bytes; a single byte left at the end is ignored.
  while (i + 1 < length) {
    const uint8_t count = data[i], value = data[i + 1];
    i += 2;
    if (count > 0) {
      for (uint32_t k = 0; k < count; ++k) {
        // At 4 bits the two halves of the byte alternate, high one first: count 3 with value 0x5A
        // gives 5, 10, 5.
        put(bpp == 8 ? value : (k % 2 == 0 ? value >> 4 : value & 15));
      }
    } else if (value == 0) {
      x = 0;
      if (++y >= height) return true;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (i + 1 >= length) return false;
      // A jump moves right and on by whole rows without writing anything.
      x += data[i];
      y += data[i + 1];
      i += 2;
      if (y >= height) return true;
    } else {
      // An absolute run of `value` pixels, padded to a 16-bit boundary.
      const uint32_t bytes = bpp == 8 ? value : (value + 1) / 2;
      if (uint64_t{i} + bytes > length) return false;
      for (uint32_t k = 0; k < value; ++k) {
        put(bpp == 8 ? data[i + k] : (k % 2 == 0 ? data[i + k / 2] >> 4 : data[i + k / 2] & 15));
      }
      // Five pixels take 5 bytes at 8 bits and 3 at 4 bits, and step over 6 and 4. The step may
      // pass the end of the data, where the loop test stops.
      i += (bytes + 1) & ~1u;
    }
  }
  return true;  // a stream cut short leaves the rest of the picture black
}

}  // namespace

bool DecodeBmp(const uint8_t* data, uint32_t length, ImageKit* image) {
  // These 54 bytes cover the fixed-offset header reads below, the last of which ends at byte 50.
  if (length < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t pixelOffset = Le32(data + 10);
  const uint32_t infoSize = Le32(data + 14);
  if (infoSize < kInfoHeader || uint64_t{kFileHeader} + infoSize > length) return false;
  const int32_t width = int32_t(Le32(data + 18));
  const int32_t rawHeight = int32_t(Le32(data + 22));
  const uint32_t bpp = Le16(data + 28);
  const uint32_t compression = Le32(data + 30);
  uint32_t colours = Le32(data + 46);
  const bool topDown = rawHeight < 0;
  // Widened before negating, since the lowest 32-bit value has no positive counterpart.
  const int64_t height = topDown ? -int64_t{rawHeight} : rawHeight;
  // The sign of the width is tested before the cast, which would turn a negative one into a huge
  // number. SizeAllowed refuses a height of 0.
  if (width <= 0 || !ImageKit::SizeAllowed(uint32_t(width), uint64_t(height))) return false;
  if (pixelOffset >= length) return false;

  const bool paletted = bpp == 1 || bpp == 4 || bpp == 8;
  if (paletted) {
    // Zero stands for the full palette of the depth, 16 entries at 4 bits.
    if (colours == 0) colours = 1u << bpp;
    const uint64_t paletteAt = uint64_t{kFileHeader} + infoSize;
    if (colours > 256 || paletteAt + 4ull * colours > length) return false;
  } else if (bpp != 16 && bpp != 24 && bpp != 32) {
    return false;
  }
  const bool rle = (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4);
  const bool fields = compression == 3 && (bpp == 16 || bpp == 32);
  if (compression != 0 && !rle && !fields) return false;
  if (!image->SetPicture(uint32_t(width), uint32_t(height), paletted ? 8 : 24)) return false;
  if (paletted) {
    const uint8_t* palette = data + kFileHeader + infoSize;
    for (uint32_t i = 0; i < colours; ++i) {
      // Entries are stored as blue, green, red and a fourth byte that is not used.
      image->SetPaletteColor(i, palette[4 * i + 2], palette[4 * i + 1], palette[4 * i]);
    }
    // SetPaletteColor can only raise the count, so it is set outright here.
    image->SetPaletteSize(colours);
  }
  image->SetFormat(kImageBmp, 1);
  // Coded rows have no fixed length, so this leaves before the size check below; DecodeRle checks
  // its own reads.
  if (rle) return DecodeRle(data, length, pixelOffset, bpp, topDown, image);

  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};  // 16 bits: 5-5-5
  if (bpp == 32) {
    masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
  }
  if (fields) {
    // The masks follow a 40-byte header, or lie inside a longer one.
    if (uint64_t{kFileHeader} + kInfoHeader + 12 > length) return false;
    for (int k = 0; k < 3; ++k) masks[k] = Le32(data + kFileHeader + kInfoHeader + 4 * k);
  }
  // Rows are padded to 4 bytes: 5 pixels at 24 bits use 15 bytes and a stride of 16.
  const uint64_t stride = (uint64_t{uint32_t(width)} * bpp + 31) / 32 * 4;
  const uint64_t rowBytes = (uint64_t{uint32_t(width)} * bpp + 7) / 8;
  // The last row in the file may lack its padding, so only rowBytes is asked for it. This one
  // check covers all row reads below.
  if (pixelOffset + stride * (height - 1) + rowBytes > length) return false;
  uint8_t* out = image->mutablePixels();
  for (int64_t y = 0; y < height; ++y) {
    // Bottom-up files hold the lowest row first, so output row 0 comes from the last stored row.
    const uint8_t* row = data + pixelOffset + stride * (topDown ? y : height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      const uint64_t at = uint64_t(y) * uint32_t(width) + uint32_t(x);
      if (paletted) {
        // The leftmost pixel sits in the highest bits: x = 0 is the upper half of the byte at 4
        // bits and bit 7 at 1 bit.
        uint32_t index = bpp == 8   ? row[x]
                         : bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                    : (row[x / 8] >> (7 - x % 8)) & 1;
        // An index beyond the stored palette becomes 0, so the pixels never refer to an entry the
        // file did not define.
        out[at] = uint8_t(index < colours ? index : 0);
      } else if (bpp == 24) {
        out[3 * at] = row[3 * x + 2];
        out[3 * at + 1] = row[3 * x + 1];
        out[3 * at + 2] = row[3 * x];
      } else {
        uint32_t pixel = bpp == 16 ? Le16(row + 2 * x) : Le32(row + 4 * x);
        for (int k = 0; k < 3; ++k) out[3 * at + k] = FieldValue(pixel, masks[k]);
      }
    }
  }
  return true;
}
