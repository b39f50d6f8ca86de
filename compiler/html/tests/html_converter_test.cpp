/*
 * Checks the HTML conversion against exact results: the book text, the error code, the console
 * message and, for one large page, the buffer memory used. Whole pages go through ConvertDocument,
 * which writes a source to a scratch file, loads it, parses it into a build context's text file
 * and reads that file back. Single steps (the document kind, ExtractHtmlBody, ConvertPreChars,
 * CoalesceTextRanges) are called directly. Where messages are compared, the ConsoleCapture is
 * created before the call that prints them.
 */
#include "html_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "fuzz_seed_util.h"
#include "html_test_util.h"

namespace {

// The expected texts end with one blank more than the body has: "<body>a</body>" gives "a ", and
// "world " gives "world" with two blanks.
struct GoldenCase {
  const char* what;
  const char* source;
  bool write_body_start;
  const char* text;  // the book text written
};

// Small documents against the exact book text they give (UTF-8 pages).
TEST(HtmlConverter, GoldenTexts) {
  // List numbers are kept per open list. A value on an item resets the count, so start 5 with a
  // value 9 gives 5, 9, 10. An inner list from -1 gives -1 and 0, after which the outer one goes
  // on with 2. Items of a ul, or outside a list, get no value.
  const GoldenCase cases[] = {
      {"names lower-cased, white space collapsed, comments gone, no </body>, one blank",
       "<HTML><HEAD><TITLE>t</TITLE></HEAD><BODY Class=\"x\" BGCOLOR=a>\n  Hello   <B>big</B>\n"
       "<!-- gone -->  world </BODY> after",
       true, "<body bgcolor=\"a\">Hello <b>big</b> world  "},
      {"the text right after the body tag is kept without the tag",
       "<html><body bgcolor=\"white\">Hello <b>x</b></body></html>", false, "Hello <b>x</b> "},
      {"text after </body> is never read", "<body>a</body>b<p>c</p>", false, "a "},
      {"declarations and processing instructions dropped too",
       "<?xml version=\"1.0\"?><!DOCTYPE html><html><body><?pi x?>a<!DOCTYPE y>b</body></html>",
       false, "ab "},
      {"an ordered list from 5 with a value 9",
       "<body><ol start=\"5\"><li>a</li><LI VALUE=\"9\">b</li><li>c</li></ol></body>", false,
       "<ol start=\"5\"><li value=\"5\">a</li><li value=\"9\">b</li><li value=\"10\">c</li></ol> "},
      {"nested lists number their own items",
       "<body><ol><li>a<ol start=\"-1\"><li>x</li><li>y</li></ol></li><li>b</li></ol>"
       "<ul><li>u</li></ul><li>out</li></body>",
       false,
       "<ol><li value=\"1\">a<ol start=\"-1\"><li value=\"-1\">x</li><li value=\"0\">y</li></ol>"
       "</li><li value=\"2\">b</li></ol><ul><li>u</li></ul><li>out</li> "},
      {"nested fonts under an outer Courier New",
       "<body><font face=\"Courier New\">a<font face=\"Arial\">b</font>c</font>d</body>", false,
       "<tt><font face=\"Courier New\">a<font face=\"Arial\">b</font>c</font></tt>d "},
      {"a monospace font inside a plain one",
       "<body><font face=\"Arial\"><font face=\"MONOSPACE\">m</font></font></body>", false,
       "<font face=\"Arial\"><tt><font face=\"MONOSPACE\">m</font></tt></font> "},
      {"pre: blanks, a tab and line breaks", "<body><PRE class=\"c\">  a\tb\r\nc  d</pre>e</body>",
       false, "<div align=\"left\"><tt>&nbsp;&nbsp;a&nbsp; &nbsp; b<br/>c &nbsp;d</tt></div>e "},
      {"pre keeps its inline elements", "<body><pre><b>x</b> y\n</pre></body>", false,
       "<div align=\"left\"><tt><b>x</b>&nbsp;y<br/></tt></div> "},
      {"a style element in the body is written as it is",
       "<head><style>p { color: red }</style></head><body><style>b{}</style>x</body>", false,
       "<style>b{}</style>x "},
      {"forms and their controls stay as written",
       "<body><form name=\"f\"><input name=\"i\" type=\"radio\" checked><select name=\"s\">"
       "<option selected>a</option></select></form></body>",
       false,
       "<form name=\"f\"><input name=\"i\" type=\"radio\" checked=\"\"><select name=\"s\">"
       "<option selected=\"\">a</option></select></form> "},
      {"sections stay, a page break loses its crossable attribute",
       "<body><tvx:section crossable=\"no\" additive=\"no\">a</tvx:section> "
       "<tvx:pagebreak crossable=\"no\"/> b</body>",
       false, "<tvx:section crossable=\"no\" additive=\"no\">a</tvx:section><tvx:pagebreak/>b "},
      {"an inline slave frame leaves the main text",
       "<body>x<tvx:slave-frame display=\"top\" topmargin=\"2\"><p>y</p></tvx:slave-frame>z"
       "</body>",
       false, "xz "},
      {"a script block in the book's form",
       "<body><script type=\"text/javascript\">\n  function f_a(x) { return x; }\n</script>"
       "<p onclick=\"f_a(1); return false;\">p</p></body>",
       false,
       "<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+76 >function f_a(x) { return x; }</SCRIPT>"
       "<p onclick=\"f_a(1); return false;\">p</p> "},
      {"elements without an end tag keep no slash", "<body>a<br>b<img alt=\"i\"/></body>", false,
       "a<br>b<img alt=\"i\"/> "},
  };
  // Seed names follow the table order, so a case inserted in the middle renames the seeds after
  // it.
  int seed = 0;
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The fuzz target's control byte: an .html file, no target code page,
    // 0x10 for writing the body start tag.
    WriteFuzzSeed("html_converter", "golden" + std::to_string(seed++),
                  std::string(1, c.write_body_start ? '\x10' : '\0') + c.source);
    ScratchDir dir;
    Conversion r = ConvertDocument(dir, "page.html", c.source, c.write_body_start);
    EXPECT_TRUE(r.loaded);
    EXPECT_TRUE(r.converted);
    EXPECT_EQ(r.error, 0);
    // Derived numbers must match too. In the script case, ENDFILEPOS=+76 is the distance from the
    // start of the script tag to its end tag: 47 bytes of start tag and 29 of function text.
    EXPECT_EQ(r.text, c.text);
  }
}

// The tag name must match whole, so <bodyx> counts as no body. The capture is created inside the
// loop so that Take() returns the message of one source alone, and the exact comparison also
// catches a message printed twice.
TEST(HtmlConverter, NoBodyIsError166AndWritesNothing) {
  for (const char* source :
       {"<html><head><title>x</title></head></html>", "", "just text", "<bodyx>a</bodyx>"}) {
    SCOPED_TRACE(source);
    ConsoleCapture console;
    ScratchDir dir;
    Conversion r = ConvertDocument(dir, "page.html", source);
    EXPECT_FALSE(r.converted);
    EXPECT_EQ(r.error, 166);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(console.Take(), "Error(htmlparser): No BODY tag found in content file.\n");
  }
}

// 0xC3 opens a two-byte UTF-8 sequence and needs a byte from 0x80 to 0xBF after it, but '(' is
// 0x28. Loading fails, so ConvertDocument skips ParseSource and the text stays empty, yet the
// detected code page is still handed back.
TEST(HtmlConverter, InvalidUtf8IsError190AndWritesNothing) {
  ConsoleCapture console;
  ScratchDir dir;
  Conversion r = ConvertDocument(
      dir, "bad.html", "<html><head><meta charset=\"utf-8\"></head><body>a\xC3(b</body></html>");
  EXPECT_FALSE(r.loaded);
  EXPECT_FALSE(r.converted);
  EXPECT_EQ(r.error, 190);
  EXPECT_EQ(r.code_page, kCodePageUtf8);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(console.Take(), "Error(quirebuild): Source file is not valid UTF8.\n      in file: " +
                                (dir / "bad.html") + "\n");
}

// Letter case does not matter, and the extension must belong to the last part of the path:
// dir.html/a is plain text.
TEST(HtmlConverter, DocumentKindByExtension) {
  const struct {
    const char* name;
    int32_t kind;
  } cases[] = {
      {"a.html", kSourceMarkup},    {"a.HTM", kSourceMarkup},    {"a.XHTML", kSourceMarkup},
      {"a.xml", kSourceMarkup},     {"a.asp", kSourceAsp},       {"a.txt", kSourceText},
      {"noextension", kSourceText}, {"dir.html/a", kSourceText},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteBytes(dir / "x", "<body>x</body>");
    BuildContext context;
    HtmlConverter converter(&context);
    StringScanner text;
    // The kind comes from the name alone; the file read is always x.
    String path = Utf8String(dir / "x");
    converter.LoadSourceText(path, &text, nullptr, -1);
    // Reset so that the check cannot pass on the kind the first load left behind.
    converter.documentKind = -1;
    converter.LoadSourceText(Utf8String(c.name), &text, nullptr, -1);
    EXPECT_EQ(converter.documentKind, c.kind) << c.name;
  }
}

// Three characters take three ways into Windows-1252: U+00E9 has a byte of its own, U+4E2D has
// none and becomes a decimal reference (0x4E2D is 20013), and the ligature is spelled out as two
// letters. The code page reported stays that of the source, not the target.
TEST(HtmlConverter, TargetCodePage1252WritesCharacterReferences) {
  ScratchDir dir;
  ConsoleCapture console;
  console.reporter().SetVerbose(true);
  Conversion r = ConvertDocument(dir, "p.html",
                                 "<?xml version=\"1.0\" encoding=\"utf-8\"?><html><body>"
                                 "caf\xC3\xA9 \xE4\xB8\xAD \xEF\xAC\x81n</body></html>",
                                 false, kCodePageWindows1252);
  EXPECT_TRUE(r.converted);
  EXPECT_EQ(r.code_page, kCodePageUtf8);
  EXPECT_EQ(r.info, 5);
  EXPECT_EQ(r.text, "caf\xE9 &#20013; fin ");  // the ligature expanded, U+4E2D as a reference
}

// A page holding one huge attribute (a 64 KB EPUB of one 60 MB attribute
// took seconds) is loaded, converted and parsed with two whole copies: the
// file loaded and the attribute's value. It was copied whole about eight
// times over: a ligature pass that changed nothing, a UTF-16 copy twice its
// size, and a Windows-1252 result regrown piece by piece, where plain ASCII
// is its own Windows-1252 form.
TEST(HtmlConverter, HugeAttributeIsCopiedOnlyAsTheConversionNeeds) {
  // At 2,097,152 bytes the value dwarfs the 65,536 bytes of headroom. Two copies come to about 4.2
  // million bytes and a third would make 6.3 million, so one extra copy breaks the bound.
  const std::string value(2u << 20, 'a');
  const std::string page = "<?xml version=\"1.0\" encoding=\"utf-8\"?><html><body><p title=\"" +
                           value + "\">x</p></body></html>";
  const struct {
    int32_t target_code_page;
    uint64_t copies;  // whole copies of the page
  } kCases[] = {{kCodePageWindows1252, 2}, {kCodePageUtf8, 2}, {-1, 2}};
  ScratchDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "target code page " << c.target_code_page);
    // The counter is read before and after, and the difference is what counts; a String built
    // between the two readings would be charged to the conversion.
    const uint64_t before = String::BufferBytesAllocated();
    Conversion r = ConvertDocument(dir, "big.html", page, false, c.target_code_page);
    const uint64_t allocated = String::BufferBytesAllocated() - before;
    EXPECT_TRUE(r.converted);
    EXPECT_EQ(r.text, "<p title=\"" + value + "\">x</p> ");
    // Headroom for the small Strings of the conversion, not for another copy.
    EXPECT_LE(allocated, c.copies * page.size() + 65536);
  }
}

// Element and attribute names are lower-cased while the values stay as written. Without a body tag
// the error is left on the scanner passed in, and the output file stays empty.
TEST(ExtractHtmlBody, WritesOnlyTheBodyStartTag) {
  ScratchDir dir;
  File out;
  ASSERT_TRUE(out.OpenNative(dir / "out", 0x37));
  StringScanner text(
      Utf8String("<html><head><title>x</title></head><BODY Class=\"a\" onload=\"f()\">"
                 "text<p>more</p></body></html>"));
  EXPECT_TRUE(ExtractHtmlBody(&out, text));
  EXPECT_EQ(ReadOpenFile(out), "<body class=\"a\" onload=\"f()\">");

  ConsoleCapture console;
  File none;
  ASSERT_TRUE(none.OpenNative(dir / "none", 0x37));
  StringScanner no_body(Utf8String("<html><p>x</p></html>"));
  EXPECT_FALSE(ExtractHtmlBody(&none, no_body));
  EXPECT_EQ(no_body.last_error, 166);
  EXPECT_EQ(ReadOpenFile(none), "");
  EXPECT_EQ(console.Take(), "Error(htmlparser): No BODY tag found in content file.\n");
}

// A run of blanks inside a line starts with a plain blank and alternates: three give blank,
// &nbsp;, blank. At the start of the input or after a line break the first blank becomes &nbsp;
// and the alternation begins again with &nbsp;, so three give &nbsp;, &nbsp;, blank. A tab counts
// as four places, and "\r\n" makes one <br/>.
TEST(ConvertPreChars, Table) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a\tb\n", "&nbsp;&nbsp;a&nbsp; &nbsp; b<br/>"},
      {"a b", "a b"},
      {"a  b", "a &nbsp;b"},
      {"a   b", "a &nbsp; b"},
      {"x\n   y", "x<br/>&nbsp;&nbsp; y"},
      {"\r\n\r\n", "<br/><br/>"},
      {" ", "&nbsp;"},
      {"", ""},
  };
  for (const auto& c : cases) {
    String out;
    ConvertPreChars(&out, Utf8String(c.in));
    EXPECT_EQ(ToUtf8(out), c.out) << c.in;
    EXPECT_EQ(out.code_page(), kCodePageUtf8);
  }
}

// Ranges (start, end) against the block "<p>a</p> <b>bc</b> " written at
// offset 100 (so it ends at 119): the visible bytes are a at 103 and bc at
// 112-113.
TEST(CoalesceTextRanges, Table) {
  const std::string block = "<p>a</p> <b>bc</b> ";
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> in, out;
  };
  // In the second case the gap from 104 to 112 is "</p> <b>", which shows nothing, so the ranges
  // join; the start moves back over "<p>" to 100 and the end moves on over "</b> " to 119. In the
  // third the gap from 102 to 112 holds the a at 103, so both ranges stay and only the second end
  // moves.
  const Case cases[] = {
      {"nothing visible before the first range: it starts at the block",
       {{103, 104}},
       {{100, 104}}},
      {"a gap of mark-up only joins two ranges; the last reaches the block end",
       {{103, 104}, {112, 114}},
       {{100, 119}}},
      {"visible text between keeps them apart", {{100, 102}, {112, 114}}, {{100, 102}, {112, 119}}},
      {"an empty range is removed", {{105, 105}, {112, 114}}, {{112, 119}}},
      {"visible text after the last range keeps its end", {{100, 104}}, {{100, 104}}},
      {"visible text before the first keeps its start", {{112, 114}}, {{112, 119}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    File out;
    ASSERT_TRUE(out.OpenNative(dir / "text", 0x37));
    // The 100 bytes in front make file offsets differ from offsets within the block, and "tail"
    // puts the write position at 123, past the block's end at 119.
    const std::string text = std::string(100, 'x') + block + "tail";
    ASSERT_EQ(out.Write(text.size(), text.data()), text.size());
    XmlWriteContext writer(nullptr, &out, String(), nullptr, kCodePageUtf8, 0);
    Stack<IndexNodeRecord> ranges;
    for (auto [start, end] : c.in) {
      IndexNodeRecord r;
      r.start = start;
      r.end = end;
      ranges.Append(r);
    }
    CoalesceTextRanges(writer, ranges, 100, static_cast<uint32_t>(block.size()));
    std::vector<std::pair<int32_t, int32_t>> got;
    // The last record on the stack is left out, so a case expecting one range needs two records
    // there. Writing i + 1 < Count() instead of i < Count() - 1 keeps an empty stack from wrapping
    // around to a huge unsigned limit.
    for (uint32_t i = 0; i + 1 < ranges.Count(); ++i) {
      got.emplace_back(ranges.GetOrDefault(i).start, ranges.GetOrDefault(i).end);
    }
    EXPECT_EQ(got, c.out);
    EXPECT_EQ(out.GetPosition(), static_cast<int64_t>(text.size()));  // restored
  }
}

}  // namespace
