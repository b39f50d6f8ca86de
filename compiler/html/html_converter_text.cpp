// HtmlConverter: ordered lists, monospace fonts and preformatted text.
#include "css_render.h"
#include "html_converter.h"
#include "reporter.h"

namespace {

constexpr uint32_t kListOrdered = 1;
constexpr uint32_t kListUnordered = 2;
constexpr uint32_t kListClosed = 0;

// Lists nested deeper than the parser nests elements are counted but not
// numbered, so a flood of unclosed list tags cannot grow the level table
// without bound.
constexpr int32_t kMaxListLevels = static_cast<int32_t>(XmlParser::kMaxOpenElements);

void AppendAscii(String* out, const char* text) {
  for (; *text != 0; ++text) out->AppendChar(static_cast<uint8_t>(*text));
}

// The number in decimal, in the code page of `like`.
String DecimalText(int32_t value, const String& like) {
  String text;
  text.SetCodePage(like.code_page() == kCodePageNone ? kCodePageUtf8 : like.code_page());
  // The sign is dropped in unsigned arithmetic, so the lowest value has a magnitude too: -3
  // becomes 0xFFFFFFFD and then 3, INT32_MIN becomes 2147483648.
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    text.AppendChar('-');
    magnitude = 0u - magnitude;
  }
  text.AppendNumber(magnitude, 10);
  text.SelectAll();
  return text;
}

}  // namespace

// Skips leading blanks, takes one optional sign and reads digits up to the first other character:
// " 12abc" gives 12, and text without digits gives 0.
int32_t ReadDecimalText(const String& text) {
  String copy(text.data(), text.length(), text.code_page());
  copy.mute = true;
  copy.ConvertToUtf16();
  const char16_t* units = reinterpret_cast<const char16_t*>(copy.data());
  const uint32_t n = copy.length() / 2;
  uint32_t i = 0;
  while (i < n && (units[i] == u' ' || units[i] == u'\t' || units[i] == u'\n' || units[i] == u'\r'))
    ++i;
  bool negative = false;
  if (i < n && (units[i] == u'-' || units[i] == u'+')) negative = units[i++] == u'-';
  int64_t value = 0;
  for (; i < n && units[i] >= u'0' && units[i] <= u'9'; ++i) {
    value = value * 10 + (units[i] - u'0');
    // Clamping after each digit keeps value * 10 within 64 bits on a long run of digits:
    // 99999999999 gives 2147483647, and with a minus sign -2147483647.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

bool HtmlConverter::HandleListStart(uint32_t node) {
  const String& name = NodeAt(node).text;
  const bool ordered = name.EqualsWide(u"ol");
  if (!ordered && !name.EqualsWide(u"ul")) return true;
  // Levels past the limit count as well, so that HandleListEnd, which takes one off per end tag,
  // comes back to the right outer level.
  ++listDepth;
  if (listDepth >= kMaxListLevels) return true;
  if (!listLevels.Reserve(static_cast<uint32_t>(listDepth) + 1)) {
    Reporter::ReportError(14, this);
    return false;
  }
  ListLevel& level = listLevels.At(static_cast<uint32_t>(listDepth));
  level.kind = ordered ? kListOrdered : kListUnordered;
  level.next = -1;
  if (ordered) {
    String start;
    GetAttributeText(node, &start, u"start", false);
    // The number the first item gets: start="5" gives 5, a missing or empty start gives 1.
    level.next = start.length() != 0 ? ReadDecimalText(start) : 1;
  }
  return true;
}

// Writes the running number of the innermost open list into the item as its value attribute. Items
// outside a list or in an unordered one pass unchanged; false means the attribute could not be
// set.
bool HtmlConverter::NumberListItem(uint32_t node) {
  if (!NodeAt(node).text.EqualsWide(u"li")) return true;
  if (listDepth < 0 || listDepth >= kMaxListLevels ||
      static_cast<uint32_t>(listDepth) >= listLevels.Count()) {
    return true;
  }
  ListLevel& level = listLevels[static_cast<uint32_t>(listDepth)];
  if (level.kind != kListOrdered) return true;
  // The name is looked up in place: most items have no value, and a String
  // made of the name for the look-up was one more per item.
  const uint32_t given = FindAttributeWide(node, u"value");
  if (given != kXmlNoNode) {
    String value;
    value.mute = true;
    value.Assign(NodeAt(given).text);
    // The item keeps its own value and the count goes on from there: after value="7" the next item
    // gets 8.
    level.next = ReadDecimalText(value) + 1;
    return true;
  }
  const String number = DecimalText(level.next, NodeAt(node).text);
  if (!SetAttribute(false, String(u"value"), node, number)) return false;
  // Raised only once the attribute is set, so a failed item uses up no number.
  ++level.next;
  return true;
}

// Closes one level for either tag name, without comparing it with the kind that opened the level.
void HtmlConverter::HandleListEnd(uint32_t node) {
  const String& name = NodeAt(node).text;
  if (!name.EqualsWide(u"ol") && !name.EqualsWide(u"ul")) return;
  if (listDepth < 0) return;  // an end tag without its list
  if (listDepth < kMaxListLevels && static_cast<uint32_t>(listDepth) < listLevels.Count()) {
    listLevels[static_cast<uint32_t>(listDepth)] = ListLevel{kListClosed, -1};
  }
  --listDepth;
}

bool HtmlConverter::HandleFont(File* output, uint32_t node) {
  if (!NodeAt(node).text.EqualsWide(u"font")) return true;
  // Each font tag counts, monospace or not, so that HandleFontEnd can tell which end tag belongs
  // to the one that opened the tt. With a plain font at depth 1 and a monospace one at depth 2,
  // ttDepth is 2 and only the inner end tag writes the closing tt.
  ++fontDepth;
  // One tt is open at a time; -1 means none, and monospace fonts nested inside it add nothing.
  if (ttDepth != -1) return true;
  String face;
  face.mute = true;
  if (GetAttribute(node, String(u"face"), face, false) && IsMonospaceFamily(face)) {
    if (output->Write(4, "<tt>") != 4) Reporter::ReportError(23, this);
    ttDepth = fontDepth;
  }
  return true;
}

void HtmlConverter::HandleFontEnd(File* output, uint32_t node) {
  if (!NodeAt(node).text.EqualsWide(u"font")) return;
  // Compared before the decrement, because HandleFont recorded the depth after its increment.
  if (fontDepth == ttDepth) {
    if (output == nullptr || output->Write(5, "</tt>") != 5) Reporter::ReportError(23, this);
    ttDepth = -1;
  }
  if (fontDepth > 0) --fontDepth;
}

// Returns false both when the pre was replaced and when the shell could not be built; error 19
// marks the second case.
bool HtmlConverter::HandlePre(uint32_t node) {
  if (!NodeAt(node).text.EqualsWide(u"pre")) return true;
  // Has to run while the text nodes are still below this node, before they are copied into the
  // shell.
  ConvertPreText(node);
  // <div align="left"><tt>the content</tt></div> in place of the pre's tags
  // and content.
  XmlParser shell;
  shell.mute = true;
  String markup(u"<div align=\"left\"><tt></tt></div>");
  const int32_t code_page = NodeAt(node).text.code_page();
  if (code_page != kCodePageNone) markup.ConvertToCodePage(code_page);
  StringScanner scanner(markup);
  scanner.SetCursor(-1, 1);
  shell.Parse(scanner);
  const uint32_t div = shell.FindChildElement(0, String(u"div"));
  const uint32_t tt = shell.IsNode(div) ? shell.FindChildElement(div, String(u"tt")) : kXmlNoNode;
  if (!shell.IsNode(tt)) {
    Reporter::ReportError(19, this);
    return false;
  }
  // The content goes into the shell's tt first, since the next call deletes it here; the last copy
  // then brings back the div with the content inside.
  shell.CopySubtree(tt, node, *this, true, -1);
  DeleteChildNodes(node);
  CopySubtree(node, 0, shell, true, -1);
  return false;
}

void HtmlConverter::ConvertPreText(uint32_t node) {
  Stack<uint32_t> texts;
  CollectTextNodes(texts, node);
  for (uint32_t i = 0; i + 1 < texts.Count(); ++i) {
    XmlNode& text = NodeAt(texts.GetOrDefault(i));
    if (text.kind != kXmlText) continue;
    String converted;
    ConvertPreChars(&converted, text.text);
    text.text = std::move(converted);
  }
}

// Outside a pre, HTML collapses white space, so line ends become br tags and runs of blanks mix in
// non-breaking ones. Three blanks between two words become blank, &nbsp;, blank; a blank that
// starts a line is &nbsp; at once.
void ConvertPreChars(String* out, const String& text) {
  String source(text.data(), text.length(), text.code_page());
  source.mute = true;
  out->Clear();
  out->SetCodePage(text.code_page());
  out->set_wipe_on_release(text.wipe_on_release());
  if (source.kind() == kEncodingNone) return;
  uint32_t column = 0;
  uint32_t blanks = 0;  // the length of the current run of blanks
  for (uint32_t c = source.NextChar(); c != 0; c = source.NextChar()) {
    ++column;
    if (c != ' ') blanks = 0;
    switch (c) {
      case '\n':
        AppendAscii(out, "<br/>");
        // The next character is then column 1 again, which is what makes a leading blank
        // non-breaking.
        column = 0;
        break;
      case '\r':
        break;
      case '\t':
        AppendAscii(out, "&nbsp; &nbsp; ");
        break;
      case ' ':
        ++blanks;
        AppendAscii(out, column == 1 || blanks % 2 == 0 ? "&nbsp;" : " ");
        break;
      default:
        out->AppendChar(c);
        break;
    }
  }
  out->SelectAll();
}
