// An import killed (SIGKILL: no handler runs) at a random page leaves no
// data.sqlite that could pass for a whole import: in a fresh folder none at
// all, in a folder with an earlier database that one as it was. The next
// import in the folder makes a whole database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sheetmine_runner.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 40;

// Starts sheetmine -v on `pdf` in `work`, waits for the progress line of
// page `page` and kills the run with SIGKILL. Returns how the wait ended:
// empty when the run was killed after that line, else what went wrong.
std::string KillAfterPage(const std::string& work, const std::string& pdf, int page) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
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
  const std::string wanted = "PN:" + std::to_string(page) + "/";
  std::string out;
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the run ended before the line
    out.append(buffer, static_cast<size_t>(n));
    seen = out.find(wanted) != std::string::npos;
  }
  kill(child, SIGKILL);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!seen) return "no line " + wanted + " within the bound; output: " + out;
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
    return "the run ended by itself before the kill, status " + std::to_string(status);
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
