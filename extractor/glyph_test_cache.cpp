/*
 * Turns a glyph's font, transform, code and phase into one 64-bit key, numbering each distinct
 * font and transform in order of first meeting.
 */
#include "glyph_test_cache.h"

#include <GfxFont.h>
#include <GfxState.h>

#include <cstring>

uint64_t GlyphTestCache::key(GfxState* state, uint32_t code, int x_frac, int y_frac) {
  if (x_frac < 0 || x_frac > 3 || y_frac < 0 || y_frac > 3) return 0;
  const std::shared_ptr<GfxFont>& font = state->getFont();
  if (!font) return 0;
  Context c;
  c.num = font->getID()->num;
  c.gen = font->getID()->gen;
  const double* text = state->getTextMat();
  const double* ctm = state->getCTM();
  for (int i = 0; i < 4; ++i) c.values[i] = text[i];
  c.values[4] = state->getFontSize();
  c.values[5] = state->getHorizScaling();
  for (int i = 0; i < 4; ++i) c.values[6 + i] = ctm[i];
  // The id test keeps the zeroed initial last_ from matching before any context is stored.
  if (last_id_ == 0 || std::memcmp(&c, &last_, sizeof c) != 0) {
    auto found = contexts_.find(std::string(reinterpret_cast<const char*>(&c), sizeof c));
    if (found != contexts_.end()) {
      last_id_ = found->second;
    } else {
      // last_ and last_id_ stay a matching pair on this return.
      if (contexts_.size() >= kMaxContexts) return 0;
      last_id_ = static_cast<uint32_t>(contexts_.size() + 1);
      contexts_.emplace(std::string(reinterpret_cast<const char*>(&c), sizeof c), last_id_);
    }
    last_ = c;
  }
  // Context 1, code 0x41, phases 2 and 1 give 0x1000000419.
  return (uint64_t{last_id_} << 36) | (uint64_t{code} << 4) | (uint64_t(x_frac) << 2) |
         uint64_t(y_frac);
}
