#include "debug_output.h"

#include <unistd.h>

#include <cerrno>

void WriteDebugOutput(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  const char* data = utf8.data();
  size_t left = utf8.length();
  // One write(2) per piece rather than stdio: stderr's FILE lock would do,
  // but a raw write keeps partial lines of two threads apart as well.
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report a broken stderr
    data += n;
    left -= static_cast<size_t>(n);
  }
}
