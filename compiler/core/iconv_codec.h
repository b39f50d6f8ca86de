// The iconv side of code_page.cpp: conversions of the code pages we keep no
// table for. Internal to the code-page layer; use code_page.h.
//
// Conversion descriptors are opened once per code page and direction and kept
// for the life of the process; a code page iconv lacks is remembered as such.
// Calls are serialised by one lock, since a descriptor carries state.
#ifndef COMPILER_CORE_ICONV_CODEC_H_
#define COMPILER_CORE_ICONV_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <string>

// iconv's name of a Windows code page ("CP932", "KOI8-R", "ISO-8859-2",
// "EUC-JP-MS", ...); "CP<n>" for code pages without a name of their own.
std::string IconvCodePageName(int32_t code_page);

// Decodes n bytes into *out (replaced). A byte that does not decode becomes
// U+FFFD. False when iconv lacks the code page or memory runs out.
bool IconvToUtf16(int32_t code_page, const uint8_t* src, size_t n, std::u16string* out);

// Encodes `units` UTF-16 units into *out (replaced). A character without a
// form in the code page (or an unpaired surrogate) becomes '?' and sets
// *inexact. False when iconv lacks the code page or memory runs out.
bool IconvFromUtf16(int32_t code_page, const char16_t* src, size_t units, std::string* out,
                    bool* inexact);

#endif  // COMPILER_CORE_ICONV_CODEC_H_
