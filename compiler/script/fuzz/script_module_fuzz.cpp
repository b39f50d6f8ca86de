// Fuzz target: the module loader. The first two bytes seed the lengths of
// the slices in which the rest is fed; whatever the bytes, the loader must
// answer a status without crashing or taking memory the bytes do not hold.
// A module that loads whole is written, loaded and written again: the two
// written modules must be the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "code_page.h"
#include "script_module.h"

namespace {

std::vector<uint8_t> Bytes(const ByteStream& stream) {
  std::vector<uint8_t> bytes(stream.Count());
  if (!bytes.empty()) stream.ReadRange(0, stream.Count(), bytes.data());
  return bytes;
}

// Feeds the bytes in slices of 1 to 16 bytes drawn from the seed; the
// status, and whether the module came out whole.
int32_t Load(const uint8_t* data, size_t size, uint32_t seed, CompiledScript& target,
             bool* complete) {
  ScriptModuleLoader loader;
  int32_t status = 0;
  for (size_t at = 0; at < size && status == 0;) {
    seed = seed * 214013 + 2531011;
    size_t n = std::min<size_t>(1 + (seed >> 16) % 16, size - at);
    status = loader.Feed(target, data + at, static_cast<uint32_t>(n), kCodePageUtf16);
    at += n;
  }
  *complete = status == 0 && loader.Complete();
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const uint32_t seed = data[0] | data[1] << 8;
  CompiledScript script;
  bool complete;
  int32_t status = Load(data + 2, size - 2, seed, script, &complete);
  if (status < 0 || status > 28) abort();
  if (!complete) return 0;
  const int32_t codePage = kCodePageUtf16;
  ByteStream first;
  if (!WriteCompiledScript(first, script, codePage)) return 0;
  std::vector<uint8_t> bytes = Bytes(first);
  CompiledScript again;
  if (Load(bytes.data(), bytes.size(), seed, again, &complete) != 0 || !complete) abort();
  ByteStream second;
  if (!WriteCompiledScript(second, again, codePage) || Bytes(second) != bytes) abort();
  return 0;
}
