// XmlParser: construction, modes and the parse loop.
//
// The loop is a state machine over the scanner's cursor; each state reads a
// little, adds nodes and names the next state. Look-ahead (raw-text end tags,
// "<![CDATA[") puts the cursor, the line counter and the end-of-text warning
// back instead of copying text.

#include "xml_parser.h"

#include "reporter.h"
#include "scanner_chars.h"

namespace {

// Names that end a head scan when they open an element.
bool EndsHeadScan(const String& name) {
  static const char16_t* const kNames[] = {u"body", u"i", u"b", u"p", u"span", u"div"};
  for (const char16_t* n : kNames)
    if (name.EqualsWide(n)) return true;
  return false;
}

bool IsHeadScan(int32_t mode) { return mode == kXmlModeHeadCharset || mode == kXmlModeHead; }
bool IsProlog(int32_t mode) { return mode == kXmlModePrologEncoding || mode == kXmlModeProlog; }

// The character sets of the parser's walks.
constexpr auto kNotLess = String::CharSet::AllBut("<");
constexpr auto kNotGreater = String::CharSet::AllBut(">");
constexpr auto kNotDash = String::CharSet::AllBut("-");
constexpr auto kNotDoubleQuote = String::CharSet::AllBut("\"");
constexpr auto kNotApostrophe = String::CharSet::AllBut("'");

// The selection of a scanner as a stand-alone String (for name comparisons).
bool SelectionEquals(const String& a, const String& name) {
  return a.Compare(name, false, false) == 0;
}

}  // namespace

struct XmlParser::ParseRun {
  ParseRun(StringScanner& s, int32_t* line_counter) : scanner(s), line(line_counter) {}
  StringScanner& scanner;
  int32_t* line;  // the parser's line counter: every move below counts line feeds
  uint32_t tag_start = 0;
  uint32_t bang_char = 0;  // the '!' or '?' after '<'
  bool item_consumed = false;

  uint32_t Char() { return scanner.CharAtCursor(); }
  uint32_t Cursor() const { return static_cast<uint32_t>(scanner.cursor()); }
  bool AtEnd() const { return scanner.cursor() >= static_cast<int32_t>(scanner.length()); }
  // Cursor to the selection end ("move past the name"), walking over the
  // white space before the name.
  void MovePastSelection() {
    const int32_t end = static_cast<int32_t>(scanner.selection_end());
    if (scanner.cursor() < 0) scanner.NextChar(line);
    scanner.WalkToOffset(static_cast<uint32_t>(end), line);
    if (scanner.cursor() != end) scanner.SetCursor(end, 0);
  }
  // Passes tab, LF, CR and space.
  void SkipBlanks() {
    if (scanner.cursor() < 0) scanner.NextChar(line);
    scanner.WalkWhileIn(kScannerBlanks, line);
  }
};

// Node pages of 16: a parser is made for every chapter and for every prolog
// or head scan, most of which hold a handful of nodes, and a fresh page is
// built whole (each node default-constructed); pages of 256 made each of
// those parsers build and destroy 53 KB of nodes it never used.
XmlParser::XmlParser() : nodes_(4), whole_element_names_(4) { Clear(); }

bool XmlParser::FilterNode(File*, uint32_t) { return true; }
void XmlParser::AfterStartTag(XmlWriteContext&, uint32_t) {}
void XmlParser::BeforeEndTag(File*, uint32_t) {}
void XmlParser::AfterEndTag(XmlWriteContext&, uint32_t) {}

void XmlParser::Clear() {
  // Chunked parsing clears the tree after every item: the nodes are emptied
  // in place and their pages kept, rather than a page of nodes being freed
  // and made again each time. An emptied node is as a new one.
  while (nodes_.Count() > 0) {
    nodes_.Last()->Renew();
    nodes_.RemoveLast();
  }
  ClearOpen();
  XmlNode* document = nodes_.AppendNew();
  if (document) document->Renew();
  current_ = 0;
}

void XmlParser::Reset() {
  Clear();
  mode_ = kXmlModeFull;
  state_ = kStart;
  raw_text_ = 0;
  last_error = 0;
  last_warning = 0;
}

void XmlParser::ResetParseState() {
  line_ = 1;
  current_ = 0;
  state_ = kStart;
  raw_text_ = 0;
  whole_element_ = 0;
  remembered_ = kXmlNoNode;
  ClearOpen();
}

void XmlParser::PushOpen(uint32_t element) {
  const uint32_t before = open_elements_.Count();
  open_elements_.Append(element);
  if (open_elements_.Count() == before) return;  // could not grow: error 14 reported
  if (open_names_indexed_) IndexOpenName(element);
}

void XmlParser::IndexOpenName(uint32_t element) {
  std::string key = nodes_[element].text.FoldedKey();
  ++open_name_keys_;
  ++open_names_[key];
  open_keys_.push_back(std::move(key));
}

void XmlParser::IndexOpenNames() {
  if (open_names_indexed_) return;
  open_names_indexed_ = true;
  for (uint32_t i = 0; i + 1 < open_elements_.Count(); ++i)
    IndexOpenName(open_elements_.GetOrDefault(i));
}

void XmlParser::PopOpen() {
  if (open_elements_.Count() <= 1) return;
  open_elements_.RemoveAt(open_elements_.Count() - 2);
  if (!open_names_indexed_) return;
  auto named = open_names_.find(open_keys_.back());
  if (named != open_names_.end() && --named->second == 0) open_names_.erase(named);
  open_keys_.pop_back();
}

void XmlParser::ClearOpen() {
  open_elements_.Reset();
  open_names_.clear();
  open_keys_.clear();
  open_names_indexed_ = false;
}

void XmlParser::SetMode(int32_t mode) {
  mode_ = mode;
  ResetParseState();
  whole_element_names_.Clear();
}

void XmlParser::AddWholeElementName(const String& name) {
  String* slot = whole_element_names_.AppendNew();
  if (slot) slot->Assign(name);
}

bool XmlParser::IsWholeElementName(const StringScanner& scanner) const {
  for (uint32_t i = 0; i < whole_element_names_.Count(); ++i)
    if (SelectionEquals(scanner, whole_element_names_[i])) return true;
  return false;
}

void XmlParser::ReportParse(bool error, int32_t code, const StringScanner& scanner) {
  if (error)
    Reporter::ReportError(code, this, line_, scanner.file_slot());
  else
    Reporter::ReportWarning(code, this, line_, scanner.file_slot());
}

bool XmlParser::Parse(StringScanner& scanner) {
  const bool muting = mode_ == kXmlModeChunked || IsHeadScan(mode_);
  if (muting) mute = true;
  if (mode_ != kXmlModeChunked) ResetParseState();
  const int32_t start_cursor = scanner.cursor();
  // A text without encoding cannot be walked (the cursor would never move),
  // even when a muted scanner did not record why.
  if (scanner.last_error != 0 || scanner.kind() == kEncodingNone) {
    ReportParse(true, 28, scanner);
    if (muting) mute = false;
    return true;
  }
  ParseRun run(scanner, &line_);
  for (;;) {
    if (scanner.last_error != 0) {
      ReportParse(true, 24, scanner);
      state_ = kEnd;
    } else if (scanner.last_warning == 2) {
      state_ = kEnd;
    }
    switch (state_) {
      case kStart: {
        uint32_t c = scanner.cursor() < 0 ? scanner.NextChar(&line_) : run.Char();
        if (c == '<' && !run.AtEnd()) {
          run.tag_start = run.Cursor();
          scanner.NextChar(&line_);
          state_ = kTag;
        } else {
          state_ = kText;
        }
        break;
      }
      case kTag:
        StepTag(run);
        break;
      case kText:
        StepText(run);
        break;
      case kAfterError:
        raw_text_ = 0;
        state_ = kText;
        break;
      case kSkipToClose: {
        scanner.WalkWhileIn(kNotGreater, &line_);
        state_ = kText;
        scanner.NextChar(&line_);
        break;
      }
      case kAttributes:
        StepAttributes(run);
        break;
      case kAfterAttributeName: {
        run.SkipBlanks();
        if (run.Char() == '=' && !run.AtEnd()) {
          scanner.NextChar(&line_);
          state_ = kAttributeValue;
        } else {
          ReportParse(false, 8, scanner);
          state_ = kAttributes;
        }
        break;
      }
      case kAttributeValue:
        StepAttributeValue(run);
        break;
      case kEndTag:
        StepEndTag(run);
        break;
      case kBang:
        StepBang(run);
        break;
      case kComment:
        StepComment(run);
        break;
      case kDeclaration:
        StepDeclaration(run);
        break;
      case kCData:
        StepCData(run);
        break;
      default:
        state_ = kEnd;
        break;
    }
    if (state_ == kEnd) break;
  }

  int32_t result = 0;
  if (mode_ == kXmlModeHeadCharset) result = ApplyMetaCharset(scanner);
  if (mode_ == kXmlModePrologEncoding) result = ApplyXmlDeclarationEncoding(scanner);
  if (result != 0) Reporter::ReportWarning(result, this, scanner.file_slot());
  if (mode_ != kXmlModeChunked) {
    current_ = 0;
    ClearOpen();
  }
  raw_text_ = 0;
  whole_element_ = 0;
  state_ = kStart;
  if (muting) mute = false;
  return scanner.cursor() == start_cursor;
}

// The chunked-mode stop before a second item. True when the call stops here.
static bool StopBeforeItem(bool chunked, bool& item_consumed, int32_t whole, int32_t raw) {
  if (!chunked) return false;
  if (item_consumed && whole == 0 && raw == 0) return true;
  item_consumed = true;
  return false;
}

void XmlParser::StepTag(ParseRun& run) {
  StringScanner& s = run.scanner;
  if (StopBeforeItem(mode_ == kXmlModeChunked, run.item_consumed, whole_element_, raw_text_)) {
    s.SetCursor(static_cast<int32_t>(run.tag_start), 0);
    state_ = kEnd;
    return;
  }
  s.SelectName(false);
  if (s.selection_length() == 0) {
    run.MovePastSelection();
    uint32_t c = run.Char();
    if ((c == '!' || c == '?') && !run.AtEnd()) {
      s.saved_selection_start = run.Cursor();
      run.bang_char = c;
      s.NextChar(&line_);
      state_ = kBang;
      return;
    }
    if (IsProlog(mode_)) {
      state_ = kEnd;
      return;
    }
    run.SkipBlanks();
    if (run.Char() == '/' && !run.AtEnd()) {
      s.NextChar(&line_);
      state_ = kEndTag;
    } else {
      ReportParse(true, 20, s);
      state_ = kAfterError;
    }
    return;
  }
  if (IsProlog(mode_) || (IsHeadScan(mode_) && EndsHeadScan(s))) {
    state_ = kEnd;
    return;
  }
  if (open_elements_.Count() - 1 >= kMaxOpenElements) {
    // Too deep for the recursive tree operations: the tag is left out and its
    // content goes to the innermost element created.
    ReportParse(true, 30, s);
    ++elements_past_limit_;
    run.MovePastSelection();
    state_ = kSkipToClose;
    return;
  }
  uint32_t element = AddElementNode(s, run.tag_start, current_, false);
  run.MovePastSelection();
  if (element == kXmlNoNode) {
    state_ = kSkipToClose;
    return;
  }
  PushOpen(element);
  current_ = element;
  state_ = kAttributes;
  const XmlNode& node = nodes_[element];
  if (IsHeadScan(mode_) && node.text.EqualsWide(u"script")) raw_text_ = 1;
  if (mode_ == kXmlModeChunked) {
    if (whole_element_ == 0 && IsWholeElementName(s)) {
      whole_element_ = 1;
      remembered_ = element;
    }
    if (node.text.EqualsWide(u"script")) raw_text_ = 1;
  }
}

// With the cursor on a '<' inside raw text: whether an end tag of the current
// element starts here. Cursor, line counter and codes are put back.
bool XmlParser::IsRawTextEnd(ParseRun& run) {
  StringScanner& s = run.scanner;
  const int32_t cursor = s.cursor();
  const uint8_t length = s.cursor_char_length();
  const int32_t line = line_;
  const int32_t warning = s.last_warning;
  bool match = false;
  s.NextChar(&line_);
  s.SkipWhitespace();
  if (s.CharAtCursor() == '/' && !run.AtEnd()) {
    s.NextChar(&line_);
    s.SkipWhitespace();
    s.SelectName(false);
    match = s.selection_length() > 0 && SelectionEquals(s, nodes_[current_].text);
  }
  s.SetCursor(cursor, length);
  line_ = line;
  s.last_warning = warning;
  return match;
}

void XmlParser::StepText(ParseRun& run) {
  StringScanner& s = run.scanner;
  if (StopBeforeItem(mode_ == kXmlModeChunked, run.item_consumed, whole_element_, raw_text_)) {
    state_ = kEnd;
    return;
  }
  const uint32_t start = run.Cursor();
  for (;;) {
    s.WalkWhileIn(kNotLess, &line_);
    if (run.AtEnd() || raw_text_ == 0) break;
    if (IsRawTextEnd(run)) {
      raw_text_ = 0;
      run.item_consumed = false;
      break;
    }
    s.NextChar(&line_);
  }
  const uint32_t end = run.AtEnd() ? s.length() : run.Cursor();
  if (end > start) {
    s.SetSelection(start, end);
    AddTextNode(s, current_);
  }
  if (run.AtEnd()) {
    state_ = kEnd;
    return;
  }
  run.tag_start = run.Cursor();
  s.NextChar(&line_);
  state_ = kTag;
}

void XmlParser::StepAttributes(ParseRun& run) {
  StringScanner& s = run.scanner;
  s.SelectName(false);
  if (s.selection_length() > 0) {
    AddAttributeNode(s, current_);
    run.MovePastSelection();
    state_ = kAfterAttributeName;
    return;
  }
  run.MovePastSelection();
  uint32_t c = run.Char();
  if (run.AtEnd()) return;  // the loop ends on the end-of-text warning
  if (c == '>') {
    XmlNode& element = nodes_[current_];
    if (current_ != 0 && element.self_closed) {
      element.end_offset = run.Cursor() + s.cursor_char_length();
      element.closed = 1;
      current_ = element.parent;
      PopOpen();
      raw_text_ = 0;
    }
    state_ = kText;
    s.NextChar(&line_);
    return;
  }
  if (c == '/') {
    s.NextChar(&line_);
    run.SkipBlanks();
    if (run.Char() == '>' && !run.AtEnd()) {
      if (current_ != 0) nodes_[current_].self_closed = 1;
      if (mode_ == kXmlModeChunked && current_ == remembered_) whole_element_ = 0;
    } else {
      ReportParse(false, 15, s);
      s.NextChar(&line_);
    }
    return;
  }
  ReportParse(false, 15, s);
  s.NextChar(&line_);
}

void XmlParser::StepAttributeValue(ParseRun& run) {
  StringScanner& s = run.scanner;
  // A quoted value runs to its closing quote, whatever it holds; only a quote
  // that is never closed falls back to the next '>'. The walk to the closing
  // quote is the walk past the value too: its line feeds are counted on the
  // way and added once the attribute has taken the line where it starts.
  const int32_t cursor = s.cursor();
  const uint8_t length = s.cursor_char_length();
  int32_t value_lines = 0;
  if (cursor >= 0) s.WalkWhileIn(kScannerBlanks, &value_lines);
  uint32_t quote = run.Char();
  if (cursor >= 0 && !run.AtEnd() && (quote == '"' || quote == '\'')) {
    uint32_t start = static_cast<uint32_t>(s.cursor()) + s.cursor_char_length();
    s.NextChar(&value_lines);
    s.WalkWhileIn(quote == '"' ? kNotDoubleQuote : kNotApostrophe, &value_lines);
    if (!run.AtEnd()) {
      s.SetSelection(start, run.Cursor());
      if (s.selection_length() > 0 && SetLastAttributeValue(s, current_, true)) raw_text_ = 1;
      line_ += value_lines;
      s.NextChar(&line_);
      state_ = kAttributes;
      return;
    }
    s.last_warning = 0;
  }
  s.SetCursor(cursor, length);
  s.SelectAttributeValue();
  const uint32_t value_end = s.selection_end();
  if (s.selection_length() > 0 && SetLastAttributeValue(s, current_, true)) raw_text_ = 1;
  // Walk to the end of the value, counting its line feeds.
  s.WalkToOffset(value_end, &line_);
  uint32_t c = run.Char();
  if (!run.AtEnd() && (c == '"' || c == '\'')) s.NextChar(&line_);
  state_ = kAttributes;
}

void XmlParser::StepEndTag(ParseRun& run) {
  StringScanner& s = run.scanner;
  s.SelectName(false);
  if (s.selection_length() == 0) {
    ReportParse(true, 20, s);
    state_ = kAfterError;
    return;
  }
  bool out = false;
  uint32_t closed = kXmlNoNode;
  if (CloseElement(s, &out, &closed, run.tag_start, remembered_)) {
    if (mode_ == kXmlModeChunked && whole_element_ == 0)
      closed = AddElementNode(s, run.tag_start, current_, true);
    else
      ReportParse(false, 10, s);
  }
  run.MovePastSelection();
  if (IsHeadScan(mode_) && out) {
    state_ = kEnd;
    return;
  }
  if (mode_ == kXmlModeChunked && whole_element_ != 0 && out) {
    whole_element_ = 0;
    run.item_consumed = true;
  }
  run.SkipBlanks();
  if (run.Char() == '>' && !run.AtEnd()) {
    state_ = kText;
    s.NextChar(&line_);
  } else {
    ReportParse(false, 14, s);
    state_ = kSkipToClose;
  }
  if (closed != kXmlNoNode && IsNode(closed)) {
    uint32_t end = run.AtEnd() ? s.length() : run.Cursor();
    nodes_[closed].end_offset = end;
  }
}

void XmlParser::StepBang(ParseRun& run) {
  StringScanner& s = run.scanner;
  run.SkipBlanks();
  const int32_t cursor = s.cursor();
  const uint8_t length = s.cursor_char_length();
  const int32_t line = line_;
  const int32_t warning = s.last_warning;
  uint32_t c1 = run.Char();
  uint32_t c2 = s.NextChar(&line_);
  if (c1 == '-' && c2 == '-') {
    s.NextChar(&line_);
    state_ = kComment;
    return;
  }
  if (c1 == '[' && (c2 == 'C' || c2 == 'c') && run.bang_char == '!') {
    s.SelectName(false);
    bool cdata = s.EqualsWide(u"CDATA");
    uint32_t after = s.selection_end();
    if (cdata && after < s.length()) {
      uint8_t size = 0;
      const int32_t keep = s.last_warning;
      cdata = s.DecodeCharAt(static_cast<int32_t>(after), &size) == '[';
      s.last_warning = keep;
    } else {
      cdata = false;
    }
    if (cdata) {
      s.SetCursor(cursor, length);
      line_ = line;
      s.last_warning = warning;
      state_ = kCData;
      return;
    }
  }
  s.SetCursor(cursor, length);
  line_ = line;
  s.last_warning = warning;
  state_ = kDeclaration;
}

void XmlParser::StepComment(ParseRun& run) {
  StringScanner& s = run.scanner;
  uint32_t c = run.Char();
  while (!run.AtEnd()) {
    if (c != '-') {
      c = s.WalkWhileIn(kNotDash, &line_);
      continue;
    }
    c = s.NextChar(&line_);
    if (c != '-' || run.AtEnd()) continue;
    const int32_t second = s.cursor();
    const int32_t line = line_;
    c = s.NextChar(&line_);
    if (c == '>' && !run.AtEnd()) {
      s.SetSelection(s.saved_selection_start, run.Cursor());
      AddMarkupNode(s, current_);
      s.NextChar(&line_);
      state_ = kText;
      return;
    }
    if (run.AtEnd()) break;
    s.SetCursor(second, 0);  // resume at the second '-'
    line_ = line;
    c = '-';
  }
  s.SetSelection(s.saved_selection_start, s.length());
  AddMarkupNode(s, current_);
  ReportParse(true, 26, s);
  state_ = kAfterError;
}

void XmlParser::StepDeclaration(ParseRun& run) {
  StringScanner& s = run.scanner;
  s.WalkWhileIn(kNotGreater, &line_);
  if (!run.AtEnd()) {
    s.SetSelection(s.saved_selection_start, run.Cursor());
    if (s.selection_length() > 0) AddMarkupNode(s, current_);
    s.NextChar(&line_);
    state_ = IsProlog(mode_) ? kEnd : kText;
    return;
  }
  s.SetSelection(s.saved_selection_start, s.length());
  if (s.selection_length() > 0) AddMarkupNode(s, current_);
  ReportParse(true, 26, s);
  state_ = kAfterError;
}

void XmlParser::StepCData(ParseRun& run) {
  StringScanner& s = run.scanner;
  const uint32_t unit = s.IsUtf16() ? 2 : 1;
  const uint32_t start = s.saved_selection_start >= unit ? s.saved_selection_start - unit : 0;
  uint32_t a = 0, b = 0;
  uint32_t c = run.Char();
  while (!run.AtEnd()) {
    if (a == ']' && b == ']' && c == '>') break;
    a = b;
    b = c;
    c = s.NextChar(&line_);
  }
  if (!run.AtEnd()) {
    s.SetSelection(start, run.Cursor() + s.cursor_char_length());
    AddTextNode(s, current_);
    s.NextChar(&line_);
    state_ = IsProlog(mode_) ? kEnd : kText;
    return;
  }
  s.SetSelection(start, s.length());
  AddTextNode(s, current_);
  ReportParse(true, 27, s);
  state_ = kAfterError;
}
