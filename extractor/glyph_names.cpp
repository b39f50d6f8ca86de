#include "glyph_names.h"

#include <GfxFont.h>
#include <GlobalParams.h>
#include <Object.h>
#include <XRef.h>

#include <algorithm>
#include <iterator>
#include <optional>

bool IsFromNoScript(Unicode u) {
  return u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0xD800 && u <= 0xDFFF) ||
         (u >= 0xE000 && u <= 0xF8FF) || u == 0xFFFD || (u >= 0x10000 && u <= 0x1CFFF) ||
         u >= 0xF0000;
}

namespace {

// Hexadecimal digits of `s` as one value; nullopt when `s` holds another
// character.
std::optional<Unicode> HexValue(std::string_view s) {
  Unicode value = 0;
  for (char c : s) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

// Names of the TeX math fonts' glyphs (mostly the symbol font's) that the
// renderer's glyph list lacks. A Type 1 font of those without
// a ToUnicode map has its glyphs read through their names, and the renderer
// passes the code of a name it does not know through as the text: the angle
// brackets of a "<cmd>" became the letters "h" and "i", an arrow a "%".
// Sorted by name. The large circle ("circlecopyrt") is left out: it is
// mostly drawn around a "c" to make a copyright sign, which a circle
// beside the letter would not read as.
struct TexName {
  const char* name;
  Unicode value;
};
constexpr TexName kTexNames[] = {
    {"Ifractur", 0x2111},
    {"Rfractur", 0x211C},
    {"angbracketleft", 0x27E8},
    {"angbracketright", 0x27E9},
    {"arrowbothv", 0x2195},
    {"arrowdblbothv", 0x21D5},
    {"arrownortheast", 0x2197},
    {"arrownorthwest", 0x2196},
    {"arrowsoutheast", 0x2198},
    {"arrowsouthwest", 0x2199},
    {"bardbl", 0x2016},
    {"ceilingleft", 0x2308},
    {"ceilingright", 0x2309},
    {"circledivide", 0x2298},
    {"circledot", 0x2299},
    {"circleminus", 0x2296},
    {"contintegral", 0x222E},
    {"coproduct", 0x2210},
    {"diamondmath", 0x22C4},
    {"epsilon1", 0x03B5},
    {"equivasymptotic", 0x224D},
    {"flat", 0x266D},
    {"floorleft", 0x230A},
    {"floorright", 0x230B},
    {"followsequal", 0x2AB0},
    {"greatermuch", 0x226B},
    {"harpoonleftdown", 0x21BD},
    {"harpoonleftup", 0x21BC},
    {"harpoonrightdown", 0x21C1},
    {"harpoonrightup", 0x21C0},
    {"intersectionsq", 0x2293},
    {"latticetop", 0x22A4},
    {"lessmuch", 0x226A},
    {"lscript", 0x2113},
    {"mapsto", 0x21A6},
    {"natural", 0x266E},
    {"negationslash", 0x002F},
    {"owner", 0x220B},
    {"pi1", 0x03D6},
    {"precedesequal", 0x2AAF},
    {"prime", 0x2032},
    {"rho1", 0x03F1},
    {"sharp", 0x266F},
    {"similarequal", 0x2243},
    {"star", 0x22C6},
    {"subsetsqequal", 0x2291},
    {"supersetsqequal", 0x2292},
    {"triangle", 0x25B3},
    {"triangleinv", 0x25BD},
    {"triangleleft", 0x25C1},
    {"triangleright", 0x25B7},
    {"turnstileleft", 0x22A2},
    {"turnstileright", 0x22A3},
    {"unionmulti", 0x228E},
    {"unionsq", 0x2294},
    {"wreathproduct", 0x2240},
};

Unicode TexNameValue(std::string_view name) {
  const TexName* end = std::end(kTexNames);
  const TexName* at =
      std::lower_bound(std::begin(kTexNames), end, name,
                       [](const TexName& t, std::string_view n) { return t.name < n; });
  return at != end && at->name == name ? at->value : 0;
}

// The value of a name the renderer's list or the TeX table knows. (The
// extension font's sizes of a symbol, "parenleftbigg" or "summationtext",
// spell nothing and keep their codes: a tall delimiter read as a
// parenthesis reaches over the lines beside it, and a table of them fell
// apart into its columns.)
Unicode KnownValue(const std::string& name) {
  if (const Unicode u = globalParams->mapNameToUnicodeText(name.c_str())) return u;
  return TexNameValue(name);
}

// The glyph list's value for `name`. The list gives some variants of
// common glyphs private-use codes of one vendor; those whose text is the
// common glyph's are read as that: old-style figures ("oneoldstyle" is a
// 1), small capitals ("Asmall" stands where an "a" was typed) and the
// dotless j.
Unicode ListedValue(const std::string& name) {
  const Unicode u = KnownValue(name);
  if (u < 0xE000 || u > 0xF8FF) return u;
  if (name == "dotlessj") return 0x0237;
  auto base = [&](std::string_view suffix) {
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return std::string();
    }
    return name.substr(0, name.size() - suffix.size());
  };
  if (const std::string figure = base("oldstyle"); !figure.empty()) {
    return globalParams->mapNameToUnicodeText(figure.c_str());
  }
  if (std::string letter = base("small"); !letter.empty()) {
    for (char& c : letter) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return globalParams->mapNameToUnicodeText(letter.c_str());
  }
  return u;
}

// Appends what one part of a name spells; false when it spells nothing.
bool SpellPart(std::string_view part, std::u32string* text) {
  if (part.empty()) return false;
  const std::string name(part);
  if (const Unicode u = ListedValue(name)) {
    // The glyph list names the common ligatures by their presentation
    // forms; their letters are the text.
    static const char32_t* const kLetters[] = {U"ff", U"fi", U"fl", U"ffi", U"ffl", U"st", U"st"};
    if (u >= 0xFB00 && u <= 0xFB06) {
      *text += kLetters[u - 0xFB00];
    } else {
      *text += static_cast<char32_t>(u);
    }
    return true;
  }
  if (part.size() >= 7 && part.substr(0, 3) == "uni" && (part.size() - 3) % 4 == 0) {
    for (size_t at = 3; at < part.size(); at += 4) {
      const std::optional<Unicode> u = HexValue(part.substr(at, 4));
      if (!u) return false;
      *text += static_cast<char32_t>(*u);
    }
    return true;
  }
  if (part.size() >= 5 && part.size() <= 7 && part[0] == 'u') {
    const std::optional<Unicode> u = HexValue(part.substr(1));
    if (!u || *u > 0x10FFFF) return false;
    *text += static_cast<char32_t>(*u);
    return true;
  }
  return false;
}

}  // namespace

std::u32string SpellGlyphName(std::string_view name) {
  // A suffix names a variant of the same text (".sc", ".liga", ".alt1");
  // ".notdef" and the like are no text at all.
  name = name.substr(0, name.find('.'));
  std::u32string text;
  while (true) {
    const size_t end = name.find('_');
    if (!SpellPart(name.substr(0, end), &text)) return std::u32string();
    if (end == std::string_view::npos) break;
    name.remove_prefix(end + 1);
  }
  for (char32_t c : text) {
    if (c == 0x20 || c == 0xA0 || c > 0x10FFFF || IsFromNoScript(c)) return std::u32string();
  }
  return text;
}

bool IsFontObject(const GfxFont& font) {
  // A file's generation numbers have at most five digits; the renderer's
  // made-up ones start at 100000.
  const Ref* id = font.getID();
  return id->num > 0 && id->gen >= 0 && id->gen < 100000;
}

const std::string& GlyphNames::nameOf(GfxFont* font, int fontNum, XRef* xref, CharCode code) {
  static const std::string kNone;
  if (!font || !xref || font->isCIDFont()) return kNone;
  auto it = fonts_.find(fontNum);
  if (it == fonts_.end()) it = fonts_.emplace(fontNum, read(font, xref)).first;
  auto name = it->second.find(code);
  return name == it->second.end() ? kNone : name->second;
}

GlyphNames::Names GlyphNames::read(GfxFont* font, XRef* xref) {
  Names names;
  const GfxFontType type = font->getType();
  // A Type 1 or Type 3 font draws the glyph its encoding names, so that
  // name is the glyph's own, wherever the renderer took it from (the font
  // program's built-in encoding, a standard encoding, the /Differences). A
  // TrueType font draws by code, and only the names the producer wrote in
  // /Differences are known to be the glyph's.
  if (type == fontType1 || type == fontType1C || type == fontType1COT || type == fontType3) {
    char** encoding = static_cast<Gfx8BitFont*>(font)->getEncoding();
    for (int code = 0; encoding && code < 256; ++code) {
      if (encoding[code]) names[code] = encoding[code];
    }
    return names;
  }
  // A font written in its font list has no object to read again: its
  // made-up reference would fetch another object, or none.
  if (!IsFontObject(*font)) return names;
  const Object dict = xref->fetch(*font->getID());
  if (!dict.isDict()) return names;
  const Object encoding = dict.dictLookup("Encoding");
  if (!encoding.isDict()) return names;
  const Object differences = encoding.dictLookup("Differences");
  if (!differences.isArray()) return names;
  long long code = 0;
  for (int i = 0; i < differences.arrayGetLength(); ++i) {
    const Object item = differences.arrayGet(i);
    if (item.isInt()) {
      code = item.getInt();
    } else if (item.isName()) {
      if (code >= 0 && code < 256) names[static_cast<CharCode>(code)] = item.getName();
      ++code;
    }
  }
  return names;
}
