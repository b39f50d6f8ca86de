// Helpers of the String tests: building Strings from byte literals and
// describing them as short texts that tables can compare.
#ifndef COMPILER_CORE_TESTS_STRING_TEST_UTIL_H_
#define COMPILER_CORE_TESTS_STRING_TEST_UTIL_H_

#include <cstdio>
#include <string>

#include "core_string.h"

// Bytes labelled with a code page.
inline String Text(const std::string& bytes, int32_t code_page = kCodePageUtf8) {
  return String(bytes.data(), static_cast<uint32_t>(bytes.size()), code_page);
}

// Any String's bytes shown as text: UTF-16 units as UTF-8 when they are
// ASCII, everything else as "\xNN".
inline std::string Show(const uint8_t* p, uint32_t n, bool utf16) {
  std::string out;
  char buffer[16];
  if (utf16) {
    for (uint32_t i = 0; i + 1 < n; i += 2) {
      unsigned u = p[i] | (p[i + 1] << 8);
      if (u >= 0x20 && u < 0x7F)
        out += char(u);
      else
        snprintf(buffer, sizeof buffer, "\\u%04X", u), out += buffer;
    }
    return out;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (p[i] >= 0x20 && p[i] < 0x7F)
      out += char(p[i]);
    else
      snprintf(buffer, sizeof buffer, "\\x%02X", p[i]), out += buffer;
  }
  return out;
}

// The selected text.
inline std::string Sel(const String& s) {
  return Show(s.selection_data(), s.selection_length(), s.IsUtf16());
}

// The whole text.
inline std::string All(const String& s) { return Show(s.data(), s.length(), s.IsUtf16()); }

// Encoding, length, selection and cursor.
inline std::string Describe(const String& s) {
  char buffer[160];
  snprintf(buffer, sizeof buffer, "kind=%d cp=%d len=%u sel=[%u,%u) cursor=%d%s", s.kind(),
           s.code_page(), s.length(), s.selection_start(), s.selection_end(), s.cursor(),
           s.data() ? "" : " nobuffer");
  return buffer;
}

// The codes of the header: "e=N w=N".
inline std::string Codes(const Reportable& r) {
  return "e=" + std::to_string(r.last_error) + " w=" + std::to_string(r.last_warning);
}

#endif  // COMPILER_CORE_TESTS_STRING_TEST_UTIL_H_
