// Glyph names as a second source of a character's text. A font may map a
// glyph of its own (a "tt" or "Th" ligature, a small capital, an ornament)
// to a code of no script: a private-use code, a code of the plane of
// historic scripts (a "tt" read as a Linear B syllable), a control character
// or the replacement character; and a font without a ToUnicode map whose
// glyph names the renderer does not know (TeX's symbol fonts) has each such
// glyph read as its code, an angle bracket as an "h". Such a code would be
// a wrong letter in the book. Where the PDF or the embedded font program
// names the glyph, and the name spells letters ("t_t", "T_h.liga", "f_f_i",
// "uni00660069", "u1D49C", "one.oldstyle", "angbracketleft"), the
// extraction device takes the spelled text instead; a glyph without such a
// name keeps its code (the conversion shows a code of no script as its
// glyph image).
//
// Names are taken only where they are known to name the glyph drawn: a Type
// 1 or Type 3 font finds its glyphs by the names of its encoding; a
// TrueType font draws by code, so only the names its /Differences give are
// used (a symbol font's code 0x6F would read as "o" where the glyph is a
// box). The glyphs of CID fonts are not named here.
//
// Single-threaded (the renderer's thread); GlyphNames keeps what it read of
// each font for the whole document.
#pragma once

#include <CharTypes.h>

#include <map>
#include <string>
#include <string_view>

class GfxFont;
class XRef;

// Whether `u` lies in no script: a control character, a private-use code
// (plane 0, 15 or 16), the replacement character, a code of plane 1 below
// the mathematical letters (historic scripts), or no Unicode scalar at all.
bool IsFromNoScript(Unicode u);

// The text that a glyph name spells: the name up to its first '.', its parts
// between '_' each a name of the renderer's glyph list (the ligatures "ff",
// "fi", "fl", "ffi", "ffl", "st" as their letters), "uni" with groups of four
// hexadecimal digits, or "u" with four to six. Empty when any part spells
// nothing, or when the text holds a blank or a code of no script (the glyph
// list names some glyphs by private-use codes). Names of TeX's math fonts
// that the list lacks ("angbracketleft", "lessmuch") are known too. Needs
// the renderer's process-wide settings (globalParams).
std::u32string SpellGlyphName(std::string_view name);

// Whether the font is an object of the document's own, its reference one
// the file gives. The renderer makes a reference up for a font written
// directly in a font list: a generation number past the five digits a file
// may use, with the font's place in its list or a hash of the font as the
// object number, which can equal another object's.
bool IsFontObject(const GfxFont& font);

class GlyphNames {
 public:
  // The name the PDF or the font program gives the glyph of `code` in a
  // simple (single-byte) font, or empty; empty for every glyph of a CID
  // font. `fontNum` tells the document's fonts apart (the extraction's
  // font number). The font's names are read the first time one of its
  // glyphs is asked for.
  const std::string& nameOf(GfxFont* font, int fontNum, XRef* xref, CharCode code);

 private:
  using Names = std::map<CharCode, std::string>;
  Names read(GfxFont* font, XRef* xref);

  std::map<int, Names> fonts_;  // by font number
};
