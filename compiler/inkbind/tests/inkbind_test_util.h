// Running the real inkbind in the end-to-end tests.
#ifndef COMPILER_INKBIND_TESTS_INKBIND_TEST_UTIL_H_
#define COMPILER_INKBIND_TESTS_INKBIND_TEST_UTIL_H_

#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"

// The program the build made (FOLIVANE_BIN under ctest).
inline std::string InkbindPath() {
  const char* bin = std::getenv("FOLIVANE_BIN");
  return std::string(bin && *bin ? bin : FOLIVANE_BINARY_DIR "/bin") + "/inkbind";
}

// Runs inkbind with the arguments in the folder `dir`, which also takes its
// output files.
inline RunResult RunInkbindIn(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {InkbindPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, dir, dir, false, 60);
}

#endif  // COMPILER_INKBIND_TESTS_INKBIND_TEST_UTIL_H_
