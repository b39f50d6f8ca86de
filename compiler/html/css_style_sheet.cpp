// CssStyleSheet: construction, loading a style-sheet file with its text
// encoding, and writing the rules back as CSS text.

#include "css_style_sheet.h"

#include <new>
#include <string>

#include "code_page.h"
#include "css_rule_index.h"
#include "css_style.h"
#include "css_text_scanner.h"
#include "file.h"
#include "file_byte_sink.h"
#include "native_path.h"
#include "reporter.h"
#include "text_encoding.h"

CssStyleSheet::CssStyleSheet() : styleStack(4) {}

CssStyleSheet::~CssStyleSheet() {
  while (PopStyle()) {
  }
}

int32_t DetectCssCharset(const String& text) {
  CssTextScanner scanner(text);
  uint32_t at = 0;
  for (const char* p = "@charset"; *p != 0; ++p, at = scanner.After(at)) {
    if (at >= scanner.length() || FoldAscii(scanner.CharAt(at)) != static_cast<uint32_t>(*p))
      return kCodePageNone;
  }
  while (at < scanner.length() && CssTextScanner::IsSpace(scanner.CharAt(at)))
    at = scanner.After(at);
  if (scanner.CharAt(at) != '"' || at >= scanner.length()) return kCodePageNone;
  const uint32_t name_start = scanner.After(at);
  uint32_t name_end = name_start;
  while (name_end < scanner.length() && scanner.CharAt(name_end) != '"')
    name_end = scanner.After(name_end);
  if (name_end >= scanner.length()) return kCodePageNone;
  String target;
  if (ApplyCharsetName(target, scanner.Cut(name_start, name_end)) != 0) return kCodePageNone;
  return target.code_page();
}

bool CssStyleSheet::LoadFile(const String& path, int32_t default_code_page,
                             int32_t target_code_page) {
  CssTextScanner text;
  if (!path.LoadFromFile(&text)) {
    Reporter::ReportError(29, this);
    return false;
  }
  // The loader labels a text without byte-order mark as raw 7-bit bytes; a
  // mark it found (UTF-16 or UTF-8) settles the encoding, and a "@charset"
  // rule then counts for nothing (relabelling such a text would garble it).
  if (text.code_page() == kCodePageRaw7Bit) {
    int32_t code_page = DetectCssCharset(text);
    if (code_page == kCodePageNone) code_page = default_code_page;
    text.SetEncoding(
        code_page == kCodePageUtf16 ? kEncodingUtf16 : CodepageToEncodingType(code_page),
        code_page);
  }
  if (target_code_page != kCodePageNone && !text.ConvertToCodePage(target_code_page))
    Reporter::ReportError(189, this, text.file_slot());
  text.ResetCursor();
  Parse(text);
  return true;
}

bool CssStyleSheet::ParseText(String& text) {
  text.SelectAll();
  CssTextScanner scanner(text);
  Parse(scanner);
  return true;
}

namespace {

// The output of WriteText: bytes, or UTF-16 units when the sheet came from
// UTF-16 text.
class CssWriter {
 public:
  explicit CssWriter(bool wide) : wide_(wide) {
    if (wide_) out_ = "\xFF\xFE";
  }
  void Ascii(const char* text) {
    for (; *text != 0; ++text) {
      out_.push_back(*text);
      if (wide_) out_.push_back(0);
    }
  }
  void Text(const String& text) {
    if (!wide_ || text.IsUtf16()) {
      out_.append(reinterpret_cast<const char*>(text.data()), text.length());
      return;
    }
    String wide(text);
    wide.mute = true;
    if (wide.ConvertToUtf16())
      out_.append(reinterpret_cast<const char*>(wide.data()), wide.length());
  }
  // Element name, then '.' and the class, '#' and the id, ':' and the
  // pseudo-class, each only when present.
  void Compound(const CssCompound& compound) {
    Text(compound.element);
    const struct {
      const char* delimiter;
      const String& part;
    } parts[] = {{".", compound.class_name}, {"#", compound.id}, {":", compound.pseudo_class}};
    for (const auto& part : parts) {
      if (part.part.empty()) continue;
      Ascii(part.delimiter);
      Text(part.part);
    }
  }
  const std::string& bytes() const { return out_; }

 private:
  bool wide_;
  std::string out_;
};

}  // namespace

bool CssStyleSheet::WriteText(FileByteSink& sink) try {
  CssWriter out(wide_text_);
  for (uint32_t r = 0; r < RuleCount(); ++r) {
    const CssParserState& rule = Rule(r);
    for (uint32_t s = 0; s < rule.SelectorCount(); ++s) {
      const CssRuleText& selector = rule.Selector(s);
      if (s > 0) out.Ascii(", ");
      for (size_t a = selector.ancestors.size(); a > 0; --a) {
        out.Compound(selector.ancestors[a - 1].compound);
        out.Ascii(selector.ancestors[a - 1].parent_only ? " > " : " ");
      }
      out.Compound(selector);
    }
    out.Ascii("\r\n{\r\n");
    for (uint32_t d = 0; d < rule.DeclarationCount(); ++d) {
      const CssNameValue& declaration = rule.Declaration(d);
      out.Ascii("\t");
      out.Text(declaration.name);
      out.Ascii(":");
      out.Text(declaration.value);
      if (declaration.important) out.Ascii(" !important");
      out.Ascii(";\r\n");
    }
    out.Ascii("}\r\n");
  }
  const std::string& bytes = out.bytes();
  // Written in pieces, since a sink takes at most 4 GB at once.
  constexpr size_t kPiece = 1 << 20;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    uint32_t n = static_cast<uint32_t>(bytes.size() - at < kPiece ? bytes.size() - at : kPiece);
    if (sink.Write(bytes.data() + at, n) != n) return false;
  }
  return true;
} catch (const std::bad_alloc&) {
  return false;  // the text could not be assembled
}

bool CssStyleSheet::SaveToFile(const String& path) {
  constexpr uint32_t kCreateForWriting = kFileAccessWrite | kFileCreateAlways;
  File file;
  std::string native;
  if (!NativePathFromString(path, &native) || !file.OpenNative(native, kCreateForWriting)) {
    Reporter::ReportError(23, this, kNoArgument, Reporter::RegisterText(path, kSlotKindFileName));
    return false;
  }
  FileByteSink sink(&file);
  bool written = WriteText(sink);
  file.Close();
  if (!written)
    Reporter::ReportError(23, this, kNoArgument, Reporter::RegisterText(path, kSlotKindFileName));
  return written;
}
