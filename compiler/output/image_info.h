// ImageInfo: what the header probes learn of an image held in memory (GIF,
// BMP or JPEG), and the palette work that makes a paletted image show on the
// reading device's own 256 colours.
//
// A GIF gets a private application extension right before its first image
// descriptor, byte by byte (n = palette count, 1 to 256):
//   21 FF 04 "TVXW" min(n, 128) <mapping of entries 0..>
//   [n - 128 <mapping of entries 128..>]  00
// n + 9 bytes, or n + 10 when n > 128. A mapping byte is the nearest device
// colour (FindNearestPaletteColor) of the entry. A BMP keeps its layout: the
// reserved byte of each palette entry becomes the entry's nearest device
// colour, and the planes field (offset 26) holds the transparent index + 2
// when the palette has a marker colour (253, 254, 255) or (0, 1, 2).
//
// The bytes are not owned; the BMP operations change them. The probes read
// only inside the data: a file cut short, or a palette or pixel offset
// outside it, is not recognised. Not thread-safe.
#ifndef COMPILER_OUTPUT_IMAGE_INFO_H_
#define COMPILER_OUTPUT_IMAGE_INFO_H_

#include <cstdint>

enum ImageInfoKind : int32_t {
  kInfoNone = 0,
  kInfoGif = 1,
  kInfoBmp = 2,
  kInfoJpeg = 3,
};

class ImageInfo {
 public:
  ImageInfo() { Reset(); }
  virtual ~ImageInfo() = default;

  // Resets, then tries the GIF, BMP and JPEG probes in this order; with
  // `stopAfterFirstImage` the GIF walk ends at the first image descriptor.
  // True when one recognised the data.
  virtual bool Parse(uint8_t* bytes, uint32_t size, bool stopAfterFirstImage);
  // The GIF probe walking the whole file, then the BMP probe; no JPEG.
  bool ParseGifOrBmp(uint8_t* bytes, uint32_t size);
  void Reset();

  // JPEG: recognised; GIF and BMP: recognised with pixel data and a palette
  // of 1 to 256 entries.
  bool IsUsable() const;
  // The size of a usable GIF's "TVXW" block; 0 otherwise.
  uint32_t PaletteBlockSize() const;
  // Writes the block of a usable GIF and returns its size; 0 otherwise.
  uint32_t BuildPaletteBlock(uint8_t* destination) const;
  // A usable GIF with its block inserted before the first image descriptor,
  // or a usable BMP after MapBmpPalette and MarkBmpTransparentIndex, into
  // `destination` (length + PaletteBlockSize bytes); the bytes written, 0 for
  // anything else.
  uint32_t CopyWithPaletteMapping(uint8_t* destination);
  void MapBmpPalette();
  void MarkBmpTransparentIndex();

  // Fields, in the order of the design.
  int32_t kind;
  uint8_t* data;
  uint32_t length;
  int16_t transparentIndex;
  uint32_t paletteCount;
  uint8_t* palette;
  uint8_t* pixelData;
  uint8_t* mappingTable;
  uint8_t mappingCount;
  uint8_t byteAfterMapping;
  uint8_t ok;
  uint8_t imageFound;
  uint8_t interlaced;
  uint8_t topDown;
  uint8_t lzwCodeSize;
  uint16_t width;
  uint16_t height;
  uint32_t compression;
  uint16_t bitsPerPixel;
  uint32_t firstDescriptorOffset;

 private:
  bool ProbeGif(bool stopAfterFirstImage);
  bool ProbeBmp();
  bool ProbeJpeg();
};

#endif  // COMPILER_OUTPUT_IMAGE_INFO_H_
