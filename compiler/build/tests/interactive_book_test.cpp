// Forms, sections, frames and scripts of pages built by the real inkbind:
// the messages and exit code of the run, and the book text and records the
// independent checker reads back out of the uncompressed book.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "inkbind_test_util.h"
#include "test_dir.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Built {
  int exit_code = -1;
  std::string messages;  // the warning and error lines, with their detail lines
  std::string text;      // the book text, as the checker decodes it
  std::string check;     // the checker's summary
};

// Builds page.html of the folder without compression and reads the book
// back with the checker.
Built BuildPage(const TestDir& dir, const std::string& page) {
  WriteFile(dir.path() + "/page.html", page);
  Built built;
  const RunResult run = RunInkbindIn(dir.path(), {"page.html", "-c0"});
  built.exit_code = run.exit_code;
  std::istringstream lines(run.out);
  bool detail = false;
  for (std::string line; std::getline(lines, line);) {
    const bool message = line.rfind("Warning", 0) == 0 || line.rfind("Error", 0) == 0;
    if (message && line.find("Cover not specified") != std::string::npos) continue;
    if (message || (detail && line.rfind("     ", 0) == 0)) {
      built.messages += line + "\n";
      detail = true;
    } else {
      detail = false;
    }
  }
  if (run.exit_code == 2) return built;
  const RunResult check =
      RunProgram({"/usr/bin/python3", FOLIVANE_SOURCE_DIR "/compiler/output/tools/tavr_inspect.py",
                  "--compact", dir.path() + "/page.tavr", "--dump-text", dir.path() + "/text"},
                 dir.path());
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  built.check = check.out;
  built.text = ReadFileText(dir.path() + "/text");
  return built;
}

std::string Body(const std::string& text) {
  const size_t start = text.find("<body>");
  return start == std::string::npos ? text : text.substr(start + 6);
}

TEST(InteractiveBook, FormsWithTheirWarnings) {
  TestDir dir;
  const Built built = BuildPage(
      dir,
      "<html><head><title>Forms</title></head><body>\n"
      "<form><input name=\"q\"><form name=\"inner\"><input name=\"r\"></form></form>\n"
      "<form><input value=\"no name\"></form>\n"
      "<input name=\"stray\">\n"
      "<form name=\"dup\"></form><form name=\"dup\"><select name=\"s\"><option>a</option>"
      "<option selected>b</option><option selected>c</option></select></form>\n"
      "</body></html>");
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
            "       line: 0000005 in file: " + file + "\n");
  // The unnamed forms and the second "dup" carry their generated names.
  EXPECT_EQ(Body(built.text),
            "<form name=\"1__form\"><input name=\"q\"><form name=\"inner\"><input name=\"r\">"
            "</form></form> <form name=\"2__form\"><input value=\"no name\"></form> "
            "<input name=\"stray\"> <form name=\"dup\"></form><form name=\"3__form\">"
            "<select name=\"s\"><option>a</option><option selected=\"\">b</option>"
            "<option selected=\"\">c</option></select></form>  </body></html>");
}

}  // namespace
