// Golden console output of the message layouts: one or more codes of every
// layout group of errors, warnings and infos, with and without arguments,
// each written once without and once with -verbose (which only lets the
// routine infos through).
#include <gtest/gtest.h>

#include "console_capture.h"
#include "reportable.h"

namespace {

// Slots registered by the fixture, in this order, on a fresh reporter.
constexpr int32_t kFile = 0;     // "book.opf", a file name
// Also serves as the second text of the plugin messages, where it is printed without the "URL:"
// label.
constexpr int32_t kUrl = 1;      // "http://example.com/a.html"
// The layouts show this text in different ways: in angle brackets in the parse errors, in quotes
// in info 31, bare in the others.
constexpr int32_t kItem = 2;     // "idx:entry"
constexpr int32_t kPattern = 3;  // "chap*.html"
// The fixture fills slots 0 to 3 only, so nothing is registered here. Error 7 must then print the
// same as with no file at all.
constexpr int32_t kFreeSlot = 7;
// Far beyond the registered slots; the lookup must treat it as a missing argument rather than read
// a text from there.
constexpr int32_t kNoSlot = 400;
// Short so that the table rows stay readable. An absent argument needs a value of its own because
// 0 is a real slot, kFile: error 7 with kFile prints the "in file:" line, with N it does not.
constexpr int32_t N = kNoArgument;

// Selects the report function in the test loop. The same number means different messages in the
// three kinds: code 7 is a file error but also an info about hyperlinks.
enum Kind { kError, kWarning, kInfo };

// One report call and the exact text it must produce. The strings are compared whole, so trailing
// blanks and line feeds count, and a change of spacing in a layout has to be made here too.
struct LayoutCase {
  const char* name;
  Kind kind;
  int32_t code, a, b, c;
  // An empty string means that nothing at all is printed. That differs from a lone line feed,
  // which is what code 0 gives in all three kinds.
  const char* expected;                    // without -verbose
  // Set only for infos that stay silent without -verbose. Null and an empty string are not the
  // same: an empty string would demand silence in the verbose run.
  const char* verbose_expected = nullptr;  // with it; null: the same
};

// The numeric rows sit on the edges of the formats. Numbers of seven digits lose their leading
// ones, so 12345678 prints as 2345678. Warning 6 shows 1024 as bytes but 1025 as 1KB; 1049599 /
// 1024 is still 1024KB, and 1049600, which is 1025 * 1024, is the first to print as 1MB. Info 30
// joins 57 and 3 to 057.03%. Info 32 prints a single digit only, so 12 leaves the V bare. Codes
// above the limit of their kind, and negative ones, print nothing.
const LayoutCase kCases[] = {
    // Errors.
    {"internet error with URL", kError, 118, kUrl, N, N,
     "Error(internet): Invalid URL syntax.\n     URL: http://example.com/a.html\n"},
    {"internet error without URL", kError, 118, N, N, N,
     "Error(internet): Invalid URL syntax.\n     URL: \n"},
    {"file error with file", kError, 7, kFile, N, N,
     "Error(core): Could not access file.\n      in file: book.opf\n"},
    {"file error without file", kError, 7, N, N, N, "Error(core): Could not access file.\n"},
    {"file error given a free slot", kError, 7, kFreeSlot, N, N,
     "Error(core): Could not access file.\n"},
    {"file error given a slot past the table", kError, 7, kNoSlot, N, N,
     "Error(core): Could not access file.\n"},
    {"parse error with item, line and file", kError, 20, 42, kFile, kItem,
     "Error(parsing): Invalid or missing XML tag name.\n"
     "     <idx:entry>     line: 0000042 in file: book.opf\n"},
    {"parse error line kept to seven digits", kError, 20, 12345678, N, N,
     "Error(parsing): Invalid or missing XML tag name.\n     line: 2345678\n"},
    {"parse error with file only", kError, 20, N, kFile, N,
     "Error(parsing): Invalid or missing XML tag name.\n in file: book.opf\n"},
    {"parse error without arguments", kError, 20, N, N, N,
     "Error(parsing): Invalid or missing XML tag name.\n"},
    {"block parser error", kError, 110, kItem, 7, N,
     "Error(numbered block parser): unmatched '{', end of string reached before '{' was "
     "closed.\nline: idx:entry     0000007\n"},
    {"block parser error without arguments", kError, 110, N, N, N,
     "Error(numbered block parser): unmatched '{', end of string reached before '{' was "
     "closed.\n"},
    {"text follows the message", kError, 172, kItem, N, N,
     "Error(opfparser): the id in the spine does not match any item in the manifest: "
     "idx:entry\n"},
    {"pattern error", kError, 266, kItem, kPattern, N,
     "Error(xmlmake): Patterns use must contain at most one star: idx:entry\n"
     "      in pattern: chap*.html\n"},
    {"pattern error without pattern", kError, 266, kItem, N, N,
     "Error(xmlmake): Patterns use must contain at most one star: idx:entry\n"},
    {"plugin error with two texts", kError, 269, kItem, kUrl, N,
     "Error(xmlmake plugin): idx:entry\n     http://example.com/a.html\n"},
    {"plain error ignores its arguments", kError, 1, kFile, 3, kItem,
     "Error(core): User canceled action.\n"},
    {"error without text", kError, 0, kFile, N, N, "\n"},
    {"error dropped by the console", kError, 29, N, N, N, ""},
    {"error only the base reporter drops", kError, 91, N, N, N,
     "Error(extraction): Errors occured while executing XML extraction template.\n"},
    {"error above the limit", kError, 284, N, N, N, ""},
    {"negative error code", kError, -5, N, N, N, ""},

    // Warnings.
    {"warning with file", kWarning, 3, kFile, N, N,
     "Warning(core): String conversion was inexact.        in file: book.opf\n"},
    {"warning of the file group without file", kWarning, 12, N, N, N,
     "Warning(parsing): Found an unsupported text encoding.\n"},
    {"failed request carrying an internet error", kWarning, 40, kUrl, 118, N,
     "Warning(extraction): Failed HTTP request. Invalid URL syntax.\n"},
    {"failed request with URL", kWarning, 40, kUrl, N, N,
     "Warning(extraction): Failed HTTP request.       URL: http://example.com/a.html\n"},
    {"URL warning", kWarning, 42, kUrl, N, N,
     "Warning(extraction): Unknown text encoding. Using encoding of template file.       URL: "
     "http://example.com/a.html\n"},
    {"allocation in bytes with percentage", kWarning, 6, 100, 5, N,
     "Warning(Storage): Storage trying to allocate 0000100 bytes   %005\n"},
    {"allocation of 1024 bytes", kWarning, 6, 1024, N, N,
     "Warning(Storage): Storage trying to allocate 0001024 bytes   \n"},
    {"allocation of 1025 bytes in KB", kWarning, 6, 1025, N, N,
     "Warning(Storage): Storage trying to allocate 0000001KB  \n"},
    {"allocation just below the MB step", kWarning, 6, 1049599, N, N,
     "Warning(Storage): Storage trying to allocate 0001024KB  \n"},
    {"allocation in MB", kWarning, 6, 1049600, 99, N,
     "Warning(Storage): Storage trying to allocate 0000001MB  %099\n"},
    {"allocation without size", kWarning, 6, N, N, N,
     "Warning(Storage): Storage trying to allocate   \n"},
    {"DTD warning with item, line and file", kWarning, 18, 42, kFile, kItem,
     "Warning(DTD): Opening implicit parent.     <idx:entry>       line: 0000042 in file: "
     "book.opf\n"},
    {"request warning with item on its own line", kWarning, 22, 42, N, kItem,
     "Warning(rendering): XSL instruction has no select attribute (and needs one).\n"
     "idx:entry       line: 0000042\n"},
    {"line-group warning without arguments", kWarning, 22, N, N, N,
     "Warning(rendering): XSL instruction has no select attribute (and needs one).\n"},
    {"warning dropped by the console", kWarning, 15, 1, kFile, N, ""},
    {"warning of the dropped line group", kWarning, 9, N, N, N, ""},
    {"warning without text", kWarning, 0, kFile, N, N, "\n"},
    {"warning 12 kept by the console", kWarning, 12, kFile, N, N,
     "Warning(parsing): Found an unsupported text encoding.        in file: book.opf\n"},
    {"anchor redefinition", kWarning, 106, kFile, kItem, N,
     "Warning(quirebuild): External anchor redefinition. The second external anchor will be "
     "ignored. External anchor names must be unique across the OPF publication. Name of the "
     "anchor: idx:entry\n in file: book.opf\n"},
    {"plugin warning with two texts", kWarning, 130, kItem, kUrl, N,
     "Warning(xmlmake plugin): idx:entry\n     http://example.com/a.html\n"},
    {"plugin warning with one text", kWarning, 130, kItem, N, N,
     "Warning(xmlmake plugin): idx:entry\n"},
    {"text warning", kWarning, 65, kUrl, N, N,
     "Warning(quirebuild): Hyperlink not resolved:  http://example.com/a.html\n"},
    {"text warning without text", kWarning, 65, N, N, N,
     "Warning(quirebuild): Hyperlink not resolved:\n"},
    {"warning with its own line feed", kWarning, 94, N, N, N,
     "Warning(quirebuild): multiple selection in <SELECT> is not yet supported\n\n"},
    {"end of text is never printed", kWarning, 2, N, N, N, ""},
    {"warning only the base reporter drops", kWarning, 27, N, N, N,
     "Warning(core): The thread manager has been asked to wait for some threads but there was "
     "nothing to wait for.\n"},
    {"warning above the limit", kWarning, 135, N, N, N, ""},

    // Infos.
    {"routine info", kInfo, 4, kFile, N, N, "",
     "Info(quirebuild): Parsing file     URL: book.opf\n"},
    {"URL info always shown", kInfo, 7, N, N, N, "Info(quirebuild): Resolving hyperlinks\n"},
    {"count info", kInfo, 3, 12, N, N, "Info(quirebuild): Parsing files  0000012\n"},
    {"quoted info", kInfo, 31, kItem, N, N,
     "Info(quirebuild): The document identifier is: \"idx:entry\"\n"},
    {"quoted info without text", kInfo, 31, N, N, N,
     "Info(quirebuild): The document identifier is: \"\"\n"},
    {"quoted routine info", kInfo, 11, kFile, N, N, "",
     "Info(quirebuild): Converting and merging image file \"book.opf\"\n"},
    {"index info", kInfo, 15, 3, kItem, N, "",
     "Info(quirebuild): Building index into record  0000003 Index name: idx:entry\n"},
    {"key type info without arguments", kInfo, 18, N, N, N, "",
     "Info(quirebuild): Building foreign key index into record  \n"},
    {"key type info", kInfo, 18, 9, kItem, N, "",
     "Info(quirebuild): Building foreign key index into record  0000009 Key type: idx:entry\n"},
    {"percentage info", kInfo, 30, 57, 3, N,
     "Info(quirebuild): Final stats - text compressed to (in % of original size):  057.03%\n"},
    {"version digit", kInfo, 32, 5, N, N, "Info(quirebuild): The file format version is V5\n"},
    {"version out of digit range", kInfo, 32, 12, N, N,
     "Info(quirebuild): The file format version is V\n"},
    {"text info", kInfo, 37, kItem, N, N, "Info(quirebuild): Found UNICODE range: idx:entry\n"},
    {"record statistics", kInfo, 43, 1234, 56, N, "",
     "Info(quirebuild): Final stats - TEXT:      000001234 bytes 000000056 records \n"},
    {"statistics of a code without text", kInfo, 42, 1234, 56, N,
     "  000001234 bytes 000000056 records \n"},
    {"entry statistics", kInfo, 64, 1234, 56, N,
     "Info(quirebuild/compress): Compression dictionary statistics:  000001234 bytes 000000056 "
     "entries \n"},
    {"plugin info", kInfo, 79, kItem, kPattern, N,
     "Info(xmlmake): Built item idx:entry plugin: chap*.html\n"},
    {"plugin info with two lines", kInfo, 80, kItem, kUrl, N,
     "Info(xmlmake plugin): idx:entry\n     http://example.com/a.html\n"},
    {"plain info", kInfo, 27, N, N, N, "Info(quirebuild): TAVR File successfully generated!\n"},
    {"info without text", kInfo, 0, N, N, N, "\n"},
    {"info above the limit", kInfo, 82, N, N, N, ""},
};

TEST(ReporterLayout, GoldenConsoleOutput) {
  // One capture serves the whole table, since the slots registered below have to stay valid for
  // every case.
  ConsoleCapture console;
  // The table refers to the texts by fixed slot numbers, so the order of these four calls matters.
  // A different number would make nearly every row print the wrong text, hence ASSERT, which ends
  // the test here.
  ASSERT_EQ(RegisterAscii("book.opf", kSlotKindFileName), kFile);
  ASSERT_EQ(RegisterAscii("http://example.com/a.html", kSlotKindText), kUrl);
  ASSERT_EQ(RegisterAscii("idx:entry", kSlotKindText), kItem);
  ASSERT_EQ(RegisterAscii("chap*.html", kSlotKindText), kPattern);
  for (const LayoutCase& t : kCases) {
    // Each case runs in both modes, so a row without a verbose text also proves that the switch
    // leaves its output alone.
    for (bool verbose : {false, true}) {
      SCOPED_TRACE(testing::Message() << t.name << (verbose ? " (verbose)" : ""));
      // Set on every pass because the reporter is shared; otherwise the verbose run of one case
      // would carry over into the next.
      console.reporter().SetVerbose(verbose);
      // A new target for each report, so that nothing kept in it can reach the next one.
      Reportable target;
      switch (t.kind) {
        case kError:
          Reporter::ReportError(t.code, &target, t.a, t.b, t.c);
          break;
        case kWarning:
          Reporter::ReportWarning(t.code, &target, t.a, t.b, t.c);
          break;
        case kInfo:
          // Infos take two arguments, so the c of an info row is not used and stays N.
          Reporter::ReportInfo(t.code, &target, t.a, t.b);
          break;
      }
      // For the routine info 4 this picks the "Parsing file" line when verbose and the empty
      // string when not. An error row has no verbose text and gets the same string both times.
      const char* expected = verbose && t.verbose_expected ? t.verbose_expected : t.expected;
      // Taken once after each report, also when nothing is expected. Each row lists only its own
      // output, so text left over from one pass would make the next one fail.
      EXPECT_EQ(console.Take(), expected);
    }
  }
}

}  // namespace
