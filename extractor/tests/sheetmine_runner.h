// Helpers for the end-to-end tests: run the built sheetmine (or the fixture
// generator) as a child process, generate fixture PDFs, read the resulting
// database and JPEG files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/wxsqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct RunResult {
  // -1 when the child did not exit normally (a crash), -2 when it ran past its
  // time limit, -3 when a sanitizer reported a fault (a sanitizer ends the
  // child with exit code 1, which would pass for a refused PDF).
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether standard error holds a report of AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer.
inline bool HasSanitizerReport(const std::string& err) {
  return err.find("ERROR: AddressSanitizer") != std::string::npos ||
         err.find("ERROR: LeakSanitizer") != std::string::npos ||
         err.find("runtime error:") != std::string::npos;
}

// Runs argv[0] with `argv` in the folder `cwd` (the caller's when empty);
// standard output and error are collected through files in `scratch`. With
// `c_locale` the child runs under the plain C locale (LANG and LC_* removed).
// A child still running after `seconds` is killed.
inline RunResult RunProgram(const std::vector<std::string>& argv, const std::string& scratch,
                            const std::string& cwd = "", bool c_locale = false, int seconds = 300) {
  const std::string out_path = scratch + "/.stdout";
  const std::string err_path = scratch + "/.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    if (c_locale && (var.rfind("LANG", 0) == 0 || var.rfind("LC_", 0) == 0)) continue;
    env_text.push_back(var);
  }
  if (c_locale) env_text.push_back("LC_ALL=C");
  std::vector<char*> env;
  for (std::string& var : env_text) env.push_back(var.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  RunResult result;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool killed = false;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = ReadFileText(out_path);
  result.err = ReadFileText(err_path);
  if (killed) result.exit_code = -2;
  if (HasSanitizerReport(result.err)) result.exit_code = -3;
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return result;
}

inline std::string SheetminePath() {
  const char* bin = std::getenv("FOLIVANE_BIN");
  return std::string(bin && *bin ? bin : FOLIVANE_BINARY_DIR "/bin") + "/sheetmine";
}

// Runs sheetmine with `args`; `scratch` holds the captured output files.
inline RunResult RunSheetmine(const std::vector<std::string>& args, const std::string& scratch,
                              const std::string& cwd = "", bool c_locale = false) {
  std::vector<std::string> argv = {SheetminePath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, scratch, cwd, c_locale);
}

// Runs the fixture generator `script` of tests/fixtures with `args` in `dir`
// and returns its exit code (the generator's own, or RunProgram's codes).
inline int RunFixtureScript(const std::string& script, const std::vector<std::string>& args,
                            const std::string& dir) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   FOLIVANE_SOURCE_DIR "/tests/fixtures/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, dir).exit_code;
}

// Generates the fixture `kind` (see tests/fixtures/make_pdf.py) as
// `dir`/`name` and returns its path.
inline std::string MakeFixture(const std::string& dir, const std::string& kind,
                               const std::string& name,
                               const std::vector<std::string>& options = {}) {
  const std::string path = dir + "/" + name;
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   FOLIVANE_SOURCE_DIR "/tests/fixtures/make_pdf.py", kind, path};
  argv.insert(argv.end(), options.begin(), options.end());
  RunResult r = RunProgram(argv, dir);
  if (r.exit_code != 0) throw std::runtime_error("make_pdf.py " + kind + " failed: " + r.err);
  return path;
}

// All rows of `sql` on the database at `path`, every value as text.
inline std::vector<std::vector<std::string>> QueryRows(const std::string& path,
                                                       const std::string& sql) {
  wxSQLite3Database db;
  db.Open(wxString::FromUTF8(path));
  wxSQLite3ResultSet rows = db.ExecuteQuery(wxString::FromUTF8(sql));
  std::vector<std::vector<std::string>> result;
  while (rows.NextRow()) {
    std::vector<std::string> row;
    for (int i = 0; i < rows.GetColumnCount(); ++i) {
      row.push_back(rows.GetAsString(i).utf8_string());
    }
    result.push_back(row);
  }
  rows.Finalize();
  db.Close();
  return result;
}

// Width and height from a JPEG's frame header, or {0, 0} when there is none.
inline std::pair<int, int> JpegSize(const std::string& path) {
  const std::string b = ReadFileText(path);
  size_t i = 2;
  while (i + 9 < b.size() && uint8_t(b[i]) == 0xFF) {
    const uint8_t marker = uint8_t(b[i + 1]);
    const size_t length = size_t(uint8_t(b[i + 2])) << 8 | uint8_t(b[i + 3]);
    if (marker >= 0xC0 && marker <= 0xC2) {
      const int h = uint8_t(b[i + 5]) << 8 | uint8_t(b[i + 6]);
      const int w = uint8_t(b[i + 7]) << 8 | uint8_t(b[i + 8]);
      return {w, h};
    }
    i += 2 + length;
  }
  return {0, 0};
}
