// The built program itself: its command line, the exit codes, the first run
// with -c, and Ctrl+Q typed into its window (xdotool, as a user would).
#include <gtest/gtest.h>

#include "child_command.h"
#include "gui_harness.h"
#include "sync_run.h"
#include "wizard_fixture.h"

namespace {

using gui::CasePath;

// CTest names the build's bin/; run by hand, the program's own build tree.
const wxString kBin = wxString::FromUTF8(std::getenv("FOLIVANE_BIN") ? std::getenv("FOLIVANE_BIN")
                                                                     : FOLIVANE_BINARY_DIR "/bin");
const wxString kFolivane = kBin + "/folivane";

struct ShellRun {
  int exitCode;
  wxArrayString out;
  wxArrayString err;
};

// Runs a shell line (so tests can unset DISPLAY or drive xdotool) and waits
// at most 60 seconds.
ShellRun Shell(const wxString& line) {
  CChildCommand command("/bin/sh");
  command.Add(" -c", "-c").Add(" line", line);
  ShellRun run;
  const CSyncRunResult result = RunSync(command, 60 * 1000, &run.out, &run.err);
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.timedOut) << line;
  run.exitCode = result.exitCode;
  return run;
}

wxString Joined(const wxArrayString& lines) {
  wxString all;
  for (const wxString& line : lines) all += line + "\n";
  return all;
}

TEST(FolivaneBinary, CommandLineIsCheckedBeforeTheDisplay) {
  const struct {
    const char* args;
    int exitCode;
    const char* message;  // on standard error after the usage; null: none
  } cases[] = {
      {"-h", 0, nullptr},
      {"--help", 0, nullptr},
      {"/c x", 1, "Unexpected parameter '/c'"},
      {"-x", 1, "Unknown option 'x'"},
      {"-c", 1, "Option 'c' requires a value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // No display at all: these never need one.
    const ShellRun run = Shell("env -u DISPLAY '" + kFolivane + "' " + c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.out.empty()) << Joined(run.out);
    ASSERT_EQ(run.err.size(), c.message ? 4u : 3u) << Joined(run.err);
    EXPECT_EQ(run.err[0], "Usage: folivane [-h] [-c <str>]");
    EXPECT_EQ(run.err[1], "  -h, --help        \tdisplays help on the command line parameters");
    EXPECT_EQ(run.err[2], "  -c, --config=<str>\tpath of configuration file");
    if (c.message) {
      EXPECT_EQ(run.err[3], c.message);
    }
  }
}

TEST(FolivaneBinary, NoDisplayIsOneLineAndExitCodeOne) {
  const ShellRun run = Shell("env -u DISPLAY -u WAYLAND_DISPLAY '" + kFolivane + "' -c '" +
                             CasePath("nodisplay/main.ini") + "'");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.size(), 1u) << Joined(run.err);
  EXPECT_TRUE(run.out.empty());
}

TEST(FolivaneBinary, FirstRunWithAConfigFileThenCtrlQ) {
  const wxString ini = CasePath("first run/my.ini");
  wxMkdir(CasePath("first run"));
  // Start it, find its window, type Ctrl+Q into it, wait for its end.
  const ShellRun run = Shell("'" + kFolivane + "' -c '" + ini +
                             "' & pid=$!; "
                             "id=$(timeout 30 xdotool search --sync --onlyvisible --name "
                             "'^Folivane 1\\.5$' | head -n 1); "
                             "xdotool windowfocus --sync \"$id\" key ctrl+q; wait $pid");
  EXPECT_EQ(run.exitCode, 0) << Joined(run.err);
  const std::string text = gui::ReadFile(ini);
  for (const wxString& line : {wxString("use_skin=1"), wxString("maximized=0"), wxString("dpi=96"),
                               wxString("min_win_size=1"), "pdfeng=" + kBin + "/sheetmine"}) {
    EXPECT_NE(text.find(line.utf8_string() + "\n"), std::string::npos) << line << "\n" << text;
  }
  EXPECT_TRUE(wxFileExists(CasePath("first run/app_data.sqlite")));
}

TEST(FolivaneBinary, ClosedDuringAnImportLeavesNoExtractor) {
  const wxString pdf = gui::MakeFixturePdf("text", "closed during import.pdf", 300);
  const wxString ini = CasePath("closing/main.ini");
  gui::WriteFile(ini, "recent_pdf1=" + pdf.utf8_string() + "\n");
  // A click on Next (the skinned window's bottom right corner) starts the
  // import; once the extractor runs, Ctrl+Q. ("[c]losed" finds the
  // extractor's command line, not this one.)
  const ShellRun run = Shell(
      "'" + kFolivane + "' -c '" + ini +
      "' & pid=$!; "
      "id=$(timeout 30 xdotool search --sync --onlyvisible --name '^Folivane 1\\.5$' | head -n "
      "1); eval $(xdotool getwindowgeometry --shell \"$id\"); "
      "xdotool mousemove --window \"$id\" $((WIDTH - 47)) $((HEIGHT - 35)) click 1; "
      "i=0; until pgrep -P $pid -x sheetmine >/dev/null || [ $i -ge 300 ]; do sleep 0.1; "
      "i=$((i+1)); done; pgrep -P $pid -x sheetmine >/dev/null && echo running; "
      "xdotool windowfocus --sync \"$id\" key ctrl+q; wait $pid; status=$?; "
      "pgrep -f '[c]losed during import' >/dev/null && echo left; exit $status");
  EXPECT_EQ(run.exitCode, 0) << Joined(run.err);
  EXPECT_EQ(Joined(run.out), "running\n");
  EXPECT_EQ(Joined(run.err).Find("Sanitizer"), wxNOT_FOUND) << Joined(run.err);
}

}  // namespace
