/*
 * Recognises GIF, BMP and JPEG data by walking its headers, and keeps the size, palette position
 * and transparent index in the object's fields. A parse clears those fields, then runs the probes
 * until one succeeds; the pointers it stores lead into the caller's buffer, which must outlive
 * their use. The palette functions check IsUsable first, so they do nothing without a recognised
 * image. Copying is the last step: for a GIF it splices a block in before the first image
 * descriptor, for a BMP it edits the source in place and then copies it.
 */
#include "image_info.h"

#include <cstring>

#include "byte_order.h"
#include "palette.h"

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Skips GIF sub-blocks (a size byte and that many bytes, until size 0) from
// `at`; the offset after the terminator, or 0 when they run past the end.
uint64_t SkipSubBlocks(const uint8_t* d, uint64_t length, uint64_t at) {
  // The size byte counts only the bytes after it, hence the + 1: sizes 3, 2, 0 from offset 20 lead
  // to 24, 27 and the result 28. A real result is at least 1, which leaves 0 free for failure.
  while (at < length) {
    const uint8_t size = d[at];
    at += uint64_t{size} + 1;
    if (size == 0) return at;
  }
  return 0;
}

// The low three bits hold the exponent less one: 0 gives 2 entries, 7 gives 256.
uint32_t GifPaletteEntries(uint8_t packed) { return 1u << ((packed & 7) + 1); }

uint8_t NearestDeviceColor(uint8_t red, uint8_t green, uint8_t blue) {
  return FindNearestPaletteColor(uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16);
}

}  // namespace

void ImageInfo::Reset() {
  kind = kInfoNone;
  data = nullptr;
  length = 0;
  // -1 stands for no transparency, since 0 is a valid palette index.
  transparentIndex = -1;
  paletteCount = 0;
  palette = pixelData = mappingTable = nullptr;
  mappingCount = byteAfterMapping = 0;
  ok = imageFound = interlaced = topDown = lzwCodeSize = 0;
  width = height = 0;
  compression = 0;
  bitsPerPixel = 0;
  firstDescriptorOffset = 0;
}

bool ImageInfo::Parse(uint8_t* bytes, uint32_t size, bool stopAfterFirstImage) {
  Reset();
  data = bytes;
  length = size;
  if (!bytes) return false;
  ok = ProbeGif(stopAfterFirstImage) || ProbeBmp() || ProbeJpeg();
  return ok;
}

bool ImageInfo::ParseGifOrBmp(uint8_t* bytes, uint32_t size) {
  Reset();
  data = bytes;
  length = size;
  if (!bytes) return false;
  ok = ProbeGif(false) || ProbeBmp();
  return ok;
}

bool ImageInfo::ProbeGif(bool stopAfterFirstImage) {
  const uint8_t* d = data;
  const uint64_t n = length;
  if (n < 3 || std::memcmp(d, "GIF", 3) != 0) return false;
  kind = kInfoGif;
  // The 6-byte signature and version and the 7-byte screen descriptor come first, and at least one
  // block must follow them.
  if (n <= 13) return false;
  uint64_t at = 13;
  if (d[10] & 0x80) {
    paletteCount = GifPaletteEntries(d[10]);
    palette = data + 13;
    at = 13 + 3ull * paletteCount;
    if (at >= n) return false;
  }
  bool found = false;
  while (at < n) {
    const uint8_t c = d[at];
    if (c == 0x21) {
      if (at + 2 > n) return false;
      const uint8_t label = d[at + 1];
      // Only what lies before the first image counts.
      if (!found && label == 0xF9 && at + 6 < n) {
        // Bit 0 of the flags says whether the index byte, three bytes further on, means anything.
        transparentIndex = (d[at + 3] & 1) ? d[at + 6] : -1;
      } else if (!found && label == 0xFF && at + 8 < n && std::memcmp(d + at + 3, "TVXW", 4) == 0) {
        mappingCount = d[at + 7];
        mappingTable = data + at + 8;
        // This is 0 when the mapping ends here, or the size of a second run when the palette has
        // more than 128 entries. That size byte lies between the runs, so mappingTable is not
        // contiguous past entry 128.
        if (at + 8 + mappingCount < n) byteAfterMapping = d[at + 8 + mappingCount];
      }
      at = SkipSubBlocks(d, n, at + 2);
      if (at == 0) return false;
    } else if (c == 0x2C) {
      if (at + 11 > n) return false;
      const uint8_t packed = d[at + 9];
      uint64_t next = at + 10;
      if (packed & 0x80) next += 3ull * GifPaletteEntries(packed);
      if (next >= n) return false;  // the code size byte must be there
      if (!found) {
        found = true;
        firstDescriptorOffset = uint32_t(at);
        // A local palette replaces the global one recorded earlier, because it is the one the
        // first image uses.
        if (packed & 0x80) {
          paletteCount = GifPaletteEntries(packed);
          palette = data + at + 10;
        }
        lzwCodeSize = d[next];
        pixelData = data + next + 1;
        width = Le16(d + at + 5);
        height = Le16(d + at + 7);
        interlaced = (packed & 0x40) != 0;
        bitsPerPixel = 8;
        // Stopping here leaves the pixel blocks unwalked, so the data may end early; a full walk
        // succeeds only on reaching the 0x3B trailer.
        if (stopAfterFirstImage) {
          imageFound = 1;
          return true;
        }
      }
      at = SkipSubBlocks(d, n, next + 1);
      if (at == 0) return false;
    } else if (c == 0x3B) {
      imageFound = found;
      return found;
    } else {
      at = SkipSubBlocks(d, n, at + 2);
      if (at == 0) return false;
    }
  }
  return false;
}

bool ImageInfo::ProbeBmp() {
  const uint8_t* d = data;
  const uint64_t n = length;
  if (n < 2 || d[0] != 'B' || d[1] != 'M') return false;
  kind = kInfoBmp;
  // The file header and an info header of at least 40 bytes.
  if (n < 14 + 40 || LoadUInt32(d + 14) < 40 || 14ull + LoadUInt32(d + 14) > n) return false;
  const uint32_t pixelOffset = LoadUInt32(d + 10);
  if (pixelOffset >= n) return false;
  width = Le16(d + 18);
  const int32_t h = int32_t(LoadUInt32(d + 22));
  // A negative height marks rows stored from the top: -200 gives height 200 and topDown set.
  // Negating in 64 bits keeps the lowest int32_t from overflowing.
  topDown = h <= 0;
  height = uint16_t(topDown ? -int64_t{h} : h);
  compression = LoadUInt32(d + 30);
  bitsPerPixel = Le16(d + 28);
  if (compression > 2 || bitsPerPixel > 8) return false;
  const uint16_t planes = Le16(d + 26);
  // Reads back what MarkBmpTransparentIndex stores: planes 7 means index 5, while the ordinary
  // value 1 means none.
  transparentIndex = planes > 1 ? int16_t(planes - 2) : -1;
  const uint64_t paletteAt = 14ull + LoadUInt32(d + 14);
  paletteCount = LoadUInt32(d + 46);
  // A zero count stands for the full palette of the depth, so 8 bits give 256 entries.
  if (paletteCount == 0) paletteCount = 1u << bitsPerPixel;
  // The palette must lie in the data, or mapping it would write past it.
  if (paletteAt + 4ull * paletteCount > n) return false;
  palette = data + paletteAt;
  pixelData = data + pixelOffset;
  imageFound = 1;
  return true;
}

bool ImageInfo::ProbeJpeg() {
  const uint8_t* d = data;
  const uint64_t n = length;
  if (n < 16 || d[0] != 0xFF || d[1] != 0xD8 || d[2] != 0xFF || d[3] < 0xE0 || d[3] > 0xEF) {
    return false;
  }
  kind = kInfoJpeg;
  // A segment length counts its own two bytes but not the marker. The first length is at offset 4,
  // so a length of 16 puts the next marker at 20.
  uint64_t c = 4 + LoadUInt16BigEndian(d + 4);
  while (c + 2 <= n) {
    if (d[c] != 0xFF) return false;
    const uint8_t marker = d[c + 1];
    if (marker == 0xD9 || marker == 0xDA || c + 4 > n) return false;
    const uint32_t s = LoadUInt16BigEndian(d + c + 2);
    // Start-of-frame markers fill C0 to CF except C4, C8 and CC, which have other uses. Only a
    // frame header carries the dimensions, so meeting the scan or the end of the image first is a
    // failure.
    const bool frame = (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
                       (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF);
    if (frame) {
      if (s <= 9 || c + 10 > n) return false;
      height = LoadUInt16BigEndian(d + c + 5);
      width = LoadUInt16BigEndian(d + c + 7);
      bitsPerPixel = uint16_t(8 * d[c + 9]);
      imageFound = 1;
      return true;
    }
    c += uint64_t{s} + 2;
    if (c > n) return false;
  }
  return false;
}

bool ImageInfo::IsUsable() const {
  if (kind == kInfoJpeg) return ok || imageFound;
  if (kind != kInfoGif && kind != kInfoBmp) return false;
  // A GIF with neither a global nor a local palette fails here, and so does a BMP whose header
  // claims more than 256 colours.
  return (ok || imageFound) && pixelData && palette && paletteCount >= 1 && paletteCount <= 256;
}

uint32_t ImageInfo::PaletteBlockSize() const {
  if (kind != kInfoGif || !IsUsable()) return 0;
  // Three introducer bytes, four letters, one size byte and the terminator make 9; a second size
  // byte makes 10. With 200 entries the block takes 210 bytes.
  return paletteCount + (paletteCount > 128 ? 10 : 9);
}

uint32_t ImageInfo::BuildPaletteBlock(uint8_t* destination) const {
  const uint32_t size = PaletteBlockSize();
  if (size == 0) return 0;
  uint8_t* out = destination;
  *out++ = 0x21;
  *out++ = 0xFF;
  *out++ = 0x04;
  std::memcpy(out, "TVXW", 4);
  out += 4;
  for (uint32_t i = 0; i < paletteCount; ++i) {
    // The size bytes are written inside the loop, just before the run they describe: 200 entries
    // give 0x80 before entry 0 and 72 before entry 128.
    if (i == 0) *out++ = uint8_t(paletteCount > 128 ? 0x80 : paletteCount);
    if (i == 128) *out++ = uint8_t(paletteCount - 128);
    const uint8_t* entry = palette + 3 * i;
    *out++ = NearestDeviceColor(entry[0], entry[1], entry[2]);
  }
  *out++ = 0x00;
  return size;
}

void ImageInfo::MapBmpPalette() {
  if (kind != kInfoBmp || !IsUsable()) return;
  for (uint32_t i = 0; i < paletteCount; ++i) {
    uint8_t* entry = palette + 4 * i;  // blue, green, red, reserved
    entry[3] = NearestDeviceColor(entry[2], entry[1], entry[0]);
  }
}

void ImageInfo::MarkBmpTransparentIndex() {
  if (kind != kInfoBmp || !IsUsable()) return;
  for (uint32_t i = 0; i < paletteCount; ++i) {
    const uint8_t* e = palette + 4 * i;
    const bool marker =
        (e[2] == 253 && e[1] == 254 && e[0] == 255) || (e[2] == 0 && e[1] == 1 && e[0] == 2);
    if (marker) {
      // Stored low byte first, like other BMP fields; the first matching entry wins. Without a
      // marker colour the planes field keeps its value.
      data[26] = uint8_t((i + 2) & 0xFF);
      data[27] = uint8_t((i + 2) >> 8);
      transparentIndex = int16_t(i);
      return;
    }
  }
}

uint32_t ImageInfo::CopyWithPaletteMapping(uint8_t* destination) {
  if (!IsUsable()) return 0;
  if (kind == kInfoGif) {
    const uint32_t head = firstDescriptorOffset;
    std::memcpy(destination, data, head);
    const uint32_t block = BuildPaletteBlock(destination + head);
    std::memcpy(destination + head + block, data + head, length - head);
    return length + block;
  }
  if (kind == kInfoBmp) {
    // Both steps write to the source buffer, so they must come before the copy.
    MapBmpPalette();
    MarkBmpTransparentIndex();
    std::memcpy(destination, data, length);
    return length;
  }
  return 0;
}
