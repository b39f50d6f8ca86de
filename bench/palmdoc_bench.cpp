// Times the PalmDOC coder of the book writer on one file cut into 4,096-byte
// records, as a book's text records are: every record compressed, then every
// record decoded and compared. Each pass runs several times; the fastest
// counts. Prints "compress SECONDS MBPS" and "decode SECONDS MBPS" and the
// compressed size. Built and run by bench/palmdoc.sh.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "palm_doc.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: palmdoc_bench FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) {
    std::fprintf(stderr, "palmdoc_bench: %s is empty or unreadable\n", argv[1]);
    return 2;
  }
  const size_t kRecord = 4096;
  const size_t records = (text.size() + kRecord - 1) / kRecord;
  std::vector<std::vector<uint8_t>> compressed(records);
  using Clock = std::chrono::steady_clock;
  const int kRounds = 5;

  PalmDocEncoder encoder;
  double bestCompress = 1e9;
  size_t total = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    total = 0;
    for (size_t r = 0; r < records; ++r) {
      size_t length = std::min(kRecord, text.size() - r * kRecord);
      std::vector<uint8_t>& out = compressed[r];
      out.resize(2 * length);
      out.resize(encoder.Compress(out.data(), uint32_t(length), text.data() + r * kRecord));
      total += out.size();
    }
    bestCompress =
        std::min(bestCompress, std::chrono::duration<double>(Clock::now() - start).count());
  }

  std::vector<uint8_t> decoded(kRecord);
  double bestDecode = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    for (size_t r = 0; r < records; ++r) {
      size_t length = std::min(kRecord, text.size() - r * kRecord);
      uint32_t n = 0;
      if (!DecompressPalmDoc(compressed[r].data(), uint32_t(compressed[r].size()), decoded.data(),
                             uint32_t(kRecord), &n) ||
          n != length || std::memcmp(decoded.data(), text.data() + r * kRecord, n) != 0) {
        std::fprintf(stderr, "palmdoc_bench: record %zu does not decode to its text\n", r);
        return 1;
      }
    }
    bestDecode = std::min(bestDecode, std::chrono::duration<double>(Clock::now() - start).count());
  }
  const double mb = text.size() / 1e6;
  std::printf("bytes %zu records %zu compressed %zu\n", text.size(), records, total);
  std::printf("compress %.4f %.1f\n", bestCompress, mb / bestCompress);
  std::printf("decode %.4f %.1f\n", bestDecode, mb / bestDecode);
  return 0;
}
