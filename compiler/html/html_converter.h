// HtmlConverter: turns one source document (HTML, XHTML or XML) into book
// text. The book text is one long stream of HTML-like mark-up in the build
// context's text file: the converter parses the document in pieces with the
// core XmlParser (chunk mode) and writes each piece at once through the
// parser's serialiser, so the document is never held whole, and the file
// position is always the book-text position of what is written next.
//
// On the way it rewrites what the book handles differently from HTML, through
// the serialiser's four hooks, which it overrides:
//   - element and attribute names lower-cased, white space collapsed,
//     comments and declarations left out, no "</body>", one blank after each
//     document;
//   - ordered list items get an explicit "value", monospace fonts are wrapped
//     in "<tt>" and "</tt>", a `pre` block becomes a left-aligned `div`
//     holding a `tt` with its line breaks and blanks spelled out;
//   - links, anchors and images (placeholders patched at the end of the
//     build), forms, scripts, sections, frames, index mark-up and the
//     document's CSS are handed to their handlers (html_converter_*.cpp),
//     which record them in the BuildContext;
//   - the mark-up stays well nested: elements the source leaves open are
//     closed where HTML ends them, stray end tags are dropped, and the tags
//     a style adds close inside their element (html_converter_css.cpp).
//
// A converter lives for one document: LoadSourceText, then ParseSource. It
// reports through its own Reportable header (errors 166, 189, 190 and the
// handlers' messages); the front end treats a document whose converter
// recorded an error as failed. Memory stays within the largest element the
// parser holds whole (pre, script, style, select, textarea, button, frames
// and index entries); deeper nesting than the parser's bound is flattened by
// the parser. Not thread-safe.
#ifndef COMPILER_HTML_HTML_CONVERTER_H_
#define COMPILER_HTML_HTML_CONVERTER_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "build_context.h"
#include "core_string.h"
#include "css_style_sheet.h"
#include "file.h"
#include "sorted_dictionary.h"
#include "stack.h"
#include "storage.h"
#include "string_scanner.h"
#include "xml_parser.h"
#include "xml_write_context.h"

// Document kinds, by the source's extension.
enum SourceDocumentKind : int32_t {
  kSourceMarkup = 0,  // html, htm, xml, xhtml
  kSourceText = 1,    // anything else: copied as text by the caller
  kSourceAsp = 2,
};

// A record of the index handlers tying an element of the document to an index
// entry: {node, entry number, table number, start, end, extra word}. The
// short parts, the scriptable entries and the subentries of the entry being
// converted are kept in such lists; start and end are book-text positions
// (-1 until known).
struct IndexNodeRecord {
  uint32_t node = kXmlNoNode;
  int32_t entry = -1;
  int32_t table = -1;
  int32_t start = -1;
  int32_t end = -1;
  int32_t extra = -1;  // the property tag of a subentry
};

// The records of one kind, each found by its element without a scan: an
// entry may hold tens of thousands of short parts or nested entries, and
// every element of the document asks for its record.
struct IndexNodeList {
  // No array until the first record: most documents have no index mark-up,
  // and a book makes a converter per document.
  Stack<IndexNodeRecord> records{Stack<IndexNodeRecord>::DeferArray{}};
  std::unordered_map<uint32_t, uint32_t> byNode;  // element -> record index

  void Reset() {
    records.Reset();
    byNode.clear();
  }
  void Append(const IndexNodeRecord& record) {
    const uint32_t index = records.Append(record);
    if (index + 1 < records.Count()) byNode[record.node] = index;
  }
  // The element's record; null when it has none.
  IndexNodeRecord* Find(uint32_t node) {
    const auto found = byNode.find(node);
    if (found == byNode.end() || found->second + 1 >= records.Count()) return nullptr;
    return &records.SlotAt(found->second);
  }
};

// A scriptable external subentry waiting for its end tag.
struct ExternalSubentryRecord {
  uint32_t node = kXmlNoNode;
  int32_t idIndex = -1;
  int32_t nameKey = -1;
  int32_t start = -1;
};

// A name and the value it stands for, in the handlers' look-up tables.
struct NamedValue {
  const char16_t* name;
  uint32_t value;
};

// One open list: kind 1 ordered, 2 unordered, 0 closed; the next number of an
// ordered list.
struct ListLevel {
  uint32_t kind = 0;
  int32_t next = -1;
};

class HtmlConverter : public XmlParser {
 public:
  // Converts for `context` (not owned; it outlives the converter).
  explicit HtmlConverter(BuildContext* context);
  ~HtmlConverter();

  // Reads the source document into *text: kind by extension (stored with the
  // path as the document's), code page from its byte-order mark, XML
  // declaration or meta charset (*detected_code_page, may be null), ligatures
  // expanded, and converted to target_code_page unless that is -1 (1252 with
  // character references for what 1252 lacks, info 5). Error 190 for a UTF-8
  // text that is not well-formed, 189 for a failed conversion. True when the
  // text holds no error.
  bool LoadSourceText(const String& path, StringScanner* text, int32_t* detected_code_page,
                      int32_t target_code_page);
  // Converts the prepared text into `output` (the build context's text file
  // or the slave-frame file). The head's style sheets go to the style slots;
  // the body start tag is written only with write_body_start; the text after
  // it always is. Error 166 (nothing written) when there is no body. True on
  // success.
  bool ParseSource(File* output, StringScanner& text, int32_t default_code_page,
                   bool write_body_start);

  // The value of the node's first attribute named so (ASCII case ignored), or
  // with use_text, when that is absent or empty, the text below the node;
  // trimmed of white space at both ends. Empty when there is none.
  void GetAttributeText(uint32_t node, String* out, const char16_t* name, bool use_text);

  // ---- Serialiser hooks (see the dispatch in html_converter.cpp) ----
  bool FilterNode(File* output, uint32_t node) override;
  void AfterStartTag(XmlWriteContext& context, uint32_t node) override;
  void BeforeEndTag(File* output, uint32_t node) override;
  void AfterEndTag(XmlWriteContext& context, uint32_t node) override;

  // ---- The converter's record ----

  // Index handlers' lists (html_converter_index.cpp).
  IndexNodeList shortRecords;
  IndexNodeList scriptableRecords;
  IndexNodeList subentryRecords;
  Stack<ExternalSubentryRecord> externalSubentryRecords{
      Stack<ExternalSubentryRecord>::DeferArray{}};
  BuildContext* context;
  String documentPath;  // every relative reference resolves against it
  int32_t documentKind = kSourceMarkup;
  // 1 while writing the main book text; 0 in the nested converter of a
  // slave frame. Copied into every reference, form and anchor.
  uint8_t mainFlow = 1;
  // The document's style sheets and the styles of its open styled elements.
  CssStyleSheet styleSheet;
  SortedValueDictionary reservedNames;  // of the index handlers
  uint32_t entryPosition = 0;           // where the current index entry starts
  Storage<ListLevel> listLevels;
  int32_t listDepth = -1;  // -1 outside any list
  int32_t fontDepth = 0;
  int32_t ttDepth = -1;  // the font depth at which "<tt>" was written; -1 none
  // An element without content whose style is the newest until its start
  // tag is written; kXmlNoNode when none.
  uint32_t emptyStyledNode_ = kXmlNoNode;

 private:
  // The paths ResolveAgainstDocument gave, by the bytes (and code page) of
  // the reference and whether it was URL-encoded: a table of contents links
  // the same documents thousands of times. They hold for the document path
  // they were made against.
  std::unordered_map<std::string, String> resolved_paths_;
  std::string resolved_against_;
  uint32_t resolved_references_ = 0;

 public:

 private:
  bool FilterAttribute(File* output, uint32_t attribute);
  bool FilterElement(File* output, uint32_t element);
  // The head phase of ParseSource: false when the text ends without a body.
  bool FindBody(StringScanner& text, int32_t default_code_page);
  void ReadHeadStyle(uint32_t node);

  // Lists, fonts and preformatted text (html_converter_text.cpp).
  bool HandleListStart(uint32_t node);
  bool NumberListItem(uint32_t node);
  void HandleListEnd(uint32_t node);
  bool HandleFont(File* output, uint32_t node);
  void HandleFontEnd(File* output, uint32_t node);
  bool HandlePre(uint32_t node);
  void ConvertPreText(uint32_t node);

  // CSS (html_converter_css.cpp): the head's linked sheets and style
  // elements, and the four rendered texts around each styled element.
  void LoadStyleSheetLink(const String& href, int32_t default_code_page, int32_t target_code_page);
  void ParseStyleText(const String& css);
  void WriteStyleBeforeStart(File* output, uint32_t node);
  void WriteStyleAfterStart(XmlWriteContext& context, uint32_t node);
  void WriteStyleBeforeEnd(File* output, uint32_t node);
  void WriteStyleAfterEnd(XmlWriteContext& context, uint32_t node);
  // Keeping the book's mark-up well nested (html_converter_css.cpp): the
  // open element of that name nearest the inside (-1 when none is open);
  // the newest style; the body's style when its start tag is not written;
  // before a piece is written, the elements its start tag ends or those
  // left open inside the element its end tag closes are closed (a stray end
  // tag is marked to be dropped); at the body's end every open element.
  int32_t InnermostOpen(const String& name) const;
  CssStyle* InnermostStyle();
  void StyleBody(File* output, uint32_t node);
  void CloseInnermostElement(XmlWriteContext& writer);
  void PrepareForPiece(XmlWriteContext& writer, uint32_t node);
  void CloseOpenElements(XmlWriteContext& writer);

  // Links, anchors and images (html_converter_links.cpp). Attribute handlers
  // get the attribute node; false drops it.
  bool FilterIdAttribute(File* output, uint32_t attribute);
  bool HandleHref(File* output, uint32_t attribute);
  bool HandleImageSource(File* output, uint32_t attribute);
  bool HandleAnchorTargets(File* output, uint32_t element);
  // A link to a picture: embedded, and the href replaced by its record
  // placeholder (nothing when the picture cannot be embedded).
  bool HandleImageHref(File* output, uint32_t attribute);
  // A link target at the output position for a "name" or "id" attribute.
  void AddLinkTarget(File* output, uint32_t attribute, bool global, bool external);
  // Whether the element's attribute says "yes" (ignoring case).
  bool HasYesAttribute(uint32_t element, const char16_t* name);
  // An attribute read as a decimal number, 0 when absent or negative.
  uint32_t ReadDimension(uint32_t element, const char16_t* name);
  // A UTF-16 reference (URL-decoded first when url_encoded) resolved
  // against the document path.
  String ResolveAgainstDocument(const String& relative, bool url_encoded = false);

 public:
  // How many distinct references ResolveAgainstDocument worked out (each is
  // resolved once, however often the document names it).
  uint32_t resolved_references() const { return resolved_references_; }

 private:

  // Forms (html_converter_forms.cpp).
  bool HandleFormStart(File* output, uint32_t element);
  bool HandleFormControl(File* output, uint32_t element);
  void HandleFormEnd(File* output, uint32_t node);
  // The value and selected index of a select from its options.
  void ReadSelectedOption(uint32_t select, FormControlRef* control, String* value);
  // Whether the element has an attribute of that name (ASCII case ignored).
  bool HasAttribute(uint32_t element, const char16_t* name);

  // Scripts (html_converter_scripts.cpp).
  bool HandleEventAttribute(File* output, uint32_t attribute);
  bool HandleScript(File* output, uint32_t element);

  // Sections, page breaks and slave frames (html_converter_sections.cpp).
  bool FilterPageBreakAttribute(File* output, uint32_t attribute);
  bool HandleSlaveFrame(File* output, uint32_t element);
  bool HandleSectionStart(File* output, uint32_t element);
  void HandlePageBreakEnd(XmlWriteContext& context, uint32_t element);
  void HandleSectionEnd(XmlWriteContext& context, uint32_t node);

 public:
  // Converts the frame's content into the slave-frame file: the document its
  // source names, with its body start tag, by a nested converter (once per
  // document; later frames share it), or the frame element's own content
  // between MakeBodyOpenTag and MakeBodyCloseTag, written with main-flow 0.
  // Either way the frame then enters the section's frame layout. False when
  // the content could not be converted.
  bool ConvertSlaveFrame(const SlaveFrame& frame);
  // Gives output mark 2 to every child of the node that is not an attribute.
  static void SkipChildContent(uint32_t node, XmlParser& parser);
  // The frame attributes, each into its field; false after the field's
  // warning (87, 88, 89, 90, 95 with the line), which leaves the default.
  bool ParseFrameDisplay(SlaveFrame* frame, const String& value, int32_t line);
  bool ParseFrameDevice(SlaveFrame* frame, const String& value, int32_t line);
  bool ParseFrameScrolling(SlaveFrame* frame, const String& value, int32_t line);
  bool ParseFrameBreadth(SlaveFrame* frame, const String& value, int32_t line);
  bool ParseFrameUserSelection(SlaveFrame* frame, const String& value, int32_t line);

 private:
  // A yes-or-no frame attribute through its table of values (0 and a
  // warning for any other value).
  template <size_t N>
  bool ParseFrameSwitch(const NamedValue (&table)[N], const String& value, uint8_t* field,
                        int32_t warning, int32_t line);

  // Index mark-up (html_converter_index.cpp).
  void RunIndexStartActions(File* output, uint32_t element);
  bool HandleIndexEntry(File* output, uint32_t element);
  bool HandleExternalSubentry(File* output, uint32_t element);
  bool CheckIndexChild(File* output, uint32_t element);
  bool CheckIndexKey(File* output, uint32_t element);
  void RunIndexEndTagActions(File* output, uint32_t element);
  // The end of an entry at the current position: its short parts and the
  // length of a scriptable entry's text.
  void EndIndexEntry(File* output, uint32_t element);
  // Tags 520 or 518 for the short parts of the entry ending at `end`; the
  // short list is emptied.
  void StoreShortParts(File* output, uint32_t end);
  // Short records for the entry's idx:short elements; error 194 when the
  // entry also holds an entry.
  void AddEntryShortParts(uint32_t element, int32_t table_number, int32_t entry);
  void RunIndexAfterEndActions(XmlWriteContext& context, uint32_t element);
  void EndExternalSubentry(XmlWriteContext& context, uint32_t element);
  // The entry's start: table, headwords, scriptable record, id.
  void StartIndexEntry(uint32_t element);
  // The entry number of the first headword; -1 when there is none.
  int32_t AddEntryHeadwords(uint32_t element, int32_t table_number, uint32_t position);
  void AddInflectionGroups(uint32_t headword_node, const String& headword, int32_t table_number,
                           int32_t entry);
  // A headword's "format" label, checked by the label tokenizer (error 205,
  // warning 84), as tag 261 of the entry.
  void StoreFormatLabel(IndexTable* table, int32_t entry, const String& format, int32_t line);
  // The keys of the entry; false when one could not be made (the entry
  // stops there).
  bool AddEntryKeys(uint32_t element, int32_t table_number, int32_t entry);
  // The element descendants of the entry, in document order, those of
  // nested entries left out.
  std::vector<uint32_t> EntryElements(uint32_t entry);
  bool IsInsideEntry(uint32_t element);
  // The entry's subentries and strings.
  void AddEntryProperties(uint32_t element, int32_t table_number, int32_t entry);
  // Enters the property name into the entry's reserved names; false (error
  // 198) when it is there already.
  bool ReserveName(const String& name, uint32_t kind, uint32_t node);
  // Reserves the name and defines it as a property of the table (subentry
  // or string): its tag, or -1 after the error.
  int32_t DefineEntryProperty(const String& name, int32_t table_number, int32_t type,
                              uint32_t node);
  int32_t IndexFileSlot();
};

// Writes only the start tag of the body element (with its attributes) of an
// HTML text into the file. Error 166 on the text and false when the text has
// no body; false without a message when the text already carries an error.
bool ExtractHtmlBody(File* output, StringScanner& text);

// The body tags around an inline frame's content, in the frame's code page:
// "<body " with each margin attribute that has a value followed by a blank,
// then ">"; and "</body>".
String MakeBodyOpenTag(const SlaveFrame& frame);
String MakeBodyCloseTag(const SlaveFrame& frame);

// The start tag of a script block whose cleaned text has `length` bytes:
// "<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+N >", N the bytes from the
// tag's '<' to the end of the text, written with as many digits as
// length + 51 has (zero-padded).
std::string ScriptBlockTag(uint32_t length);

// Writes the children of the node that are not attributes into the file with
// the parser's hooks (white space collapsed, names lower-cased); false when
// the parser recorded an error.
bool WriteNodeContent(uint32_t node, XmlParser& parser, File* output);

// Fits the ranges (start, end) of the records to the visible text of the
// block [block_start, block_start + block_length) of the context's output
// file (see text_ranges.cpp). The file position is restored.
void CoalesceTextRanges(XmlWriteContext& context, Stack<IndexNodeRecord>& ranges,
                        uint32_t block_start, uint32_t block_length);

// Cuts the text at its first '?' (the query of a URL), when it has one.
void StripUrlQuery(String* url);

// The style-sheet file a link of the document names: the href resolved
// against the document path when that is an existing, non-empty ".css" file;
// otherwise the only ".css" file of the document's folder, when there is
// exactly one. False (no sheet) else. The path is UTF-16.
bool ResolveStyleSheetHref(const String& href, HtmlConverter& converter, String* path);

// The text read as a decimal number: optional blanks and sign, then digits
// up to the first other character (0 when there are none), kept within the
// range of int32_t.
int32_t ReadDecimalText(const String& text);

// The text of a `pre` block with its line breaks and runs of blanks spelled
// out as "<br/>" and "&nbsp;", in the text's own code page.
void ConvertPreChars(String* out, const String& text);

#endif  // COMPILER_HTML_HTML_CONVERTER_H_
