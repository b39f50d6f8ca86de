// inkbind's command line through the real program: banner, usage, option
// lines, the source check and the exit codes, with nothing on standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inkbind_test_util.h"
#include "run_program.h"
#include "scoped_env.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

// Outputs are compared byte for byte, so the blank first line, the padding and the empty line at
// the end all count. The expected text of every run is built on this constant.
const char kBanner[] =
    "\n*****************************************\n"
    "* Tavrel inkbind.exe V6.2 build 43  *\n"
    "* A command line e-book compiler        *\n"
    "*****************************************\n\n";

// Expected in full after the banner when the program gets no arguments, a run that still exits
// with 0. The options -preserve_img and -allscript are accepted in the table below although this
// text does not list them.
const char kUsage[] =
    "Usage : inkbind filename.opf/.htm/.html/.epub [-lowpriority] [-nomin] [-c0 or -c1 or c2]"
    " [-verbose] [-rebuild] [-onlydeps or -nodeps] [-unicode]\n"
    "Options:\n"
    "   -c0: no compression\n"
    "   -c1: standard DOC compression\n"
    "   -c2: Tavrel huffdic compression\n"
    "   -verbose: verbose output\n"
    "   -nomin: do not minimize version\n"
    "   -rebuild: rebuilds all dependencies\n"
    "   -onlydeps: build only needed dependencies\n"
    "   -nodeps: do not check/build dependencies\n"
    "   -unicode: force build of Unicode book\n"
    "   -lowpriority: set the QUIREBUILD thread priority to low (background build)\n"
    "   -regserver: register the ZAZODavado Type Library\n"
    "   -unregserver: unregister the ZAZODavado Type Library\n"
    "   -releasenotes: display release notes\n"
    "   -gif: images are converted to GIF format (no JPEG in the book)\n";

// Expected only once the options are read without -nomin and a source was named. It follows the
// option lines and precedes the -onlydeps/-nodeps conflict line and any source error. A run that
// stops earlier, such as -x a.opf or -c0 alone, does not print it.
const char kMinimise[] = "opt version: try to minimize (default)\n";
// The same text is expected whatever the cause, be it a data folder that cannot be used or a
// missing inkbind.tlb.
const char kRegisterFailed[] =
    "Error: Failed to register the ZAZODavado type library. You need administrator rights to "
    "perform this action.\n";
const char kUnregisterFailed[] =
    "Error: Failed to un register the ZAZODavado type library. You need administrator rights to "
    "perform this action.\n";
const char kRegistered[] = "OK: the ZAZODavado type library has been registered.\n";
const char kUnregistered[] = "OK: the ZAZODavado type library has been unregistered.\n";

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::string out;  // what follows the banner
  int exit_code;
};

// Each run starts in a folder holding a.opf, notes.txt and the folder sub/.
TEST(InkbindCommandLine, Table) {
  // Option lines appear as arguments are read, so a row's output shows how far reading got: -c0
  // -verbose2 a.opf gives the compression line, then the error, and no source check. A repeated
  // option prints its line again. The "unsupported argument" text ends without a newline. Rows
  // with notes.txt expect exit code 2 and no error line, which shows that the file was found.
  // Where kMinimise is joined with +, one side must be a std::string, because two character arrays
  // cannot be added.
  const Case cases[] = {
      {"no argument: usage", {}, kUsage, 0},
      {"every option in argument order, -c0 twice",
       {"-preserve_img", "-gif", "-nomin", "-c0", "-c1", "-c2", "-allscript", "-rebuild",
        "-onlydeps", "-unicode", "-verbose", "-lowpriority", "-c0", "missing.opf"},
       "opt: original Image size will be preserved\n"
       "opt: gif image conversion (no jpeg)\n"
       "opt version: not minimizing\n"
       "opt compression: no compression\n"
       "opt compression: standard DOC compression\n"
       "opt compression: Tavrel huffdic compression\n"
       "opt allscript : authorize all scripting\n"
       "opt rebuild: will remove dynamic files\n"
       "opt onlydeps: won't build actual book, only dependencies\n"
       "opt unicode: forces UTF8 output\n"
       "opt verbose: verbose output\n"
       "opt: quirebuild main thread priority set to 'below normal'\n"
       "opt compression: no compression\n"
       "Error: Could not find file \"missing.opf\"\n",
       2},
      {"options in capitals",
       {"-NODEPS", "-C2", "-Unicode", "-PRESERVE_IMG", "MISSING.OPF"},
       "opt nodeps: dependencies won't be built, even if necessary, built book will probably be "
       "bad\n"
       "opt compression: Tavrel huffdic compression\n"
       "opt unicode: forces UTF8 output\n"
       "opt: original Image size will be preserved\n" +
           std::string(kMinimise) + "Error: Could not find file \"MISSING.OPF\"\n",
       2},
      {"-x before the source: nothing looked up",
       {"-x", "a.opf"},
       "Error: unsupported argument -x",
       2},
      // An absolute path is a source, not an option; the last source counts.
      {"an absolute path",
       {"/x", "-c0", "/no/such/a.opf"},
       "opt compression: no compression\n" + std::string(kMinimise) +
           "Error: Could not find file \"/no/such/a.opf\"\n",
       2},
      {"an unsupported option after an option line",
       {"-c0", "-verbose2", "a.opf"},
       "opt compression: no compression\nError: unsupported argument -verbose2",
       2},
      {"-regserver ends the run before -foo", {"a.opf", "-regserver", "-foo"}, kRegisterFailed, 2},
      {"-foo ends the run before -regserver",
       {"-foo", "-regserver"},
       "Error: unsupported argument -foo",
       2},
      {"/regserver", {"/REGSERVER"}, kRegisterFailed, 2},
      {"-unregserver", {"-unregserver", "a.opf"}, kUnregisterFailed, 2},
      {"/unregserver", {"/unregserver"}, kUnregisterFailed, 2},
      {"-onlydeps with -nodeps",
       {"-onlydeps", "-nodeps", "missing.opf"},
       "opt onlydeps: won't build actual book, only dependencies\n"
       "opt nodeps: dependencies won't be built, even if necessary, built book will probably be "
       "bad\n" +
           std::string(kMinimise) +
           "opt onlydeps & nodeps: conflict, building normally\n"
           "Error: Could not find file \"missing.opf\"\n",
       2},
      {"-nomin: no try-to-minimize line",
       {"-nomin", "notes.txt"},
       "opt version: not minimizing\n",
       2},
      {"the last source wins (b missing)",
       {"a.opf", "b.opf"},
       std::string(kMinimise) + "Error: Could not find file \"b.opf\"\n",
       2},
      {"the last source wins (a missing)", {"missing.opf", "notes.txt"}, kMinimise, 2},
      {"a missing source is named as typed",
       {"sub/../Missing Book.OPF"},
       std::string(kMinimise) + "Error: Could not find file \"sub/../Missing Book.OPF\"\n",
       2},
      {"an existing source of another extension", {"notes.txt"}, kMinimise, 2},
      {"a pattern that matches a file", {"*.TXT"}, kMinimise, 2},
      {"a pattern that matches nothing",
       {"*.epub"},
       std::string(kMinimise) + "Error: Could not find file \"*.epub\"\n",
       2},
      {"no source",
       {"-c0"},
       "opt compression: no compression\nError: Source file not specified\n",
       2},
      {"an extension in capitals goes to its driver",
       {"a.OPF"},
       std::string(kMinimise) + "Error(opfparser): No MANIFEST tag found in opf file\n",
       2},
  };
  // Each row gets its own folder and environment, so rows can be added or reordered freely. The
  // EXPECT checks do not stop the loop, and the trace names the row that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    // The user's data folder is a file, so no registration can be recorded
    // (successful ones: type_library_test.cpp).
    std::ofstream(dir.path() + "/data") << "a file";
    // Declared before the guard that takes its pointer, so it is destroyed after it.
    const std::string data = dir.path() + "/data";
    ScopedEnv data_home("XDG_DATA_HOME", data.c_str());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program starts. The package has no manifest, which is what the a.OPF row expects to be told.
    std::ofstream(dir.path() + "/a.opf") << "<package/>";
    // Needed where file names are case-sensitive. Elsewhere it rewrites a.opf with the same
    // content, which does no harm.
    std::ofstream(dir.path() + "/a.OPF") << "<package/>";
    std::ofstream(dir.path() + "/notes.txt") << "notes";
    // The folder must exist so that sub/../Missing Book.OPF fails on the file name alone.
    fs::create_directory(dir.path() + "/sub");
    RunResult r = RunInkbindIn(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, kBanner + c.out);
    EXPECT_EQ(r.err, "");
  }
}

// The -c0 before -releasenotes still prints its line, while -x and missing.opf after it must leave
// no trace. Either of those would otherwise end the run with 2 instead of 0.
TEST(InkbindCommandLine, ReleaseNotesEndTheRun) {
  TestDir dir;
  RunResult r = RunInkbindIn(dir.path(), {"-c0", "-releasenotes", "-x", "missing.opf"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string expected_start =
      std::string(kBanner) + "opt compression: no compression\nRelease Notes:\n";
  // Only the start is compared, which leaves the wording of the notes open. If the output is
  // shorter, substr returns what there is and the comparison fails without throwing.
  EXPECT_EQ(r.out.substr(0, expected_start.size()), expected_start);
  EXPECT_EQ(r.out.find("unsupported"), std::string::npos);
  EXPECT_EQ(r.out.find("Could not find"), std::string::npos);
}

// A copy of the program, with and without the interface description beside
// it, registering in a data folder of the test's.
TEST(InkbindCommandLine, RegserverAndUnregserver) {
  TestDir test_dir;
  const std::string dir = test_dir.path();
  const std::string description = fs::path(InkbindPath()).parent_path() / "inkbind.tlb";
  // Working on a copy lets the rows below delete the description without touching the one beside
  // the built program.
  fs::copy_file(InkbindPath(), dir + "/inkbind");
  fs::copy_file(description, dir + "/inkbind.tlb");
  // A regular file used as the data folder: nothing can be created below it.
  std::ofstream(dir + "/plain-file") << "x";
  const std::string record =
      dir + "/data/inkbind/typelib-{7A9C1E52-4D3B-4F1A-9E0C-2B6D8F4A1C35}-1.0";
  // Unlike the table above, these rows share one folder and depend on their order. The third
  // removes the record, so the fourth has nothing to unregister. The seventh puts it back, so the
  // last two can show that a failed run leaves an existing record alone.
  struct {
    const char* what;
    std::string option;
    const char* data_home;  // XDG_DATA_HOME, in the test's folder
    bool description;
    std::string line;
    int exit_code;
    // This is about the record below data/, even in the plain-file rows, where it is false because
    // the third row removed it.
    bool recorded;
  } cases[] = {
      {"register", "-regserver", "data", true, kRegistered, 0, true},
      {"register again", "/REGSERVER", "data", true, kRegistered, 0, true},
      {"unregister", "-unregserver", "data", true, kUnregistered, 0, false},
      {"unregister what is not registered", "/unregserver", "data", true, kUnregisterFailed, 2,
       false},
      {"the data folder is a file", "-regserver", "plain-file", true, kRegisterFailed, 2, false},
      {"and unregistering there", "-unregserver", "plain-file", true, kUnregisterFailed, 2, false},
      {"register for the next cases", "-regserver", "data", true, kRegistered, 0, true},
      {"without the description", "-regserver", "data", false, kRegisterFailed, 2, true},
      {"nor unregistering", "-unregserver", "data", false, kUnregisterFailed, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second removal finds no file and its result is ignored. Nothing restores the description
    // inside the loop, so rows that need it must come before those that do not.
    if (!c.description) std::remove((dir + "/inkbind.tlb").c_str());
    const std::string data = dir + "/" + c.data_home;
    ScopedEnv data_home("XDG_DATA_HOME", data.c_str());
    RunResult r = RunProgram({dir + "/inkbind", c.option, "-foo"}, dir, dir);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, kBanner + c.line);  // -foo after the option is never read
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fs::exists(record), c.recorded);
  }
  // With no XDG_DATA_HOME the record goes below the home folder.
  fs::copy_file(description, dir + "/inkbind.tlb");
  // The copy just above works because the loop deleted the earlier one: copy_file throws if the
  // target exists.
  const std::string home = dir + "/home";
  // Both guards last until the test ends. HOME points into the test's folder, which keeps the
  // record out of the real home folder.
  ScopedEnv unset("XDG_DATA_HOME", nullptr), home_env("HOME", home.c_str());
  RunResult r = RunProgram({dir + "/inkbind", "-regserver"}, dir, dir);
  EXPECT_EQ(r.exit_code, 0);
  // The loop's record lies below data/, so it cannot satisfy this check.
  EXPECT_TRUE(fs::exists(
      home + "/.local/share/inkbind/typelib-{7A9C1E52-4D3B-4F1A-9E0C-2B6D8F4A1C35}-1.0"));
}

}  // namespace
