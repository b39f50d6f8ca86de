// Helpers for the codec tests: Strings from literals and their bytes back.
#ifndef FOLIVANE_COMPILER_CORE_TESTS_CODEC_TEST_UTIL_H_
#define FOLIVANE_COMPILER_CORE_TESTS_CODEC_TEST_UTIL_H_

#include <string>
#include <string_view>

#include "core_string.h"

namespace codec_test {

// A String of `bytes` labelled with the code page (65002: UTF-16 units).
inline String Text(std::string_view bytes, int32_t code_page) {
  return String(bytes.data(), static_cast<uint32_t>(bytes.size()), code_page);
}

inline String Utf16(std::u16string_view units) {
  return String(units.data(), static_cast<uint32_t>(units.size() * 2), 65002);
}

inline std::string BytesOf(const String& s) {
  if (s.data() == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.length());
}

inline std::u16string UnitsOf(const String& s) {
  std::u16string units;
  for (uint32_t i = 0; i + 1 < s.length(); i += 2) {
    units.push_back(static_cast<char16_t>(s.data()[i] | (s.data()[i + 1] << 8)));
  }
  return units;
}

// Printable form of a byte text for failure messages.
inline std::string Show(std::string_view bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  return shown;
}

inline std::string Show(std::u16string_view units) {
  std::string shown;
  for (char16_t u : units) {
    if (u >= 0x20 && u < 0x7F) {
      shown += static_cast<char>(u);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      shown += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) shown += kHex[(u >> shift) & 15];
    }
  }
  return shown;
}

}  // namespace codec_test

#endif  // FOLIVANE_COMPILER_CORE_TESTS_CODEC_TEST_UTIL_H_
