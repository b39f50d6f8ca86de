#include "piped_process.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filefn.h>

#include <chrono>

#include "temp_tree.h"
#include "wx_test_support.h"

namespace {

class FakeOwner : public IImportListener {
 public:
  bool IsImportIdle() const override { return idle; }
  void OnImportProgress(const wxString& line) override { lines.push_back(line); }
  void OnImportTerminated(int status, int step) override {
    ended = true;
    endStatus = status;
    endStep = step;
  }

  bool idle = false;
  std::vector<wxString> lines;
  bool ended = false;
  int endStatus = -100;
  int endStep = -100;
};

// Runs the toolkit's loop (which delivers the child's end) and its queue of
// calls (which hands the end to the owner) and reads lines the way the
// wizard's idle handler does, until the child has ended. The console loop:
// the GUI loop would need a display.
void RunUntilEnded(CPipedProcess& process, FakeOwner& owner) {
  wxConsoleEventLoop loop;
  wxEventLoopActivator active(&loop);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!owner.ended && std::chrono::steady_clock::now() < deadline) {
    while (process.ReadLine()) {
    }
    loop.DispatchTimeout(20);
    wxAppConsole::GetInstance()->ProcessPendingEvents();
  }
}

wxString Stub(const fixture::TempTree& dir, const std::string& body) {
  const wxString path = dir / "sheet mine";
  fixture::WriteBytes(path, "#!/bin/sh\n" + body + "\n", true);
  return path;
}

TEST(CPipedProcess, HandsOverEveryLineThenTheEnd) {
  fixture::EnsureWx();
  fixture::TempTree dir;
  // Lines in pieces, a UTF-8 byte-order mark, CR LF, an empty line, a lot of
  // standard error, and a last line without line end.
  const wxString stub = Stub(dir,
                             "printf '\\357\\273\\277PN:1/3\\n'; sleep 0.1; printf 'PN:2'; "
                             "sleep 0.1; printf '/3\\r\\n\\n'; "
                             "i=0; while [ $i -lt 2000 ]; do "
                             "echo 'noise on standard error ..........................' >&2; "
                             "i=$((i+1)); done; printf 'PN:3/3'; exit 0");
  FakeOwner owner;
  CPipedProcess process(&owner);
  const long pid = process.Start(CChildCommand(stub));
  ASSERT_NE(pid, 0);
  process.TrackChild(pid, 2);
  EXPECT_EQ(process.GetChildPid(), pid);
  RunUntilEnded(process, owner);
  ASSERT_TRUE(owner.ended);
  EXPECT_EQ(owner.endStatus, 0);
  EXPECT_EQ(owner.endStep, 2);
  EXPECT_EQ(owner.lines, (std::vector<wxString>{"PN:1/3", "PN:2/3", "PN:3/3"}));
  EXPECT_EQ(process.GetChildPid(), 0);
  EXPECT_EQ(process.GetExitStatus(), 0);
}

TEST(CPipedProcess, ExitStatusArgumentsAndAnIdleOwner) {
  fixture::EnsureWx();
  fixture::TempTree dir;
  const wxString stub = Stub(dir, "for a in \"$@\"; do echo \"$a\"; done; exit 4");
  FakeOwner owner;
  CPipedProcess process(&owner);
  CChildCommand command(stub);
  command.Add(" -d=\"a b\"", "-d=a b").Add(" \"x y.pdf\"", "x y.pdf");
  const long pid = process.Start(command);
  ASSERT_NE(pid, 0);
  process.TrackChild(pid, 2);
  RunUntilEnded(process, owner);
  ASSERT_TRUE(owner.ended);
  EXPECT_EQ(owner.endStatus, 4);
  EXPECT_EQ(owner.lines, (std::vector<wxString>{"-d=a b", "x y.pdf"}));

  FakeOwner idle;
  idle.idle = true;  // the import was abandoned: lines are dropped
  CPipedProcess quiet(&idle);
  ASSERT_NE(quiet.Start(command), 0);
  RunUntilEnded(quiet, idle);
  EXPECT_TRUE(idle.ended);
  EXPECT_TRUE(idle.lines.empty());
}

TEST(CPipedProcess, KillChildEndsTheImport) {
  fixture::EnsureWx();
  fixture::TempTree dir;
  const wxString stub = Stub(dir, "echo PN:1/9; exec sleep 30");
  FakeOwner owner;
  CPipedProcess process(&owner);
  const long pid = process.Start(CChildCommand(stub));
  ASSERT_NE(pid, 0);
  process.TrackChild(pid, 2);
  process.KillChild();
  EXPECT_EQ(process.GetChildPid(), 0);
  const auto start = std::chrono::steady_clock::now();
  RunUntilEnded(process, owner);
  EXPECT_TRUE(owner.ended);
  EXPECT_NE(owner.endStatus, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Regression: the toolkit reports a child that has already ended from inside
// the start (one that failed at once on a loaded machine), before the caller
// has taken it on; the wizard heard of the end first, then took the child
// on and waited for that import for ever. Here the child's end is taken in
// before TrackChild: it reaches the owner only from the queue, with the step
// and the line, and the kill in between touches no process.
TEST(CPipedProcess, AnEndBeforeTheChildIsTakenOnReachesTheOwnerAfterwards) {
  fixture::EnsureWx();
  fixture::TempTree dir;
  FakeOwner owner;
  CPipedProcess process(&owner);
  const long pid = process.Start(CChildCommand(Stub(dir, "echo PN:1/1; exit 5")));
  ASSERT_NE(pid, 0);
  {
    // The toolkit's loop alone: it reaps the child and reports its end.
    wxConsoleEventLoop loop;
    wxEventLoopActivator active(&loop);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (wxDirExists(wxString::Format("/proc/%ld", pid)) &&
           std::chrono::steady_clock::now() < deadline) {
      loop.DispatchTimeout(20);
    }
  }
  ASSERT_FALSE(wxDirExists(wxString::Format("/proc/%ld", pid))) << "the child was not reaped";
  EXPECT_FALSE(owner.ended);
  process.TrackChild(pid, 2);
  process.KillChild();
  EXPECT_EQ(process.GetChildPid(), 0);
  RunUntilEnded(process, owner);
  ASSERT_TRUE(owner.ended);
  EXPECT_EQ(owner.endStatus, 5);
  EXPECT_EQ(owner.endStep, 2);
  EXPECT_EQ(owner.lines, std::vector<wxString>{"PN:1/1"});
}

TEST(CPipedProcess, OneObjectRunsOneChildAfterAnother) {
  fixture::EnsureWx();
  fixture::TempTree dir;
  const wxString stub = Stub(dir, "echo PN:1/1; sleep 0.2; exit 3");
  FakeOwner first;
  CPipedProcess process(&first);
  ASSERT_NE(process.Start(CChildCommand(stub)), 0);
  // The first child's end has not arrived: its streams are still in use.
  EXPECT_EQ(process.Start(CChildCommand(stub)), 0);
  RunUntilEnded(process, first);
  EXPECT_EQ(first.lines, std::vector<wxString>{"PN:1/1"});
  const long pid = process.Start(CChildCommand(stub));
  ASSERT_NE(pid, 0);
  process.TrackChild(pid, 2);
  first.ended = false;
  first.lines.clear();
  RunUntilEnded(process, first);
  EXPECT_TRUE(first.ended);
  EXPECT_EQ(first.endStatus, 3);
  EXPECT_EQ(first.lines, std::vector<wxString>{"PN:1/1"});
}

// Counts its own end, to see when an abandoned process object goes.
class WatchedProcess : public CPipedProcess {
 public:
  WatchedProcess(IImportListener* owner, bool* gone) : CPipedProcess(owner), m_gone(gone) {}
  ~WatchedProcess() override { *m_gone = true; }

 private:
  bool* m_gone;
};

TEST(CPipedProcess, AnAbandonedChildIsKilledAndItsObjectGoesAfterItsEnd) {
  fixture::EnsureWx();
  fixture::TempTree dir;
  const wxString stub = Stub(dir, "echo PN:1/9; while :; do echo PN:1/9; sleep 0.01; done");
  FakeOwner owner;
  bool gone = false;
  CSharedPtr<CPipedProcess> process(new WatchedProcess(&owner, &gone));
  const long pid = process->Start(CChildCommand(stub));
  ASSERT_NE(pid, 0);
  process->TrackChild(pid, 2);
  process->KillChild();
  // Dead (a zombie until the toolkit reaps it) once KillChild returns.
  const std::string stat = fixture::ReadBytes(wxString::Format("/proc/%ld/stat", pid));
  EXPECT_NE(stat.find(") Z "), std::string::npos) << stat;
  process->Abandon(process);
  process.Release();
  EXPECT_FALSE(gone);
  wxConsoleEventLoop loop;
  wxEventLoopActivator active(&loop);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!gone && std::chrono::steady_clock::now() < deadline) {
    loop.DispatchTimeout(20);
    wxAppConsole::GetInstance()->ProcessPendingEvents();
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(owner.ended);
  EXPECT_TRUE(owner.lines.empty());
}

TEST(CPipedProcess, AProgramThatCannotStartGivesPidZero) {
  fixture::EnsureWx();
  fixture::TempTree dir;
  fixture::WriteBytes(dir / "plain", "not a program");
  FakeOwner owner;
  CPipedProcess process(&owner);
  for (const wxString& program : {dir / "missing", dir / "plain", wxString("no-such-e1b")}) {
    EXPECT_EQ(process.Start(CChildCommand(program)), 0) << program;
  }
  EXPECT_EQ(process.Start(CChildCommand()), 0);
  EXPECT_FALSE(owner.ended);
}

}  // namespace
