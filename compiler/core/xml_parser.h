// XmlParser: inkbind's one markup reader. It reads XML and HTML text (also
// broken HTML) into a tree of XmlNodes in one pass of a character-level state
// machine, answers queries on that tree, edits it, and writes it back out
// through XmlWriteContext and four virtual hooks that the HTML conversion and
// the OPF reader override.
//
// The parser is tolerant, not validating: every piece of the source becomes a
// node (text with its references undecoded, comments and declarations as
// markup nodes, CDATA sections as text), unclosed elements stay open, an end
// tag closing an outer element closes it and leaves the inner ones open, and
// the content of raw-text elements (scripts) is not looked into. A parse never
// fails as a whole: problems are reported as codes on the parser's Reportable
// header (error 19, 20, 24, 26-30; warning 8-15) and the tree holds what could
// be read.
//
// What a caller gets, for the HTML converter and the OPF reader, in the places
// where a caller might expect otherwise:
//   - Chunked parsing (mode 9) consumes ONE item per Parse call: a text run,
//     or one tag with its attributes (start tag, end tag, comment,
//     declaration or CDATA section); it is not "a tag plus the text after
//     it". The call stops with the cursor at the start of the next item. A
//     start tag leaves its element open; an end tag that matches no open
//     element becomes an end-tag node (kind 4). Elements named by
//     AddWholeElementName (call it after SetMode, which empties the list)
//     and raw-text (script) content are consumed whole, with their start
//     tag. The nodes a call added are those from the node count before the
//     call on. Parse returns true once a call consumed nothing; repeat until
//     then. The parser is muted during the call: warnings are recorded,
//     errors are dropped.
//   - GetAttribute / GetAttributeOfNode on a missing attribute return false
//     and leave the out String untouched (it is NOT emptied).
//   - CopySubtree inserts at the child position k (-1 = at the end); it never
//     replaces the node found there. ReplaceWithCopy replaces.
//   - XslParser::ExecuteRequest REPLACES the result Stack's contents with a
//     sorted, duplicate-free set (document node left out at the top level);
//     it does not append. "and" / "or" give {kXmlNoNode} for true and {} for
//     false. Errors of a run go to the owner passed in, not to the engine.
//   - ParseFile / ParseFiles take the code page from the byte-order mark or
//     the XML declaration and otherwise assume UTF-8 (not the ANSI code
//     page); HTML pages go through DetectTextEncoding and Parse instead.
//   - There are four virtual hooks (FilterNode, AfterStartTag, BeforeEndTag,
//     AfterEndTag). The parser owns no byte filter: ParseFiles reads files
//     as they are, and a caller that needs a filter loads the text itself
//     (String::LoadFromFile with the filter) and calls Parse.
//   - A quoted attribute value ends at its closing quote, never at '>'
//     (onclick="if(a>b)" keeps its whole value); only a value whose quote is
//     never closed falls back to ending at the next '>'.
//   - <meta charset="..."> names the code page as the http-equiv form does.
//   - Input is untrusted: elements nested deeper than kMaxOpenElements are
//     not created (error 30; their tags are skipped and their content goes to
//     the deepest open element), so the recursive tree operations stay within
//     bounded depth. MoveNode refuses to move a node below itself (error 19).
//
// Ownership: the parser owns its nodes; node indexes stay valid until Clear or
// Reset (deletion only marks nodes kind 6). NodeAt/GetNode references stay
// valid while nodes are added (the store never moves a node). Not
// thread-safe: one thread uses a parser, its tree and its scanner at a time.
#ifndef COMPILER_CORE_XML_PARSER_H_
#define COMPILER_CORE_XML_PARSER_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_string.h"
#include "reportable.h"
#include "stack.h"
#include "storage.h"
#include "string_scanner.h"
#include "xml_node.h"

class File;
class XmlWriteContext;

// Parse modes.
enum XmlParseMode : int32_t {
  kXmlModeFull = 0,
  kXmlModeRequest = 1,         // the request engine's own parser; never parses text
  kXmlModeHeadCharset = 3,     // HTML head scan, then ApplyMetaCharset
  kXmlModePrologEncoding = 4,  // XML prolog, then ApplyXmlDeclarationEncoding
  kXmlModeHead = 6,
  kXmlModeProlog = 7,
  kXmlModeChunked = 9,
};

class XmlParser : public Reportable {
 public:
  // Elements nested deeper than this are not created (see above). Warning 111
  // of the book build names this number.
  static constexpr uint32_t kMaxOpenElements = 1000;

  // Mode 0, the document node (index 0) only, target code page -1.
  XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;
  // Not virtual by design: parsers are never deleted through a base pointer.
  ~XmlParser() = default;

  // ---- Hooks, called only by WriteNode (xml_serializer.cpp) ----
  // True: write the node's own markup. For an element, false still writes
  // its children and calls the other three hooks.
  virtual bool FilterNode(File* output, uint32_t node);
  // After an element's start tag (or where it would be), before its content.
  virtual void AfterStartTag(XmlWriteContext& context, uint32_t node);
  // Before the end tag of a closed, not self-closed element; before an
  // end-tag node's tag.
  virtual void BeforeEndTag(File* output, uint32_t node);
  // After the end tag of a closed element (also self-closed ones, also when
  // FilterNode refused its tags); after an end-tag node's tag.
  virtual void AfterEndTag(XmlWriteContext& context, uint32_t node);

  // ---- Store and modes ----

  // Empties the store and the open-element stack and adds a fresh document
  // node, which becomes the current node; mode and flags stay.
  void Clear();
  // Clear for a new parse: mode 0, state 0, last error and warning 0. The
  // whole-element names and the target code page stay.
  void Reset();
  // Sets the mode and resets the parse state; empties the whole-element
  // names.
  void SetMode(int32_t mode);
  int32_t mode() const { return mode_; }
  void AddWholeElementName(const String& name);
  void set_target_code_page(int32_t code_page) { target_code_page_ = code_page; }
  int32_t target_code_page() const { return target_code_page_; }

  // ---- Parsing (xml_parser.cpp) ----

  // Parses from the scanner's cursor (-1 = before the first character) under
  // the current mode. True when the call consumed nothing, or when the
  // scanner already holds an error (error 28, nothing parsed).
  bool Parse(StringScanner& scanner);
  // ParseFiles of one name.
  int32_t ParseFile(const String& file_name);
  // Loads each file (byte-order mark, XML declaration, else UTF-8), converts
  // it to the target code page when one is set and parses it in mode 0 under
  // the document node; the tree is not cleared first. Returns the code page
  // of the first file loaded, -1 when none could be loaded (error 29 for each
  // file that cannot be).
  int32_t ParseFiles(const Stack<String>& file_names);

  // ---- Nodes ----

  uint32_t NodeCount() const { return nodes_.Count(); }
  // Node slots made so far (whole pages): the store's memory, which the
  // tests bound for a parser that holds few nodes.
  uint32_t NodeSlots() const { return nodes_.Reserved(); }
  // Out of range: node 0, silently.
  XmlNode& NodeAt(uint32_t index);
  // Out of range: error 19 and node 0.
  XmlNode& GetNode(uint32_t index);
  bool IsNode(uint32_t index) const { return index < nodes_.Count(); }

  // Node builders used by the parse loop; the scanner's selection is the
  // name, text or value. Each returns the new index, or kXmlNoNode.
  uint32_t AddElementNode(StringScanner& scanner, uint32_t start, uint32_t parent, bool end_tag);
  uint32_t AddAttributeNode(StringScanner& scanner, uint32_t parent);
  uint32_t AddTextNode(StringScanner& scanner, uint32_t parent);
  uint32_t AddMarkupNode(StringScanner& scanner, uint32_t parent);
  // Fills the value of the node's last child (an attribute). True when
  // check_raw_text is set, the value is "raw-text" and the name "content".
  bool SetLastAttributeValue(StringScanner& scanner, uint32_t node, bool check_raw_text);
  // Closes the open element named by the selection. True when none matches
  // (nothing changes).
  bool CloseElement(StringScanner& scanner, bool* out_flag, uint32_t* closed, uint32_t implicit_end,
                    uint32_t remembered);
  // Open elements whose name CloseElement compared with an end tag, over the
  // parser's life: the work of closing, which the tests bound.
  uint64_t closing_compares() const { return closing_compares_; }
  // Names of open elements folded into the index of open names, over the
  // parser's life. The index is built at the first end tag that does not
  // close the innermost element, so well-formed text folds none.
  uint64_t open_name_keys() const { return open_name_keys_; }
  // Start tags left out for lying deeper than kMaxOpenElements, over the
  // parser's life: error 30 tells it only to an unmuted parser.
  uint32_t elements_past_limit() const { return elements_past_limit_; }
  bool IsWholeElementName(const StringScanner& scanner) const;

  // ---- Queries (xml_tree.cpp) ----
  // Names compare ignoring ASCII case. Out-of-range indexes read node 0.

  static uint32_t FindAttributeOfNode(const String& name, XmlParser& parser, const XmlNode& node);
  // False (out untouched) when the attribute is absent. With `unescape` the
  // value passes through ConvertHtmlEscapes.
  static bool GetAttributeOfNode(const XmlNode& node, XmlParser& parser, String& out,
                                 const String& name, bool unescape);
  bool GetAttribute(uint32_t node, const String& name, String& out, bool unescape);
  // The attribute of the element named by a literal, without copying the
  // name; kXmlNoNode when it has none.
  uint32_t FindAttributeWide(uint32_t node, const char16_t* name);
  // Sets or creates (as the last child) the attribute; with `escape` the
  // value is escaped. False when the new node cannot be stored.
  bool SetAttribute(bool escape, const String& name, uint32_t node, const String& value);
  static uint32_t FindChildElementOfNode(const String& name, XmlParser& parser,
                                         const XmlNode& node);
  uint32_t FindChildElement(uint32_t node, const String& name);
  // First text child of an element or document node, unescaped.
  bool GetFirstText(const XmlNode& node, String& out);
  bool GetChildElementText(uint32_t node, const String& name, String& out);
  // Texts of CollectTextNodes joined in the code page (-1: the first text's).
  bool GetInnerText(String& out, uint32_t node, int32_t code_page, bool unescape);
  // The node when it is a text or attribute node, then its text children,
  // descending into child elements, in document order.
  void CollectTextNodes(Stack<uint32_t>& out, uint32_t node);
  void GetNodeMarkup(int32_t code_page, uint32_t node, String& out, bool with_tags);

  // ---- Edits (xml_tree.cpp) ----

  // Stores a copy of the record in `parser` as the parent's last child.
  static uint32_t AppendChildNode(const XmlNode& record, XmlParser& parser, uint32_t parent);
  // Copies `source` of `source_parser` (only its children when children_only
  // or when it is node 0) under `parent` at child position `position` (-1 =
  // at the end). The new node's index, kXmlNoNode when only children were
  // copied or on failure (error 19).
  uint32_t CopySubtree(uint32_t parent, uint32_t source, XmlParser& source_parser,
                       bool children_only, int32_t position);
  uint32_t ReplaceWithCopy(uint32_t node, uint32_t source, XmlParser& source_parser);
  void MoveNode(uint32_t node, uint32_t new_parent);
  void DeleteNode(uint32_t node);
  void DeleteChildNodes(uint32_t node);
  // True when the child was not in the parent's list.
  bool RemoveChildIndex(uint32_t parent, uint32_t child);
  void RemoveXmlDeclaration();

  // ---- Output (xml_serializer.cpp) ----

  void BeginOutput(XmlWriteContext& context, const String& leading_text);
  void WriteNode(XmlWriteContext& context, uint32_t node);
  void SaveFile(int32_t code_page, const String& file_name, const String& leading_text);
  static void AppendNodeMarkup(XmlParser& parser, const XmlNode& node, String& out, bool with_tags);

  // ---- Encoding evaluation of a parsed prolog or head (text_encoding.cpp) ----
  // 0, 11 (nothing found) or 12 (unknown name).
  int32_t ApplyMetaCharset(String& scanner);
  int32_t ApplyXmlDeclarationEncoding(String& scanner);

 private:
  // The parse loop's states (the numbers are what the state field holds).
  enum State : int32_t {
    kStart = 0,
    kTag = 1,
    kText = 2,
    kAfterError = 3,
    kSkipToClose = 4,
    kAttributes = 5,
    kEnd = 7,
    kAttributeValue = 8,
    kAfterAttributeName = 9,
    kEndTag = 10,
    kComment = 11,
    kBang = 12,
    kDeclaration = 13,
    kCData = 14,
  };
  struct ParseRun;  // one Parse call's working variables (xml_parser.cpp)

  void ResetParseState();
  // The open-element stack with its name counts (below): every push and pop
  // goes through these three.
  void PushOpen(uint32_t element);
  void PopOpen();
  void ClearOpen();
  // Builds the name index of the open elements (once per open stack).
  void IndexOpenNames();
  void IndexOpenName(uint32_t element);
  uint32_t NewNode(int32_t kind, StringScanner& scanner, uint32_t parent);
  bool LinkChild(uint32_t parent, uint32_t child);
  void StepTag(ParseRun& run);
  void StepText(ParseRun& run);
  void StepAttributes(ParseRun& run);
  void StepAttributeValue(ParseRun& run);
  void StepEndTag(ParseRun& run);
  void StepBang(ParseRun& run);
  void StepComment(ParseRun& run);
  void StepDeclaration(ParseRun& run);
  void StepCData(ParseRun& run);
  bool IsRawTextEnd(ParseRun& run);
  void ReportParse(bool error, int32_t code, const StringScanner& scanner);
  bool IsInSubtree(uint32_t node, uint32_t root);
  void WriteElement(XmlWriteContext& context, uint32_t node, bool skip_tags);

  int32_t mode_ = kXmlModeFull;
  Storage<XmlNode> nodes_;  // pages of 16; node 0 is the document node
  int32_t line_ = 1;
  Storage<String> whole_element_names_;  // pages of 16
  Stack<uint32_t> open_elements_{6};     // innermost last; popped from the end
  // How many open elements bear each name (String::FoldedKey), and the key of
  // each open element in stack order: an end tag that matches no open element
  // is told by one look-up, not by a walk down the stack, which a stream of
  // stray end tags under a deep stack would make quadratic. Kept only from
  // the first such end tag on (open_names_indexed_): folding and counting
  // every element's name cost more than the rest of its parse.
  std::unordered_map<std::string, uint32_t> open_names_;
  std::vector<std::string> open_keys_;
  bool open_names_indexed_ = false;
  uint64_t open_name_keys_ = 0;
  uint32_t elements_past_limit_ = 0;
  uint64_t closing_compares_ = 0;
  uint32_t current_ = 0;
  int32_t state_ = kStart;
  int32_t raw_text_ = 0;
  int32_t whole_element_ = 0;
  int32_t target_code_page_ = -1;
  uint32_t remembered_ = kXmlNoNode;  // the element chunked parsing reads whole
};

#endif  // COMPILER_CORE_XML_PARSER_H_
