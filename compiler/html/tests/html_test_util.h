// Helpers of the HTML conversion tests: a build context with its text files
// open, one document converted into it, and the text read back.
#ifndef COMPILER_HTML_TESTS_HTML_TEST_UTIL_H_
#define COMPILER_HTML_TESTS_HTML_TEST_UTIL_H_

#include <string>

#include "build_context.h"
#include "core_string.h"
#include "file.h"
#include "file_test_util.h"
#include "html_converter.h"

inline String Utf8String(const std::string& text) {
  String s;
  s.InitFromMultiByte(text.c_str(), kCodePageUtf8);
  return s;
}

inline std::string ToUtf8(const String& text) {
  String copy(text.data(), text.length(), text.code_page());
  if (copy.code_page() != kCodePageUtf8) copy.ConvertToCodePage(kCodePageUtf8);
  return std::string(reinterpret_cast<const char*>(copy.data()), copy.length());
}

// The whole of an open file, its position kept.
inline std::string ReadOpenFile(File& file) {
  const int64_t position = file.GetPosition();
  std::string text;
  if (position < 0 || !file.SetPosition(0)) return "<closed>";
  char buffer[4096];
  uint32_t n;
  while ((n = file.Read(sizeof buffer, buffer)) > 0) text.append(buffer, n);
  file.SetPosition(static_cast<uint64_t>(position));
  return text;
}

// The outcome of converting one document.
struct Conversion {
  bool loaded = false;
  bool converted = false;
  int32_t error = 0;  // the converter's last error
  int32_t info = 0;
  int32_t code_page = -1;  // as detected
  std::string text;        // the book text written
};

// Writes `source` as `name` in `dir` and converts it into a fresh context, as
// a front end does.
inline Conversion ConvertDocument(const ScratchDir& dir, const std::string& name,
                                  const std::string& source, bool write_body_start = true,
                                  int32_t target_code_page = -1) {
  Conversion result;
  WriteBytes(dir / name, source);
  BuildContext context;
  context.ResetForBuild(true);
  HtmlConverter converter(&context);
  StringScanner text;
  result.loaded =
      converter.LoadSourceText(Utf8String(dir / name), &text, &result.code_page, target_code_page);
  // A front end converts only what loaded.
  if (result.loaded) {
    result.converted =
        converter.ParseSource(&context.textFile, text, result.code_page, write_body_start);
  }
  result.error = converter.last_error;
  result.info = converter.last_info;
  result.text = ReadOpenFile(context.textFile);
  return result;
}

#endif  // COMPILER_HTML_TESTS_HTML_TEST_UTIL_H_
