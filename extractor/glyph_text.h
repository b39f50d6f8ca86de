// The glyph text encoding of the extraction database: a glyph bitmap of w x h
// pixels is stored in t_glyphs.data as exactly w x h characters, row by row
// from the top, one character per pixel whose code is the pixel's 8-bit
// coverage; coverage 0 is written as U+0100 so the text holds no NUL. A reader
// turns U+0100 back into 0 and takes the low byte of every other character.
//
// The text is produced here directly as UTF-8 (the database's text encoding),
// which avoids a wide-string round trip for every glyph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Coverage bytes (w x h, one per pixel) of a rasteriser glyph bitmap. `aa`
// tells the bitmap's layout: true for one coverage byte per pixel, false for
// one bit per pixel with rows packed into (w + 7) / 8 bytes, most significant
// bit first; set bits become 255, clear bits 0. Never reads past the
// bitmap's own size. Empty when w or h is below 1 or `data` is null.
std::vector<uint8_t> GlyphCoverage(const uint8_t* data, int w, int h, bool aa);

// UTF-8 text of `coverage` (w x h bytes) in the glyph text encoding.
std::string EncodeGlyphText(const std::vector<uint8_t>& coverage);

// The inverse, for readers and tests: the coverage bytes of a glyph text.
// Returns false when the text is not valid UTF-8 of characters U+0001..U+0100.
bool DecodeGlyphText(const std::string& text, std::vector<uint8_t>* coverage);
