// Helpers of the CSS tests: a sheet written back into a byte string, and a
// document converted with a sheet the way the HTML converter drives the
// cascade (style before the start tag, the four texts around the element,
// the style popped after its end).
#ifndef COMPILER_HTML_TESTS_CSS_TEST_UTIL_H_
#define COMPILER_HTML_TESTS_CSS_TEST_UTIL_H_

#include <string>

#include "css_style.h"
#include "css_style_sheet.h"
#include "file.h"
#include "file_byte_sink.h"
#include "file_test_util.h"
#include "string_test_util.h"
#include "xml_parser.h"
#include "xml_write_context.h"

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

// A document whose serialisation applies a style sheet as the converter does.
class StyledDocument : public XmlParser {
 public:
  CssStyleSheet sheet;

  // The document's text (already parsed into this tree) written out with the
  // styles applied; names lower-cased.
  // Written through a file: a String output would be copied whole on every
  // append, and the large documents of the tests would take seconds.
  std::string Render() {
    ScratchDir dir;
    File file;
    if (!file.OpenNative(dir / "out.html", kFileAccessWrite | kFileCreateAlways)) return "";
    XmlWriteContext context(this, &file, String(), nullptr, -1, kXmlWriteLowerNames);
    context_ = &context;
    WriteNode(context, 0);
    context_ = nullptr;
    file.Close();
    return ReadBytes(dir / "out.html");
  }

  bool FilterNode(File*, uint32_t node) override {
    XmlNode& n = NodeAt(node);
    if (n.kind == kXmlElement && sheet.StyleElement(*this, node))
      Write(&CssStyle::beforeStart, n.text);
    return true;
  }
  void AfterStartTag(XmlWriteContext&, uint32_t node) override {
    if (!NodeAt(node).self_closed) Write(&CssStyle::afterStart, NodeAt(node).text);
  }
  void BeforeEndTag(File*, uint32_t node) override {
    Write(&CssStyle::beforeEnd, NodeAt(node).text);
  }
  void AfterEndTag(XmlWriteContext&, uint32_t node) override {
    if (Write(&CssStyle::afterEnd, NodeAt(node).text)) sheet.PopStyle();
  }

 private:
  bool Write(String CssStyle::*text, const String& name) {
    CssStyle* style = sheet.TopStyleFor(name);
    if (style == nullptr) return false;
    context_->WriteString(style->*text, false);
    return true;
  }

  XmlWriteContext* context_ = nullptr;
};

#endif  // COMPILER_HTML_TESTS_CSS_TEST_UTIL_H_
