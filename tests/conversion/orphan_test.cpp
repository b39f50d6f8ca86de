// A harness that dies during the import: the extractor it started must end
// with it and take the job's work folder along, since nobody else is left to
// remove it. The harness is convert_pdf, killed with SIGKILL (no chance to
// clean up) while sheetmine renders a long document.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string BinDir() {
  const char* bin = std::getenv("FOLIVANE_BIN");
  return bin ? bin : FOLIVANE_BINARY_DIR "/bin";
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) envText.push_back(*e);
  envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> env;
  for (std::string& v : envText) env.push_back(v.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// The processes whose parent is `parent` and whose program is `name`.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": comm may hold blanks, so look after ')'.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && comm == name.substr(0, 15)) found.push_back(std::stoi(pid));
  }
  return found;
}

bool HasWorkFolder(const fs::path& tmp) {
  for (const auto& entry : fs::directory_iterator(tmp)) {
    if (entry.path().filename().string().rfind("corvadel", 0) == 0) return true;
  }
  return false;
}

// Whether the extractor has begun writing its database in the work folder:
// then it runs its pages, past its start-up.
bool ImportIsWriting(const fs::path& tmp) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(tmp, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("data.sqlite", 0) == 0 && entry.is_regular_file(error) &&
        entry.file_size(error) > 0 && !error)
      return true;
  }
  return false;
}

TEST(OrphanedImport, KilledHarnessLeavesNoExtractorAndNoWorkFolder) {
  std::string pattern = (fs::temp_directory_path() / "folivane_orphan_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const fs::path tmp = dir / "tmp";
  fs::create_directory(tmp);
  const std::string pdf = (dir / "long.pdf").string();
  const pid_t maker = Spawn({"/usr/bin/python3", FOLIVANE_SOURCE_DIR "/tests/fixtures/make_pdf.py",
                             "text", pdf, "--pages", "600"},
                            {});
  int status = 0;
  ASSERT_EQ(waitpid(maker, &status, 0), maker);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Orphans of this process's descendants come to this process, which can
  // then wait for them and see how they ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t harness = Spawn({BinDir() + "/../tests/convert_pdf", pdf,
                               (dir / "book.epub").string(), "epub", "--dpi", "150"},
                              {"TMPDIR=" + tmp.string()});
  ASSERT_GT(harness, 0);
  std::vector<pid_t> extractors;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (extractors.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    extractors = ChildrenNamed(harness, "sheetmine");
  }
  ASSERT_EQ(extractors.size(), 1u) << "the import did not start";
  const pid_t extractor = extractors[0];
  ASSERT_TRUE(HasWorkFolder(tmp));
  // Killed only once the import is well under way (its start-up can take
  // seconds on a loaded machine).
  const auto writingDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!ImportIsWriting(tmp) && std::chrono::steady_clock::now() < writingDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(ImportIsWriting(tmp)) << "the extractor wrote no database in two minutes";

  ASSERT_EQ(kill(harness, SIGKILL), 0);
  ASSERT_EQ(waitpid(harness, &status, 0), harness);
  // The extractor ends soon, by the signal its parent's death sent.
  pid_t ended = 0;
  const auto stopDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ended == 0 && std::chrono::steady_clock::now() < stopDeadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ended = waitpid(extractor, &status, WNOHANG);
  }
  if (ended == 0) kill(extractor, SIGKILL);
  ASSERT_EQ(ended, extractor) << "sheetmine kept running after its parent was killed";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(HasWorkFolder(tmp)) << "the work folder was left behind";
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  fs::remove_all(dir);
}

}  // namespace
