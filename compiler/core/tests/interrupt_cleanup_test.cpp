#include "interrupt_cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <string>

#include "file_test_util.h"

namespace {

// What the signal handler removes, without a signal: a registered folder
// with everything below it (nested deeper than any recursion would like),
// never through a link; a registered file; and nothing whose name now
// belongs to another file.
TEST(InterruptCleanup, RemovesWhatIsStillRegistered) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string outside = dir / "outside.txt";
  ASSERT_TRUE(WriteBytes(outside, "keep"));

  const std::string work = dir / "work";
  std::string deep = work;
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  for (int i = 0; i < 300; ++i) {
    deep += "/d";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << i;
    ASSERT_TRUE(WriteBytes(deep + "/f", "x"));
  }
  ASSERT_EQ(mkdir((work + "/side").c_str(), 0700), 0);
  ASSERT_TRUE(WriteBytes(work + "/side/g", "y"));
  ASSERT_EQ(symlink(outside.c_str(), (work + "/link").c_str()), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), (work + "/dirlink").c_str()), 0);
  InterruptCleanup::Register(work.c_str());

  const std::string text = dir / "qbt0001.tmp";
  ASSERT_TRUE(WriteBytes(text, "text"));
  InterruptCleanup::Register(text.c_str());

  // Registered, removed, and the name taken by another file since.
  const std::string reused = dir / "qbt0002.tmp";
  ASSERT_TRUE(WriteBytes(reused, "ours"));
  InterruptCleanup::Register(reused.c_str());
  ASSERT_TRUE(WriteBytes(reused + ".other", "theirs"));  // made first: another inode
  ASSERT_EQ(unlink(reused.c_str()), 0);
  ASSERT_EQ(rename((reused + ".other").c_str(), reused.c_str()), 0);

  // Registered, then unregistered under another spelling of its name.
  const std::string kept = dir / "qbt0003.tmp";
  ASSERT_TRUE(WriteBytes(kept, "kept"));
  InterruptCleanup::Register(kept.c_str());
  InterruptCleanup::Unregister((dir.path() + "//qbt0003.tmp").c_str());

  InterruptCleanup::RemoveRegistered();
  EXPECT_FALSE(Exists(work));
  EXPECT_FALSE(Exists(text));
  EXPECT_EQ(ReadBytes(reused), "theirs");
  EXPECT_EQ(ReadBytes(kept), "kept");
  EXPECT_EQ(ReadBytes(outside), "keep");
  EXPECT_TRUE(Exists(dir.path()));

  // Everything is forgotten afterwards: a new file of the same name stays.
  ASSERT_TRUE(WriteBytes(text, "new"));
  InterruptCleanup::RemoveRegistered();
  EXPECT_EQ(ReadBytes(text), "new");
}

// Regression: a signal taken between making a file and registering it (or
// between forgetting and removing one) left the file behind an interrupted
// run. A signal that comes under a Hold waits for the pair, so what was made
// under it is registered when the handler runs; and a file forgotten and
// removed under one is gone. The child ends by the signal, as a run does.
TEST(InterruptCleanup, ASignalDuringAHoldWaitsForThePairToEnd) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string made = dir / "made.tmp";
  const std::string dropped = dir / "dropped.tmp";
  ASSERT_TRUE(WriteBytes(dropped, "x"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InterruptCleanup::InstallHandlers();
    InterruptCleanup::Register(dropped.c_str());
    {
      InterruptCleanup::Hold hold;
      kill(getpid(), SIGTERM);  // waits: the pair below is one step
      if (!WriteBytes(made, "x")) _exit(3);
      InterruptCleanup::Register(made.c_str());
      InterruptCleanup::UnregisterAndRemove(dropped.c_str());
    }
    _exit(4);  // never reached: the signal ends the child when the hold goes
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
