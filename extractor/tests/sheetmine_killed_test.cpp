// An import killed (SIGKILL: no handler runs) at a random page leaves no
// data.sqlite that could pass for a whole import: in a fresh folder none at
// all, in a folder with an earlier database that one as it was. The next
// import in the folder makes a whole database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sheetmine_runner.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 40;

// Starts sheetmine -v on `pdf` in `work`, waits until it has written the
// progress line of page `page` and kills the run with SIGKILL. Returns how
// the wait ended: empty when the run was killed after that line, else what
// went wrong.
//
// The run cannot get further than that line, however slowly this test is
// scheduled: its progress goes to a pipe cut down to one page of memory and
// filled with blanks first but for the room its lines up to `page` take,
// so its next line waits for room that never comes. The pipe full is the
// state the kill waits for.
std::string KillAfterPage(const std::string& work, const std::string& pdf, int page) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const int room = fcntl(fds[1], F_SETPIPE_SZ, 4096);
  size_t lines = 0;
  for (int p = 1; p <= page; ++p) {
    lines += ("PN:" + std::to_string(p) + "/" + std::to_string(kPages) + "\n").size();
  }
  if (room < 0 || static_cast<size_t>(room) <= lines) return "no pipe of one page";
  const std::string blanks(static_cast<size_t>(room) - lines, ' ');
  if (write(fds[1], blanks.data(), blanks.size()) != static_cast<ssize_t>(blanks.size())) {
    return "the pipe took no blanks";
  }
  const pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(fds[0]);
    const std::string sheetmine = SheetminePath();
    execl(sheetmine.c_str(), sheetmine.c_str(), "-v", "-d", work.c_str(), pdf.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int held = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (held < room && !ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ioctl(fds[0], FIONREAD, &held);
    ended = waitpid(child, nullptr, WNOHANG) == child;
  }
  int status = 0;
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::string out(static_cast<size_t>(held), '\0');
  out.resize(static_cast<size_t>(std::max<ssize_t>(0, read(fds[0], out.data(), out.size()))));
  close(fds[0]);
  const std::string wanted = "PN:" + std::to_string(page) + "/" + std::to_string(kPages) + "\n";
  if (ended) return "the run ended before its line " + wanted + "output: " + out;
  if (held < room) return "no line " + wanted + "within the bound; output: " + out;
  if (out.size() < wanted.size() || out.compare(out.size() - wanted.size(), wanted.size(), wanted) != 0) {
    return "the pipe did not end with the line " + wanted + "output: " + out;
  }
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
    return "the run was not ended by the kill, status " + std::to_string(status);
  }
  return "";
}

std::string Count(const std::string& db, const char* table) {
  return QueryRows(db, std::string("select count(*) from ") + table)[0][0];
}

TEST(SheetmineKilled, AKilledImportLeavesNoDatabaseOfItsOwn) {
  TestDir dir;
  const std::string pdf =
      MakeFixture(dir.path(), "text", "long.pdf", {"--pages", std::to_string(kPages)});
  std::random_device seed;
  std::mt19937 random(seed());
  const struct {
    const char* what;
    bool earlier_database;
  } cases[] = {{"a fresh folder", false}, {"a folder with an earlier import", true}};
  for (const auto& c : cases) {
    const std::string work = dir.path() + "/work" + (c.earlier_database ? "2" : "1");
    fs::create_directory(work);
    const std::string db = work + "/data.sqlite";
    std::string earlier_chars;
    if (c.earlier_database) {
      ASSERT_EQ(0, RunSheetmine({"-d", work, pdf}, dir.path()).exit_code) << c.what;
      earlier_chars = Count(db, "t_raw_chars");
    }
    // Killed anywhere from the first page to the one before the last.
    const int page = std::uniform_int_distribution<int>(1, kPages - 1)(random);
    const std::string failure = KillAfterPage(work, pdf, page);
    ASSERT_EQ("", failure) << c.what << ", killed after page " << page;
    if (c.earlier_database) {
      EXPECT_EQ("1", Count(db, "t_general")) << c.what << ", killed after page " << page;
      EXPECT_EQ(earlier_chars, Count(db, "t_raw_chars")) << c.what << ", page " << page;
    } else {
      EXPECT_FALSE(fs::exists(db)) << c.what << ", killed after page " << page;
    }

    // The stand-in the killed run left goes with the next import.
    RunResult again = RunSheetmine({"-d", work, pdf}, dir.path());
    ASSERT_EQ(0, again.exit_code) << c.what << "\n" << again.err;
    EXPECT_EQ(c.earlier_database ? "2" : "1", Count(db, "t_general")) << c.what;
    EXPECT_EQ(std::to_string(kPages),
              QueryRows(db, "select count(distinct page) from t_raw_chars")[0][0])
        << c.what;
    EXPECT_FALSE(fs::exists(db + ".part")) << c.what;
  }
}

}  // namespace
