/*
 * Writes text to standard output, flushing after each write.
 */
#include "console_output.h"

#include <cstdio>

#include "code_page.h"
#include "core_string.h"

void PrintText(const char* utf8) {
  std::fputs(utf8, stdout);
  std::fflush(stdout);
}

void PrintString(const String& text) {
  if (text.length() == 0) return;
  // The conversion changes its String in place, so it runs on a copy.
  String utf8(text.data(), text.length(), text.code_page());
  utf8.mute = true;
  if (utf8.code_page() != kCodePageUtf8) utf8.ConvertToCodePage(kCodePageUtf8);
  std::fwrite(utf8.data(), 1, utf8.length(), stdout);
  std::fflush(stdout);
}
