#include "console_reporter.h"

namespace {

// Converts UTF-16 to UTF-8 through a small fixed buffer (reporting allocates
// nothing). Unpaired surrogates become U+FFFD; "\r\n" becomes "\n".
void WriteUtf8(std::FILE* out, const char16_t* text) {
  char buffer[256];
  std::size_t used = 0;
  for (const char16_t* p = text; *p != 0; ++p) {
    char32_t ch = *p;
    if (ch == u'\r' && p[1] == u'\n') continue;
    if (ch >= 0xD800 && ch <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      ch = 0x10000 + ((ch - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (ch >= 0xD800 && ch <= 0xDFFF) {
      ch = 0xFFFD;
    }
    if (used > sizeof(buffer) - 4) {
      std::fwrite(buffer, 1, used, out);
      used = 0;
    }
    if (ch < 0x80) {
      buffer[used++] = static_cast<char>(ch);
    } else if (ch < 0x800) {
      buffer[used++] = static_cast<char>(0xC0 | (ch >> 6));
      buffer[used++] = static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
      buffer[used++] = static_cast<char>(0xE0 | (ch >> 12));
      buffer[used++] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
      buffer[used++] = static_cast<char>(0x80 | (ch & 0x3F));
    } else {
      buffer[used++] = static_cast<char>(0xF0 | (ch >> 18));
      buffer[used++] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
      buffer[used++] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
      buffer[used++] = static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  if (used > 0) std::fwrite(buffer, 1, used, out);
}

}  // namespace

ConsoleReporter::ConsoleReporter(std::FILE* out) : out_(out) {
  // Enabled even when the mutex could not be made: every lock attempt then
  // fails, so the reporter stays silent while codes are still recorded.
  enabled_ = true;
}

void ConsoleReporter::Write(const char16_t* const* pieces, int count) {
  std::FILE* out = out_ != nullptr ? out_ : stdout;
  for (int i = 0; i < count; ++i) {
    if (pieces[i] == nullptr) continue;
    WriteUtf8(out, pieces[i]);
    std::fflush(out);
  }
}

bool ConsoleReporter::IsErrorFiltered(int32_t code) const { return code == 29; }

bool ConsoleReporter::IsWarningFiltered(int32_t code) const {
  return (code >= 7 && code <= 11) || (code >= 13 && code <= 16);
}

bool ConsoleReporter::IsInfoFiltered(int32_t code) const {
  if (verbose_) return false;
  // The routine progress infos: 2, 4-6, 9-12, 14-25, 33-35, 39, 43-49.
  static const int32_t kRoutine[][2] = {{2, 2},   {4, 6},   {9, 12}, {14, 25},
                                        {33, 35}, {39, 39}, {43, 49}};
  for (const auto& range : kRoutine) {
    if (code >= range[0] && code <= range[1]) return true;
  }
  return false;
}
