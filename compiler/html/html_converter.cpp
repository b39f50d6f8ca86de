// HtmlConverter: reading a source document, the chunked conversion and the
// hook dispatch. The handlers live in html_converter_*.cpp.
#include "html_converter.h"

#include "code_page.h"
#include "element_roles.h"
#include "reporter.h"
#include "text_codecs.h"
#include "text_encoding.h"

namespace {

// ORDER HELD ELEMENTS: elements the parser delivers whole, with all their
// content, so that their handlers see their children.
const char16_t* const kHeldElements[] = {
    u"tei-ms:entry",    u"idx:entry", u"select", u"textarea",         u"button",
    u"tvx:slave-frame", u"script",    u"style",  u"idx:ext-subentry", u"pre",
};

// Write options of the book text: honour output mark 2, lower-case names,
// collapse white space (26).
constexpr uint8_t kBookTextOptions = kXmlWriteSkipMarked | kXmlWriteLowerNames | kXmlWriteCollapse;

// The test runs on a muted copy, so the caller's path keeps its own selection. For example,
// "page.htm" gives kSourceMarkup, "page.asp" gives kSourceAsp and "page.txt" gives kSourceText.
int32_t KindOfPath(const String& path) {
  String extension(path.data(), path.length(), path.code_page());
  extension.mute = true;
  extension.SelectExtension(false);
  for (const char16_t* markup : {u"html", u"htm", u"xml", u"xhtml"}) {
    if (extension.EqualsWide(markup)) return kSourceMarkup;
  }
  return extension.EqualsWide(u"asp") ? kSourceAsp : kSourceText;
}

}  // namespace

HtmlConverter::HtmlConverter(BuildContext* context_) : context(context_) {}

HtmlConverter::~HtmlConverter() = default;

bool HtmlConverter::LoadSourceText(const String& path, StringScanner* text,
                                   int32_t* detected_code_page, int32_t target_code_page) {
  // Kind and path are stored before the recall below, so a text that comes from the context still
  // leaves the converter with the path its references resolve against.
  documentKind = KindOfPath(path);
  documentPath.Assign(path);
  documentPath.SelectAll();
  if (context != nullptr &&
      context->RecallSourceText(path, target_code_page, text, detected_code_page))
    return true;
  // The count is compared again at the end, and a text is remembered only if nothing was reported
  // on the way. A recalled text skips the checks below, so its messages would otherwise be lost on
  // the second use.
  const uint64_t reports = Reporter::ReportsMade();
  if (context != nullptr && !context->MayRead(path)) {
    // Outside the files the build may read: reported as a missing file.
    text->set_file_slot(Reporter::RegisterText(path, kSlotKindFileName));
    Reporter::ReportError(7, text, text->file_slot());
    if (detected_code_page != nullptr) *detected_code_page = kCodePageNone;
    return false;
  }
  path.LoadFromFile(text);
  DetectTextEncoding(documentKind, *text, *this);
  // Taken before any conversion, so the caller learns the code page of the source and not the
  // target one.
  const int32_t detected = text->code_page();
  if (detected_code_page != nullptr) *detected_code_page = detected;
  if (text->last_error != 0) return false;
  // The slot is kept aside and put back on the finished text, so the reports and the text name the
  // same file.
  const int32_t file = text->file_slot();
  // The check comes before the ligature and conversion steps, which would otherwise work on
  // malformed sequences.
  if (text->code_page() == kCodePageUtf8 && !IsValidUtf8(text->data(), text->length())) {
    Reporter::ReportError(190, this, file);
    return false;
  }
  text->SelectAll();
  if (!ExpandLigatures(*text)) {
    // A failure here does not end the load. The error is recorded on the converter and the text
    // goes on to the conversion.
    text->ClearCodes();
    Reporter::ReportError(189, this, file);
  }
  // -1 asks for the text in its own code page, and a text already in the target page is left as it
  // is.
  if (target_code_page != -1 && target_code_page != text->code_page()) {
    text->SelectAll();
    // The Windows-1252 codec reads UTF-8 as it stands; a UTF-16 copy of
    // the whole document first would only double its size.
    const bool direct =
        target_code_page == kCodePageWindows1252 && text->code_page() == kCodePageUtf8;
    // UTF-8 to 1252 skips this step. Every other pair, such as UTF-8 to another code page, passes
    // through UTF-16 first.
    if (!direct && !text->ConvertToUtf16()) {
      Reporter::ReportError(189, this, file);
      return false;
    }
    if (target_code_page == kCodePageWindows1252) {
      if (ToWindows1252WithCharRefs(*text)) Reporter::ReportInfo(5, this, file);
    } else if (!text->ConvertToCodePage(target_code_page)) {
      Reporter::ReportError(189, this, file);
    }
  }
  text->set_file_slot(file);
  text->SelectAll();
  // A failed ConvertToCodePage above only reports, so the text's own error code decides the result
  // here.
  if (text->last_error != 0) return false;
  if (context != nullptr && Reporter::ReportsMade() == reports)
    context->RememberSourceText(path, target_code_page, *text, detected);
  return true;
}

// Parse answers false for each piece it delivers and true at the end of the text. On success the
// body's piece is left in the parser, with the body as node 1, because ParseSource still has to
// write or style it. On false the caller tells a stopped parse (last_error 1) from a text without
// a body.
bool HtmlConverter::FindBody(StringScanner& text, int32_t default_code_page) {
  while (!Parse(text)) {
    if (last_error == 1) return false;
    // Node 0 is the root of the piece, so a count of 1 means that the piece holds nothing.
    if (NodeCount() > 1) {
      const XmlNode& node = NodeAt(1);
      if (node.kind == kXmlElement && node.text.EqualsWide(u"body")) return true;
      if (node.kind == kXmlElement && node.text.EqualsWide(u"link")) {
        String rel, href, type;
        GetAttributeText(1, &rel, u"rel", false);
        GetAttributeText(1, &href, u"href", false);
        GetAttributeText(1, &type, u"type", false);
        // Either attribute is enough, but each must match as a whole: rel "icon" with type
        // "text/css" loads the sheet, while rel "alternate stylesheet" without a type does not.
        if ((rel.EqualsWide(u"stylesheet") || type.EqualsWide(u"text/css")) && href.length() != 0) {
          LoadStyleSheetLink(href, default_code_page, text.code_page());
        }
      } else if (node.kind == kXmlElement && node.text.EqualsWide(u"style")) {
        // The rules can be read here because "style" is a held element and so arrives with its
        // children.
        ReadHeadStyle(1);
      }
    }
    Clear();
  }
  return false;
}

void HtmlConverter::ReadHeadStyle(uint32_t node) {
  // The sheet is the element's text; a comment around the rules comes back
  // with its '<' and '>' so the style-sheet parser sees it as written.
  String css;
  const uint32_t children = NodeAt(node).ChildCount();
  for (uint32_t i = 0; i < children; ++i) {
    const XmlNode& child = NodeAt(NodeAt(node).Child(i));
    if (child.kind == kXmlText) {
      css.Append(child.text);
    } else if (child.kind == kXmlMarkup) {
      css.AppendChar('<');
      css.Append(child.text);
      css.AppendChar('>');
    }
    // The joined copy takes over the wipe flag as soon as one of its parts has it.
    if (child.text.wipe_on_release()) css.set_wipe_on_release(true);
  }
  ParseStyleText(css);
}

bool HtmlConverter::ParseSource(File* output, StringScanner& text, int32_t default_code_page,
                                bool write_body_start) {
  if (text.last_error != 0) return false;
  // Clear and SetMode rather than Reset, which would also drop the codes the
  // reading of the text recorded.
  Clear();
  SetMode(kXmlModeChunked);
  // The names must be registered before the first Parse, or these elements could arrive without
  // their content.
  for (const char16_t* name : kHeldElements) AddWholeElementName(String(name));
  text.SetCursor(-1, 1);

  if (!FindBody(text, default_code_page)) {
    // A parse that stopped with code 1 gets no message about a missing body, since the body may
    // simply not have been reached.
    if (last_error != 1) Reporter::ReportError(166, this);
    Clear();
    return false;
  }
  // One writer serves the whole document, so last_char carries the white-space collapse from one
  // piece to the next.
  XmlWriteContext writer(this, output, String(), nullptr, text.code_page(), kBookTextOptions);
  writer.last_char = 'A';
  // Without its start tag the body still needs its style opened for the text that follows.
  if (write_body_start)
    WriteNode(writer, 0);
  else
    StyleBody(output, 1);
  Clear();
  writer.last_char = ' ';  // white space at the start of the body is dropped

  // Parsing goes on from where FindBody stopped. The loop ends at the body's end tag or at the end
  // of the text, so a document that lacks the tag is still converted.
  while (!Parse(text)) {
    if (last_error == 1) {
      Clear();
      return false;
    }
    if (NodeCount() > 1) {
      const XmlNode& first = NodeAt(1);
      if (first.kind == kXmlEndTag && first.text.EqualsWide(u"body")) break;
    }
    // Nodes at every depth of the piece are marked, not just the first. kXmlWriteSkipMarked then
    // leaves them out.
    for (uint32_t i = 1; i < NodeCount(); ++i) {
      XmlNode& node = NodeAt(i);
      if (node.kind == kXmlMarkup) node.output_mark = kXmlOutputSkipAll;
    }
    // This must come before WriteNode, because the end tags it writes for elements still open
    // belong in front of the new piece.
    if (NodeCount() > 1) PrepareForPiece(writer, 1);
    WriteNode(writer, 0);
    Clear();
  }
  Clear();
  CloseOpenElements(writer);
  Clear();
  text.SetCursor(-1, 1);
  const uint8_t blank = ' ';
  // The blank keeps the last word of this document apart from the first word of the next.
  if (output->Write(1, &blank) != 1) Reporter::ReportError(23, this);
  return true;
}

void HtmlConverter::GetAttributeText(uint32_t node, String* out, const char16_t* name,
                                     bool use_text) {
  out->MakeEmpty();
  const uint32_t attribute = FindAttributeOfNode(String(name), *this, NodeAt(node));
  if (IsNode(attribute) && NodeAt(attribute).kind == kXmlAttribute) {
    out->Assign(NodeAt(attribute).text);
  }
  // The fallback looks at the length before trimming, so an attribute holding only blanks counts
  // as present and gives an empty result.
  if (out->length() == 0 && use_text) GetInnerText(*out, node, -1, false);
  out->SetCursor(-1, 1);
  out->SelectAll();
  out->TrimSelection();
  out->CropToSelection();
}

// ---- Hook dispatch ----

bool HtmlConverter::FilterNode(File* output, uint32_t node) {
  switch (NodeAt(node).kind) {
    case kXmlAttribute:
      return FilterAttribute(output, node);
    case kXmlElement:
      return FilterElement(output, node);
    default:
      return true;
  }
}

bool HtmlConverter::FilterAttribute(File* output, uint32_t attribute) {
  // The chain stops at the first false, so an attribute that one handler dropped or replaced is
  // not seen by the later ones.
  if (!FilterIdAttribute(output, attribute) || !HandleHref(output, attribute) ||
      !HandleImageSource(output, attribute) || !FilterPageBreakAttribute(output, attribute)) {
    return false;
  }
  const String& name = NodeAt(attribute).second_text();
  if (name.EqualsWide(u"class")) return false;
  if (name.EqualsWide(u"lang")) context->flags |= kContextLanguageTags;
  HandleEventAttribute(output, attribute);  // checks the script; never drops it
  return true;
}

bool HtmlConverter::FilterElement(File* output, uint32_t element) {
  const uint32_t roles = ElementRoles(NodeAt(element).text);
  // A handler bound to names runs only for its elements (it would answer
  // true and do nothing for the others).
  auto acts = [roles](uint32_t role) { return (roles & role) != 0; };
  // Comes first so that the style's text stands in front of whatever the handlers write for the
  // element.
  WriteStyleBeforeStart(output, element);
  if (acts(kRoleList)) HandleListStart(element);
  if (acts(kRoleListItem)) NumberListItem(element);
  // Runs without a role test, as does HandleAnchorTargets below. The latter is not reached when an
  // earlier handler answers false.
  RunIndexStartActions(output, element);
  // Each handler answers false when the element's own tags must not be
  // written; the first false ends the chain.
  return (!acts(kRoleIndexEntry) || HandleIndexEntry(output, element)) &&
         (!acts(kRoleExternalSubentry) || HandleExternalSubentry(output, element)) &&
         (!acts(kRoleIndexChild) || CheckIndexChild(output, element)) &&
         (!acts(kRoleIndexKey) || CheckIndexKey(output, element)) &&
         (!acts(kRoleSlaveFrame) || HandleSlaveFrame(output, element)) &&
         (!acts(kRoleForm) || HandleFormStart(output, element)) &&
         (!acts(kRoleFormControl) || HandleFormControl(output, element)) &&
         (!acts(kRoleSection) || HandleSectionStart(output, element)) &&
         HandleAnchorTargets(output, element) && (!acts(kRoleScript) || HandleScript(output, element)) &&
         (!acts(kRolePre) || HandlePre(element)) && (!acts(kRoleFont) || HandleFont(output, element));
}

void HtmlConverter::AfterStartTag(XmlWriteContext& writer, uint32_t node) {
  // A self-closed element has no content, so nothing may be written after its start tag.
  if (NodeAt(node).kind == kXmlElement && NodeAt(node).self_closed == 0) {
    WriteStyleAfterStart(writer, node);
  }
}

void HtmlConverter::BeforeEndTag(File* output, uint32_t node) {
  // An element written whole arrives as kXmlElement. One whose start went out in an earlier piece
  // arrives as a lone kXmlEndTag. Lists and forms can end either way, while the index actions need
  // the whole element.
  const int32_t kind = NodeAt(node).kind;
  if (kind != kXmlElement && kind != kXmlEndTag) return;
  const uint32_t roles = ElementRoles(NodeAt(node).text);
  if ((roles & kRoleList) != 0) HandleListEnd(node);
  if (kind == kXmlElement && (roles & kRoleIndexEnd) != 0) RunIndexEndTagActions(output, node);
  if ((roles & kRoleForm) != 0) HandleFormEnd(output, node);
  WriteStyleBeforeEnd(output, node);
}

void HtmlConverter::AfterEndTag(XmlWriteContext& writer, uint32_t node) {
  const int32_t kind = NodeAt(node).kind;
  if (kind != kXmlElement && kind != kXmlEndTag) return;
  const uint32_t roles = ElementRoles(NodeAt(node).text);
  if (kind == kXmlElement) {
    if ((roles & kRolePageBreak) != 0) HandlePageBreakEnd(writer, node);
    if ((roles & kRoleIndexEntry) != 0) RunIndexAfterEndActions(writer, node);
    // Setting last_char to a blank drops the white space that follows the subentry in the source.
    if ((roles & kRoleExternalSubentry) != 0 && NodeAt(node).text.EqualsWide(u"idx:ext-subentry"))
      writer.last_char = ' ';
    EndExternalSubentry(writer, node);
  }
  WriteStyleAfterEnd(writer, node);
  if ((roles & kRoleSection) != 0) HandleSectionEnd(writer, node);
  if ((roles & kRoleFont) != 0) HandleFontEnd(writer.output, node);
}

// ---- Whole-text services ----

bool ExtractHtmlBody(File* output, StringScanner& text) {
  if (text.last_error != 0) return false;
  // A plain XmlParser is used, so none of the converter's hooks run and the body's attributes are
  // not rewritten by its handlers.
  XmlParser parser;
  parser.SetMode(kXmlModeChunked);
  text.SetCursor(-1, 1);
  while (!parser.Parse(text)) {
    if (parser.NodeCount() > 1) {
      const XmlNode& first = parser.NodeAt(1);
      if (first.kind == kXmlElement && first.text.EqualsWide(u"body")) {
        XmlWriteContext writer(&parser, output, String(), nullptr, text.code_page(),
                               kBookTextOptions);
        writer.last_char = 'A';
        parser.WriteNode(writer, 0);
        text.SetCursor(-1, 1);
        return parser.last_error == 0;
      }
    }
    parser.Clear();
  }
  text.SetCursor(-1, 1);
  Reporter::ReportError(166, &text);
  return false;
}

bool WriteNodeContent(uint32_t node, XmlParser& parser, File* output) {
  XmlWriteContext writer(&parser, output, String(), nullptr, parser.NodeAt(node).text.code_page(),
                         kBookTextOptions);
  writer.last_char = 'A';
  // The hooks are virtual: given an HtmlConverter, this loop runs its handlers on the children.
  // The shared writer collapses white space across neighbouring children too.
  const uint32_t children = parser.NodeAt(node).ChildCount();
  for (uint32_t i = 0; i < children; ++i) {
    const uint32_t child = parser.NodeAt(node).Child(i);
    if (parser.IsNode(child) && parser.NodeAt(child).kind != kXmlAttribute) {
      parser.WriteNode(writer, child);
    }
  }
  return parser.last_error == 0;
}
