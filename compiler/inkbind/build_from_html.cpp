#include "build_from_html.h"

#include "book_text.h"
#include "book_writer.h"
#include "build_book.h"
#include "build_context.h"
#include "reporter.h"
#include "stack.h"
#include "string_scanner.h"
#include "text_encoding.h"
#include "xml_parser.h"

namespace {

constexpr int32_t kWarningUnsupportedEncoding = 12;
constexpr int32_t kInfoParsingFiles = 3;
constexpr uint32_t kTypeTitle = 99;

// What the head of the page says about the book.
struct PageHead {
  String title;   // in the page's code page; empty when there is none
  String author;  // the same
  String cover;   // UTF-16
};

// Reads TITLE and the META elements named Cover and Author (a later one
// replaces an earlier one) from the parsed head.
PageHead ReadPageHead(XmlParser& head, int32_t code_page) {
  PageHead page;
  const String name_attribute(u"name"), content_attribute(u"content");
  for (uint32_t i = 0; i < head.NodeCount(); ++i) {
    const XmlNode& node = head.NodeAt(i);
    if (node.kind != kXmlElement) continue;
    if (node.text.EqualsWide(u"title")) {
      String text;
      if (head.GetFirstText(node, text) && text.length() != 0) {
        page.title = CopyInCodePage(text, code_page);
      }
      continue;
    }
    String name;
    name.mute = true;
    if (!node.text.EqualsWide(u"meta") || !head.GetAttribute(i, name_attribute, name, true)) {
      continue;
    }
    String content;
    content.mute = true;
    const bool has_content = head.GetAttribute(i, content_attribute, content, true);
    if (name.EqualsWide(u"cover")) {
      page.cover = has_content ? CopyInCodePage(content, kCodePageUtf16) : String();
    } else if (name.EqualsWide(u"author")) {
      page.author = has_content ? CopyInCodePage(content, code_page) : String();
    }
  }
  return page;
}

// The page's file name without folder and extension, as the title of a
// page that has none.
String FileTitle(const String& source) {
  String name(source.data(), source.length(), source.code_page());
  name.mute = true;
  name.SelectBaseName(false, false);
  name.CropToSelection();
  return name;
}

}  // namespace

int BuildFromHtml(const String& source, const String& output, const BuildOptions& options) {
  BuildContext context;
  if (!context.ResetForBuild(options.jpegAllowed)) return ReportBuildFailure(context);
  if (options.allScript) context.flags |= kContextAllScripting;
  context.resizeImages = options.resizeImages ? 1 : 0;

  // The page's code page: its meta charset, else what its XML declaration
  // says, else the ANSI code page.
  StringScanner text;
  source.LoadFromFile(&text);
  XmlParser head;
  head.SetMode(kXmlModeHeadCharset);
  text.SetCursor(-1, 1);
  head.Parse(text);
  if (head.last_warning == kWarningUnsupportedEncoding) {
    Reporter::ReportWarning(kWarningUnsupportedEncoding, &context,
                            Reporter::RegisterText(source, kSlotKindFileName));
  }
  if (text.code_page() == kCodePageNone || text.code_page() == kCodePageRaw7Bit) {
    text.ClearCodes();
    DetectTextEncoding(kTextDocumentMarkup, text);
  }
  const int32_t page_code_page = text.code_page();
  head.Reset();
  head.SetMode(kXmlModeHead);
  text.SetCursor(-1, 1);
  text.ClearCodes();
  head.Parse(text);

  const int32_t code_page = page_code_page == kCodePageWindows1252 && !options.forceUnicode
                                ? kCodePageWindows1252
                                : kCodePageUtf8;
  if (!context.CreateIndexSet(code_page, 0, String(), String())) {
    Reporter::ReportError(kErrorNotEnoughMemory, &context);
    return ReportBuildFailure(context);
  }
  PageHead page = ReadPageHead(head, page_code_page);
  if (page.title.length() == 0) page.title = FileTitle(source);
  context.title = CopyInCodePage(page.title, code_page);
  context.ReportMetadataRecord(context.title, kTypeTitle);
  CollectAuthorRecords(context, page.author, code_page);
  if (page.cover.length() != 0) {
    // A relative cover lies beside the page, whatever the current folder.
    String base = CopyInCodePage(source, kCodePageUtf16);
    base.ResolveRelativePath(&page.cover);
    page.cover.SelectAll();
    context.coverPath = page.cover;
  }
  Reporter::ReportInfo(kInfoParsingFiles, &context, 2);

  if (context.AppendDocumentRecord() == nullptr || !WriteBookHead(&context.textFile, context) ||
      !ConvertPackageDocument(context, source, code_page, true, false)) {
    return ReportBuildFailure(context);
  }
  BookSettings settings;
  settings.outputPath = output;
  settings.compression = options.compression;
  settings.bookType = kBookTypeBook;
  settings.language = 0;
  settings.codePage = code_page;
  settings.resizeImages = options.resizeImages;
  settings.minimiseVersion = options.minimiseVersion;
  return BuildBook(context, settings);
}
