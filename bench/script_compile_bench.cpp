// Times the script compiler on a file of UTF-8 script text: the text is
// read and converted once, then compiled as a script block several times;
// the best run counts. Prints the size, the time, MB/s, microseconds per KB
// and the peak memory of the process (the text included), and whether the
// text compiled.
//
//   script_compile_bench FILE [RUNS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "code_page.h"
#include "memory_script_source.h"
#include "script_compiler.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: script_compile_bench FILE [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "script_compile_bench: cannot read %s\n", argv[1]);
    return 2;
  }
  std::string bytes;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);

  std::u16string text(bytes.size(), u'\0');
  uint32_t size = static_cast<uint32_t>(text.size() * 2);
  if (!bytes.empty() && MultiByteToUtf16(static_cast<uint32_t>(bytes.size()), bytes.data(),
                                         kCodePageUtf8, text.data(), &size)) {
    std::fprintf(stderr, "script_compile_bench: %s is not convertible\n", argv[1]);
    return 2;
  }
  text.resize(size / 2);
  TextSlice slice;
  slice.WrapUnits(text.data(), static_cast<uint32_t>(text.size()));

  double best = 1e30;
  ScriptError error;
  bool ok = false;
  uint32_t words = 0;
  for (int run = 0; run < runs; ++run) {
    MemoryScriptSource source;
    source.AddText(slice);
    CompiledScript script;
    auto start = std::chrono::steady_clock::now();
    ok = RunScriptCompiler(&source, static_cast<int64_t>(text.size()), &script, &error, nullptr);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    words = script.CodeCount();
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const double mb = bytes.size() / 1e6;
  std::printf("compiled %s: %.3f MB, %u code words, error %d at line %d\n", ok ? "yes" : "no", mb,
              words, error.code, error.line);
  std::printf("time %.4f s  %.1f MB/s  %.2f us/KB  peak memory %ld KB\n", best, mb / best,
              best * 1e6 / (bytes.size() / 1024.0), usage.ru_maxrss);
  return ok ? 0 : 1;
}
