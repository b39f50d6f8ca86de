// Forms, sections, frames and scripts of pages built by the real inkbind:
// the messages and exit code of the run, and the book text and records the
// independent checker reads back out of the uncompressed book.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compiled_script.h"
#include "inkbind_test_util.h"
#include "memory_script_source.h"
#include "script_entry_points.h"
#include "test_dir.h"

namespace {

// Builds small pages and packages with inkbind in a temporary folder and compares what comes out,
// down to byte offsets in the book. Each test writes its sources first, then a build helper runs
// the tool, fills a Built with exit code and messages, and has the checker add the book text and
// summary unless the exit code was 2. Small string helpers then cut out the part of the output or
// text a test is about. Expected offsets follow from the exact expected text, so a change to a
// test page or to the written markup shifts them as well.
void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on disk before
  // inkbind starts. Binary mode keeps "\r\n" and "\n" as given, which the line numbers and the ASP
  // text depend on.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Result of one build. With exit code 2 the checker is not run, so text and check stay empty and a
// test can only look at the messages.
struct Built {
  // The tests meet 1 for a build that warned but still wrote a book, and 2 for one that reported
  // errors. The initial -1 is neither, so a value that was never set fails the comparison.
  int exit_code = -1;
  std::string messages;  // the warning and error lines, with their detail lines
  std::string text;      // the book text, as the checker decodes it
  std::string check;     // the checker's summary
};

// Reads the book of the folder back with the checker: its summary and its
// text.
void CheckBook(const TestDir& dir, const std::string& book, Built* built) {
  // The checker writes the decoded text to the file "text" in the same folder, so it has to finish
  // before that file is read below.
  const RunResult check =
      RunProgram({"/usr/bin/python3", FOLIVANE_SOURCE_DIR "/compiler/output/tools/tavr_inspect.py",
                  "--compact", dir.path() + "/" + book, "--dump-text", dir.path() + "/text"},
                 dir.path());
  // A failed check is recorded without stopping, so the caller still gets whatever output there
  // was, and the checker's own output is shown with the failure.
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  built->check = check.out;
  built->text = ReadFileText(dir.path() + "/text");
}

// Builds page.html of the folder without compression and reads the book
// back with the checker.
Built BuildPage(const TestDir& dir, const std::string& page) {
  // Sources a page refers to, such as frame.html, must already be in the folder when this is
  // called; only page.html is written here.
  WriteFile(dir.path() + "/page.html", page);
  Built built;
  const RunResult run = RunInkbindIn(dir.path(), {"page.html", "-c0"});
  built.exit_code = run.exit_code;
  std::istringstream lines(run.out);
  // True while the lines just read belong to a kept message. Indented output elsewhere, with no
  // message before it, is then not taken for a detail line.
  bool detail = false;
  for (std::string line; std::getline(lines, line);) {
    // "Error" is matched without a bracket, so the script compiler's "Error: Unexpected token
    // found" line counts as a message too and is kept.
    const bool message = line.rfind("Warning", 0) == 0 || line.rfind("Error", 0) == 0;
    // The test pages name no cover, so this warning would turn up whatever a test is about.
    if (message && line.find("Cover not specified") != std::string::npos) continue;
    // Five spaces is the smallest indent among the expected detail lines: errors put "line:" after
    // five, "in file:" after six, and warnings use seven. The script compiler's "at position" line
    // has no indent and needs its own test.
    const bool more = line.rfind("     ", 0) == 0 || line.rfind("at position", 0) == 0;
    if (message || (detail && more)) {
      built.messages += line + "\n";
      // Stays set after a detail line as well, so a message can carry several of them in a row.
      detail = true;
    } else {
      detail = false;
    }
  }
  // Exit code 2 is the failed build, for which no book is read back.
  if (run.exit_code != 2) CheckBook(dir, "page.tavr", &built);
  return built;
}

// The messages without those that start with `first`, and their detail
// lines.
std::string Without(const std::string& messages, const std::string& first) {
  std::istringstream lines(messages);
  std::string kept;
  // Lines before the first message are kept, as nothing has been matched yet.
  bool dropping = false;
  for (std::string line; std::getline(lines, line);) {
    // The bracket in "Error(" matters: the "Error: ..." line that follows a script syntax warning
    // does not start a new message here, so it is dropped or kept along with its warning.
    const bool message = line.rfind("Warning", 0) == 0 || line.rfind("Error(", 0) == 0;
    if (message) dropping = line.rfind(first, 0) == 0;
    if (!dropping) kept += line + "\n";
  }
  return kept;
}

// Gives the text behind the first plain "<body>", six characters long, so a test need not spell
// out the head. Without such a tag the whole text comes back and shows up in the failed
// comparison.
std::string Body(const std::string& text) {
  const size_t start = text.find("<body>");
  return start == std::string::npos ? text : text.substr(start + 6);
}

TEST(InteractiveBook, FormsWithTheirWarnings) {
  TestDir dir;
  const Built built =
      BuildPage(dir,
                "<html><head><title>Forms</title></head><body>\n"
                "<form><input name=\"q\"><form name=\"inner\"><input name=\"r\"></form></form>\n"
                "<form><input value=\"no name\"></form>\n"
                "<input name=\"stray\">\n"
                "<form name=\"dup\"></form><form name=\"dup\"><select name=\"s\"><option>a</option>"
                "<option selected>b</option><option selected>c</option></select></form>\n"
                "</body></html>");
  // Although several messages say the tag will be ignored, these are warnings, and the tags are
  // still found in the book text below.
  EXPECT_EQ(built.exit_code, 1);
  const std::string file = dir.path() + "/page.html";
  EXPECT_EQ(built.messages,
            "Warning(quirebuild): <FORM> tag does not have a name attribute : tag will be "
            "ignored\n"
            "Warning(quirebuild): nested <FORM> tags are not supported\n"
            "Warning(quirebuild): </FORM> found without any previously opened <FORM> tag\n"
            "Warning(quirebuild): <FORM> tag does not have a name attribute : tag will be "
            "ignored\n"
            "Warning(quirebuild): <INPUT>, <SELECT> or <TEXTAREA> tag does not have a name "
            "attribute : tag will be ignored\n"
            "Warning(quirebuild): <INPUT> or <SELECT> tag does not have any <FORM> parent tag : "
            "tag will be ignored\n"
            "Warning(quirebuild): forms names must be unique among whole publication. Generating "
            "random name, scripts using old name will probably not work as expected. Following "
            "form name was already used:   dup\n"
            "Warning(quirebuild): multiple selection in <SELECT> is not yet supported\n"
            "       line: 0000005 in file: " +
                file + "\n");
  // The unnamed forms and the second "dup" carry their generated names.
  EXPECT_EQ(Body(built.text),
            "<form name=\"1__form\"><input name=\"q\"><form name=\"inner\"><input name=\"r\">"
            "</form></form> <form name=\"2__form\"><input value=\"no name\"></form> "
            "<input name=\"stray\"> <form name=\"dup\"></form><form name=\"3__form\">"
            "<select name=\"s\"><option>a</option><option selected=\"\">b</option>"
            "<option selected=\"\">c</option></select></form>  </body></html>");
}

// The checker's summary value of a key, as JSON text up to the next key.
std::string Summary(const std::string& check, const std::string& key) {
  // Looks for the key with its quotes, colon and space. Those are four characters beyond the key
  // itself, which is the 4 added to reach the value.
  const size_t at = check.find("\"" + key + "\": ");
  if (at == std::string::npos) return "<none>";
  const size_t start = at + key.size() + 4;
  // Bracket depth relative to the start of the value. For "[56, 104, 120], ..." the inner commas
  // are at depth 1 and are passed over; the comma behind the closing bracket is at depth 0 and
  // ends the value.
  int depth = 0;
  size_t end = start;
  for (; end < check.size(); ++end) {
    const char c = check[end];
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') --depth;
    // Depth goes below zero when the value is the last in its object and the object's own closing
    // brace is reached, so that brace is not included.
    if (depth < 0 || (depth == 0 && c == ',')) break;
  }
  return check.substr(start, end - start);
}

// Offsets in this test are counted from the start of the book text. The main text is 181 bytes
// long, and the frame texts follow it directly.
TEST(InteractiveBook, SectionsPageBreaksAndSlaveFrames) {
  TestDir dir;
  WriteFile(dir.path() + "/frame.html",
            "<html><head><title>F</title></head><body><p>frame text</p>"
            "<a name=\"here\">target</a></body></html>");
  const Built built = BuildPage(
      dir,
      "<html><head><title>Sections</title></head><body>\n"
      "<p>start</p><tvx:section crossable=\"no\"><p>inside</p></tvx:section>\n"
      "<tvx:pagebreak crossable=\"no\"/><tvx:pagebreak crossable=\"no\"></tvx:pagebreak>\n"
      "<tvx:slave-frame display=\"left\" breadth=\"20%\" src=\"frame.html\"/>\n"
      "<tvx:slave-frame display=\"right\" breadth=\"10em\" src=\"frame.html#x\"/>\n"
      "<tvx:slave-frame display=\"top\" topmargin=\"5\"><p>inline <a href=\"frame.html#here\">"
      "go</a></p></tvx:slave-frame>\n"
      "<tvx:slave-frame display=\"middle\" device=\"tv\" scrolling=\"maybe\" "
      "user-selection=\"x\">x</tvx:slave-frame>\n"
      "<tvx:slave-frame display=\"left\" src=\"frame.html\"/>\n"
      "<p>end</p>\n"
      "</body></html>");
  EXPECT_EQ(built.exit_code, 1);
  // Starts without a line break because the first three messages about this frame have the
  // reference on their own line of output, while the user-selection message puts it on the next.
  // The whole-string comparison depends on that difference.
  const std::string at7 = "       line: 0000007 in file: " + dir.path() + "/page.html";
  EXPECT_EQ(built.messages,
            "Warning(quirebuild): display attribute not specified in <txv:slave-frame>" + at7 +
                "\n"
                "Warning(quirebuild): bad deviceprofile attribute, valid values are: all, pc, "
                "pda; defaults to: pc; in <txv:slave-frame>" +
                at7 +
                "\n"
                "Warning(quirebuild): bad scrolling attribute, valid values are: "
                "auto,no,yes,(empty); defaults to: no; in <txv:slave-frame>" +
                at7 +
                "\n"
                "Warning(quirebuild): bad user-selection attribute, valid values are: "
                "yes,no,(empty); defaults to: no; in <txv:slave-frame>\n" +
                at7 +
                "\n"
                "Warning(quirebuild): breadh attribute not specified in <txv:slave-frame>"
                "       line: 0000008 in file: " +
                dir.path() + "/page.html\n");
  // The main text keeps the section and the page breaks without their
  // crossable attribute and loses the frames; the slave-frame text follows
  // it: frame.html once, then the two inline frames.
  const std::string main =
      "<html><head><guide></guide></head><body><p>start</p><tvx:section crossable=\"no\">"
      "<p>inside</p></tvx:section><tvx:pagebreak/><tvx:pagebreak></tvx:pagebreak> "
      "<p>end</p>  </body></html>";
  // The link target 204 is the 181 bytes of main text plus the 23 bytes of "<body><p>frame
  // text</p>" before the anchor. The filepos value is written with ten digits.
  EXPECT_EQ(built.text, main +
                            "<body><p>frame text</p><a>target</a> </body>"
                            "<body topmargin=\"5\" ><p>inline <a filepos=0000000204 >go</a>"
                            "</p></body><body >x</body>");
  // The link from the inline frame lands on the anchor in frame.html.
  EXPECT_EQ(built.text.substr(204, 9), "<a>target");
  // Breaks: the section from 52 to 107 and the self-closed page break ending
  // at 123 give (52, 1), (106, 0) and (122, 0), which the book stores in
  // units of 8 bytes, a section start rounded up.
  EXPECT_EQ(Summary(built.check, "breaks"), "[56, 104, 120]");
  // The layout from the section's end on shows the frames: frame.html
  // (document 2) thrice, the inline frames (3 and 4) and the main flow (0).
  EXPECT_EQ(Summary(built.check, "layout_runs"),
            "[[34, [0]], [52, [0]], [107, [2, 3, 4, 2, 0, 2]]]");
  // Start and end of each document's text. After the main text, 0 to 181, comes an empty entry,
  // then frame.html with 44 bytes (181 to 225) and the inline frames with 71 and 15. Counted from
  // 0, the positions in this list are the document numbers used in the layout runs.
  EXPECT_EQ(Summary(built.check, "section_list"), "[[0, " + std::to_string(main.size()) +
                                                      "], [181, 181], [181, 225], [225, 296], "
                                                      "[296, 311]]");
}

TEST(InteractiveBook, SectionAndFrameErrorsFailTheBuild) {
  TestDir dir;
  // A page that is valid in itself but holds a frameset, which is refused once the page is used as
  // a frame.
  WriteFile(dir.path() + "/sub.html",
            "<html><body><tvx:frameset><p>no</p></tvx:frameset></body></html>");
  const Built built = BuildPage(dir,
                                "<html><head><title>Errors</title></head><body>\n"
                                "<tvx:section/>\n"
                                "<tvx:slave-frame display=\"top\" src=\"missing.html\"/>\n"
                                "<tvx:slave-frame display=\"top\" src=\"sub.html\"/>\n"
                                "</body></html>");
  // One run reports all three bad tags, so the build goes on collecting errors past the first. The
  // missing file alone gives two, one from opening it and one from the frame that wanted it.
  EXPECT_EQ(built.exit_code, 2);
  const std::string missing = dir.path() + "/missing.html";
  EXPECT_EQ(
      built.messages,
      "Error(quirebuild): DTD imposes that tag is non empty.\n"
      "     line: 0000002 in file: " +
          dir.path() +
          "/page.html\n"
          "Error(core): Could not access file.\n"
          "      in file: " +
          missing +
          "\n"
          "Error(quirebuild): content file not found\n"
          "      in file: " +
          missing +
          "\n"
          "Error(quirebuild): Frameset/frame tag forbidden in sub-frames, headers/footers.\n");
}

TEST(InteractiveBook, ScriptBlocksAndEventAttributes) {
  TestDir dir;
  // The 9 bytes of "var s = '" and the 2 of "';" surround 99,989 letters. The size makes
  // ENDFILEPOS need six digits instead of two.
  const std::string big = "var s = '" + std::string(99989, 'x') + "';";  // 100,000 bytes
  const Built built = BuildPage(dir,
                                "<html><head><title>Scripts</title></head><body>\n"
                                "<p onclick=\"return false;\">x</p>\n"
                                "<script type=\"text/javascript\">var a = 1;</script>\n"
                                "<script type=\"text/javascript\">\n"
                                "function f_init(a, b) {\n"
                                "  if (a) { b = 1; }\n"
                                "}\n"
                                "</script>\n"
                                "<script>alert(1)</script>\n"
                                "<script type=\"text/javascript\">\n"
                                "\n"
                                "<!--\n"
                                "var x = ;\n"
                                "</script>\n"
                                "<script type=\"text/javascript\">" +
                                    big +
                                    "</script>\n"
                                    "</body></html>");
  EXPECT_EQ(built.exit_code, 1);
  const std::string file = dir.path() + "/page.html";
  // The script that does not compile is reported with the document line of
  // its first kept line; the onclick's return is the body of a function.
  EXPECT_EQ(built.messages,
            "Warning(quirebuild): only scripts with <script type=\"text/javascript\"> are "
            "supported\n"
            "       line: 0000009 in file: " +
                file +
                "\n"
                "Warning(quirebuild): Some syntax error happened in a script (script will not "
                "execute).\n"
                "Error: Unexpected token found: ;\n"
                "at position: 9\n"
                "       line: 0000013 in file: " +
                file + "\n");
  // ENDFILEPOS is the distance from the "<" of the opening tag to "</SCRIPT>", its own digits
  // included. Here the tag takes 47 bytes and the script 10, which gives 57.
  const std::string small = "<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+57 >var a = 1;</SCRIPT>";
  EXPECT_NE(built.text.find(small), std::string::npos) << built.text.substr(0, 400);
  // The lines lose their indent and are joined by "\r\n", with no break before the first or after
  // the last: 23 + 2 + 17 + 2 + 1 = 45 bytes of script, plus 47 for the tag, make 92.
  EXPECT_NE(built.text.find("<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+92 >"
                            "function f_init(a, b) {\r\nif (a) { b = 1; }\r\n}</SCRIPT>"),
            std::string::npos);
  // The script of another type is written as content; the broken one stays.
  EXPECT_NE(built.text.find("alert(1) "), std::string::npos);
  // The blank line and the "<!--" line are gone, leaving 9 bytes of script behind the 47-byte tag.
  EXPECT_NE(built.text.find("ENDFILEPOS=+56 >var x = ;</SCRIPT>"), std::string::npos);
  // Four more digits than in "+57" make this tag 51 bytes long, and 51 + 100,000 = 100,051.
  const size_t large = built.text.find("ENDFILEPOS=+100051 >");
  ASSERT_NE(large, std::string::npos);
  // Searches backwards from the attribute to its own tag, because the smaller scripts before it
  // start with the same "<SCRIPT".
  const size_t tag = built.text.rfind("<SCRIPT", large);
  EXPECT_EQ(built.text.find("</SCRIPT>", tag) - tag, 100051u);
}

// An error names the line where the fault shows: the last line of the script for a missing brace,
// but the opening line for an unclosed comment. The last script is well formed and fails only by
// its function name, which is why the other tests' functions start with "f_".
TEST(InteractiveBook, ScriptErrorsFailTheBuild) {
  TestDir dir;
  const Built built = BuildPage(dir,
                                "<html><head><title>Scripts</title></head><body>\n"
                                "<script type=\"text/javascript\">var s = 'open;\n</script>\n"
                                "<script type=\"text/javascript\">function f_a(x) {\n"
                                "  if (x) {\n"
                                "}</script>\n"
                                "<script type=\"text/javascript\">var y = 1; /* open\n"
                                "</script>\n"
                                "<script type=\"text/javascript\">function f_b(x {}</script>\n"
                                "<script type=\"text/javascript\">function init() {}</script>\n"
                                "</body></html>");
  EXPECT_EQ(built.exit_code, 2);
  const std::string in = " in file: " + dir.path() + "/page.html\n";
  // Leaving out the syntax warnings, together with the compiler's lines below them, makes the
  // comparison depend only on the javascript errors and their order.
  EXPECT_EQ(Without(built.messages, "Warning(quirebuild): Some syntax error"),
            "Error(javascript): string was not closed correctly (before end of line)\n"
            "     line: 0000002" +
                in +
                "Error(javascript): closing curly brace missing\n"
                "     line: 0000006" +
                in +
                "Error(javascript): a javascript comment opened with /* was not closed\n"
                "     line: 0000007" +
                in +
                "Error(javascript): function argument list is not closed\n"
                "     line: 0000009" +
                in +
                "Error(javascript): function prefix 'f_' is missing function may collide with "
                "Tavrel DOM\n"
                "     line: 0000010" +
                in);
}

// A package of one chapter and one ASP page (asp-as-binary when asked),
// built without compression.
Built BuildAspPackage(const TestDir& dir, const std::string& page, bool binary) {
  // The ASP page is in the manifest but not in the spine, so it is no part of the reading order
  // and its output is found behind the main text.
  WriteFile(dir.path() + "/book.opf",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<package version=\"2.0\" xmlns=\"http://www.idpf.org/2007/opf\">\n"
            "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>T</dc:title>"
            "<dc:language>en</dc:language><x-metadata><output asp-as-binary=\"" +
                std::string(binary ? "yes" : "no") +
                "\"/></x-metadata></metadata>\n<manifest>\n"
                "<item id=\"c1\" href=\"c1.html\" media-type=\"application/xhtml+xml\"/>\n"
                "<item id=\"p\" href=\"page.asp\" media-type=\"text/asp\"/>\n"
                "</manifest>\n<spine><itemref idref=\"c1\"/></spine>\n</package>\n");
  WriteFile(dir.path() + "/c1.html",
            "<html><head><title>p</title></head><body><p>one</p></body></html>");
  WriteFile(dir.path() + "/page.asp", page);
  Built built;
  const RunResult run = RunInkbindIn(dir.path(), {"book.opf", "-c0"});
  built.exit_code = run.exit_code;
  built.messages = Without(run.out, "Info");
  if (run.exit_code != 2) CheckBook(dir, "book.tavr", &built);
  return built;
}

// What follows the main text: the slave-frame text, here the page.
std::string AfterMainText(const std::string& text) {
  const std::string end = "</body></html>";
  // The first "</body></html>" ends the main text. If it is missing, the marker returned instead
  // makes the comparison fail with a readable value.
  const size_t at = text.find(end);
  return at == std::string::npos ? "<no main text>" : text.substr(at + end.size());
}

// The script comment opens inside the "<%=" block and closes in the next "<%" block, so the
// literal "text" between them lies within it. The directive has no Codepage, which causes a
// warning but not an error.
const char kPage[] = "<%@ Language=JavaScript %>\r\nHello <%= name /* a\r\n %>text<% b */ %>!";

TEST(InteractiveBook, AspPageAsText) {
  TestDir dir;
  const Built built = BuildAspPackage(dir, kPage, false);
  EXPECT_EQ(built.exit_code, 1);
  // The message is searched for within the output, since other lines may stand around it.
  EXPECT_NE(built.messages.find("Warning(aspparser): ASP first line should contain "
                                "'Codepage=charset'       line: 0000001 in file: " +
                                dir.path() + "/page.asp\n"),
            std::string::npos)
      << built.messages;
  // The directive is rewritten; the comment running from one block into the
  // next leaves the literal between as its line breaks (none here).
  EXPECT_EQ(AfterMainText(built.text), "<%@Language=Javascript%>\r\nHello <%= name \r\n%><% %>!");
}

TEST(InteractiveBook, AspPageAsCompiledModule) {
  TestDir dir;
  const Built built = BuildAspPackage(dir, kPage, true);
  EXPECT_EQ(built.exit_code, 1);
  const std::string module = AfterMainText(built.text);
  // Stops here on a short result, as the prefix comparison and the loader need at least the first
  // four bytes.
  ASSERT_GE(module.size(), 4u);
  // The explicit length is needed: built from the literal alone, the string would end at its first
  // zero byte and be empty.
  EXPECT_EQ(module.substr(0, 4), std::string("\0\0\0\1", 4));
  // The engine's loader reads the module back.
  std::u16string units;
  // Turns each byte into one 16-bit unit. Going through unsigned char keeps bytes from 0x80 up in
  // the range 0x80 to 0xFF; a signed char would widen them to 0xFF80 and above.
  for (unsigned char byte : module) units += static_cast<char16_t>(byte);
  TextSlice slice;
  ASSERT_TRUE(slice.InitFromUnits(static_cast<uint32_t>(units.size()), units.data()));
  MemoryScriptSource source;
  ASSERT_TRUE(source.AddText(slice));
  CompiledScript script;
  ScriptError error;
  const ScriptSourceDescriptor descriptor{kScriptSourceModule, 0, 0,
                                          static_cast<int64_t>(units.size())};
  // Both the zero result and a non-empty script are checked, so a load that reports no error but
  // yields nothing still fails the test.
  EXPECT_EQ(LoadScriptModule(descriptor, &source, script, error), 0);
  EXPECT_FALSE(script.IsEmpty());
}

TEST(InteractiveBook, AspPageErrors) {
  struct Case {
    const char* page;
    const char* message;
  };
  const Case cases[] = {
      {"<%@ Language=JavaScript Codepage=1252 %>\r\nOne\r\n<% x = 1;\r\n",
       "Error(aspparser): ASP ending tag '%>' is missing, opened at\n     line: 0000003"},
      {"no code at all",
       "Error(aspparser): ASP first line should be like <%@ Language=JavaScript "
       "Codepage=charset %>\n     line: 0000001"},
      {"\r\n<%@ Language=VBScript %>",
       "Error(aspparser): ASP first line should be like <%@ "
       "Language=JavaScript Codepage=charset %>\n"
       "     line: 0000002"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so no file of an earlier build can be picked up by the next.
    TestDir dir;
    const Built built = BuildAspPackage(dir, c.page, false);
    EXPECT_EQ(built.exit_code, 2) << c.page;
    EXPECT_NE(built.messages.find(c.message), std::string::npos) << built.messages;
  }
}

// Every document of a package starts a layout where its text starts, so the
// frames of a later document reach the book as well; a start-reading
// location inside a frame's document is its book position.
TEST(InteractiveBook, FramesInTwoDocumentsOfAPackage) {
  TestDir dir;
  // The manifest lists only the two chapters. menu.html comes in through the frames' src, and the
  // guide points to an anchor inside it.
  WriteFile(dir.path() + "/book.opf",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<package version=\"2.0\" xmlns=\"http://www.idpf.org/2007/opf\">\n"
            "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>T</dc:title>"
            "<dc:language>en</dc:language></metadata>\n<manifest>\n"
            "<item id=\"c1\" href=\"c1.html\" media-type=\"application/xhtml+xml\"/>\n"
            "<item id=\"c2\" href=\"c2.html\" media-type=\"application/xhtml+xml\"/>\n"
            "</manifest>\n<spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine>\n"
            "<guide><reference type=\"text\" title=\"s\" href=\"menu.html#m\"/></guide>\n"
            "</package>\n");
  WriteFile(dir.path() + "/c1.html",
            "<html><head><title>p</title></head><body><p>one</p><tvx:frameset>"
            "<tvx:slave-frame display=\"left\" breadth=\"30%\" src=\"menu.html\" name=\"menu\"/>"
            "<p>framed</p></tvx:frameset></body></html>");
  WriteFile(dir.path() + "/c2.html",
            "<html><head><title>p</title></head><body><p>two</p>"
            "<tvx:section additive=\"yes\"><p>more</p>"
            "<tvx:slave-frame display=\"bottom\" src=\"menu.html\"/></tvx:section></body></html>");
  WriteFile(dir.path() + "/menu.html",
            "<html><body><p>menu</p><a name=\"m\">here</a></body></html>");
  const RunResult run = RunInkbindIn(dir.path(), {"book.opf", "-c0"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  Built built;
  CheckBook(dir, "book.tavr", &built);
  // Ends just behind the first "</html>", 7 characters long. The main text starts the book, so
  // positions found in it are also book positions.
  const std::string main = built.text.substr(0, built.text.find("</html>") + 7);
  const size_t frameset = main.find("<tvx:frameset>");
  // The end positions add the length of the closing tag, 15 here and 14 for the section, because
  // the layout returns to the main flow alone right behind that tag.
  const size_t frameset_end = main.find("</tvx:frameset>") + 15;
  const size_t section = main.find("<tvx:section");
  const size_t section_end = main.find("</tvx:section>") + 14;
  // menu.html is document 2: a left frame over c1's frameset, a bottom one
  // over c2's section, each document's own layout from its first text on.
  const std::string at = "[" + std::to_string(main.find("<p>one")) + ", [0]], [" +
                         std::to_string(frameset) + ", [2, 0]], [" + std::to_string(frameset_end) +
                         ", [0]], [" + std::to_string(main.find("<p>two")) + ", [0]], [" +
                         std::to_string(section) + ", [0, 2]], [" + std::to_string(section_end) +
                         ", [0]]";
  EXPECT_EQ(Summary(built.check, "layout_runs"), "[" + at + "]");
  // The start-reading location in the frame's document lies behind the
  // main text in the book.
  const size_t record = built.check.find("\"type\": 116");
  ASSERT_NE(record, std::string::npos) << built.check;
  // Steps over the 9 characters of the quoted key, colon and space. The number is then read up to
  // the closing brace, so "value" has to be the last entry of its record.
  const size_t value = built.check.find("\"value\": ", record) + 9;
  EXPECT_EQ(built.check.substr(value, built.check.find('}', value) - value),
            std::to_string(built.text.find("<a>here")));
}

}  // namespace
