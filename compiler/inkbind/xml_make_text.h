// Small text helpers of the item build: Strings as UTF-16 units, for keys
// that compare byte for byte whatever encoding a text arrived in, and for
// character-wise work on patterns.
#ifndef COMPILER_INKBIND_XML_MAKE_TEXT_H_
#define COMPILER_INKBIND_XML_MAKE_TEXT_H_

#include <string>

#include "core_string.h"
#include "path_services.h"
#include "sorted_dictionary.h"

// The String's selection as UTF-16 units; empty when it cannot be converted.
inline std::u16string Utf16Units(const String& text) {
  String copy(text);
  if (copy.empty() || (!copy.IsUtf16() && !copy.ConvertToUtf16())) return std::u16string();
  std::u16string units;
  const uint8_t* data = copy.data();
  for (uint32_t b = 0; b + 1 < copy.length(); b += 2)
    units.push_back(static_cast<char16_t>(data[b] | (data[b + 1] << 8)));
  return units;
}

// A text as a dictionary key: its UTF-16 bytes, so that ids and file names
// compare equal whatever encoding they arrived in.
struct TextKey {
  explicit TextKey(const String& text) : units(Utf16Units(text)) {}
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(units.data()); }
  uint32_t length() const { return static_cast<uint32_t>(units.size() * 2); }
  // Short enough for a dictionary: kMaxKeyUnits units at most.
  bool fits() const { return units.size() <= kMaxKeyUnits; }
  static constexpr size_t kMaxKeyUnits = SortedDictionary::kMaxKeyLength / 2;
  std::u16string units;
};

// UTF-16 units as a String in the code page (-1 or 65002: UTF-16).
inline String StringFromUnits(const std::u16string& units, int32_t code_page) {
  String text(units.c_str());
  if (code_page != -1 && code_page != kCodePageUtf16) text.ConvertToCodePage(code_page);
  return text;
}

// ASCII letters folded, the rest compared as units.
inline bool EqualsFolded(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// The text's UTF-16 units with ASCII letters folded: a key under which texts
// that EqualsFolded calls equal meet.
inline std::u16string FoldedUnits(const String& text) {
  std::u16string units = Utf16Units(text);
  for (char16_t& c : units) c = static_cast<char16_t>(FoldAscii(c));
  return units;
}

// Every occurrence of the pattern replaced, left to right; the replacement
// is not searched again.
inline void ReplaceAllUnits(std::u16string& text, const std::u16string& pattern,
                            const std::u16string& by) {
  for (size_t at = 0; (at = text.find(pattern, at)) != std::u16string::npos; at += by.size())
    text.replace(at, pattern.size(), by);
}

// The value in hexadecimal with upper-case digits and no leading zeros.
inline std::u16string UpperHexUnits(uint32_t value) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return out;
}

// True when the path lies strictly below the folder (the folder itself does
// not): both absolute and normalised, compared unit for unit. The check is
// on the text; links are not followed.
inline bool PathLiesBelow(const std::u16string& path, std::u16string folder) {
  while (!folder.empty() && folder.back() == u'/') folder.pop_back();
  folder.push_back(u'/');
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

#endif  // COMPILER_INKBIND_XML_MAKE_TEXT_H_
