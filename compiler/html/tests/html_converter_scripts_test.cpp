// Script blocks and event attributes in the converter: the block form in the
// book text, the cleaning of script texts, and the global script functions.
#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "html_test_util.h"
#include "index_set.h"
#include "script_text.h"

namespace {

// The number in the tag is the distance from the tag's start to the end of the script, so it
// includes a tag whose own length depends on how many digits the number has. For a script of 10
// bytes the tag takes 47 and the number is 57.
TEST(ScriptBlockTag, CountsItsOwnLength) {
  struct Case {
    uint32_t length;
    const char* tag;
  };
  const Case cases[] = {
      {10, "<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+57 >"},
      {51, "<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+099 >"},  // 51 + 51 has 3 digits
      {100000, "<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+100051 >"},
  };
  for (const Case& c : cases) {
    const std::string tag = ScriptBlockTag(c.length);
    EXPECT_EQ(tag, c.tag);
    // The digits begin at offset 43, right after the plus sign, and stoul stops at the blank
    // behind them. It reads decimal by default, so the leading zero of 099 does no harm: 99 is 48
    // for the tag and 51 for the script.
    EXPECT_EQ(std::stoul(tag.substr(43)), tag.size() + c.length) << c.length;
  }
}

struct Cleaned {
  std::string text;
  // The caller's line counter after the cleaning: 10 plus the lines dropped at the front.
  int32_t line;
  std::string messages;
};

Cleaned Clean(const std::string& source, bool keep_lines = false, uint8_t* carry = nullptr) {
  ConsoleCapture console;
  Reportable reportable;
  String text = Utf8String(source);
  text.set_file_slot(Reporter::RegisterText(Utf8String("s.html"), kSlotKindFileName));
  // A source without any code must leave the output alone; this marker makes that visible, where
  // an empty string could also have been written by the call.
  String out(u"unchanged");
  int32_t line = 10;
  CleanScriptText(&line, &out, &reportable, carry, keep_lines, text);
  return {ToUtf8(out), line, console.Take()};
}

// Only lines dropped at the front move the counter: three take it from 10 to 13, while blank lines
// at the end do not count. In a text of blank lines alone, three breaks make four lines, hence 14.
// A comment over several lines leaves its line breaks in the output, so the code after it keeps
// its line.
TEST(CleanScriptText, LinesAndComments) {
  struct Case {
    const char* what;
    const char* source;
    const char* text;
    int32_t line;
  };
  const Case cases[] = {
      {"empty text", "", "unchanged", 10},
      {"only blank lines", "\n  \n\t\n", "unchanged", 14},
      {"blank and comment-opening lines dropped, lines trimmed",
       "\r\n\n  <!-- hide\n  a = 1;  \r  b = 2;\n\n", "a = 1;\r\nb = 2;", 13},
      {"comments removed", "a = 1; // one\nb /* two */ = 2; /* three\nstill\nend */ c = 3;",
       "a = 1; \r\nb  = 2; \r\n\r\n c = 3;", 10},
      {"comment marks in strings stay", "s = \"/* x */\" + '//';", "s = \"/* x */\" + '//';", 10},
      {"escaped quotes", "s = 'it\\'s'; // c", "s = 'it\\'s'; ", 10},
  };
  for (const Case& c : cases) {
    const Cleaned r = Clean(c.source);
    EXPECT_EQ(r.text, c.text) << c.what;
    EXPECT_EQ(r.line, c.line) << c.what;
    EXPECT_EQ(r.messages, "") << c.what;
  }
}

TEST(CleanScriptText, Errors) {
  Cleaned r = Clean("\na = 1;\nb = \"open;\nc = 2;");
  EXPECT_EQ(r.messages,
            "Error(javascript): string was not closed correctly (before end of line)\n"
            "     line: 0000012 in file: s.html\n");
  r = Clean("a = 1;\nb = 2; /* open\nc = 3;");
  EXPECT_EQ(r.text, "a = 1;\r\nb = 2; \r\n");
  EXPECT_EQ(r.messages,
            "Error(javascript): a javascript comment opened with /* was not closed\n"
            "     line: 0000011 in file: s.html\n");
}

// With keep_lines the blank line and the indentation survive and the counter stays at 10. With a
// carry an open comment is no error: the first call sets it to 1, and the second begins inside the
// comment, drops the text up to its end and sets it back to 0.
TEST(CleanScriptText, KeptLinesAndACarriedComment) {
  uint8_t carry = 0;
  Cleaned r = Clean("\n  a = 1; /* open", true, &carry);
  EXPECT_EQ(r.text, "\r\n  a = 1; ");
  EXPECT_EQ(r.line, 10);
  EXPECT_EQ(carry, 1);
  EXPECT_EQ(r.messages, "");
  r = Clean(" still */ b = 2;", true, &carry);
  EXPECT_EQ(r.text, " b = 2;");
  EXPECT_EQ(carry, 0);
}

struct Scanned {
  std::vector<std::string> functions;  // name: text of its range
  std::string messages;
};

Scanned Scan(const std::string& cleaned) {
  ConsoleCapture console;
  Reportable reportable;
  ScriptBlockScan scan;
  scan.text = Utf8String(cleaned);
  scan.text.set_file_slot(Reporter::RegisterText(Utf8String("s.html"), kSlotKindFileName));
  FindScriptFunctions(&scan, 20, &reportable);
  Scanned r;
  for (uint32_t i = 0; i < scan.functions.Count(); ++i) {
    const ScriptFunction& f = scan.functions[i];
    // The end lies just past the closing brace, so the difference is the length. The offsets can
    // index this string because the test scripts are plain ASCII, one byte a character.
    r.functions.push_back(ToUtf8(f.name) + ": " + cleaned.substr(f.start, f.end - f.start));
  }
  r.messages = console.Take();
  return r;
}

TEST(FindScriptFunctions, FunctionsAndTheirErrors) {
  // The brace inside the string must not close f_init, or its range would end within the if. The
  // word "functional" must not be taken for a function, and a tab may part the keyword from the
  // name.
  Scanned r = Scan(
      "var a = 1;\r\nfunction f_init(a,\r\n b) {\r\nif (a) { b = '}'; }\r\n} var c;\r\n"
      "functional = 1;\r\nfunction\tF_two(){}");
  EXPECT_EQ(r.functions, (std::vector<std::string>{
                             "f_init: function f_init(a,\r\n b) {\r\nif (a) { b = '}'; }\r\n}",
                             "F_two: function\tF_two(){}"}));
  EXPECT_EQ(r.messages, "");
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"function f_a() {}\r\n\r\nfunction init() {}",
       "Error(javascript): function prefix 'f_' is missing function may collide with Tavrel "
       "DOM\n     line: 0000022 in file: s.html\n"},
      {"function f_a(x {\r\n}",
       "Error(javascript): function argument list is not closed\n"
       "     line: 0000021 in file: s.html\n"},
      {"function f_a(x) y {}",
       "Error(javascript): function argument list is not closed\n"
       "     line: 0000020 in file: s.html\n"},
      {"function f_a(x) {\r\n{ }",
       "Error(javascript): closing curly brace missing\n"
       "     line: 0000021 in file: s.html\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text).messages, c.message) << c.text;
}

TEST(HtmlConverterScripts, BlocksRegisterTheirFunctions) {
  ConsoleCapture console;
  ScratchDir dir;
  BuildContext context;
  context.ResetForBuild(true);
  // Has to exist before the parse, which enters the functions of script blocks into this set's
  // globalNames.
  ASSERT_TRUE(context.CreateIndexSet(kCodePageWindows1252, 0, String(), String()));
  WriteBytes(dir / "page.html",
             "<html><body><p onclick=\"return false;\">x</p>"
             "<script type=\"text/javascript\">\n  function f_init(a, b) {\n"
             "  if (a) { b = 1; }\n  }\n</script>"
             "<script type=\"text/vbscript\"><b>shown</b></script></body></html>");
  HtmlConverter converter(&context);
  StringScanner source;
  int32_t code_page = -1;
  ASSERT_TRUE(converter.LoadSourceText(Utf8String(dir / "page.html"), &source, &code_page, -1));
  ASSERT_TRUE(converter.ParseSource(&context.textFile, source, code_page, false));
  const std::string text = ReadOpenFile(context.textFile);
  // The script as the cleaning leaves it, with indentation gone and CR LF between lines: 45 bytes.
  // The lengths checked below are those of this form, not of the source.
  const std::string script = "function f_init(a, b) {\r\nif (a) { b = 1; }\r\n}";
  const std::string block = ScriptBlockTag(static_cast<uint32_t>(script.size())) + script;
  // The block that is not JavaScript loses its script tags, and its content goes through as
  // ordinary markup.
  EXPECT_EQ(text, "<p onclick=\"return false;\">x</p>" + block + "</SCRIPT><b>shown</b> ");
  IndexTable& names = *context.indexSet->globalNames;
  // The key is the function's name with an opening brace in front, 7 bytes in all.
  const int32_t entry = names.Find(reinterpret_cast<const uint8_t*>("{f_init"), 7);
  ASSERT_GE(entry, 0);
  Storage<uint32_t> range(4), whole(4);
  ASSERT_TRUE(names.GetTagValues(static_cast<uint32_t>(entry), 520, &range));
  ASSERT_TRUE(names.GetTagValues(static_cast<uint32_t>(entry), 521, &whole));
  // Positions count from the start of the book text, not of the block: 32 bytes of paragraph and
  // 47 of script tag put the function at 79. Neither of these contains the word searched for, so
  // the first hit is the script's.
  const uint32_t start = static_cast<uint32_t>(text.find("function"));
  EXPECT_EQ(range[0], start);
  EXPECT_EQ(range[1], script.size());
  // Both tags give the same pair here, where the one function fills the whole block.
  EXPECT_EQ(whole[0], start);
  EXPECT_EQ(whole[1], script.size());
  const std::string out = console.Take();
  // The onclick text is a bare return, which JavaScript allows only inside a function body; it
  // must be accepted all the same.
  EXPECT_EQ(out.find("syntax error"), std::string::npos) << out;
  EXPECT_NE(out.find("only scripts with"), std::string::npos) << out;
  EXPECT_EQ(converter.last_error, 0);
}

}  // namespace

namespace {

struct AspConversion {
  bool result;
  std::string written;
  std::string messages;
};

AspConversion ConvertAsp(const std::string& page, bool compiled) {
  ConsoleCapture console;
  BuildContext context;
  context.ResetForBuild(true);
  String text = Utf8String(page);
  text.ConvertToCodePage(kCodePageWindows1252);
  text.set_file_slot(Reporter::RegisterText(Utf8String("p.asp"), kSlotKindFileName));
  // Earlier output makes the page start at offset 3 instead of 0; the substr below takes these
  // bytes off again.
  context.slaveFile.Write(3, "abc");
  AspConversion r;
  r.result = ConvertAspPage(text, &context.slaveFile, compiled, &context);
  r.written = ReadOpenFile(context.slaveFile).substr(3);
  r.messages = console.Take();
  return r;
}

TEST(ConvertAspPage, LinesOfThePage) {
  // A comment opened in the second block runs through the literal after it
  // (two lines) into the third; the unclosed string of the fourth block is
  // reported on the page's line 7, by the cleaning and by the engine alike.
  const AspConversion r = ConvertAsp(
      "Top\n<%@language = \"javascript\" codepage=1252%>\n<% var a = 1; /* c\n"
      "%>lit\nmore\n<% */ var b = 2; %>\n<% var s = 'open; %>end",
      false);
  // Script errors are reported but do not make the conversion fail; the page is still written.
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.written,
            "Top\n<%@Language=Javascript%>\n<% var a = 1; \r\n%>\r\n\r\n<% var b = 2; %>\n"
            "<% var s = 'open; %>end");
  // What precedes the first "Warning" is the cleaning's report alone; the engine's report of the
  // same string follows behind it.
  EXPECT_EQ(r.messages.substr(0, r.messages.find("Warning")),
            "Error(javascript): string was not closed correctly (before end of line)\n"
            "     line: 0000007 in file: p.asp\n");
  EXPECT_NE(r.messages.find("(script will not execute).\nError: New line encountered inside a "
                            "string\nat position: 49\n       line: 0000007 in file: p.asp\n"),
            std::string::npos)
      << r.messages;
}

TEST(ConvertAspPage, CompiledPagesReplaceTheirText) {
  const AspConversion text = ConvertAsp("<%@ Language=Javascript codepage=1252 %>Hi <%=1%>", false);
  EXPECT_TRUE(text.result);
  EXPECT_EQ(text.written, "<%@Language=Javascript%>Hi <%=1%>");
  EXPECT_EQ(text.messages, "");
  const AspConversion module =
      ConvertAsp("<%@ Language=Javascript codepage=1252 %>Hi <%=1%>", true);
  EXPECT_TRUE(module.result);
  // The explicit length is needed because the text begins with zero bytes; without it the string
  // would end at the first one and be empty.
  EXPECT_EQ(module.written.substr(0, 4), std::string("\0\0\0\1", 4));
  EXPECT_EQ(module.written.find("Language"), std::string::npos);
  // A page that does not compile stays as text, with warning 96.
  const AspConversion broken =
      ConvertAsp("<%@Language=Javascript codepage=1252%><% x = ; %>", true);
  // Falling back to text counts as success, and the page is written with its directive shortened,
  // just as for a page that is not to be compiled.
  EXPECT_TRUE(broken.result);
  EXPECT_EQ(broken.written, "<%@Language=Javascript%><% x = ; %>");
  EXPECT_NE(broken.messages.find("Some syntax error happened"), std::string::npos);
}

}  // namespace
