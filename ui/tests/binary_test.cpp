// The built program itself: its command line, the exit codes, the first run
// with -c, and Ctrl+Q typed into its window (xdotool, as a user would).
#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/image.h>

#include <map>
#include <set>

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
// at most `timeoutMs`: a bound for a hung run only, longer than all the
// waits a line may hold (each of two minutes at most), so that a slow,
// loaded machine never meets it.
ShellRun Shell(const wxString& line, long timeoutMs = 15 * 60 * 1000) {
  CChildCommand command("/bin/sh");
  command.Add(" -c", "-c").Add(" line", line);
  ShellRun run;
  const CSyncRunResult result = RunSync(command, timeoutMs, &run.out, &run.err);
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

// Shell functions for driving the running skinned window $id (its size in
// $WIDTH and $HEIGHT) as a user would, each click once the page it is meant
// for is on the screen (a click on a page the toolkit has not laid out yet
// is lost), never after a fixed time:
//   waitfor CONDITION WHAT   polls the shell CONDITION every tenth of a second
//                            for two minutes at most; on giving up it says
//                            what it waited for, which window has the
//                            input focus and which windows are on the
//                            screen, keeps the screen in the build's
//                            artefacts/gave-up-<shell's pid>.png (tests
//                            run side by side keep one each), ends the
//                            program started in the background (its window
//                            would mislead the next test) and the script
//                            ends with 3
//   title                    what the screen shows of the page's title: its
//                            number of colours and a digest of its pixels
//   newtitle TITLE           the title shown is painted and is not TITLE
//   click X Y                a left click at X, Y of the window
//   next, previous, browse   a click on the forward button (bottom right),
//                            on Previous beside it, on the PDF's Browse
//   step WHAT                a click on the forward button, then waits for
//                            the next page's title
//   retry ACTION COND WHAT   ACTION, then waits 15 s for COND; ACTION again
//                            while COND did not come, for two minutes at
//                            most. For a key typed or a click right after a
//                            dialog closed, which a busy machine may lose;
//                            never for an action whose second try would do
//                            something else
//   keys WINDOW KEYS         KEYS typed into WINDOW once it has the input
//                            focus
//   mine TITLE               the windows of the program started (its process
//                            id in the file $app) whose title matches TITLE
//                            and that are on the screen; a test program's
//                            own window may bear the same title
//   shown NAME / gone NAME   a window of it titled NAME is on the screen / is
//                            not (twice in a row: a search that met a window
//                            going away fails)
//   box                      the message box on the screen, if any: a
//                            dialog window titled "Message"
//   extracting PATTERN       an extractor started by the program, of a PDF
//                            whose path matches PATTERN, runs (never one of
//                            a test run beside this one)
//   chooselast               Browse on step 1, again while no chooser came
//                            (a click right after a dialog closed may be
//                            lost); then End and Enter in the real file
//                            chooser's list, which opens the last PDF of the
//                            folder of the PDF set, again while the chooser
//                            stays. (A path typed into its location was
//                            taken apart on a loaded machine: the entry
//                            completes and changes folder while it is typed
//                            into, and Ctrl+L shows or hides it by turns.)
const char kDriving[] =
    "giveup() { echo \"gave up waiting for $1\" >&2; "
    "echo \"focus: $(xdotool getwindowfocus getwindowname 2>&1)\" >&2; "
    "for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do "
    "echo \"window: $(xdotool getwindowname \"$w\") ($(xdotool getwindowpid \"$w\" 2>/dev/null))\" "
    ">&2; done; mkdir -p '" FOLIVANE_BINARY_DIR "/artefacts'; import -silent -window root '"
    FOLIVANE_BINARY_DIR "/artefacts/gave-up-'$$'.png'; echo \"screen: gave-up-$$.png\" >&2; "
    "[ -s \"$app\" ] && kill \"$(cat \"$app\")\"; exit 3; }; "
    "waitfor() { end=$(($(date +%s) + 120)); until eval \"$1\"; do "
    "[ \"$(date +%s)\" -lt $end ] || giveup \"$2\"; sleep 0.1; done; }; "
    "title() { import -silent -window \"$id\" -crop 232x22+8+104 -format '%k %#' info:- "
    "2>/dev/null; }; "
    "newtitle() { s=$(title); [ \"${s#* }\" != \"${1#* }\" ] && [ \"${s%% *}\" -gt 2 ]; }; "
    "click() { xdotool mousemove --window \"$id\" \"$1\" \"$2\" click 1; }; "
    "next() { click $((WIDTH - 47)) $((HEIGHT - 35)); }; "
    "previous() { click $((WIDTH - 124)) $((HEIGHT - 35)); }; "
    "browse() { click $((WIDTH - 44)) 150; }; "
    "step() { t=$(title); next; waitfor 'newtitle \"$t\"' \"$1\"; }; "
    "retry() { rend=$(($(date +%s) + 120)); while :; do eval \"$1\"; "
    "tend=$(($(date +%s) + 15)); while [ \"$(date +%s)\" -lt $tend ]; do "
    "eval \"$2\" && return 0; sleep 0.1; done; "
    "[ \"$(date +%s)\" -lt $rend ] || giveup \"$3\"; done; }; "
    "keys() { xdotool windowfocus --sync \"$1\" key \"$2\" 2>/dev/null; }; "
    "mine() { xdotool search --all --onlyvisible --pid \"$(cat \"$app\")\" --name \"$1\" "
    "2>/dev/null; }; "
    "shown() { mine \"^$1\\$\" >/dev/null 2>&1; }; "
    "gone() { ! shown \"$1\" && ! shown \"$1\"; }; "
    "box() { for w in $(mine '^Message$' 2>/dev/null); do "
    "xprop -id \"$w\" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG && "
    "{ echo \"$w\"; return 0; }; done; return 1; }; "
    "extracting() { pgrep -P \"$(cat \"$app\")\" -f \"sheetmine.*$1\" >/dev/null; }; "
    "chooselast() { retry browse 'chooser=$(mine \"^Select a "
    "PDF$\" | head -n 1); [ -n \"$chooser\" ]' 'the file chooser'; "
    "retry 'xdotool windowfocus --sync \"$chooser\" key End Return' 'gone \"Select a PDF\"' "
    "'the chooser to close'; }; ";

// Starts folivane with `ini` in the background (its process id goes to
// <folder>/pid, its exit status to <folder>/status, its standard error to
// <folder>/err) and waits for its window; the shell text that does it, with
// $id the window: the one of this process (a window of the same title left
// on the screen by an earlier test, even one of the test program itself,
// would take the keys meant for it).
wxString StartInBackground(const wxString& ini, const wxString& folder) {
  return "app='" + folder + "/pid'; ( '" + kFolivane + "' -c '" + ini + "' >'" + folder +
         "/out' 2>'" + folder + "/err' & echo $! >\"$app\"; wait $!; echo $? >'" + folder +
         "/status' ) </dev/null >/dev/null 2>&1 & "
         "waitfor \"[ -s \\\"\\$app\\\" ] && id=\\$(xdotool search --all --onlyvisible --pid "
         "\\$(cat \\\"\\$app\\\") --name '^Folivane 1\\.5$' | head -n 1); [ -n \\\"\\$id\\\" ]\" "
         "'the main window'; ";
}

// Waits (two minutes at most) for <folder>/status and gives it; "" when
// none came.
wxString WaitForStatus(const wxString& folder) {
  return gui::WaitForFileText(folder + "/status", 120 * 1000);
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
  const wxString folder = CasePath("first run");
  const wxString ini = folder + "/my.ini";
  wxMkdir(folder);
  // Start it, find its window, type Ctrl+Q into it until it has ended (a
  // key typed while the window is still settling may be lost).
  const ShellRun run =
      Shell(kDriving + StartInBackground(ini, folder) + "retry 'keys \"$id\" ctrl+q' \"[ -f '" +
            folder + "/status' ]\" 'the end of folivane'");
  EXPECT_EQ(run.exitCode, 0) << Joined(run.err);
  EXPECT_EQ(WaitForStatus(folder), "0") << gui::ReadFile(folder + "/err");
  const std::string text = gui::ReadFile(ini);
  for (const wxString& line : {wxString("use_skin=1"), wxString("maximized=0"), wxString("dpi=96"),
                               wxString("min_win_size=1"), "pdfeng=" + kBin + "/sheetmine"}) {
    EXPECT_NE(text.find(line.utf8_string() + "\n"), std::string::npos) << line << "\n" << text;
  }
  EXPECT_TRUE(wxFileExists(CasePath("first run/app_data.sqlite")));
}

TEST(FolivaneBinary, ClosedDuringAnImportLeavesNoExtractor) {
  const wxString folder = CasePath("closing");
  wxMkdir(folder);
  const wxString pdf = gui::MakeFixturePdf("text", "closed during import.pdf", 300);
  const wxString ini = folder + "/main.ini";
  // The extractor's lines after the first held back, so that the import
  // lasts until the program ends it: on a loaded machine the extractor alone
  // was through before the test saw it, and Next clicked again went on
  // through the steps to a conversion.
  const wxString extractor = folder + "/sheetmine";
  gui::WriteHeldBackExtractor(extractor, folder + "/gate");
  gui::WriteFile(ini,
                 "recent_pdf1=" + pdf.utf8_string() + "\npdfeng=" + extractor.utf8_string() + "\n");
  // A click on Next (the skinned window's bottom right corner) starts the
  // import, again only while no extractor runs (a click on a page still
  // settling may be lost); once the extractor runs, Ctrl+Q until the
  // program has ended, and the extractor with all it started has gone (the
  // program waits for the extractor's own end; the processes it started,
  // killed with it, may take a moment longer on a loaded machine).
  // ("[c]losed" finds the extractor's command line, not this one.)
  const ShellRun run = Shell(
      kDriving + StartInBackground(ini, folder) +
      "eval $(xdotool getwindowgeometry --shell \"$id\"); "
      "waitfor 'newtitle none' 'the step-1 page'; "
      "retry next \"pgrep -f 'sheetmine.*[c]losed during import' >/dev/null\" 'the extractor'; "
      "echo running; retry 'keys \"$id\" ctrl+q' \"[ -f '" +
      folder +
      "/status' ]\" 'the end of folivane'; "
      "waitfor \"! pgrep -f '[c]losed during import' >/dev/null\" 'the extractor to go'; "
      "exit 0");
  EXPECT_EQ(run.exitCode, 0) << Joined(run.err);
  EXPECT_EQ(Joined(run.out), "running\n");
  EXPECT_EQ(WaitForStatus(folder), "0");
  const std::string err = gui::ReadFile(folder + "/err");
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
}

// The shell text (with kDriving) that waits for the first page, then takes
// the window from step 1 to a started conversion: Next on steps 1 to 5
// (the import is over once step 2 shows), then Convert, which saves the
// step's choices in `ini`.
wxString StepsToConvert(const wxString& ini) {
  return "waitfor 'newtitle none' 'the step-1 page'; step 'step 2 (the import over)'; "
         "step 'step 3'; step 'step 4'; step 'step 5'; step 'step 6'; next; "
         "waitfor \"grep -q '^recent_open_ebook_dir=' '" +
         ini + "'\" 'Convert on step 6'; ";
}

// F12 in the running program, skinned and plain: the Options window
// appears (a picture of the screen is kept in the build tree), Escape
// closes it, Ctrl+Q ends the program with 0.
TEST(FolivaneBinary, OptionsByF12ThenCtrlQ) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  for (const char* look : {"skinned", "plain"}) {
    SCOPED_TRACE(look);
    const wxString folder = CasePath(look);
    const wxString ini = folder + "/main.ini";
    gui::WriteFile(ini,
                   std::string("use_skin=") + (wxString(look) == "skinned" ? "1" : "0") + "\n");
    const ShellRun up = Shell(
        kDriving + StartInBackground(ini, folder) + "echo \"$id\" > '" + folder +
            "/id'; xdotool mousemove --window \"$id\" 300 200 click 1; "
            "retry 'keys \"$id\" F12' 'shown Options' 'the Options window'; "
            "options=$(mine '^Options$' | head -n 1); "
            // Painted: a drawn dialog has many colours, an empty rectangle one.
            "waitfor '[ \"$(import -silent -window \"$options\" -format %k info:- 2>/dev/null)\" "
            "-gt 4 ]' 'the Options window painted'; "
            "xdotool getwindowgeometry --shell \"$options\"");
    ASSERT_EQ(up.exitCode, 0) << Joined(up.err);
    std::map<wxString, long> geometry;
    for (const wxString& line : up.out) {
      long value = 0;
      if (line.AfterFirst('=').ToLong(&value)) geometry[line.BeforeFirst('=')] = value;
    }
    ASSERT_GT(geometry["WIDTH"], 100);
    const wxRect area(geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]);
    const wxImage picture = gui::ScreenArea(area);
    if (!wxDirExists(FOLIVANE_BINARY_DIR "/artefacts")) wxMkdir(FOLIVANE_BINARY_DIR "/artefacts");
    EXPECT_TRUE(
        picture.SaveFile(wxString::Format(FOLIVANE_BINARY_DIR "/artefacts/options-%s.png", look),
                         wxBITMAP_TYPE_PNG));
    // A drawn dialog, not an empty rectangle: many colours.
    std::set<unsigned long> colours;
    for (int y = 0; y < picture.GetHeight(); y += 3) {
      for (int x = 0; x < picture.GetWidth(); x += 3) {
        colours.insert(picture.GetRed(x, y) << 16 | picture.GetGreen(x, y) << 8 |
                       picture.GetBlue(x, y));
      }
    }
    EXPECT_GT(colours.size(), 4u);

    const ShellRun down = Shell(
        wxString(kDriving) + "app='" + folder + "/pid'; id=$(cat '" + folder +
        "/id'); options=$(mine '^Options$' | head -n 1); "
        "retry 'keys \"$options\" Escape' 'gone Options' 'Options to close'; "
        "retry 'keys \"$id\" ctrl+q' \"[ -f '" +
        folder + "/status' ]\" 'the end of folivane'");
    EXPECT_EQ(down.exitCode, 0) << Joined(down.err);
    EXPECT_EQ(WaitForStatus(folder), "0");
    EXPECT_EQ(gui::ReadFile(folder + "/err").find("Sanitizer"), std::string::npos)
        << gui::ReadFile(folder + "/err");
  }
}

// Closed while a conversion runs whose script ignores the stop request (it
// sleeps in a call of its own): the program waits its 10 seconds, then ends
// with 0 while the script still sleeps, main.ini saved, without a sanitizer
// report. (The sleeper outlives the program, whatever the machine's speed:
// it is ended here.)
TEST(FolivaneBinary, ClosedDuringAConversion) {
  const wxString folder = CasePath("converting");
  wxMkdir(folder);
  const wxString pdf = gui::MakeFixturePdf("text", "converting/two pages.pdf", 2);
  const wxString sleeper = folder + "/sleeper.pid";
  gui::WriteFile(folder + "/sleepy.lua",
                 "dofile(\"" FOLIVANE_SOURCE_DIR
                 "/scripts/tohtml.lua\")\n"
                 "function main(ebook)\n  os.execute([[echo $$ >'" +
                     sleeper.utf8_string() +
                     "'; exec sleep 600]])\n  return 0\nend\n");
  const wxString ini = folder + "/main.ini";
  gui::WriteFile(ini, "use_skin=1\nrecent_pdf1=" + pdf.utf8_string() +
                          "\nscripts_epub=" + (folder + "/sleepy.lua").utf8_string() + "\n");
  // Next on steps 1 to 5, then Convert at the same place, each click once
  // its page shows (a click before the import's end would land on Cancel);
  // once the script sleeps, Ctrl+Q until the program has ended.
  const ShellRun run = Shell(
      kDriving + StartInBackground(ini, folder) +
      "eval $(xdotool getwindowgeometry --shell \"$id\"); " + StepsToConvert(ini) +
      "waitfor \"[ -s '" + sleeper +
      "' ]\" 'the sleeping script'; echo sleeping; "
      "start=$(date +%s); retry 'keys \"$id\" ctrl+q' \"[ -f '" +
      folder +
      "/status' ]\" 'the end of folivane'; echo $(( $(date +%s) - start )); "
      "kill -0 $(cat '" +
      sleeper + "') && echo asleep; kill $(cat '" + sleeper + "')");
  ASSERT_EQ(run.out.size(), 3u) << Joined(run.out) << Joined(run.err);
  EXPECT_EQ(run.out[0], "sleeping");
  long seconds = 0;
  run.out[1].ToLong(&seconds);
  EXPECT_GE(seconds, 9);
  EXPECT_EQ(run.out[2], "asleep");
  EXPECT_EQ(WaitForStatus(folder), "0");
  const std::string err = gui::ReadFile(folder + "/err");
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  EXPECT_NE(err.find("a conversion did not stop"), std::string::npos) << err;
  EXPECT_NE(gui::ReadFile(ini).find("maximized=0\n"), std::string::npos) << gui::ReadFile(ini);
}

// Regression: the window froze for as long as the validator ran after a
// conversion. With a validator on the PATH that sleeps, Help on step 6
// opens the help window while it runs, and Ctrl+Q then ends the program at
// once, the validator with it.
TEST(FolivaneBinary, HelpOpensWhileTheBookIsChecked) {
  const wxString folder = CasePath("checking");
  wxMkdir(folder);
  const wxString pdf = gui::MakeFixturePdf("text", "checking/checked.pdf", 2);
  gui::WriteFile(CasePath("bin/java"),
                 "#!/bin/sh\n[ \"$1\" = -version ] && exit 0\necho $$ > '" +
                     (folder + "/java.pid").utf8_string() + "'\nexec sleep 300\n",
                 true);
  gui::WriteFile(folder + "/epubcheck.jar", "a validator\n");
  const wxString ini = folder + "/main.ini";
  gui::WriteFile(ini, "use_skin=1\nrecent_pdf1=" + pdf.utf8_string() +
                          "\nepubcheck=" + (folder + "/epubcheck.jar").utf8_string() + "\n");
  const ShellRun run = Shell(
      kDriving + StartInBackground(ini, folder) +
          "eval $(xdotool getwindowgeometry --shell \"$id\"); " + StepsToConvert(ini) +
          "waitfor \"[ -s '" + folder +
          "/java.pid' ]\" 'the validator'; "
          "retry 'click 123 $((HEIGHT - 35))' "
          "'mine \"^Help\" >/dev/null' 'the help window'; "
          "kill -0 $(cat '" +
          folder +
          "/java.pid') && echo checking; "
          "retry 'keys \"$id\" ctrl+q' \"[ -f '" +
          folder +
          "/status' ]\" 'the end of folivane'; "
          "kill -0 $(cat '" +
          folder + "/java.pid') 2>/dev/null || echo ended");
  EXPECT_EQ(run.exitCode, 0) << Joined(run.out) << Joined(run.err);
  EXPECT_EQ(Joined(run.out), "checking\nended\n") << Joined(run.err);
  EXPECT_EQ(WaitForStatus(folder), "0");
  const std::string err = gui::ReadFile(folder + "/err");
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
}

// Regression: back at step 1 after an import, a second PDF chosen with
// Browse had its book written under the first PDF's name, over a book made
// from that one. Two PDFs in one folder: a.pdf is imported, b.pdf chosen in
// the real file chooser and converted; the book appears as b.epub beside
// b.pdf, with b's text, and nothing is written under a's name.
TEST(FolivaneBinary, TheBookOfASecondPdfGetsItsOwnName) {
  const wxString folder = CasePath("two pdfs");
  wxMkdir(folder);
  const wxString a = gui::MakeFixturePdf("text", "two pdfs/a.pdf", 2);
  const wxString b = gui::MakeFixturePdf("text", "two pdfs/b.pdf", 3);
  // The EPUB check passes at once: this test is about the name.
  gui::WriteFile(CasePath("bin/java"), "#!/bin/sh\nexit 0\n", true);
  const wxString ini = folder + "/main.ini";
  gui::WriteFile(ini, "use_skin=1\nrecent_pdf1=" + a.utf8_string() + "\n");
  // a.pdf imported (step 2 shows), Previous, b.pdf (the folder's last PDF)
  // opened in the real chooser by Browse. The first click after the chooser
  // closed may be lost: Next again only while neither b's import ran nor
  // step 2 came.
  const ShellRun run = Shell(
      kDriving + StartInBackground(ini, folder) +
          "eval $(xdotool getwindowgeometry --shell \"$id\"); "
          "waitfor 'newtitle none' 'the step-1 page'; step 'step 2 with a.pdf'; "
          // Step 2's title as drawn, to be matched once no chooser covers it.
          "two=$(title); "
          "waitfor 'sleep 0.5; n=$(title); [ \"$n\" = \"$two\" ] || { two=$n; false; }' "
          "'step 2 drawn'; previous; waitfor 'newtitle \"$two\"' 'step 1 again'; "
          "chooselast; retry next \"extracting 'b[.]pdf' || [ \\\"\\$(title)\\\" = \\\"\\$two\\\" ]\" "
          "'the import of b.pdf'; waitfor '[ \"$(title)\" = \"$two\" ]' 'step 2 with b.pdf'; "
          "grep -q '^recent_pdf1=.*/b[.]pdf$' '" +
          ini + "' || giveup 'b.pdf chosen'; "
          "step 'step 3'; step 'step 4'; step 'step 5'; step 'step 6'; next; "
          "waitfor \"python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).testzip()' '" +
          folder +
          "/b.epub' 2>/dev/null\" 'the whole book b.epub'; "
          "retry 'keys \"$id\" ctrl+q' \"[ -f '" +
          folder +
          "/status' ]\" 'the end of folivane'; "
          "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
          "print(any(b\"Page 1 of 3\" in z.read(n) for n in z.namelist()))' '" +
          folder + "/b.epub'");
  EXPECT_EQ(run.exitCode, 0) << Joined(run.out) << Joined(run.err);
  EXPECT_EQ(Joined(run.out), "True\n") << Joined(run.err);
  EXPECT_EQ(WaitForStatus(folder), "0");
  wxArrayString named;
  wxDir::GetAllFiles(folder, &named, "a.*", wxDIR_FILES);
  EXPECT_EQ(Joined(named), a + "\n");
  EXPECT_TRUE(wxFileExists(folder + "/b.epub"));
  const std::string err = gui::ReadFile(folder + "/err");
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
}

// Regression: the user's own Cancel of an import showed the failure box of
// a broken PDF, and an upside-down text area went on to a conversion that
// failed much later. The real binary: Cancel during the import of a long
// PDF leaves no box (F12 then opens Options, which a modal box would hold
// back); with an upside-down area stored, Next on step 2 of a short PDF
// shows a box and keeps the page, again on the next try, and stores
// nothing.
TEST(FolivaneBinary, CancelledImportAndUpsideDownArea) {
  const wxString folder = CasePath("cancel");
  wxMkdir(folder);
  // The extractor's lines after the first held back, so that Cancel,
  // clicked once its extractor is seen, comes before the end however loaded
  // the machine (300 pages were read whole first there, and 3000 take two
  // seconds); the gate is opened for the short PDF's import after it.
  const wxString longPdf = gui::MakeFixturePdf("text", "cancel/long.pdf", 300);
  const wxString shortPdf = gui::MakeFixturePdf("text", "cancel/short.pdf", 2);
  const wxString extractor = folder + "/sheetmine";
  const wxString gate = folder + "/gate";
  gui::WriteHeldBackExtractor(extractor, gate);
  const wxString ini = folder + "/main.ini";
  gui::WriteFile(ini,
                 "use_skin=1\nrecent_lp=0.9\nrecent_rp=0.1\nrecent_hp=0.8\nrecent_fp=0.2\n"
                 "pdfeng=" +
                     extractor.utf8_string() + "\nrecent_pdf1=" + longPdf.utf8_string() + "\n");
  const ShellRun run = Shell(
      kDriving + StartInBackground(ini, folder) +
          "eval $(xdotool getwindowgeometry --shell \"$id\"); "
          // Step 1's title as drawn, to be matched once no chooser covers it.
          "waitfor 'newtitle none' 'the step-1 page'; one=$(title); "
          "waitfor 'sleep 0.5; n=$(title); [ \"$n\" = \"$one\" ] || { one=$n; false; }' "
          "'step 1 drawn'; next; "
          "waitfor \"extracting 'long[.]pdf'\" 'the import'; next; "
          "waitfor \"! extracting 'long[.]pdf'\" 'the end of the import'; "
          "retry 'keys \"$id\" F12' 'shown Options' "
          "'the Options window, which a box would hold back'; "
          "box >/dev/null && echo box; "
          "options=$(mine '^Options$' | head -n 1); "
          "retry 'keys \"$options\" Escape' 'gone Options' 'Options to close'; "
          // Cancelled, step 1 stays; an import that ended on its own before
          // Cancel came goes on to step 2, where there is nothing to browse.
          "waitfor '[ \"$(title)\" = \"$one\" ]' "
          "'step 1 after Cancel (not step 2 of an import that ended on its own)'; "
          // The chooser opens with the PDF chosen last selected: a key
          // pressed before it has listed the folder leaves that one chosen.
          // Gone, nothing is selected, and the chooser stays until the last
          // file of the folder is.
          "rm '" + longPdf + "'; "
          "chooselast; waitfor '[ \"$(title)\" = \"$one\" ]' 'step 1 uncovered'; "
          "echo all > '" + gate + "'; "
          "retry next \"extracting 'short[.]pdf' || newtitle \\\"\\$one\\\"\" "
          "'the import of short.pdf'; waitfor 'newtitle \"$one\"' 'step 2'; two=$(title); "
          "grep -q '^recent_pdf1=.*/short[.]pdf$' '" +
          ini + "' || giveup 'short.pdf chosen'; "
          // Read again until it holds: the page may still be drawing.
          "waitfor 'sleep 0.5; n=$(title); [ \"$n\" = \"$two\" ] || { two=$n; false; }' "
          "'step 2 drawn'; "
          "for try in 1 2; do "
          "retry next 'box >/dev/null' 'the box of the text area'; echo box; "
          "b=$(box); retry 'keys \"$b\" Return' '! box >/dev/null' 'the box to close'; "
          "waitfor '[ \"$(title)\" = \"$two\" ]' 'step 2 again'; done; "
          "grep -q '^recent_hp=0.8' '" +
          ini +
          "' && echo kept; "
          "retry 'keys \"$id\" ctrl+q' \"[ -f '" +
          folder + "/status' ]\" 'the end of folivane'");
  EXPECT_EQ(run.exitCode, 0) << Joined(run.out) << Joined(run.err);
  EXPECT_EQ(Joined(run.out), "box\nbox\nkept\n") << Joined(run.err);
  EXPECT_EQ(WaitForStatus(folder), "0");
  const std::string err = gui::ReadFile(folder + "/err");
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
}

// Every page at the window size 1024 x 768 as the user sees it, kept in the
// build's artefacts (step-1.png .. step-6.png, step-6-done.png after a
// conversion, options.png, history.png) for a look: labels, choices and
// columns sized from their texts show them whole. Each picture is a drawn
// window (many colours), and the toolkit printed no CRITICAL and no
// warning on the way (a control used before its model exists does).
TEST(FolivaneBinary, EveryPageAtItsSizeForALook) {
  const wxString folder = CasePath("pages");
  wxMkdir(folder);
  const wxString pdf = gui::MakeFixturePdf("text", "pages/a manual.pdf", 2);
  gui::WriteFile(CasePath("bin/java"), "#!/bin/sh\nexit 0\n", true);
  const wxString ini = folder + "/main.ini";
  gui::WriteFile(ini,
                 "use_skin=1\nmin_win_size=2\nrecent_open_ebook_dir=1\n"
                 "recent_open_ebook_file=1\nrecent_pdf1=" +
                     pdf.utf8_string() + "\n");
  const wxString artefacts = FOLIVANE_BINARY_DIR "/artefacts";
  if (!wxDirExists(artefacts)) wxMkdir(artefacts);
  const ShellRun run =
      Shell(kDriving + wxString("keep() { import -silent -window \"$1\" '") + artefacts +
                "'/\"$2\".png; import -silent -window \"$1\" -format '%k\\n' info:-; }; "
                "painted() { w=$(mine \"^$1\\$\" | head -n 1); "
                "[ -n \"$w\" ] && [ \"$(import -silent -window \"$w\" -format %k info:- "
                "2>/dev/null)\" -gt 4 ]; }; " +
                StartInBackground(ini, folder) +
                "eval $(xdotool getwindowgeometry --shell \"$id\"); "
                "waitfor 'newtitle none' 'the step-1 page'; keep \"$id\" step-1; "
                "for n in 2 3 4 5 6; do step \"step $n\"; keep \"$id\" step-$n; done; next; "
                "waitfor \"[ -f '" +
                folder + "/a manual.epub' ] && grep -q '^recent_open_ebook_dir=' '" + ini +
                "'\" 'Convert on step 6'; "
                "waitfor \"python3 -c 'import sys, zipfile; "
                "zipfile.ZipFile(sys.argv[1]).testzip()' '" +
                folder +
                "/a manual.epub' 2>/dev/null\" 'the book'; "
                // The book opened is the end of the job's report.
                "waitfor \"grep -q 'a manual.epub' '" +
                CasePath("xdg-open.log") +
                "'\" 'the report'; "
                "keep \"$id\" step-6-done; "
                "retry 'keys \"$id\" F12' 'painted Options' 'the Options window'; "
                "options=$(mine '^Options$' | head -n 1); "
                "keep \"$options\" options; "
                "retry 'keys \"$options\" Escape' 'gone Options' 'Options to close'; "
                "retry 'keys \"$id\" F3' 'painted Ebooks' 'the history window'; "
                "history=$(mine '^Ebooks$' | head -n 1); "
                "keep \"$history\" history; "
                "xdotool getwindowgeometry --shell \"$history\" | grep -E '^(WIDTH|HEIGHT)'; "
                // Its Exit button stands at the top right; Escape means nothing to
                // a dialog without a Cancel button.
                "eval $(xdotool getwindowgeometry --shell \"$history\" | sed 's/^/H/'); "
                "retry 'xdotool mousemove --window \"$history\" $((HWIDTH - 53)) 26 click 1' "
                "'gone Ebooks' 'the history to close'; "
                "retry 'keys \"$id\" ctrl+q' \"[ -f '" +
                folder + "/status' ]\" 'the end of folivane'");
  EXPECT_EQ(run.exitCode, 0) << Joined(run.out) << Joined(run.err);
  // One number of colours a picture, each of a drawn window; then the
  // history's size.
  ASSERT_EQ(run.out.size(), 11u) << Joined(run.out) << Joined(run.err);
  for (size_t i = 0; i < 9; ++i) {
    long colours = 0;
    EXPECT_TRUE(run.out[i].ToLong(&colours) && colours > 4) << i << ": " << run.out[i];
  }
  EXPECT_EQ(WaitForStatus(folder), "0");
  const std::string err = gui::ReadFile(folder + "/err");
  for (const char* word : {"CRITICAL", "Gtk-WARNING", "Sanitizer"}) {
    EXPECT_EQ(err.find(word), std::string::npos) << word << "\n" << err;
  }
}

}  // namespace
