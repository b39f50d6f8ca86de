// Test helper: a ConsoleReporter writing to a temporary file, with the slots
// every layout test refers to registered in a known order. It is the current
// reporter while it lives.
#ifndef COMPILER_CORE_TESTS_CONSOLE_CAPTURE_H_
#define COMPILER_CORE_TESTS_CONSOLE_CAPTURE_H_

#include <unistd.h>

#include <cstdio>
#include <string>

#include "console_reporter.h"

class ConsoleCapture {
 public:
  ConsoleCapture() : file_(std::tmpfile()), reporter_(file_) {}
  ~ConsoleCapture() { std::fclose(file_); }

  ConsoleReporter& reporter() { return reporter_; }

  // Everything written since the last call.
  std::string Take() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file_)) > 0) text.append(buffer, n);
    std::fflush(file_);
    if (ftruncate(fileno(file_), 0) != 0) text += "<truncate failed>";
    std::rewind(file_);
    return text;
  }

 private:
  std::FILE* file_;
  ConsoleReporter reporter_;
};

inline int32_t RegisterAscii(const char* text, int kind) {
  std::u16string wide(text, text + std::char_traits<char>::length(text));
  return Reporter::RegisterWideText(wide.data(), wide.size(), kind);
}

inline std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

#endif  // COMPILER_CORE_TESTS_CONSOLE_CAPTURE_H_
