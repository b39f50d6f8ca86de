// Fuzz target: the PalmDOC coder. The input is decoded as a record (broken
// records must fail cleanly within the capacity), then encoded as text: the
// encoding must decode back to the input, and for short inputs equal the
// literal encoder loop of the tests.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "palm_doc.h"
#include "palm_doc_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const uint32_t n = static_cast<uint32_t>(size);
  // Decoding: a record's text is at most 8 times its length here.
  std::vector<uint8_t> text(8 * size + 1);
  uint32_t decoded = 0;
  DecompressPalmDoc(data, n, text.data(), static_cast<uint32_t>(text.size()), &decoded);
  if (decoded > text.size()) std::abort();

  static PalmDocEncoder encoder;
  std::vector<uint8_t> record(2 * size + 1);
  uint32_t length = encoder.Compress(record.data(), n, data);
  if (length > 2 * size) std::abort();
  std::vector<uint8_t> back(size + 1);
  uint32_t backLength = 0;
  if (!DecompressPalmDoc(record.data(), length, back.data(), n, &backLength) || backLength != n ||
      (n > 0 && std::memcmp(back.data(), data, n) != 0)) {
    std::abort();
  }
  if (size <= 1024) {
    std::vector<uint8_t> reference = ReferencePalmDoc(data, n);
    if (reference.size() != length ||
        (length > 0 && std::memcmp(reference.data(), record.data(), length) != 0)) {
      std::abort();
    }
  }
  return 0;
}
