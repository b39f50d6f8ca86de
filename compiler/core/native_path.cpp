#include "native_path.h"

#include <cstring>
#include <memory>
#include <new>

#include "code_page.h"
#include "core_string.h"
#include "utf_coding.h"

namespace {

bool FromUtf16(const char16_t* units, uint32_t bytes, std::string* out) {
  for (uint32_t i = 0; i < bytes / 2; ++i)
    if (units[i] == 0) return false;
  uint32_t size = 0;
  Utf16ToMultiByte(&size, nullptr, units, bytes, kCodePageUtf8, nullptr);
  out->assign(size, '\0');
  if (Utf16ToMultiByte(&size, nullptr, units, bytes, kCodePageUtf8, out->data())) return false;
  out->resize(size);
  return !out->empty();
}

// The well-formed UTF-8 sequence at the start of the bytes (shortest form,
// no surrogate, at most U+10FFFF): its length with *code_point set, or 0.
size_t StrictUtf8CharAt(const uint8_t* bytes, size_t left, uint32_t* code_point) {
  uint8_t lead = bytes[0];
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || length > left) return 0;
  uint32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  *code_point = value;
  return length;
}

}  // namespace

bool NativePathFromString(const String& path, std::string* out) {
  out->clear();
  if (path.length() == 0) return false;
  if (path.IsUtf16())
    return FromUtf16(reinterpret_cast<const char16_t*>(path.data()), path.length() & ~1u, out);
  if (path.kind() == kEncodingNone || path.code_page() == kCodePageUtf8) {
    out->assign(reinterpret_cast<const char*>(path.data()), path.length());
    return out->find('\0') == std::string::npos;
  }
  String copy(path.data(), path.length(), path.code_page());
  copy.mute = true;
  if (!copy.ConvertToUtf16()) return false;
  return FromUtf16(reinterpret_cast<const char16_t*>(copy.data()), copy.length() & ~1u, out);
}

bool NativePathFromWide(const char16_t* path, std::string* out) {
  out->clear();
  if (path == nullptr) return false;
  uint32_t units = 0;
  while (path[units] != 0) ++units;
  return units > 0 && FromUtf16(path, units * 2, out);
}

bool AppendNativeName(String* out, const char* name, size_t length) {
  out->SelectAll();
  if (length == 0) return true;
  if (length > UINT32_MAX / 4) return false;
  // Decoded strictly: a byte that starts no well-formed sequence stands alone
  // as U+FFFD. The lenient UTF-8 reader of the text conversions would take the
  // bytes after a stray Latin-1 letter as its trail bytes, so a name such as
  // "caf\xE9.htm" would lose its extension.
  std::unique_ptr<char16_t[]> units(new (std::nothrow) char16_t[2 * length]);
  if (!units) return false;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name);
  size_t n = 0;
  for (size_t i = 0; i < length;) {
    uint32_t code_point = 0;
    size_t taken = StrictUtf8CharAt(bytes + i, length - i, &code_point);
    if (taken == 0) {
      code_point = 0xFFFD;
      taken = 1;
    }
    n += static_cast<size_t>(EncodeUtf16Char(code_point, units.get() + n));
    i += taken;
  }
  bool ok = out->AppendRaw(kCodePageUtf16, units.get(), static_cast<uint32_t>(2 * n));
  out->SelectAll();
  return ok;
}
