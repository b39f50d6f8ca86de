#include "native_path.h"

#include <cstring>
#include <memory>

#include "code_page.h"
#include "core_string.h"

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
  if (length > UINT32_MAX / 2) return false;
  uint32_t n = static_cast<uint32_t>(length), size = 2 * n;
  std::unique_ptr<char16_t[]> units(new (std::nothrow) char16_t[n]);
  if (!units || MultiByteToUtf16(n, name, kCodePageUtf8, units.get(), &size)) return false;
  bool ok = out->AppendRaw(kCodePageUtf16, units.get(), size);
  out->SelectAll();
  return ok;
}
