/*
 * Pins down the command lines for the extractor, the validator, the compiler, the editor and the
 * Java probe. A CChildCommand holds the same command twice, as one text and as a list of
 * arguments, and may carry environment variables; both forms are compared because quotes appear in
 * the text only. Page image commands are derived from an import command, from which they take the
 * extractor path and, where needed, the folder and the document. ImportDpi goes the other way and
 * reads the resolution back from the arguments.
 */
#include "child_command.h"

#include <gtest/gtest.h>

namespace {

// One command with both expected forms; args has one element per argument, blanks included and
// quotes left out.
struct Case {
  const char* what;
  CChildCommand command;
  wxString text;
  std::vector<wxString> args;
};

// Both checks are EXPECTs, so a wrong text does not hide wrong arguments.
void Check(const Case& c) {
  EXPECT_EQ(c.command.GetText(), c.text) << c.what;
  EXPECT_EQ(c.command.GetArgs(), c.args) << c.what;
}

TEST(ChildCommand, TextAndArguments) {
  // The program and document paths both contain a blank, so a lost quote or a split argument shows
  // up.
  const CChildCommand import = MakeImportCommand("/opt/my tools/sheetmine", 150, "/usr/share/enc",
                                                 "/tmp/corvadel1", "/home/u/a book.pdf");
  // For page 3 at 72 dpi with tail, the import's "-r 150" gives way to "-r 72", "-v" and "-e" go,
  // and "-d" and the document are carried over. Without the tail the text still ends in a blank
  // after "image". The commands for several pages name their own folder in "-d" and keep only the
  // document from the import's tail.
  const Case cases[] = {
      {"import: extractor path not quoted, values quoted in the text only",
       import,
       "/opt/my tools/sheetmine -v -r 150 -e=\"/usr/share/enc\" -d=\"/tmp/corvadel1\" "
       "\"/home/u/a book.pdf\"",
       {"/opt/my tools/sheetmine", "-v", "-r", "150", "-e=/usr/share/enc", "-d=/tmp/corvadel1",
        "/home/u/a book.pdf"}},
      {"import with an empty encoding folder",
       MakeImportCommand("sheetmine", 96, "", "/w", "x.pdf"),
       "sheetmine -v -r 96 -e=\"\" -d=\"/w\" \"x.pdf\"",
       {"sheetmine", "-v", "-r", "96", "-e=", "-d=/w", "x.pdf"}},
      {"page image with tail: two blanks before -d, -e dropped",
       MakePageImageCommand(import, 3, 72, true),
       "/opt/my tools/sheetmine -p 3 -r 72 -o image  -d=\"/tmp/corvadel1\" \"/home/u/a book.pdf\"",
       {"/opt/my tools/sheetmine", "-p", "3", "-r", "72", "-o", "image", "-d=/tmp/corvadel1",
        "/home/u/a book.pdf"}},
      {"page image without tail",
       MakePageImageCommand(import, 12, 96, false),
       "/opt/my tools/sheetmine -p 12 -r 96 -o image ",
       {"/opt/my tools/sheetmine", "-p", "12", "-r", "96", "-o", "image"}},
      {"page image of an import command without -d",
       MakePageImageCommand(CChildCommand("sheetmine"), 1, 96, true),
       "sheetmine -p 1 -r 96 -o image ",
       {"sheetmine", "-p", "1", "-r", "96", "-o", "image"}},
      {"page images of several pages into a folder of their own",
       MakePageImagesCommand(import, {3, 12}, 150, "/tmp/corvadel1/pages"),
       "/opt/my tools/sheetmine -p 3 -p 12 -r 150 -o image -d=\"/tmp/corvadel1/pages\" "
       "\"/home/u/a book.pdf\"",
       {"/opt/my tools/sheetmine", "-p", "3", "-p", "12", "-r", "150", "-o", "image",
        "-d=/tmp/corvadel1/pages", "/home/u/a book.pdf"}},
      {"page images of the pages named on the run's input",
       MakePageFeedCommand(import, 96, "/tmp/corvadel1/pages"),
       "/opt/my tools/sheetmine -v -i -r 96 -o image -d=\"/tmp/corvadel1/pages\" "
       "\"/home/u/a book.pdf\"",
       {"/opt/my tools/sheetmine", "-v", "-i", "-r", "96", "-o", "image", "-d=/tmp/corvadel1/pages",
        "/home/u/a book.pdf"}},
      {"validator",
       MakeEpubcheckCommand("/usr/share/java/epubcheck.jar", "/b/my book.epub"),
       "java -jar \"/usr/share/java/epubcheck.jar\" \"/b/my book.epub\"",
       {"java", "-jar", "/usr/share/java/epubcheck.jar", "/b/my book.epub"}},
      {"compiler: program quoted too",
       MakeCompilerCommand("/opt/ink bind", "/b/x.epub"),
       "\"/opt/ink bind\" \"/b/x.epub\" -unicode",
       {"/opt/ink bind", "/b/x.epub", "-unicode"}},
      {"editor",
       MakeEditorCommand("/usr/bin/gedit", "/w/rule.lua"),
       "\"/usr/bin/gedit\" \"/w/rule.lua\"",
       {"/usr/bin/gedit", "/w/rule.lua"}},
      {"Java probe", MakeJavaProbeCommand(), "java -version", {"java", "-version"}},
  };
  for (const Case& c : cases) Check(c);
}

// Without an import command there is no extractor to run, so each builder returns an empty command
// even though page, resolution and folder are given.
TEST(ChildCommand, PageImageOfAnEmptyImportCommandIsEmpty) {
  EXPECT_TRUE(MakePageImageCommand(CChildCommand(), 1, 96, true).IsEmpty());
  EXPECT_TRUE(MakePageImagesCommand(CChildCommand(), {1}, 96, "/w").IsEmpty());
  EXPECT_TRUE(MakePageFeedCommand(CChildCommand(), 96, "/w").IsEmpty());
}

TEST(ChildCommand, ResolutionOfAnImportCommand) {
  CChildCommand noValue("sheetmine");
  // Add takes the piece of text, with its own leading blank, and the bare argument separately.
  // Here "-r" comes last, so no value follows it.
  noValue.Add(" -r", "-r");
  CChildCommand notANumber("sheetmine");
  // A value does follow "-r" here, but "x" is no number.
  notANumber.Add(" -r", "-r").Add(" x", "x").Add(" a.pdf", "a.pdf");
  // 0 stands for no resolution found. The document "-r.pdf" shows that only a whole "-r" argument
  // counts as the option, so the result is the 72 after it.
  const struct {
    CChildCommand import;
    int dpi;
  } cases[] = {
      {MakeImportCommand("sheetmine", 150, "", "/w", "a.pdf"), 150},
      {MakeImportCommand("sheetmine", 72, "/enc", "/w", "-r.pdf"), 72},
      {CChildCommand(), 0},
      {noValue, 0},
      {notANumber, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ImportDpi(c.import), c.dpi) << c.import.GetText();
}

}  // namespace

// The import hands the work folder to the extractor, which removes it should
// folivane die during the import; the page images run in the same folder.
TEST(ChildCommand, ImportAndPageImagesNameTheJobFolder) {
  const CChildCommand import = MakeImportCommand("sheetmine", 96, "", "/tmp/corvadel1", "/a.pdf");
  // The value is the same folder that the import passes with "-d".
  const std::vector<std::pair<wxString, wxString>> jobDir = {
      {"FOLIVANE_JOB_DIR", "/tmp/corvadel1"}};
  EXPECT_EQ(import.GetEnv(), jobDir);
  EXPECT_EQ(MakePageImageCommand(import, 1, 96, true).GetEnv(), jobDir);
  // The variable goes with the tail: a page image command without "-d" names no job folder in its
  // environment either.
  EXPECT_TRUE(MakePageImageCommand(import, 1, 96, false).GetEnv().empty());
  EXPECT_TRUE(MakeEpubcheckCommand("v.jar", "b.epub").GetEnv().empty());
}
