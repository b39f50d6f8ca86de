// Runs the independent book checker (tools/tavr_inspect.py) on a file the
// test wrote, so that what the writer produced is read back by code that
// shares nothing with it.
#ifndef COMPILER_OUTPUT_TESTS_INSPECT_UTIL_H_
#define COMPILER_OUTPUT_TESTS_INSPECT_UTIL_H_

#include <sys/wait.h>

#include <cstdio>
#include <string>

// What a command printed (standard output and error) and its exit status.
struct CommandResult {
  int exitCode = -1;
  std::string output;
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

struct InspectResult {
  int exitCode = -1;
  std::string json;  // the checker's JSON summary, on one line

  // True when the summary holds `"key": value` (value as JSON writes it).
  bool Has(const std::string& key, const std::string& value) const {
    return json.find("\"" + key + "\": " + value) != std::string::npos;
  }
};

inline InspectResult RunInspector(const std::string& arguments) {
  CommandResult run = RunCommand(std::string("python3 ") + FOLIVANE_SOURCE_DIR +
                                 "/compiler/output/tools/tavr_inspect.py --compact " + arguments);
  return {run.exitCode, run.output};
}

#endif  // COMPILER_OUTPUT_TESTS_INSPECT_UTIL_H_
