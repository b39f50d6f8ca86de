// GlyphTestCache: what the rasteriser answered, once per document, to
// "can this glyph be drawn?" for a character: its font (the PDF font
// reference), the transform its glyphs are rasterised under (text matrix,
// font size, horizontal scaling and the current transformation), its code
// and its quarter-pixel phase. The extraction device asks for every
// character it records; a book repeats the same glyphs thousands of times,
// while the rasteriser keeps only a few fonts and a few hundred glyphs and
// reloads them through FreeType once they are gone. The answer is a pure
// function of those keys, so the device asks the rasteriser (and brings its
// font up to date) only for a glyph it has not met before.
//
// Keys compare the values bit for bit: values that differ in any bit are
// different glyphs (never one answer for two), at worst a glyph asked twice.
// One thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class GfxState;

class GlyphTestCache {
 public:
  // The key of the state's current font and transform with `code` at phase
  // (x_frac, y_frac), both 0 to 3; 0 when the glyph cannot be keyed (no
  // font, a phase out of range, too many distinct fonts and transforms):
  // such a glyph is asked every time.
  uint64_t key(GfxState* state, uint32_t code, int x_frac, int y_frac);

  // The answer kept for `key`: 1 drawable, 0 not, -1 not known yet.
  int find(uint64_t key) const {
    auto it = answers_.find(key);
    return it == answers_.end() ? -1 : it->second;
  }
  void store(uint64_t key, bool drawable) {
    if (key != 0) answers_.emplace(key, drawable ? 1 : 0);
  }

  // How many fonts and transforms have been met, and how many glyphs.
  size_t contexts() const { return contexts_.size(); }
  size_t glyphs() const { return answers_.size(); }

 private:
  // A font and transform as bytes: the font reference's number and
  // generation, then text matrix (4), font size, horizontal scaling and
  // CTM (4) as doubles.
  struct Context {
    int32_t num = 0;
    int32_t gen = 0;
    double values[10] = {};
  };
  static_assert(sizeof(Context) == 88, "Context is compared as bytes: no padding");

  // Context ids run from 1 (0 is "no key") and fill the bits above the
  // code and the phase.
  static constexpr uint32_t kMaxContexts = (1u << 27) - 1;

  std::unordered_map<std::string, uint32_t> contexts_;
  std::unordered_map<uint64_t, int8_t> answers_;
  // The context of the previous call, which the next usually shares.
  Context last_;
  uint32_t last_id_ = 0;
};
