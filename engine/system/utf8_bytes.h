// Byte-exact UTF-8 for text that crosses from the rule scripts into the book.
//
// Lua strings are plain bytes; a script may well write text that is not
// valid UTF-8 (a Latin-1 file read with io.open, a cut multi-byte sequence).
// The toolkit's strict converter turns such a string into nothing at all, so
// the book would silently lose it. DecodeUtf8Bytes instead maps each byte
// that is not part of a valid sequence to U+DC80 + byte, a lone low
// surrogate that valid UTF-8 can never produce (encoded surrogates are
// themselves invalid), and EncodeUtf8Bytes writes such a code point back as
// that single byte: Encode(Decode(b)) == b for every byte string b.
#pragma once

#include <wx/string.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

wxString DecodeUtf8Bytes(const char* data, size_t size);
inline wxString DecodeUtf8Bytes(const std::string& bytes) {
  return DecodeUtf8Bytes(bytes.data(), bytes.size());
}

// UTF-8 of `text`; U+DC80..U+DCFF become the byte they stand for, any other
// lone surrogate becomes U+FFFD.
std::string EncodeUtf8Bytes(const wxString& text);

// Whether `bytes` are all ASCII other than NUL: such a text reads the same
// through every decoding here and the toolkit's, and encodes back to itself.
inline bool IsPlainAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return c != '\0' && static_cast<unsigned char>(c) < 0x80;
  });
}

// Appends code point `cp` (at most 0x10FFFF) to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// For messages and logs, where a readable result matters more than exact
// bytes: each invalid byte becomes U+FFFD.
wxString DecodeUtf8Lenient(const char* data, size_t size);
