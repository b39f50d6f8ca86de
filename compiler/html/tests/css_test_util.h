// Helpers of the CSS tests: a sheet written back into a byte string.
#ifndef COMPILER_HTML_TESTS_CSS_TEST_UTIL_H_
#define COMPILER_HTML_TESTS_CSS_TEST_UTIL_H_

#include <string>

#include "css_style_sheet.h"
#include "file_byte_sink.h"
#include "string_test_util.h"

// A byte sink collecting into a string.
class StringByteSink : public FileByteSink {
 public:
  StringByteSink() : FileByteSink(nullptr) {}
  bool IsOpen() override { return true; }
  uint32_t Write(const void* bytes, uint32_t count) override {
    bytes_.append(static_cast<const char*>(bytes), count);
    return count;
  }
  bool Rewind() override {
    bytes_.clear();
    return true;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

inline std::string WrittenText(CssStyleSheet& sheet) {
  StringByteSink sink;
  sheet.WriteText(sink);
  return sink.bytes();
}

// The sheet parsed from bytes in a code page, written back.
inline std::string Normalised(const std::string& css, int32_t code_page = kCodePageWindows1252) {
  CssStyleSheet sheet;
  String text = Text(css, code_page);
  sheet.ParseText(text);
  return WrittenText(sheet);
}

#endif  // COMPILER_HTML_TESTS_CSS_TEST_UTIL_H_
