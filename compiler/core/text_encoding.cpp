// Encoding detection: the charset table, the ASP directive, and the
// evaluations of a parsed XML prolog or HTML head.

#include "text_encoding.h"

#include "xml_parser.h"

// ORDER CHARSET TABLE: rows grouped by code page, first match wins.
const CharsetName kCharsetTable[] = {
    {u"x-sjis", 932},
    {u"shift_jis", 932},
    {u"ms_Kanji", 932},
    {u"csShiftJIS", 932},
    {u"x-ms-cp932", 932},
    {u"gb2312", 936},
    {u"csGB2312", 936},
    {u"csISO58GB231280", 936},
    {u"chinese", 936},
    {u"iso-ir-58", 936},
    {u"GB_2312-80", 936},
    {u"iso-8859-1", 1252},
    {u"iso8859-1", 1252},
    {u"iso_8859-1", 1252},
    {u"ANSI_X3.4-1968", 1252},
    {u"iso-ir-6", 1252},
    {u"ANSI_X3.4-1986", 1252},
    {u"ISO_646", 1252},
    {u"irv:1991", 1252},
    {u"ISO646-US", 1252},
    {u"us", 1252},
    {u"IBM367", 1252},
    {u"cp367", 1252},
    {u"csASCII", 1252},
    {u"latin1", 1252},
    {u"iso_8859-1:1987", 1252},
    {u"iso-ir-100", 1252},
    {u"ibm819", 1252},
    {u"cp819", 1252},
    {u"Windows-1252", 1252},
    {u"korean", 949},
    {u"cseuckr", 949},
    {u"csksc56011987", 949},
    {u"euc-kr", 949},
    {u"iso-ir-149", 949},
    {u"ks-c-5601", 949},
    {u"ks-c-5601-1987", 949},
    {u"ks_c_5601 949", 949},
    {u"ks_c_5601-1987", 949},
    {u"ks_c_5601-1989", 949},
    {u"ksc-5601", 949},
    {u"ksc5601", 949},
    {u"ksc_5601", 949},
    {u"big5", 950},
    {u"csbig5", 950},
    {u"x-x-big5", 950},
    {u"us-ascii", 20105},
    {u"ascii", 20105},
    {u"utf-8", 65001},
    {u"utf8", 65001},
    {u"unicode-1-1-utf-8", 65001},
    {u"unicode-2-0-utf-8", 65001},
    {u"euc-jp", 51932},
    {u"iso8859-2", 28592},
    {u"iso-8859-2", 28592},
    {u"iso_8859-2", 28592},
    {u"latin2", 28592},
    {u"iso_8859-2:1987", 28592},
    {u"iso-ir-101", 28592},
    {u"l2", 28592},
    {u"csISOLatin2", 28592},
    {u"Windows-1250", 1250},
    {u"x-cp1250", 1250},
    {u"Windows-1251", 1251},
    {u"x-cp1251", 1251},
    {u"Windows-1253", 1253},
    {u"Windows-1254", 1254},
    {u"koi8-r", 20866},
    {u"csKOI8R", 20866},
    {u"ISO_8859-4:1988", 28594},
    {u"iso-ir-110", 28594},
    {u"ISO_8859-4", 28594},
    {u"ISO-8859-4", 28594},
    {u"latin4", 28594},
    {u"l4", 28594},
    {u"csISOLatin4", 28594},
    {u"ISO_8859-5:1988", 28595},
    {u"iso-ir-144", 28595},
    {u"ISO_8859-5", 28595},
    {u"ISO-8859-5", 28595},
    {u"cyrillic", 28595},
    {u"csISOLatinCyrillic", 28595},
    {u"ISO_8859-7:1987", 28597},
    {u"iso-ir-126", 28597},
    {u"ISO_8859-7", 28597},
    {u"ISO-8859-7", 28597},
    {u"ELOT_928", 28597},
    {u"ECMA-118", 28597},
    {u"greek", 28597},
    {u"greek8", 28597},
    {u"csISOLatinGreek", 28597},
    {u"ISO_8859-9:1989", 28599},
    {u"iso-ir-148", 28599},
    {u"ISO_8859-9", 28599},
    {u"ISO-8859-9", 28599},
    {u"latin5", 28599},
    {u"l5", 28599},
    {u"csISOLatin5", 28599},
    {u"Windows-1256", 1256},
    {u"Windows-874", 874},
    {u"Windows-1258", 1258},
};
const uint32_t kCharsetTableSize = sizeof(kCharsetTable) / sizeof(kCharsetTable[0]);
// Pins the row count, so adding or removing a charset row fails to compile until the number here
// is changed with it.
static_assert(sizeof(kCharsetTable) / sizeof(kCharsetTable[0]) == 101);

// Compares the selected part of the name with each row in turn and stops at the first match, so
// "UTF8" gives 65001. The target is touched only on a match; after 11 or 12 it keeps the code page
// it had.
int32_t ApplyCharsetName(String& target, const String& name) {
  if (name.selection_length() == 0) return 11;
  for (const CharsetName& row : kCharsetTable) {
    if (name.EqualsWide(row.name)) {
      target.SetCodePage(row.code_page);
      return 0;
    }
  }
  return 12;
}

// Uses the charset table as the list of accepted numbers: 1252 is applied, while 437 has no row
// and gives 12 with the target unchanged.
int32_t ApplyCodePageNumber(int32_t number, String& target) {
  for (const CharsetName& row : kCharsetTable) {
    if (row.code_page == number) {
      target.SetCodePage(number);
      return 0;
    }
  }
  return 12;
}

namespace {

// Code page 20105 counts as unknown although the table can assign it. A text that names itself
// "us-ascii" is therefore still unknown afterwards, and detection goes on to its next step.
bool IsUnknown(const String& text) {
  return text.code_page() == kCodePageNone || text.code_page() == kCodePageRaw7Bit;
}

// Steps the cursor over one character (used where the scan expects '=' or
// finds no name).
void StepOver(String& s) { s.NextChar(); }

bool AtEnd(const String& s) { return s.cursor() >= static_cast<int32_t>(s.length()); }

// Scans "key=value" pairs of a declaration or a content attribute for the
// key. With `quoted_value` the value is an attribute value (quoted or up to
// white space), else an XML name after a required '='. True with the value
// selected when one was found.
bool FindKeyValue(String& s, const char16_t* key, bool quoted_value) {
  // In "text/html; charset=utf-8" the scan takes the name "text", steps over "/", takes "html",
  // steps over ";" and the space, and then meets "charset", whose value "utf-8" is left selected
  // for the caller.
  s.ResetCursor();
  s.SkipWhitespace();
  while (!AtEnd(s)) {
    s.SelectName(false);
    // An empty selection means no name starts at the cursor. Moving on by one character is what
    // keeps the loop from standing still on punctuation.
    if (s.selection_length() == 0) {
      s.SetCursor(static_cast<int32_t>(s.selection_end()), 0);
      if (AtEnd(s)) break;
      StepOver(s);
      continue;
    }
    bool is_key = s.EqualsWide(key);
    s.SetCursor(static_cast<int32_t>(s.selection_end()), 0);
    if (!is_key) continue;
    s.SkipWhitespace();
    if (quoted_value) {
      StepOver(s);  // the '='
      s.SkipWhitespace();
      s.SelectAttributeValue();
      return s.selection_length() > 0;
    }
    // A key without "=" directly after it or after white space is no match; the search resumes
    // from here and may still find a later pair.
    if (AtEnd(s) || s.CharAtCursor() != '=') continue;
    StepOver(s);
    s.SelectName(false);
    if (s.selection_length() > 0) return true;
  }
  return false;
}

}  // namespace

// Text already labelled UTF-16 or UTF-8 keeps its label and counts as applied. Otherwise the first
// markup node alone decides: encoding="ISO-8859-1" there selects that name and the table gives
// 1252, while a first node without an encoding gives 11 even if later nodes exist.
int32_t XmlParser::ApplyXmlDeclarationEncoding(String& scanner) {
  if (scanner.code_page() == kCodePageUtf16 || scanner.code_page() == kCodePageUtf8) return 0;
  for (uint32_t i = 0; i < NodeCount(); ++i) {
    const XmlNode& node = NodeAt(i);
    if (node.kind != kXmlMarkup) continue;
    // The scan moves the cursor and selection, so it runs on a copy and leaves the tree's node as
    // it is.
    String work(node.text);
    if (work.kind() == kEncodingNone) break;
    if (!FindKeyValue(work, u"encoding", true)) return 11;
    return ApplyCharsetName(scanner, work);
  }
  return 11;
}

// Walks the meta elements in node order until one yields a charset name. That name settles the
// result even when the table lacks it, so 12 ends the search and later meta elements are not
// tried.
int32_t XmlParser::ApplyMetaCharset(String& scanner) {
  if (scanner.code_page() == kCodePageUtf16 || scanner.code_page() == kCodePageUtf8) return 0;
  String http_equiv(u"http-equiv"), content_name(u"content"), charset_name(u"charset");
  for (uint32_t i = 0; i < NodeCount(); ++i) {
    const XmlNode& node = NodeAt(i);
    if (node.kind != kXmlElement || !node.text.EqualsWide(u"meta")) continue;
    String value;
    // <meta charset="..."> names the charset as the http-equiv form does.
    if (GetAttribute(i, charset_name, value, false)) {
      value.SelectAll();
      value.TrimSelection();
      // A charset attribute that is blank after trimming does not decide; the same element is then
      // tried in its http-equiv form.
      if (value.selection_length() > 0) return ApplyCharsetName(scanner, value);
    }
    // Only the presence of http-equiv is tested, not its value. It keeps the content of other meta
    // elements, such as descriptions, from being searched for a charset.
    if (FindAttributeOfNode(http_equiv, *this, node) == kXmlNoNode) continue;
    if (!GetAttribute(i, content_name, value, false) || value.kind() == kEncodingNone) continue;
    if (FindKeyValue(value, u"charset", false)) return ApplyCharsetName(scanner, value);
  }
  return 11;
}

namespace {

void ResetScan(StringScanner& s) {
  s.ResetCursor();
  s.SetSelection(0, 0);
}

void DetectAsp(StringScanner& s) {
  s.SelectAll();
  // The directive counts only when "<%@" opens the text; otherwise the code page stays unknown and
  // Detect falls back to ANSI.
  if (!s.StartsWithWide(u"<%@")) return;
  ResetScan(s);
  String directive(u"Codepage=");
  if (!s.Find(directive, false)) return;
  s.SetCursor(static_cast<int32_t>(s.selection_end()), 0);
  s.SelectDigits();
  if (s.selection_length() > 0) {
    // The result can be dropped: a number outside the table leaves the text unknown, which Detect
    // turns into the ANSI code page.
    ApplyCodePageNumber(static_cast<int32_t>(s.ParseUnsigned(10)), s);
    return;
  }
  // With no digit right after "=", the value is looked up as a charset name instead.
  s.SelectAttributeValue();
  String name(s);
  ApplyCharsetName(s, name);
}

// One muted parse of the whole text in the mode, on a fresh tree.
void ParseFromStart(XmlParser& parser, StringScanner& s, int32_t mode) {
  // Reset returns the parser to mode 0, so the mode has to be set after it. Each pass also rewinds
  // the text, since the previous one moved its cursor.
  parser.Reset();
  ResetScan(s);
  parser.mute = true;
  parser.SetMode(mode);
  parser.Parse(s);
}

// Tries the strongest evidence first and stops once the code page is known: the prolog's encoding,
// then the charset in the head. The third parse only builds the prolog's nodes, so that a "?xml"
// declaration without a usable encoding gives UTF-8.
void DetectMarkup(StringScanner& s, XmlParser& parser) {
  ParseFromStart(parser, s, kXmlModePrologEncoding);
  if (!IsUnknown(s)) return;
  ParseFromStart(parser, s, kXmlModeHeadCharset);
  if (!IsUnknown(s)) return;
  ParseFromStart(parser, s, kXmlModeProlog);
  for (uint32_t i = 0; i < parser.NodeCount(); ++i) {
    const XmlNode& node = parser.NodeAt(i);
    if (node.kind == kXmlMarkup && node.text.StartsWithWide(u"?xml")) {
      s.SetCodePage(kCodePageUtf8);
      return;
    }
  }
}

// A label that is already known is kept and no scan runs. The final ANSI fallback covers every
// path that found nothing, so no text without an error leaves here unknown.
void Detect(int32_t kind, StringScanner& s, XmlParser* lent) {
  if (s.last_error != 0) return;
  ResetScan(s);
  if (IsUnknown(s)) {
    if (kind == kTextDocumentPlain) s.SetCodePage(kAnsiCodePage);
    if (kind == kTextDocumentAsp) DetectAsp(s);
    if (kind == kTextDocumentMarkup) {
      if (lent != nullptr) {
        DetectMarkup(s, *lent);
      } else {
        // The parser is built only on this path, so plain and ASP texts do not pay for one.
        XmlParser parser;
        DetectMarkup(s, parser);
      }
    }
  }
  if (IsUnknown(s)) s.SetCodePage(kAnsiCodePage);
  ResetScan(s);
}

}  // namespace

void DetectTextEncoding(int32_t kind, StringScanner& s) { Detect(kind, s, nullptr); }

void DetectTextEncoding(int32_t kind, StringScanner& s, XmlParser& parser) {
  // Keeps the caller's codes and mute flag, because the detection parses mute the parser and may
  // set codes. They are put back after the last Reset, and this happens even when Detect returned
  // early or never parsed.
  const Reportable codes = parser;
  Detect(kind, s, &parser);
  parser.Reset();
  static_cast<Reportable&>(parser) = codes;
}
