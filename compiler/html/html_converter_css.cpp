// HtmlConverter: the document's CSS. The head phase hands each linked sheet
// and each style element here; every element passes through the four
// writers, which put the texts rendered from its style (css_render.h) around
// its tags. The texts go straight into the output file as the bytes of their
// Strings, which are in the document's code page, as the serialiser's output
// is.
//
// A style is matched to its element by name only: the first end of an
// element of that name (an end-tag node included) writes its last texts and
// pops it.
#include "css_style.h"
#include "html_converter.h"
#include "reporter.h"

namespace {

// Writes one of the four texts of the newest style when it was made for an
// element of the node's name; false when there is no such style.
bool WriteStyleText(HtmlConverter& converter, File* output, uint32_t node,
                    String CssStyle::*which) {
  CssStyle* style = converter.styleSheet.TopStyleFor(converter.NodeAt(node).text);
  if (style == nullptr) return false;
  const String& text = style->*which;
  if (text.length() != 0 &&
      (output == nullptr || output->Write(text.length(), text.data()) != text.length()))
    Reporter::ReportError(23, &converter);
  return true;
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

void HtmlConverter::WriteStyleBeforeStart(File* output, uint32_t node) {
  if (styleSheet.StyleElement(*this, node))
    WriteStyleText(*this, output, node, &CssStyle::beforeStart);
}

void HtmlConverter::WriteStyleAfterStart(XmlWriteContext& context, uint32_t node) {
  WriteStyleText(*this, context.output, node, &CssStyle::afterStart);
}

void HtmlConverter::WriteStyleBeforeEnd(File* output, uint32_t node) {
  WriteStyleText(*this, output, node, &CssStyle::beforeEnd);
}

void HtmlConverter::WriteStyleAfterEnd(XmlWriteContext& context, uint32_t node) {
  if (WriteStyleText(*this, context.output, node, &CssStyle::afterEnd)) styleSheet.PopStyle();
}
