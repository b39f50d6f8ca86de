/*
 * Follows scripts through the entry points: from a text or an ASP page to compiled code, from
 * there to module bytes and back, and from an error to the printed warning. LoadPage and LoadBytes
 * put their text into a source and call LoadScriptModule with a descriptor that names the kind and
 * the range to read. ModuleBytes turns a script into bytes, so a round trip can be compared byte
 * for byte. CapturedOutput has to be alive before an error is reported, because the text is read
 * back from its file and the slots from the current reporter.
 */
#include "script_entry_points.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "code_page.h"
#include "console_reporter.h"
#include "fuzz_seed_util.h"
#include "script_compile_util.h"
#include "script_module.h"
#include "script_status.h"
#include "script_tokens.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Captures what a console reporter prints while it lives.
class CapturedOutput {
 public:
  CapturedOutput() : file_(std::tmpfile()), reporter_(file_) {}
  ~CapturedOutput() { std::fclose(file_); }
  std::string Text() {
    // What was printed may still sit in the stream's buffer, so it is flushed before the file is
    // read from its start. Reading to the end leaves the file position there, so later output is
    // appended and a second call returns the whole text again.
    std::fflush(file_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  // Declared before the reporter, because members are built in this order and the reporter is
  // built from the file.
  std::FILE* file_;
  ConsoleReporter reporter_;
};

// The slot text of the last message: registered again to learn the slot
// would change it, so the test reads the reporter's table.
std::u16string SlotText(int32_t slot) {
  const char16_t* text = Reporter::GetCurrent()->SlotText(slot);
  return text ? text : u"";
}

Bytes ModuleBytes(const CompiledScript& script, int32_t codePage) {
  ByteStream stream;
  EXPECT_TRUE(WriteCompiledScript(stream, script, codePage));
  Bytes bytes(stream.Count());
  // The bytes are read only if there are some, since data() of an empty vector may be null.
  if (!bytes.empty()) stream.ReadRange(0, stream.Count(), bytes.data());
  return bytes;
}

// Units of one byte each, as module bytes travel in a source.
std::u16string ByteUnits(const Bytes& bytes) { return std::u16string(bytes.begin(), bytes.end()); }

// Each load gets a fresh script, because a module is not loaded into one that already holds
// something.
struct Load {
  int32_t status;
  ScriptError error;
  std::unique_ptr<CompiledScript> script = std::make_unique<CompiledScript>();
};

Load LoadPage(const std::u16string& page) {
  MemoryScriptSource source;
  source.AddText(Slice(page));
  Load load;
  ScriptSourceDescriptor descriptor{kScriptSourceAspPage, 0, 0, static_cast<int64_t>(page.size())};
  load.status = LoadScriptModule(descriptor, &source, *load.script, load.error);
  return load;
}

Load LoadBytes(const std::u16string& units, int64_t start, int64_t end, uint32_t piece = 0) {
  MemoryScriptSource source;
  AddPieces(source, units, piece == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{piece});
  Load load;
  // The range is counted in units of the source and its end is exclusive, so a module can lie in
  // the middle of a longer text.
  ScriptSourceDescriptor descriptor{kScriptSourceModule, 0, start, end};
  load.status = LoadScriptModule(descriptor, &source, *load.script, load.error);
  return load;
}

TEST(ScriptEntryPoints, ReturnCompilesOnlyAsAnEvent) {
  TextSlice text = Slice(u"return false");
  TextSlice event = Slice(u"event");
  CompiledScript asEvent;
  ScriptError error;
  // Passing a name makes the text the body of a function with that name, which is what allows the
  // return. With a null name the same text is a plain block and fails below.
  EXPECT_TRUE(CompileScriptFunction(text, asEvent, error, &event));
  EXPECT_EQ(error.code, 0);

  // An empty attribute or block compiles.
  for (TextSlice* name : {&event, static_cast<TextSlice*>(nullptr)}) {
    CompiledScript empty;
    EXPECT_TRUE(CompileScriptFunction(TextSlice(), empty, error, name));
  }

  CompiledScript asBlock;
  ASSERT_FALSE(CompileScriptFunction(text, asBlock, error, nullptr));
  EXPECT_EQ(error.code, kScriptReturnOutsideFunction);
  EXPECT_EQ(error.line, 1);
  // The error is raised after the returned expression has been read, so the position is the length
  // of "return false", 12, and not the start of the return.
  EXPECT_EQ(error.position, 12);

  CapturedOutput output;
  Reportable target;
  ReportScriptError(error, kNoArgument, &target);
  // The number of the warning is noted on the object it was reported for.
  EXPECT_EQ(target.last_warning, 96);
  std::string printed = output.Text();
  // The argument text ends with a line break after the position, so the line number, padded to
  // seven digits, starts a line of its own. No file is named because kNoArgument was passed.
  EXPECT_EQ(printed,
            "Warning(quirebuild): Some syntax error happened in a script (script will not "
            "execute).\nError: Cannot use 'return' out of a function\nat position: 12\n"
            "       line: 0000001\n");
}

TEST(ScriptEntryPoints, WarningTexts) {
  const struct {
    std::u16string text;
    int32_t code;
    std::u16string argument;
  } cases[] = {
      {u"return false", kScriptReturnOutsideFunction,
       u"Error: Cannot use 'return' out of a function\r\nat position: 12\r\n"},
      // At the end of the text no token is named.
      {u"f(", kScriptPrematureEnd,
       u"Error: Premature end of text (current syntactic rule cannot end there)\r\nat "
       u"position: 2\r\n"},
      {u"a = ;", kScriptUnexpectedToken, u"Error: Unexpected token found: ;\r\nat position: 5\r\n"},
      {u"x\n  'abc", kScriptNewLineInString,
       u"Error: New line encountered inside a string\r\nat position: 6\r\n"},
  };
  for (const auto& c : cases) {
    CompiledScript script;
    ScriptError error;
    EXPECT_FALSE(CompileScriptFunction(Slice(c.text), script, error, nullptr));
    EXPECT_EQ(error.code, c.code) << Printable(c.text);
    CapturedOutput output;
    Reportable target;
    ReportScriptError(error, kNoArgument, &target);
    // The slot registered last holds the argument text.
    int32_t slot = Reporter::RegisterWideText(u"probe", 5, kSlotKindText);
    // The probe takes the next free slot, so the argument text is in the one before it. A probe in
    // slot 0 would leave no slot to look at.
    ASSERT_GT(slot, 0);
    EXPECT_EQ(Printable(SlotText(slot - 1)), Printable(c.argument)) << Printable(c.text);
  }
}

TEST(ScriptEntryPoints, WarningNamesTheFileAndStaysSilentWhenMuted) {
  ScriptError error;
  error.code = kScriptLabelNotFound;
  error.line = 42;
  CapturedOutput output;
  String name;
  name.InitFromWide(u"page.html");
  int32_t file = Reporter::RegisterText(name, kSlotKindFileName);
  Reportable target;
  ReportScriptError(error, file, &target);
  // Without a position the argument text has no line break at its end, so the line number follows
  // on the same line. The file name comes from the slot registered above.
  EXPECT_EQ(output.Text(),
            "Warning(quirebuild): Some syntax error happened in a script (script will not "
            "execute).\nError: Labelled statement not found       line: 0000042 in file: "
            "page.html\n");
  Reportable muted;
  muted.mute = true;
  ReportScriptError(error, file, &muted);
  // Muting stops the printing, but the warning is still noted on the object.
  EXPECT_EQ(muted.last_warning, 96);
  // Text() returns everything printed since the capture began, so an unchanged size shows that the
  // muted report added nothing: 87 characters for the first line and 75 for the second make 162.
  EXPECT_EQ(output.Text().size(), 162u);
}

// The example page, compiled into the module a book carries, and read back
// through a source of byte units.
TEST(ScriptEntryPoints, ExamplePageModule) {
  Load load = LoadPage(u"<%@Language=Javascript%>\nHello <%= name %>!");
  ASSERT_EQ(load.status, kStatusOk);
  EXPECT_EQ(DescribeCode(*load.script),
            "N3 L N4 A24 I0 A72 C1 D N3 L N4 A24 I1 A72 C1 D M2 "
            "N3 L N4 A24 N5 L C1 D N3 L N4 A24 I2 A72 C1 D");
  const Bytes bytes = ModuleBytes(*load.script, 1252);
  // Name, look-up, name, '.', the literal's number, __litteralstr, call
  // with one argument, discard: 16 words a literal write.
  auto literal = [](uint8_t n) {
    // Words are stored with the high byte first, so 0x01000009 becomes 01 00 00 09. The parameter
    // n is the string number of the literal, the low byte of the integer's operand.
    return Bytes{0x01, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x01,
                 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00,
                 0x00, 0x18, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, n,    0x01, 0x00, 0x00,
                 0x02, 0x00, 0x00, 0x00, 0x48, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x1C,
                 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01};
  };
  // After the version, numbers are stored seven bits to a byte, low bits first, with the top bit
  // set on the last byte. Code page 1252 is 9 * 128 + 100, which gives 0x64 and then 0x89. The 65
  // words are three literal writes of 16 and an expression of 17.
  Bytes expected = {
      0x00, 0x00, 0x00, 0x01,  // version
      0x80, 0x80, 0xC1, 0x86,  // no declarations, no ranges, 65 words, 6 strings
      0x64, 0x89,              // code page 1252
      0x99,                    // 25 string bytes
  };
  for (const Bytes& part : {literal(0), literal(1)}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  const Bytes expression = {
      0x01, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x02,                          // line 2 begins
      0x01, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03,  // Response
      0x01, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x04,                          // Write
      0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x18,                          // .
      0x01, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03,  // name
      0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x01,  // call
      0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01,                          // discard
  };
  for (const Bytes& part : {expression, literal(2)}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  // A string is its length, written like the counts above, followed by its bytes. The lengths 0,
  // 7, 1, 8, 5 and 4 add up to the 25 string bytes in the header.
  const Bytes strings = {0x80,                                                  // ""
                         0x87, 0x0A, 0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x20,        // "\nHello "
                         0x81, 0x21,                                            // "!"
                         0x88, 0x52, 0x65, 0x73, 0x70, 0x6F, 0x6E, 0x73, 0x65,  // Response
                         0x85, 0x57, 0x72, 0x69, 0x74, 0x65,                    // Write
                         0x84, 0x6E, 0x61, 0x6D, 0x65};                         // name
  expected.insert(expected.end(), strings.begin(), strings.end());
  // 11 header bytes, 65 words of 4 bytes, and 25 string bytes with 6 lengths: 11 + 260 + 31 = 302.
  ASSERT_EQ(expected.size(), 302u);
  EXPECT_EQ(bytes, expected);

  // Kind 3: the module's bytes as units, read whole or from pages of any
  // length, and from inside a longer text.
  const std::u16string units = ByteUnits(bytes);
  // The lengths put page borders inside words and strings; 301 leaves a single byte after the
  // first page.
  for (uint32_t piece : {0u, 1u, 5u, 64u, 301u}) {
    Load back = LoadBytes(units, 0, static_cast<int64_t>(units.size()), piece);
    ASSERT_EQ(back.status, kStatusOk) << piece;
    EXPECT_EQ(ModuleBytes(*back.script, 1252), bytes) << piece;
    EXPECT_EQ(back.error.code, 0);
    EXPECT_EQ(back.error.position, -1);
  }
  Load inside = LoadBytes(u"abc" + units + u"xyz", 3, 3 + static_cast<int64_t>(units.size()), 7);
  ASSERT_EQ(inside.status, kStatusOk);
  EXPECT_EQ(ModuleBytes(*inside.script, 1252), bytes);
  // The first byte is the piece length for the fuzz target, here 32, while the seeds of the
  // compiler test use 0 for the whole text.
  WriteFuzzSeed("script_compile", "asp_example",
                std::string("\x20<%@Language=Javascript%>\nHello <%= name %>!"));
}

TEST(ScriptEntryPoints, ModuleBytesRefused) {
  CompiledScript empty;
  const std::u16string units = ByteUnits(ModuleBytes(empty, 1252));
  const int64_t n = static_cast<int64_t>(units.size());
  std::u16string wide = units;
  // Unit 5 was 0x80, so 0x180 has the same low byte. Cutting units down to bytes without looking
  // at the high half would accept this text.
  wide[5] = 0x180;
  // The status tells two failures apart: a range without bytes, or bytes that do not form a
  // module, is kStatusCorrupted, while a range that the text does not cover is kStatusCannotLoad.
  const struct {
    const char* name;
    std::u16string units;
    int64_t start, end;
    int32_t status;
  } cases[] = {
      {"whole", units, 0, n, kStatusOk},
      {"cut short", units, 0, n - 1, kStatusCorrupted},
      {"empty range", units, 4, 4, kStatusCorrupted},
      {"reversed range", units, 5, 4, kStatusCorrupted},
      {"unit above 0xFF", wide, 0, n, kStatusCorrupted},
      {"past the text", units, 0, n + 5, kStatusCannotLoad},
      {"start past the text", units, n + 1, n + 5, kStatusCannotLoad},
      {"version 2", u"\x00\x00\x00\x02" + units.substr(4), 0, n, kStatusFormatTooRecent},
  };
  for (const auto& c : cases) {
    // Run with the text in one piece and cut by 3, so that the status does not depend on where the
    // pages end.
    for (uint32_t piece : {0u, 3u}) {
      EXPECT_EQ(LoadBytes(c.units, c.start, c.end, piece).status, c.status) << c.name;
    }
  }
  // An empty range is refused before the source is asked for anything.
  CountingSource source(units, 4);
  CompiledScript script;
  ScriptError error;
  EXPECT_EQ(LoadScriptModule({kScriptSourceModule, 0, 3, 3}, &source, script, error),
            kStatusCorrupted);
  EXPECT_EQ(source.reads, 0);
  EXPECT_EQ(LoadScriptModule({kScriptSourceModule, 0, 0, n}, &source, script, error), kStatusOk);
  // The load has to give back the pages it read; one left held would show up here.
  EXPECT_EQ(source.HeldPages(), 0);
  // A load into a script that is not empty, and an unknown kind.
  script.AddString(Slice(u"s"), false, false);
  EXPECT_EQ(LoadScriptModule({kScriptSourceModule, 0, 0, n}, &source, script, error),
            kStatusUnhandledException);
  CompiledScript fresh;
  EXPECT_EQ(LoadScriptModule({4, 0, 0, n}, &source, fresh, error), kStatusNotImplemented);
  EXPECT_EQ(LoadScriptModule({kScriptSourceModule, 0, 0, n}, nullptr, fresh, error),
            kStatusCannotLoad);
}

TEST(ScriptEntryPoints, AspPages) {
  // The declaration is matched exactly: the rows below with a blank before "Language" or with a
  // capital S in "JavaScript" are refused.
  const std::u16string declaration = u"<%@Language=Javascript%>";
  // A page that cannot be split into text and blocks, because the declaration is missing or a
  // block is not closed, ends with kStatusNoMemory. If the split works but the script in it has a
  // syntax error, the status is kStatusCannotParse and the error says which one.
  const struct {
    std::u16string page;
    int32_t status;
    int32_t error;
  } cases[] = {
      {u"text only", kStatusNoMemory, kScriptNoMemory},
      {u"<%@ Language=Javascript%>", kStatusNoMemory, kScriptNoMemory},
      {u"<%@Language=JavaScript%>", kStatusNoMemory, kScriptNoMemory},
      {declaration + u"<% x = 1", kStatusNoMemory, kScriptNoMemory},
      {declaration, kStatusOk, 0},
      // The last block needs no ';': the script gets its end token.
      {declaration + u"a<% x = 1 %>", kStatusOk, 0},
      {declaration + u"<%x%>text", kStatusOk, 0},
      {declaration + u"<% if (a) { %>A<% } else { %>B<% } %>", kStatusOk, 0},
      {declaration + u"\n\n<% x = ; %>", kStatusCannotParse, kScriptUnexpectedToken},
      {declaration + u"<% return 1; %>", kStatusCannotParse, kScriptReturnOutsideFunction},
  };
  for (const auto& c : cases) {
    Load load = LoadPage(c.page);
    EXPECT_EQ(load.status, c.status) << Printable(c.page);
    EXPECT_EQ(load.error.code, c.error) << Printable(c.page);
  }
  // The error's line is the page's line.
  EXPECT_EQ(LoadPage(declaration + u"\n\n<% x = ; %>").error.line, 3);
  // A page that reaches past the source's end, and one without a source.
  MemoryScriptSource source;
  source.AddText(Slice(declaration + u"A"));
  CompiledScript script;
  ScriptError error;
  // An end before the start is refused for a page with the same status as a missing declaration,
  // not with kStatusCorrupted as for a module.
  EXPECT_EQ(LoadScriptModule({kScriptSourceAspPage, 0, 0, -1}, &source, script, error),
            kStatusNoMemory);
  EXPECT_EQ(error.code, kScriptNoMemory);
  // The page's end may lie past the source: the text has 25 units and the load takes what is
  // there. The same script is used again, and its four strings show that the refused load left
  // nothing in it.
  EXPECT_EQ(LoadScriptModule({kScriptSourceAspPage, 0, 0, 1000}, &source, script, error),
            kStatusOk);
  // The two literals, then "Response" and "Write".
  EXPECT_EQ(script.StringCount(), 4u);
  // A page without a source gives kStatusNoMemory, where a module without one gives
  // kStatusCannotLoad.
  CompiledScript other;
  EXPECT_EQ(LoadScriptModule({kScriptSourceAspPage, 0, 0, 10}, nullptr, other, error),
            kStatusNoMemory);
}

}  // namespace
