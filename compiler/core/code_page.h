// Conversions between byte code pages and UTF-16, the UTF-8 validator and the
// per-code-page facts every String conversion goes through.
//
// Code pages are Windows code-page numbers. Handled by our own tables:
//   1252  Windows-1252 (also code page 0, the system ANSI code page). The five
//         bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
//         stand for the C1 controls of the same number, so every byte round
//         trips; iconv's CP1252 would reject them.
//   20105 raw 7-bit text: only the low 7 bits of a byte or unit are kept.
//   65001 UTF-8.
//   65020 a private single-byte mapping of the book format (arrows, quotes,
//         bullet, en space); its two directions are deliberately not inverse.
//   65002 UTF-16 little-endian, the system's own number for the internal form;
//         it is never a byte code page and converting from or to it fails.
// Every other code page goes through iconv (932 CP932, 936 CP936, 949 CP949,
// 950 CP950, 1250-1258 CP125x, 20866 KOI8-R, 2859x ISO-8859-x, 51932
// EUC-JP-MS, ...). A code page iconv lacks fails cleanly, as an unknown one.
//
// Failure convention (kept for the callers): the converters return a FAILURE
// flag, true on failure. "Too small an output" is a failure that also reports
// the size needed, so a caller may measure first (null destination or room 0)
// and call again. Sizes are bytes. Thread-safe.
#ifndef COMPILER_CORE_CODE_PAGE_H_
#define COMPILER_CORE_CODE_PAGE_H_

#include <cstddef>
#include <cstdint>

// Encoding kinds of a String.
enum EncodingKind : int32_t {
  kEncodingNone = 0,
  kEncodingSingleByte = 1,
  kEncodingUtf16 = 2,
  kEncodingMultiByte = 3,  // double-byte code pages and UTF-8
};

constexpr int32_t kCodePageNone = -1;
constexpr int32_t kCodePageAnsi = 0;  // the system ANSI code page, 1252 here
constexpr int32_t kCodePageWindows1252 = 1252;
constexpr int32_t kCodePageRaw7Bit = 20105;
constexpr int32_t kCodePageUtf8 = 65001;
constexpr int32_t kCodePageUtf16 = 65002;
constexpr int32_t kCodePagePrivate = 65020;

// 932, 936, 949, 950, 50220, 51932, 52936, 65000 and 65001 give kind 3;
// 65002 kind 2; -1 kind 0; every other number kind 1.
EncodingKind CodepageToEncodingType(int32_t code_page);

// Most bytes one character can take: 2 for 932, 936 and 950, 4 for 65001, 1
// for every other number. 949 answers 1 as it always has; size buffers for
// conversions by measuring, never from this.
int GetMaxCharBytes(int32_t code_page);

// 65002.
inline int32_t Utf16CodePageId() { return kCodePageUtf16; }

// The character of a Windows-1252 byte (the undefined bytes give the C1
// control of the same number).
char16_t Cp1252ByteToUnicode(uint8_t byte);

// Converts n bytes of the code page to UTF-16LE into `dest` (may be null);
// *size is the room in bytes on entry and the bytes written (or needed) on
// return. n = 0 gives size 0 and success. Our own code pages (1252, 20105,
// 65001, 65020) need room for 2 bytes per source byte and otherwise answer 2n
// as the size needed. Bytes that do not decode become U+FFFD.
// Returns true on failure.
bool MultiByteToUtf16(uint32_t n, const void* src, int32_t code_page, char16_t* dest,
                      uint32_t* size);

// Converts src_bytes / 2 UTF-16 units to the code page into `dest` (may be
// null); *size as above. *inexact (optional) is set when some character had no
// exact form (written as '?', or by 65020's table as a space); it is never set
// for UTF-8. 20105 and 65020 need room for one byte per unit and otherwise
// answer n as the size needed; all others answer the exact size needed.
// Returns true on failure.
bool Utf16ToMultiByte(uint32_t* size, bool* inexact, const char16_t* src, uint32_t src_bytes,
                      int32_t code_page, void* dest);

// True when the bytes are well-formed UTF-8 in the RFC 2279 sense: no
// continuation byte first, lead bytes of 2- to 6-byte forms followed by their
// 0x80-0xBF continuation bytes, no form cut by the end. Overlong forms and
// surrogate code points are not checked. Empty text is valid.
bool IsValidUtf8(const uint8_t* bytes, size_t length);

#endif  // COMPILER_CORE_CODE_PAGE_H_
