// The rows the extraction device gathers while the renderer walks the pages,
// before ExtractionWriter puts them into the database. Column meanings are
// those of the tables t_raw_chars, t_glyphs, t_fonts, t_chars and t_colors
// (see extraction_schema.h); positions are page-bitmap pixels.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One recorded character, in drawing order (t_raw_chars). `id` is given by
// the writer. y, h and baseline are those of the string the character belongs to.
struct RawCharRecord {
  uint16_t charcode = 0;
  int font_num = 0;
  uint32_t unicode = 0;  // whole value
  int flag = 0;          // 1 first of an operator, 2 first of a later string, else 0
  double x = 0, y = 0, w = 0, h = 0;
  int page = 0;
  int font_size = 0;
  int color = 0;
  double baseline = 0;
};

// One captured glyph (t_glyphs): the whole character code and the bitmap in
// the glyph text encoding (glyph_text.h), already UTF-8.
struct GlyphRecord {
  uint32_t charcode = 0;
  int font_num = 0;
  int font_size = 0;
  int color = 0;
  int w = 0, h = 0;
  std::string data;
};

// t_fonts, keyed by (font number, font size). The name is the PDF's bytes.
struct FontRecord {
  std::string name;
  bool bold = false;
  bool italic = false;
  int64_t count = 0;
};
using FontKey = std::pair<int, int>;
using FontMap = std::map<FontKey, FontRecord>;

// t_chars, keyed by (character code cut to 16 bits, font number): the first
// recorded occurrence and the sizes at which its glyph was captured.
struct CharEntry {
  uint16_t unicode = 0;
  int flag = 0;             // 1: replace the character by `replacement`
  std::string replacement;  // new_string, UTF-8
  double x = 0, y = 0, w = 0, h = 0;
  int page = 0;
  std::set<int> sizes;
};
using CharKey = std::pair<uint16_t, int>;
using CharMap = std::map<CharKey, CharEntry>;

// t_colors: colour 0xRRGGBB -> number of characters recorded in it.
using ColorMap = std::map<int, int64_t>;
