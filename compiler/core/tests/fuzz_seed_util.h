// Seeds for the fuzz targets: when FOLIVANE_FUZZ_SEEDS names a folder, the
// table tests write their inputs there (one file per case), so the corpus is
// made by our own tables (scripts/fuzz sets it).
#ifndef COMPILER_CORE_TESTS_FUZZ_SEED_UTIL_H_
#define COMPILER_CORE_TESTS_FUZZ_SEED_UTIL_H_

#include <cstdlib>
#include <fstream>
#include <string>

inline void WriteFuzzSeed(const std::string& target, const std::string& name,
                          const std::string& bytes) {
  const char* dir = std::getenv("FOLIVANE_FUZZ_SEEDS");
  if (!dir || !*dir) return;
  std::string folder = std::string(dir) + "/" + target;
  std::string mk = "mkdir -p '" + folder + "'";
  if (std::system(mk.c_str()) != 0) return;
  std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

#endif  // COMPILER_CORE_TESTS_FUZZ_SEED_UTIL_H_
