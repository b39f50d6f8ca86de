/*
 * Unpacks rasteriser bitmaps to one coverage byte per pixel and converts those bytes to and from
 * UTF-8, where a pixel takes one or two bytes.
 */
#include "glyph_text.h"

std::vector<uint8_t> GlyphCoverage(const uint8_t* data, int w, int h, bool aa) {
  std::vector<uint8_t> coverage;
  if (!data || w < 1 || h < 1) return coverage;
  coverage.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  if (aa) {
    coverage.assign(data, data + coverage.size());
    return coverage;
  }
  // One bit per pixel: the rasteriser hands these over when glyph antialiasing
  // is off; each row is padded to whole bytes.
  const size_t row_bytes = (static_cast<size_t>(w) + 7) / 8;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = data + row_bytes * y;
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel is the top bit: x = 10 tests mask 0x20 of byte 1.
      bool set = row[x >> 3] & (0x80 >> (x & 7));
      coverage[static_cast<size_t>(y) * w + x] = set ? 255 : 0;
    }
  }
  return coverage;
}

std::string EncodeGlyphText(const std::vector<uint8_t>& coverage) {
  std::string text;
  text.reserve(coverage.size() * 2);
  for (uint8_t c : coverage) {
    if (c == 0) {
      text += '\xC4';  // U+0100
      text += '\x80';
    } else if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      // Coverage 0x80 to 0xFF needs two bytes: 0xE9 becomes 0xC3 0xA9.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

bool DecodeGlyphText(const std::string& text, std::vector<uint8_t>* coverage) {
  coverage->clear();
  for (size_t i = 0; i < text.size();) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    if (b >= 1 && b < 0x80) {
      coverage->push_back(b);
      ++i;
      continue;
    }
    // A NUL byte fails here too, as does a lead byte with nothing after it; coverage then keeps
    // the pixels decoded so far.
    if ((b & 0xE0) != 0xC0 || i + 1 >= text.size()) return false;
    uint8_t b2 = static_cast<uint8_t>(text[i + 1]);
    if ((b2 & 0xC0) != 0x80) return false;
    unsigned cp = ((b & 0x1F) << 6) | (b2 & 0x3F);
    // The lower bound of 0x80 below refuses overlong forms: 0xC1 0x81 would give 0x41.
    if (cp == 0x100) {
      coverage->push_back(0);
    } else if (cp >= 0x80 && cp <= 0xFF) {
      coverage->push_back(static_cast<uint8_t>(cp));
    } else {
      return false;
    }
    i += 2;
  }
  return true;
}
