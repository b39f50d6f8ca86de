// Running a built program of the tree as a child process in the end-to-end
// tests: its standard output and error collected, its exit code, a time
// limit, and the sanitizer reports that a child's exit code would hide.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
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
  // child with exit code 1, which would pass for a refused input).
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
