// Helpers of the HTML conversion tests: a build context with its text files
// open, one document converted into it, and the text read back.
#ifndef COMPILER_HTML_TESTS_HTML_TEST_UTIL_H_
#define COMPILER_HTML_TESTS_HTML_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// How the tags of a book text nest: empty when every element opened is
// closed, in order (the body, whose end tag the book never has, may stay
// open at the bottom); otherwise what broke the order. Elements without
// content (HTML's void elements and "<x/>") open nothing; comments,
// declarations and a script block's content are passed over; quoted
// attribute values may hold '>'.
inline std::string TagNestingFault(const std::string& text) {
  static const char* const kVoid[] = {"br",     "img",   "hr",       "input", "meta",   "link",
                                      "area",   "base",  "col",      "param", "wbr",    "embed",
                                      "source", "track", "basefont", "frame", "keygen", "isindex"};
  auto lower = [](std::string name) {
    for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return name;
  };
  std::vector<std::string> open;
  size_t at = 0;
  while ((at = text.find('<', at)) != std::string::npos) {
    if (text.compare(at, 2, "<!") == 0 || text.compare(at, 2, "<?") == 0) {
      at = text.find('>', at);
      if (at == std::string::npos) break;
      continue;
    }
    size_t end = at + 1;
    char quote = 0;
    while (end < text.size() && (quote != 0 || text[end] != '>')) {
      if (quote == 0 && (text[end] == '"' || text[end] == '\'')) {
        quote = text[end];
      } else if (quote != 0 && text[end] == quote) {
        quote = 0;
      }
      ++end;
    }
    if (end >= text.size()) return "unfinished tag at " + std::to_string(at);
    const bool closing = text[at + 1] == '/';
    const size_t name_start = at + (closing ? 2 : 1);
    size_t name_end = name_start;
    while (name_end < end && text[name_end] != ' ' && text[name_end] != '/' &&
           text[name_end] != '\t' && text[name_end] != '\n')
      ++name_end;
    const std::string name = lower(text.substr(name_start, name_end - name_start));
    const bool self_closed = text[end - 1] == '/';
    at = end + 1;
    if (closing) {
      if (open.empty() || open.back() != name)
        return "</" + name + "> at " + std::to_string(end - name.size() - 2) + " closes " +
               (open.empty() ? std::string("nothing") : "<" + open.back() + ">");
      open.pop_back();
      continue;
    }
    if (self_closed) continue;
    bool is_void = false;
    for (const char* v : kVoid) is_void = is_void || name == v;
    if (is_void) continue;
    if (name == "script") {  // its text is not mark-up
      const size_t close = lower(text).find("</script>", at);
      if (close == std::string::npos) return "unclosed script";
      at = close + 9;
      continue;
    }
    open.push_back(name);
  }
  if (!open.empty() && open.front() == "body") open.erase(open.begin());
  if (!open.empty()) return "<" + open.back() + "> never closed";
  return std::string();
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
  // Whatever the page, the book's mark-up opens and closes each tag in
  // order: checked on every page the tests convert.
  EXPECT_EQ(TagNestingFault(result.text), "") << source << "\n=> " << result.text;
  return result;
}

#endif  // COMPILER_HTML_TESTS_HTML_TEST_UTIL_H_
