// A styled page through the real inkbind: a linked sheet, a style element
// and a style attribute, rendered as the plain mark-up of the book text,
// which the independent checker reads back out of the uncompressed book.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "inkbind_test_util.h"
#include "test_dir.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(StyledBook, PageThroughInkbind) {
  TestDir dir;
  WriteFile(dir.path() + "/book.css",
            "h1 { text-align: center; font-size: 24px }\n"
            "p { color: red } .x { color: blue }\n"
            "table { border: 1px solid } td { background-color: #eee }\n"
            "div.brk { page-break-before: always; margin-bottom: 2px }\n"
            "span { font-family: \"Courier New\", monospace; font-weight: bold }\n");
  WriteFile(dir.path() + "/page.html",
            "<html><head><title>Styled</title><link rel=\"stylesheet\" href=\"book.css\">"
            "<style>.note { font-style: italic; margin-left: 2em }</style></head><body>"
            "<h1>Title</h1><p class=\"x\">One</p>"
            "<p style=\"margin-top: 1em; text-indent: 2em\">Two</p>"
            "<table><tr><td class=\"note\">cell</td></tr></table>"
            "<div class=\"brk\">Next</div><span>x = 1</span></body></html>");
  const RunResult run = RunInkbindIn(dir.path(), {"page.html", "-c0"});
  EXPECT_EQ(run.exit_code, 1) << run.out;  // no cover: warning 77 only
  EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("TAVR File generated with WARNINGS!"), std::string::npos) << run.out;

  const RunResult check =
      RunProgram({"/usr/bin/python3", FOLIVANE_SOURCE_DIR "/compiler/output/tools/tavr_inspect.py",
                  "--compact", dir.path() + "/page.tavr", "--dump-text", dir.path() + "/text"},
                 dir.path());
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  // The class x (10) beats the element (1), the style attribute's margin
  // and indent become attributes of its p, the left margin a blockquote,
  // the monospace family a tt around the font, the page break and bottom
  // margin stand around the div.
  EXPECT_EQ(ReadFileText(dir.path() + "/text"),
            "<html><head><guide></guide></head><body>"
            "<h1 align=\"center\"><font size=\"5\">Title</font></h1>"
            "<p><font color=\"blue\">One</font></p>"
            "<p height=\"1em\" width=\"2em\"><font color=\"red\">Two</font></p>"
            "<table border=\"1\"><tr><td bgcolor=\"#eee\"><blockquote><i>cell</i></blockquote>"
            "</td></tr></table>"
            "<tvx:pagebreak/><div>Next</div><div height=\"2\"></div>"
            "<span><tt><font face=\"Courier New\"><b>x = 1</b></font></tt></span> "
            "</body></html>");
}

}  // namespace
