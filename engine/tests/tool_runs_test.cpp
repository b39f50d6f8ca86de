#include "tool_runs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "job_dir.h"
#include "sync_run.h"
#include "temp_tree.h"
#include "wx_test_support.h"

namespace {

std::vector<wxString> ToVector(const wxArrayString& a) { return {a.begin(), a.end()}; }

// A shell script standing in for a child program.
wxString Stub(const fixture::TempTree& dir, const std::string& name, const std::string& body) {
  const wxString path = dir / name;
  fixture::WriteBytes(path, "#!/bin/sh\n" + body + "\n", true);
  return path;
}

// Puts `folder` first on PATH (or makes it the whole PATH) for the life of
// the object.
class PathPrefix {
 public:
  explicit PathPrefix(const std::string& folder, bool alone = false)
      : m_env("PATH", (alone ? folder : folder + ":" + getenv("PATH")).c_str()) {}

 private:
  fixture::ScopedEnv m_env;
};

TEST(RunSync, ReadsBothStreamsAndTheExitCode) {
  fixture::TempTree dir;
  // 300 KB on each stream: far more than a pipe holds, so a runner that read
  // one stream after the other would hang here.
  const wxString stub = Stub(
      dir, "chatty",
      "i=0; while [ $i -lt 3000 ]; do "
      "echo \"out $i "
      "......................................................................................\"; "
      "echo \"err $i "
      "......................................................................................\" "
      ">&2; "
      "i=$((i+1)); done; printf 'last'; exit 3");
  wxArrayString out, err;
  const CSyncRunResult run = RunSync(CChildCommand(stub), 20000, &out, &err);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 3);
  ASSERT_EQ(out.size(), 3001u);
  EXPECT_TRUE(out[0].StartsWith("out 0 ")) << out[0];
  EXPECT_EQ(out[3000], "last");  // an unterminated last line is kept
  ASSERT_EQ(err.size(), 3000u);
  EXPECT_TRUE(err[2999].StartsWith("err 2999 ")) << err[2999];
}

TEST(RunSync, ArgumentsArePassedWithoutAShell) {
  fixture::TempTree dir;
  const wxString stub = Stub(dir, "args", "for a in \"$@\"; do echo \"[$a]\"; done");
  CChildCommand command(stub);
  command.Add(" a", "a b").Add(" b", "$HOME").Add(" c", "\"q\" `x`;");
  wxArrayString out;
  ASSERT_EQ(RunSync(command, 10000, &out, nullptr).exitCode, 0);
  EXPECT_EQ(ToVector(out), (std::vector<wxString>{"[a b]", "[$HOME]", "[\"q\" `x`;]"}));
}

// The signals held while the child is made are given back to it before its
// exec (a program that came up with SIGTERM or SIGINT held could not be
// stopped); only a child handed a job folder keeps SIGTERM held.
TEST(RunSync, TheChildGetsThisThreadsSignalMask) {
  fixture::TempTree dir;
  struct Case {
    bool jobDir;
    unsigned long long blocked;
  };
  for (const Case& c : {Case{false, 0}, Case{true, 1ULL << (SIGTERM - 1)}}) {
    SCOPED_TRACE(c.jobDir ? "with a job folder" : "plain");
    // grep itself, not a shell (which sets its own mask).
    CChildCommand command("grep");
    command.Add(" ^SigBlk:", "^SigBlk:").Add(" /proc/self/status", "/proc/self/status");
    if (c.jobDir) command.SetEnv(kJobDirVariable, dir / "job");
    wxArrayString out;
    ASSERT_EQ(RunSync(command, 10000, &out, nullptr).exitCode, 0);
    ASSERT_EQ(out.size(), 1u);
    const unsigned long long mask =
        std::stoull(out[0].AfterFirst(':').Trim(false).utf8_string(), nullptr, 16);
    EXPECT_EQ(mask, c.blocked) << out[0];
  }
}

TEST(RunSync, KillsAChildThatPassesTheTimeLimit) {
  fixture::TempTree dir;
  // The grandchild keeps the pipes open: the run must still end on time.
  const wxString stub = Stub(dir, "hang", "echo started; sleep 30 & sleep 30; echo never");
  wxArrayString out;
  const auto start = std::chrono::steady_clock::now();
  const CSyncRunResult run = RunSync(CChildCommand(stub), 300, &out, nullptr);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  EXPECT_EQ(ToVector(out), std::vector<wxString>{"started"});
}

// A stop asked for by another thread ends the child (and what it started)
// long before its time limit: stopped, not timed out, no exit code; the
// tools' runs then fail without a line of their own.
TEST(RunSync, AStopFromAnotherThreadEndsTheChild) {
  fixture::TempTree dir;
  // The child marks that it runs, so the stop comes while it does however
  // slow the machine is to start it.
  const std::string started = dir.path() + "/started";
  const wxString stub =
      Stub(dir, "hang", "echo started; : > '" + started + "'; sleep 30 & sleep 30; echo never");
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(started) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
  });
  wxArrayString out;
  const CSyncRunResult run = RunSync(CChildCommand(stub), 60000, &out, nullptr, &stop);
  stopper.join();
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.stopped);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, -1);

  PathPrefix path(dir.path());
  Stub(dir, "java", "sleep 30");
  Stub(dir, "compiler", "sleep 30");
  std::atomic<bool> stopped{true};
  wxArrayString errors;
  EXPECT_FALSE(RunEpubcheck("/x/e.jar", "/b/x.epub", &errors, 60000, &stopped));
  EXPECT_FALSE(RunEbookCompiler(dir / "compiler", dir / "x.epub", errors, 60000, &stopped));
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// A fed child answers each line it reads; the next line is written only
// once the answer to the last one has been handed over. A runner that gave
// the lines only at the child's end would leave both waiting until the time
// limit, which each answer starts again (four answers a second apart outlast
// the limit of 3 s together, not one by one).
TEST(RunSync, AFedChildIsAnsweredLineByLine) {
  fixture::TempTree dir;
  const wxString stub =
      Stub(dir, "echoer", "while read n; do sleep 1; echo \"got $n\"; done; echo done");
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  int next = 1;
  const auto send_next = [&] {
    if (next > 4) {
      close(ends[0]);
      return;
    }
    const std::string line = std::to_string(next++) + "\n";
    ASSERT_EQ(write(ends[0], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  };
  CSyncRunFeed feed;
  feed.input = ends[1];
  std::vector<wxString> heard;
  feed.onLine = [&](const wxString& line) {
    heard.push_back(line);
    send_next();
  };
  send_next();
  wxArrayString out;
  const CSyncRunResult run = RunSync(CChildCommand(stub), 3000, &out, nullptr, nullptr, &feed);
  close(ends[1]);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<wxString> expected = {"got 1", "got 2", "got 3", "got 4", "done"};
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(ToVector(out), expected);
}

TEST(RunSync, AProgramThatCannotStart) {
  fixture::TempTree dir;
  fixture::WriteBytes(dir / "not-executable", "#!/bin/sh\n");
  for (const wxString& program :
       {dir / "missing", dir / "not-executable", wxString("no-such-program-e1b")}) {
    const CSyncRunResult run = RunSync(CChildCommand(program), 5000, nullptr, nullptr);
    EXPECT_FALSE(run.started) << program;
  }
}

TEST(RunEpubcheck, Outcomes) {
  struct Case {
    const char* what;
    const char* body;  // of the stand-in "java"
    bool expected;
    std::vector<wxString> errors;
  };
  const Case cases[] = {
      {"exit 0, silent", "exit 0", true, {}},
      {"exit 0, standard output dropped",
       "echo 'No errors or warnings detected.'; exit 0",
       true,
       {}},
      {"exit 0 with warnings on standard error: passes, lines kept",
       "echo 'WARNING(X): w' >&2; exit 0",
       true,
       {"WARNING(X): w"}},
      {"exit 1 with errors",
       "echo Checking; echo 'ERROR(RSC-005): a' >&2; echo 'ERROR(b)' >&2; exit 1",
       false,
       {"ERROR(RSC-005): a", "ERROR(b)"}},
      {"exit 1, silent", "exit 1", false, {}},
      {"exit 2, output only on standard output", "echo 'ERROR: x'; exit 2", false, {}},
      {"killed by a signal", "kill -9 $$", false, {}},
  };
  fixture::TempTree dir;
  PathPrefix path(dir.path());
  for (const Case& c : cases) {
    Stub(dir, "java",
         "printf '%s\\n' \"$@\" > \"" + (dir / "args").utf8_string() + "\"\n" + c.body);
    wxArrayString errors;
    EXPECT_EQ(RunEpubcheck("/x/epubcheck.jar", "/b/my book.epub", &errors), c.expected) << c.what;
    EXPECT_EQ(ToVector(errors), c.errors) << c.what;
    EXPECT_EQ(fixture::ReadBytes(dir / "args"), "-jar\n/x/epubcheck.jar\n/b/my book.epub\n")
        << c.what;
  }
}

TEST(RunEpubcheck, NoJavaOrNoJarCountsAsPassed) {
  fixture::TempTree dir;
  PathPrefix path(dir.path());
  Stub(dir, "java", "echo 'ERROR(x)' >&2; exit 1");
  wxArrayString errors;
  EXPECT_TRUE(RunEpubcheckForJob(false, "/x/epubcheck.jar", "/b/x.epub", &errors));
  EXPECT_TRUE(RunEpubcheckForJob(true, "", "/b/x.epub", &errors));
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(RunEpubcheckForJob(true, "/x/epubcheck.jar", "/b/x.epub", &errors));
  EXPECT_EQ(ToVector(errors), std::vector<wxString>{"ERROR(x)"});
}

TEST(RunEpubcheck, AValidatorThatCannotRunOrHangsFails) {
  fixture::TempTree dir;
  wxArrayString errors;
  {
    PathPrefix path(dir.path(), true);
    fixture::WriteBytes(dir / "java", "#!/bin/sh\n");  // found, but not executable
    EXPECT_FALSE(RunEpubcheck("/x/e.jar", "/b/x.epub", &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].StartsWith("The EPUB validator could not be started")) << errors[0];
  }
  PathPrefix path(dir.path());
  Stub(dir, "java", "sleep 20");
  errors.clear();
  EXPECT_FALSE(RunEpubcheck("/x/e.jar", "/b/x.epub", &errors, 300));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].Contains("did not finish")) << errors[0];
}

TEST(RunEbookCompiler, Outcomes) {
  enum Book { kNone, kEmpty, kWritten };
  struct Case {
    int exitCode;
    Book book;
    const char* output;  // shell commands printing the compiler's messages
    bool expected;
    std::vector<wxString> errors;  // empty: one explanatory line expected
  };
  const char* kErrorLines =
      "echo 'Info(quirebuild): building'; echo 'Error(opfparser): Missing item.'; "
      "echo 'Warning(htmlparser): odd'; echo 'Error(core): Could not access file.'";
  const char* kWarningsOnly = "echo 'Info(quirebuild): building'; echo 'Warning(x): y'";
  const char* kErrorOnStderr = "echo 'Error(core): on stderr' >&2";
  const Case cases[] = {
      {0, kWritten, "", true, {}},
      {0, kWritten, kWarningsOnly, true, {}},
      {1, kWritten, kWarningsOnly, true, {}},
      {1, kWritten, kErrorLines, true, {}},  // built: messages do not matter
      {0, kNone, "", false, {}},
      {0, kEmpty, kWarningsOnly, false, {}},
      {0,
       kNone,
       kErrorLines,
       false,
       {"Error(opfparser): Missing item.", "Error(core): Could not access file."}},
      {1, kEmpty, "", false, {}},
      {2, kWritten, "", false, {}},
      {2,
       kWritten,
       kErrorLines,
       false,
       {"Error(opfparser): Missing item.", "Error(core): Could not access file."}},
      {2, kNone, kWarningsOnly, false, {}},
      {2, kNone, kErrorOnStderr, false, {"Error(core): on stderr"}},
      {3, kWritten, kErrorOnStderr, false, {"Error(core): on stderr"}},
  };
  for (const Case& c : cases) {
    fixture::TempTree dir;
    const wxString epub = dir / "my book.epub";
    const std::string tavr = (dir / "my book.tavr").utf8_string();
    std::string write;
    if (c.book == kEmpty) write = ": > \"" + tavr + "\"";
    if (c.book == kWritten) write = "echo BOOK > \"" + tavr + "\"";
    const wxString stub = Stub(dir, "ink bind",
                               std::string("[ \"$1\" = \"") + epub.utf8_string() +
                                   "\" ] && [ \"$2\" = -unicode ] || exit 9\n" + c.output + "\n" +
                                   write + "\nexit " + std::to_string(c.exitCode));
    const std::string label = "exit " + std::to_string(c.exitCode) + ", book " +
                              std::to_string(c.book) + ", output: " + c.output;
    wxArrayString errors;
    EXPECT_EQ(RunEbookCompiler(stub, epub, errors), c.expected) << label;
    if (c.expected || !c.errors.empty()) {
      EXPECT_EQ(ToVector(errors), c.errors) << label;
    } else {
      ASSERT_EQ(errors.size(), 1u) << label;
      EXPECT_TRUE(errors[0].StartsWith("The e-book compiler ended with exit code " +
                                       std::to_string(c.exitCode)))
          << label << ": " << errors[0];
    }
  }
}

TEST(RunEbookCompiler, ABookLeftByAnEarlierRunIsNotTakenForTheResult) {
  fixture::TempTree dir;
  fixture::WriteBytes(dir / "x.tavr", "OLD BOOK");
  const wxString stub = Stub(dir, "inkbind", "exit 0");
  wxArrayString errors;
  EXPECT_FALSE(RunEbookCompiler(stub, dir / "x.epub", errors));
  EXPECT_FALSE(fixture::PathExists(dir / "x.tavr"));
}

TEST(RunEbookCompiler, NoCompilerOrOneThatCannotStart) {
  fixture::TempTree dir;
  wxArrayString errors;
  EXPECT_FALSE(RunEbookCompiler("", dir / "x.epub", errors));
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(RunEbookCompiler(dir / "missing", dir / "x.epub", errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].StartsWith("The e-book compiler could not be started")) << errors[0];
}

TEST(MakeTavrPath, Table) {
  const std::pair<wxString, wxString> cases[] = {
      {"/b/x.epub", "/b/x.tavr"},      {"/b/my.book.epub", "/b/my.book.tavr"},
      {"/b.d/book", "/b.d/book.tavr"}, {"/b/.epub", "/b/.tavr"},
      {"book.epub", "book.tavr"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MakeTavrPath(in), out) << in;
}

TEST(ProbeJava, ExitCodeDecides) {
  fixture::TempTree dir;
  const std::pair<const char*, bool> cases[] = {
      {"[ \"$1\" = -version ] || exit 5; echo 'openjdk version \"17\"' >&2; exit 0", true},
      {"echo 'Usage: java' ; exit 1", false},
      {"kill -9 $$", false},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(ProbeJava(Stub(dir, "java", body)), expected) << body;
  }
  EXPECT_FALSE(ProbeJava(dir / "missing"));
}

}  // namespace
