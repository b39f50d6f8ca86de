// HtmlConverter: the document's CSS. The head phase hands each linked sheet
// and each style element here; every element passes through the four
// writers, which put the texts rendered from its style (css_render.h) around
// its tags. The texts go straight into the output file as the bytes of their
// Strings, which are in the document's code page, as the serialiser's output
// is.
//
// Each element with content is entered in the sheet's list of open elements
// (which selectors with combinators are matched against) and keeps its
// style until its own end, so the book's mark-up stays well nested whatever
// the nesting of the source:
//   - an end tag closes the innermost open element of its name; the
//     elements the source left open inside it are closed first (their end
//     texts and end tags written); an end tag that closes nothing is
//     dropped;
//   - a start tag of an element whose end tag HTML lets the source leave out
//     (p, li, dt, dd, option, tr, td, th, ...) closes such an element when it
//     is the innermost open one and the new element could not be inside it;
//   - elements without content (void ones such as br and img, and those
//     written "<x/>") get their end texts right after their start tag;
//   - the body's styles go inside the body (its own end tag is never
//     written) and, with every element still open, are closed at its end.
#include <cstring>
#include <initializer_list>
#include <string>

#include "css_style.h"
#include "html_converter.h"
#include "reporter.h"

namespace {

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

// Elements that never have content or an end tag in HTML.
bool IsVoidElement(const std::string& name) {
  // Most names are none of them: one test of the length passes them by.
  if (name.size() < 2 || name.size() > 8) return false;
  return IsOneOf(name,
                 {"br", "img", "hr", "input", "meta", "link", "area", "base", "col", "param", "wbr",
                  "embed", "source", "track", "basefont", "frame", "keygen", "isindex"});
}

// Whether a start tag of `next` ends the open element `open` whose end tag
// the source may leave out, as HTML reads such mark-up.
bool StartTagCloses(const std::string& next, const std::string& open) {
  if (open == "p") {
    return IsOneOf(
        next, {"p",  "div",        "ul",  "ol",   "dl", "table",   "h1", "h2", "h3", "h4",    "h5",
               "h6", "blockquote", "pre", "form", "hr", "address", "li", "dt", "dd", "center"});
  }
  if (open == "li") return next == "li";
  if (open == "dt" || open == "dd") return next == "dt" || next == "dd";
  if (open == "option") return next == "option" || next == "optgroup";
  if (open == "tr") return IsOneOf(next, {"tr", "tbody", "tfoot", "thead"});
  if (open == "td" || open == "th")
    return IsOneOf(next, {"td", "th", "tr", "tbody", "tfoot", "thead"});
  if (IsOneOf(open, {"thead", "tbody", "tfoot"})) return IsOneOf(next, {"tbody", "tfoot", "thead"});
  return false;
}

// Writes a text of a style straight into the file (error 23 when it cannot).
void WriteStyleText(HtmlConverter& converter, File* output, const String& text) {
  if (text.length() != 0 &&
      (output == nullptr || output->Write(text.length(), text.data()) != text.length()))
    Reporter::ReportError(23, &converter);
}

}  // namespace

void HtmlConverter::LoadStyleSheetLink(const String& href, int32_t default_code_page,
                                       int32_t target_code_page) {
  // A sheet that cannot be found or read leaves the document unstyled by it
  // (LoadFile reports what it cannot read).
  String path;
  if (!ResolveStyleSheetHref(href, *this, &path)) return;
  if (context != nullptr && !context->MayRead(path)) {
    Reporter::ReportError(29, &styleSheet);  // as for a sheet that is not there
    return;
  }
  styleSheet.LoadFile(path, default_code_page, target_code_page);
}

void HtmlConverter::ParseStyleText(const String& css) {
  // The whole text, whatever its selection (a copy would take only that).
  String text(css.data(), css.length(), css.code_page());
  text.set_wipe_on_release(css.wipe_on_release());
  styleSheet.ParseText(text);
}

int32_t HtmlConverter::InnermostOpen(const String& name) const {
  const uint32_t count = styleSheet.OpenCount();
  if (count == 0) return -1;
  // Nearly always the innermost, written in the same bytes (the writer
  // lower-cases names before the hooks see them).
  const String& innermost = styleSheet.OpenElement(count - 1).name;
  if (innermost.length() == name.length() && innermost.code_page() == name.code_page() &&
      std::memcmp(innermost.data(), name.data(), name.length()) == 0)
    return static_cast<int32_t>(count - 1);
  const std::string key = CssAsciiName(name);
  for (uint32_t i = styleSheet.OpenCount(); i > 0; --i) {
    const CssElementInfo& open = styleSheet.OpenElement(i - 1);
    if (key.empty() ? open.name.Compare(name, false, false) == 0 : open.ascii_name == key)
      return static_cast<int32_t>(i - 1);
  }
  return -1;
}

CssStyle* HtmlConverter::InnermostStyle() {
  return styleSheet.styleStack.Count() == 0 ? nullptr : *styleSheet.styleStack.Last();
}

void HtmlConverter::StyleBody(File* output, uint32_t node) {
  const bool styled = styleSheet.StyleElement(*this, node);
  styleSheet.EnterLastElement(styled);
  if (!styled) return;
  WriteStyleText(*this, output, InnermostStyle()->beforeStart);
  WriteStyleText(*this, output, InnermostStyle()->afterStart);
}

void HtmlConverter::CloseInnermostElement(XmlWriteContext& writer) {
  const uint32_t last = styleSheet.OpenCount() - 1;
  const CssElementInfo& open = styleSheet.OpenElement(last);
  if (last == 0 && open.ascii_name == "body") {
    // The body's end tag is never written: only its style ends.
    if (styleSheet.OpenElementStyled(last)) {
      WriteStyleText(*this, writer.output, InnermostStyle()->beforeEnd);
      WriteStyleText(*this, writer.output, InnermostStyle()->afterEnd);
      styleSheet.PopStyle();
    }
    styleSheet.LeaveElement();
    return;
  }
  // An end tag of its own, written with the hooks as the source's are, so
  // lists, forms, sections and fonts end with it too.
  XmlNode record;
  record.kind = kXmlEndTag;
  record.text = open.name;
  const uint32_t node = AppendChildNode(record, *this, 0);
  if (node == kXmlNoNode) {  // no room for it: the element is only left
    if (styleSheet.OpenElementStyled(last)) styleSheet.PopStyle();
    styleSheet.LeaveElement();
    return;
  }
  WriteNode(writer, node);
  // It is written; the document's own writing must pass it by.
  NodeAt(node).output_mark = kXmlOutputSkipAll;
}

void HtmlConverter::PrepareForPiece(XmlWriteContext& writer, uint32_t node) {
  XmlNode& piece = NodeAt(node);
  if (piece.kind == kXmlElement) {
    const std::string name = CssAsciiName(piece.text);
    while (styleSheet.OpenCount() > 0 &&
           StartTagCloses(name, styleSheet.OpenElement(styleSheet.OpenCount() - 1).ascii_name))
      CloseInnermostElement(writer);
  } else if (piece.kind == kXmlEndTag) {
    const int32_t open = InnermostOpen(piece.text);
    if (open < 0) {
      piece.output_mark = kXmlOutputSkipAll;  // it closes nothing
      return;
    }
    while (styleSheet.OpenCount() > static_cast<uint32_t>(open) + 1) CloseInnermostElement(writer);
  }
}

void HtmlConverter::CloseOpenElements(XmlWriteContext& writer) {
  while (styleSheet.OpenCount() > 0) CloseInnermostElement(writer);
}

void HtmlConverter::WriteStyleBeforeStart(File* output, uint32_t node) {
  const XmlNode& element = NodeAt(node);
  const bool styled = styleSheet.StyleElement(*this, node);
  const std::string& name = styleSheet.LastElement().ascii_name;
  const bool empty = element.self_closed != 0 || IsVoidElement(name);
  const bool body = name == "body";
  // The body's texts go inside it, after its start tag.
  if (styled && !body) WriteStyleText(*this, output, InnermostStyle()->beforeStart);
  if (!empty)
    styleSheet.EnterLastElement(styled);
  else if (styled)
    emptyStyledNode_ = node;
}

void HtmlConverter::WriteStyleAfterStart(XmlWriteContext& writer, uint32_t node) {
  if (node == emptyStyledNode_) {
    // Nothing comes inside it: what would close around its content ends
    // here, after the start tag.
    WriteStyleText(*this, writer.output, InnermostStyle()->afterEnd);
    styleSheet.PopStyle();
    emptyStyledNode_ = kXmlNoNode;
    return;
  }
  const int32_t open = InnermostOpen(NodeAt(node).text);
  if (open < 0 || static_cast<uint32_t>(open) + 1 != styleSheet.OpenCount() ||
      !styleSheet.OpenElementStyled(open))
    return;
  if (styleSheet.OpenElement(open).ascii_name == "body")
    WriteStyleText(*this, writer.output, InnermostStyle()->beforeStart);
  WriteStyleText(*this, writer.output, InnermostStyle()->afterStart);
}

void HtmlConverter::WriteStyleBeforeEnd(File* output, uint32_t node) {
  const int32_t open = InnermostOpen(NodeAt(node).text);
  if (open < 0) return;
  // Elements left open inside one that the source closed whole (an option
  // without end tag in a select): their styles end first.
  while (styleSheet.OpenCount() > static_cast<uint32_t>(open) + 1) {
    const uint32_t last = styleSheet.OpenCount() - 1;
    if (styleSheet.OpenElementStyled(last)) {
      WriteStyleText(*this, output, InnermostStyle()->beforeEnd);
      WriteStyleText(*this, output, InnermostStyle()->afterEnd);
      styleSheet.PopStyle();
    }
    styleSheet.LeaveElement();
  }
  if (styleSheet.OpenElementStyled(open))
    WriteStyleText(*this, output, InnermostStyle()->beforeEnd);
}

void HtmlConverter::WriteStyleAfterEnd(XmlWriteContext& writer, uint32_t node) {
  if (node == emptyStyledNode_) {  // written "<x/>"
    WriteStyleText(*this, writer.output, InnermostStyle()->afterEnd);
    styleSheet.PopStyle();
    emptyStyledNode_ = kXmlNoNode;
    return;
  }
  const int32_t open = InnermostOpen(NodeAt(node).text);
  if (open < 0 || static_cast<uint32_t>(open) + 1 != styleSheet.OpenCount()) return;
  if (styleSheet.OpenElementStyled(open)) {
    WriteStyleText(*this, writer.output, InnermostStyle()->afterEnd);
    styleSheet.PopStyle();
  }
  styleSheet.LeaveElement();
}
