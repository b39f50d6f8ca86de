// Picture files for the image tests, made here byte by byte (GIF, BMP) or
// with the libraries the image kit uses (JPEG through the kit, PNG through
// libpng), so every fixture is the project's own.
#ifndef COMPILER_OUTPUT_TESTS_IMAGE_FIXTURES_H_
#define COMPILER_OUTPUT_TESTS_IMAGE_FIXTURES_H_

#include <png.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image_kit.h"

struct Rgb {
  uint8_t r, g, b;
};

inline void Le16(std::string* out, uint32_t v) {
  out->push_back(char(v & 0xFF));
  out->push_back(char(v >> 8 & 0xFF));
}
inline void Le32(std::string* out, uint32_t v) {
  Le16(out, v & 0xFFFF);
  Le16(out, v >> 16);
}

// LZW data of a GIF image, the simplest valid way: a clear code before every
// pixel, so the code width never grows.
inline std::string GifPixelData(uint32_t codeSize, const std::vector<uint8_t>& pixels) {
  const uint32_t clear = 1u << codeSize, end = clear + 1, width = codeSize + 1;
  std::string out(1, char(codeSize));
  std::string bits;
  uint64_t buffer = 0;
  uint32_t count = 0;
  auto put = [&](uint32_t code) {
    buffer |= uint64_t{code} << count;
    count += width;
    while (count >= 8) {
      bits.push_back(char(buffer & 0xFF));
      buffer >>= 8;
      count -= 8;
    }
  };
  for (uint8_t p : pixels) {
    put(clear);
    put(p);
  }
  put(end);
  if (count) bits.push_back(char(buffer & 0xFF));
  for (size_t at = 0; at < bits.size(); at += 255) {
    std::string block = bits.substr(at, 255);
    out.push_back(char(block.size()));
    out += block;
  }
  out.push_back('\0');
  return out;
}

// A GIF of w x h pixels (pixel i = i % colours) with its palette global,
// local or absent, and `before` (extension blocks) ahead of the image.
enum class GifPalette { kGlobal, kLocal, kNone };
inline std::string MakeGif(uint32_t w, uint32_t h, const std::vector<Rgb>& colours,
                           GifPalette where, const std::string& before = "", uint32_t frames = 1) {
  uint32_t bits = 1;
  while ((1u << bits) < colours.size()) ++bits;
  std::string palette;
  for (uint32_t i = 0; i < (1u << bits); ++i) {
    Rgb c = i < colours.size() ? colours[i] : Rgb{0, 0, 0};
    palette += {char(c.r), char(c.g), char(c.b)};
  }
  std::string out = "GIF89a";
  Le16(&out, w);
  Le16(&out, h);
  out.push_back(char(where == GifPalette::kGlobal ? 0x80 | (bits - 1) : 0));
  out += {'\0', '\0'};
  if (where == GifPalette::kGlobal) out += palette;
  out += before;
  std::vector<uint8_t> pixels(w * h);
  for (uint32_t i = 0; i < w * h; ++i) pixels[i] = uint8_t(i % colours.size());
  for (uint32_t f = 0; f < frames; ++f) {
    out.push_back(',');
    Le16(&out, 0);
    Le16(&out, 0);
    Le16(&out, w);
    Le16(&out, h);
    out.push_back(char(where == GifPalette::kLocal ? 0x80 | (bits - 1) : 0));
    if (where == GifPalette::kLocal) out += palette;
    out += GifPixelData(bits < 2 ? 2 : bits, pixels);
  }
  out.push_back(';');
  return out;
}

// A BMP of w x |h| pixels at `bpp` (8: paletted, pixel = (x + y) % colours;
// 24: a gradient). A negative h is stored top-down.
inline std::string MakeBmp(int32_t w, int32_t h, uint32_t bpp,
                           const std::vector<Rgb>& colours = {}) {
  const uint32_t rows = uint32_t(h < 0 ? -h : h);
  const uint32_t stride = (uint32_t(w) * bpp + 31) / 32 * 4;
  const uint32_t paletteBytes = bpp <= 8 ? 4 * uint32_t(colours.size()) : 0;
  std::string out = "BM";
  Le32(&out, 14 + 40 + paletteBytes + stride * rows);
  Le32(&out, 0);
  Le32(&out, 14 + 40 + paletteBytes);
  Le32(&out, 40);
  Le32(&out, uint32_t(w));
  Le32(&out, uint32_t(h));
  Le16(&out, 1);
  Le16(&out, bpp);
  Le32(&out, 0);
  Le32(&out, stride * rows);
  Le32(&out, 2835);
  Le32(&out, 2835);
  Le32(&out, bpp <= 8 ? uint32_t(colours.size()) : 0);
  Le32(&out, 0);
  for (const Rgb& c : colours) out += {char(c.b), char(c.g), char(c.r), '\0'};
  for (uint32_t y = 0; y < rows; ++y) {
    std::string row(stride, '\0');
    for (uint32_t x = 0; x < uint32_t(w); ++x) {
      if (bpp == 8) {
        row[x] = char((x + y) % colours.size());
      } else {
        row[3 * x] = char(x * 255 / w);
        row[3 * x + 1] = char(y * 255 / rows);
        row[3 * x + 2] = char(128);
      }
    }
    out += row;
  }
  return out;
}

// A true-colour picture: smooth shapes plus noise of the given strength, so
// its encoded size grows with the noise.
inline void FillPicture(ImageKit* image, uint32_t w, uint32_t h, int noise, uint32_t seed = 1) {
  image->SetPicture(w, h, 24);
  std::mt19937 random(seed);
  uint8_t* p = image->mutablePixels();
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) {
        int v = int((x * (k + 1) * 255) / w + (y * (3 - k) * 255) / h) / 2;
        if (noise) v += int(random() % (2 * noise + 1)) - noise;
        *p++ = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
}

inline std::string MakeJpeg(uint32_t w, uint32_t h, int noise, int quality, uint32_t seed = 1) {
  ImageKit image;
  FillPicture(&image, w, h, noise, seed);
  image.SetJpegQuality(quality);
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t length = 0;
  if (!image.Encode(kImageJpeg, &bytes, &length)) return "";
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

// The JPEG with an APP1 segment of `bytes` bytes of metadata after its APP0.
inline std::string WithMetadata(const std::string& jpeg, uint32_t bytes) {
  uint32_t app0 = 4 + (uint8_t(jpeg[4]) << 8 | uint8_t(jpeg[5]));
  std::string segment = "\xFF\xE1";
  segment.push_back(char((bytes + 2) >> 8));
  segment.push_back(char((bytes + 2) & 0xFF));
  segment += std::string(bytes, 'M');
  return jpeg.substr(0, app0) + segment + jpeg.substr(app0);
}

inline std::string MakePng(uint32_t w, uint32_t h) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = w;
  png.height = h;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(3 * w * h);
  for (uint32_t i = 0; i < w * h; ++i) {
    pixels[3 * i] = uint8_t(i % w * 255 / w);
    pixels[3 * i + 1] = uint8_t(i / w * 255 / h);
    pixels[3 * i + 2] = 50;
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr)) return "";
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr)) return "";
  out.resize(size);
  return out;
}

#endif  // COMPILER_OUTPUT_TESTS_IMAGE_FIXTURES_H_
