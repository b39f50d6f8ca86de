/*
 * Converts between raw bytes and wxString with its own UTF-8 reader and writer. Both decoders
 * share one loop, which asks ReadSequence at each position and differs only in what it puts in for
 * a rejected byte. The encoder undoes the escaping decoder's substitution and leaves other code
 * points to AppendUtf8. No state is kept between calls.
 */
#include "utf8_bytes.h"

namespace {

constexpr char32_t kEscapeBase = 0xDC00;  // + byte (0x80..0xFF) for an invalid byte
constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid UTF-8 sequence at data[0..size) and its code point;
// 0 when the bytes there do not start a valid sequence (overlong forms,
// surrogates and values above U+10FFFF are invalid).
size_t ReadSequence(const unsigned char* p, size_t size, char32_t* cp) {
  const unsigned char b = p[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  size_t len;
  char32_t value;
  char32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, value = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, value = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, value = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the data is rejected before its missing bytes are read.
  if (size < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  // `min` catches overlong forms: E0 80 80 yields 0, below 0x800. F4 90 80 80 yields 0x110000 and
  // fails the upper bound.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return len;
}

wxString Decode(const char* data, size_t size, bool escape) {
  wxString out;
  out.reserve(size);
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  while (i < size) {
    char32_t cp;
    const size_t len = ReadSequence(p + i, size - i, &cp);
    if (len == 0) {
      // One byte is consumed, not the length its lead announced, so valid text right behind it
      // survives: E2 82 41 becomes U+DCE2, U+DC82, "A".
      out += static_cast<wxUniChar>(escape ? kEscapeBase + p[i] : kReplacement);
      ++i;
    } else {
      out += static_cast<wxUniChar>(cp);
      i += len;
    }
  }
  return out;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

wxString DecodeUtf8Bytes(const char* data, size_t size) { return Decode(data, size, true); }

wxString DecodeUtf8Lenient(const char* data, size_t size) { return Decode(data, size, false); }

std::string EncodeUtf8Bytes(const wxString& text) {
  std::string out;
  out.reserve(text.length() + text.length() / 8);
  for (wxUniChar ch : text) {
    const char32_t cp = ch.GetValue();
    // Starts at 0x80 because ASCII bytes are never escaped; U+DC41 therefore falls to the next
    // branch.
    if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
      out += static_cast<char>(cp - kEscapeBase);
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, cp);
    }
  }
  return out;
}
