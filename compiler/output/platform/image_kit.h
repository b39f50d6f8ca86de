// ImageKit: the picture library the book's image records are made with:
// decode (BMP, GIF, JPEG, PNG), copy, resample, reduce to a palette, raise
// to true colour, pad the canvas, and encode as GIF or JPEG. It stands in
// for the image kit of the original platform, over libjpeg, libpng and
// giflib, with BMP decoding, resampling and colour reduction of its own.
//
// A picture is either 8 bits per pixel with a palette of up to 256 colours
// or 24 bits per pixel (R, G, B), rows top to bottom. Formats carry the kit's
// numbers: 0 unknown, 1 BMP, 2 GIF, 3 JPEG, 4 PNG.
//
// Pictures come from users, so sizes are checked before anything is
// allocated for them: at most 16,384 pixels a side and 64 megapixels, from
// the header, before any pixel buffer (also for resample and canvas
// targets). Every buffer of the kit's own goes through Allocate, which
// refuses anything above 256 MiB and remembers the largest request (tests
// watch it). Failures are false results; nothing is reported or printed.
// Not thread-safe (the largest-request record is shared).
#ifndef COMPILER_OUTPUT_PLATFORM_IMAGE_KIT_H_
#define COMPILER_OUTPUT_PLATFORM_IMAGE_KIT_H_

#include <cstdint>
#include <memory>

enum ImageFormat : int32_t {
  kImageUnknown = 0,
  kImageBmp = 1,
  kImageGif = 2,
  kImageJpeg = 3,
  kImagePng = 4,
};

struct ImageColor {
  uint8_t red = 0, green = 0, blue = 0;
};

class ImageKit {
 public:
  static constexpr uint32_t kMaxSide = 16384;
  static constexpr uint64_t kMaxPixels = 64ull << 20;
  static constexpr uint64_t kMaxAllocation = 256ull << 20;  // 64 MP at 4 bytes a pixel
  static constexpr uint64_t kMaxFileBytes = 64ull << 20;

  ImageKit() = default;
  ImageKit(const ImageKit&) = delete;
  ImageKit& operator=(const ImageKit&) = delete;

  // Decodes an encoded picture (the format is found from its bytes); the
  // first frame of a GIF, the others only counted.
  bool Decode(const uint8_t* data, uint32_t length);
  // Reads (at most 64 MiB) and decodes a file; the path is UTF-16.
  bool Load(const char16_t* path);
  // A copy of the other's picture and settings.
  bool Copy(const ImageKit& other);
  // Scales to exactly width x height (area average down, bilinear up).
  // A paletted picture other than grey comes out as true colour.
  bool Resample(uint32_t width, uint32_t height);
  // To 8 bits per pixel with at most `colours` colours (0 = 256): the
  // picture's own colours when there are few enough, else a median cut.
  bool DecreaseBpp(uint32_t colours);
  // To 24 bits per pixel.
  bool IncreaseBpp24();
  // True for a paletted picture whose palette entry i is (i, i, i).
  bool IsGrayScale() const;
  ImageColor GetPaletteColor(uint32_t index) const;
  void SetPaletteColor(uint32_t index, uint8_t red, uint8_t green, uint8_t blue);
  // Puts the picture on a larger canvas with the margins given, filled with
  // the colour (for a paletted picture the nearest palette entry).
  bool Expand(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, ImageColor fill);
  void SetTransparentIndex(int32_t index) { transparent_ = index; }
  void SetJpegQuality(int quality) { quality_ = quality < 0 ? 0 : quality > 100 ? 100 : quality; }
  // Encodes as GIF (a paletted picture) or JPEG into a new buffer.
  bool Encode(int32_t format, std::unique_ptr<uint8_t[]>* bytes, uint32_t* length) const;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bpp() const { return bpp_; }
  int32_t format() const { return format_; }
  uint32_t frames() const { return frames_; }
  int32_t transparentIndex() const { return transparent_; }
  uint32_t paletteSize() const { return paletteSize_; }
  const uint8_t* pixels() const { return pixels_.get(); }

  // The one allocator of the kit: null for 0 bytes or more than 256 MiB.
  static std::unique_ptr<uint8_t[]> Allocate(uint64_t bytes);
  static uint64_t LargestAllocation();
  static void ResetLargestAllocation();
  // Whether a picture of this size may be made at all.
  static bool SizeAllowed(uint64_t width, uint64_t height);

  // Set by the decoders.
  bool SetPicture(uint32_t width, uint32_t height, uint32_t bpp);
  uint8_t* mutablePixels() { return pixels_.get(); }
  void SetFormat(int32_t format, uint32_t frames) {
    format_ = format;
    frames_ = frames;
  }
  void SetPaletteSize(uint32_t size) { paletteSize_ = size > 256 ? 256 : size; }

 private:
  uint8_t NearestIndex(ImageColor c) const;

  std::unique_ptr<uint8_t[]> pixels_;
  uint32_t width_ = 0, height_ = 0, bpp_ = 0;
  ImageColor palette_[256];
  uint32_t paletteSize_ = 0;
  int32_t format_ = kImageUnknown;
  uint32_t frames_ = 0;
  int32_t transparent_ = -1;
  int quality_ = 75;
};

// The decoders and encoders of each format (image_kit_*.cpp).
bool DecodeBmp(const uint8_t* data, uint32_t length, ImageKit* image);
bool DecodeGif(const uint8_t* data, uint32_t length, ImageKit* image);
bool DecodeJpeg(const uint8_t* data, uint32_t length, ImageKit* image);
bool DecodePng(const uint8_t* data, uint32_t length, ImageKit* image);
bool EncodeGif(const ImageKit& image, std::unique_ptr<uint8_t[]>* bytes, uint32_t* length);
bool EncodeJpeg(const ImageKit& image, int quality, std::unique_ptr<uint8_t[]>* bytes,
                uint32_t* length);

#endif  // COMPILER_OUTPUT_PLATFORM_IMAGE_KIT_H_
