// Settling the code page of a loaded text: byte-order marks (as the loader
// labels them), XML declarations, meta elements, ASP directives, fallbacks.
#include "text_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "xml_parser.h"
#include "xml_test_util.h"

namespace {

// By the rows below, kind 0 takes its code page from an XML declaration or a meta element, kind 2
// from the ASP directive, and kind 1 from nothing inside the text. A mark label of 65001 is kept
// for kinds 0 and 1 alike.
struct DetectCase {
  const char* what;
  int32_t kind;       // document kind
  int32_t loaded_as;  // the loader's label: 20105 without byte-order mark
  const char* text;
  int32_t code_page;  // settled
};

// Two fallbacks appear when a text of kind 0 names nothing usable. The rows that hold an XML
// declaration end at 65001, even where a comment stands before it, while markup without one ends
// at 1252. Rows of kind 1 and 2 without a usable name end at 1252.
const DetectCase kDetectCases[] = {
    {"UTF-8 byte-order mark wins over the declaration", 0, 65001,
     "<?xml version='1.0' encoding='ISO-8859-1'?><a/>", 65001},
    {"UTF-16 byte-order mark", 0, 65002, "", 65002},
    {"declaration", 0, 20105, "<?xml version='1.0' encoding='ISO-8859-1'?><a/>", 1252},
    {"declaration with spaces and double quotes", 0, 20105,
     "<?xml version=\"1.0\" encoding = \"shift_jis\" ?>", 932},
    {"unknown declared encoding, but a declaration", 0, 20105,
     "<?xml version='1.0' encoding='x-unknown'?><a/>", 65001},
    {"declared us-ascii goes on as unknown", 0, 20105,
     "<?xml version='1.0' encoding='us-ascii'?><a/>", 65001},
    {"comment before the declaration hides it", 0, 20105,
     "<!-- c --><?xml version='1.0' encoding='koi8-r'?><a/>", 65001},
    {"meta http-equiv", 0, 20105,
     "<html><head><meta http-equiv='Content-Type' content='text/html; charset=windows-1251'>"
     "</head><body></body></html>",
     1251},
    {"meta charset attribute", 0, 20105, "<html><head><meta charset='utf-8'></head>", 65001},
    {"meta charset with blanks", 0, 20105, "<meta charset=' latin2 '>", 28592},
    {"meta after the body is not seen", 0, 20105,
     "<html><body><meta http-equiv='x' content='charset=big5'></body>", 1252},
    {"meta after a div start tag is not seen", 0, 20105,
     "<div><meta http-equiv='x' content='charset=big5'>", 1252},
    {"meta without charset, then one with", 0, 20105,
     "<meta http-equiv='refresh' content='5'><meta http-equiv='c' "
     "content='text/html;charset=euc-kr'>",
     949},
    {"meta in a head after a script", 0, 20105,
     "<head><script>if (a<b) x='<meta http-equiv=c content=charset=big5>'</script>"
     "<meta http-equiv='c' content='charset=gb2312'>",
     936},
    {"markup without anything", 0, 20105, "<p>plain</p>", 1252},
    {"ASP number", 2, 20105, "<%@ Language=VBScript CODEPAGE=65001 %><p>", 65001},
    {"ASP number not in the table", 2, 20105, "<%@ Codepage=12345 %>", 1252},
    {"ASP name", 2, 20105, "<%@ codepage=\"big5\" %>", 950},
    {"ASP without directive", 2, 20105, "<p>Codepage=65001</p>", 1252},
    {"plain text", 1, 20105, "<?xml version='1.0' encoding='utf-8'?>", 1252},
    {"plain text with a byte-order mark", 1, 65001, "x", 65001},
};

TEST(TextEncoding, DetectionTable) {
  for (const DetectCase& t : kDetectCases) {
    StringScanner s(Text(t.text, t.loaded_as == 65002 ? 65001 : t.loaded_as));
    // A byte literal cannot stand for UTF-16 text, so these rows ignore their text field: the
    // scanner built above is replaced by one holding real UTF-16 units.
    if (t.loaded_as == 65002) s = StringScanner(Utf16Text("<a/>"));
    DetectTextEncoding(t.kind, s);
    EXPECT_EQ(s.code_page(), t.code_page) << t.what;
    // The scanner's kind has to move with its code page; a change that sets one without the other
    // fails here.
    EXPECT_EQ(s.kind(), CodepageToEncodingType(t.code_page)) << t.what;
    // Detection reads the text through this same scanner, so it has to put the cursor back to -1
    // for whoever scans next.
    EXPECT_EQ(s.cursor(), -1) << t.what;
    // This holds for the unknown names too: the parser's warning 12 for such a name must not reach
    // the text.
    EXPECT_EQ(s.last_warning, 0) << t.what;
  }
}

// The converter lends its own parser to the detection, which would otherwise
// build one for every source text: the result is the same, and the parser
// comes back cleared with its codes and mute flag as they were.
TEST(TextEncoding, DetectionWithALentParser) {
  XmlParser lent;
  // Two different nonzero values, so that codes reset to 0, or swapped with each other, show up in
  // the checks below.
  lent.last_warning = 9;
  lent.last_info = 5;
  for (const DetectCase& t : kDetectCases) {
    StringScanner s(Text(t.text, t.loaded_as == 65002 ? 65001 : t.loaded_as));
    if (t.loaded_as == 65002) s = StringScanner(Utf16Text("<a/>"));
    // The parser is made dirty before each row, with a mode other than full and an extra node, so
    // that a detection path which returns without clearing it is caught in its own row.
    lent.SetMode(kXmlModeChunked);
    lent.AddWholeElementName(Text("pre"));
    DetectTextEncoding(t.kind, s, lent);
    EXPECT_EQ(s.code_page(), t.code_page) << t.what;
    EXPECT_EQ(s.cursor(), -1) << t.what;
    // A cleared parser still counts one node, so 1 and not 0 is the empty state; the "pre" element
    // added above must be gone.
    EXPECT_EQ(lent.NodeCount(), 1u) << t.what;
    EXPECT_EQ(lent.mode(), kXmlModeFull) << t.what;
    EXPECT_FALSE(lent.mute) << t.what;
    EXPECT_EQ(lent.last_error, 0) << t.what;
    EXPECT_EQ(lent.last_warning, 9) << t.what;
    EXPECT_EQ(lent.last_info, 5) << t.what;
  }
}

// From the file on disk: the loader labels a text by its byte-order mark, and
// detection then keeps that label whatever the text declares.
TEST(TextEncoding, DetectionOfLoadedFiles) {
  // Without a mark this declaration gives 20866, so any other result for the marked files shows
  // that the mark decided.
  const std::string decl = "<?xml version='1.0' encoding='koi8-r'?><a/>";
  std::string utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
  // Each ASCII character becomes one UTF-16 unit by pairing it with a zero byte: '<' is 3C 00 in
  // little-endian order and 00 3C in big-endian order.
  for (char c : decl) {
    utf16le += std::string{c, '\0'};
    utf16be += std::string{'\0', c};
  }
  const struct {
    const char* what;
    int32_t kind;
    std::string bytes;
    // Both byte orders end at the same 65002, so the order found in the file is not visible in the
    // code page.
    int32_t code_page;
  } kFiles[] = {
      {"UTF-16 little-endian mark", 0, utf16le, 65002},
      {"UTF-16 big-endian mark", 0, utf16be, 65002},
      {"UTF-8 mark", 0, "\xEF\xBB\xBF" + decl, 65001},
      {"UTF-8 mark on a plain text", 1, "\xEF\xBB\xBFx", 65001},
      {"no mark: the declaration", 0, decl, 20866},
      {"no mark: the meta element", 0,
       "<head><meta http-equiv='Content-Type' content='text/html; charset=big5'>", 950},
      {"no mark, nothing declared", 0, "<p>\xE9</p>", 1252},
  };
  for (const auto& t : kFiles) {
    std::string path = WriteTempFile("detect.html", t.bytes);
    StringScanner s;
    s.mute = true;
    // The String on the left holds the path, not the text; the content and its label go into s.
    ASSERT_TRUE(Text(path).LoadFromFile(&s)) << t.what;
    DetectTextEncoding(t.kind, s);
    EXPECT_EQ(s.code_page(), t.code_page) << t.what;
    RemoveTempFile(path);
  }
}

TEST(TextEncoding, TextWithAnErrorIsLeftAlone) {
  // Without the error this declaration would settle on 65001, so a label that stays put proves the
  // early exit.
  StringScanner s(Text("<?xml version='1.0' encoding='utf-8'?>", kCodePageRaw7Bit));
  s.last_error = 3;
  DetectTextEncoding(0, s);
  EXPECT_EQ(s.code_page(), kCodePageRaw7Bit);
}

// A result of 0 means the name was found, 11 that it was empty and 12 that it is not known. Case
// is ignored, as the two spellings of csISOLatin5 show.
TEST(TextEncoding, CharsetNamesAndNumbers) {
  struct {
    const char* name;
    int32_t result, code_page;
  } const kNames[] = {
      {"csISOLatin5", 0, 28599},
      {"CSISOLATIN5", 0, 28599},
      {"ks_c_5601 949", 0, 949},
      {"ks_c_5601", 12, -1},
      {"", 11, -1},
      {"Windows-874", 0, 874},
      {"utf8", 0, 65001},
      {"latin1", 0, 1252},
      {"x-unknown", 12, -1},
  };
  for (const auto& t : kNames) {
    // A new target for each row: its code page starts at -1, so -1 after a failure means the
    // target was not touched.
    String target;
    EXPECT_EQ(ApplyCharsetName(target, Text(t.name)), t.result) << t.name;
    EXPECT_EQ(target.code_page(), t.code_page) << t.name;
  }
  String target;
  EXPECT_EQ(ApplyCodePageNumber(28597, target), 0);
  EXPECT_EQ(target.code_page(), 28597);
  // The target is reused on purpose: the refused 437 must leave the 28597 set just before.
  EXPECT_EQ(ApplyCodePageNumber(437, target), 12);
  EXPECT_EQ(target.code_page(), 28597);
  // Pins the number of table entries, so adding or dropping a charset name has to be matched here.
  EXPECT_EQ(kCharsetTableSize, 101u);
}

// Warning 11 stands for nothing found and 12 for a name that is not known; both leave the text at
// 20105. The fallbacks to 65001 and 1252 seen in the detection table are therefore not made by the
// parser. Under kXmlModeProlog the same "greek" declaration parses without a warning but does not
// change the code page.
TEST(TextEncoding, ParserModesReportTheEvaluation) {
  struct {
    int32_t mode;
    const char* text;
    int32_t warning, code_page;
  } const kCases[] = {
      {kXmlModePrologEncoding, "<?xml version='1.0' encoding='x-unknown'?>", 12, 20105},
      {kXmlModePrologEncoding, "<a>", 11, 20105},
      {kXmlModePrologEncoding, "<?xml version='1.0' encoding='greek'?>", 0, 28597},
      {kXmlModeHeadCharset, "<meta http-equiv=a content='charset=nope'>", 12, 20105},
      {kXmlModeHeadCharset, "<title>x</title>", 11, 20105},
      {kXmlModeProlog, "<?xml version='1.0' encoding='greek'?>", 0, 20105},
  };
  for (const auto& t : kCases) {
    XmlParser p;
    StringScanner s(Text(t.text, kCodePageRaw7Bit));
    p.SetMode(t.mode);
    p.Parse(s);
    EXPECT_EQ(p.last_warning, t.warning) << t.text;
    EXPECT_EQ(s.code_page(), t.code_page) << t.text;
    EXPECT_FALSE(p.mute) << t.text;
  }
}

}  // namespace
