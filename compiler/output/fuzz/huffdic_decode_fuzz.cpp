// Fuzz target: the huffdic decoder on untrusted records. The input holds the
// code tables, one CDIC record and a text record (the layout of
// HuffdicFuzzInput in the tests, whose table cases are the seeds); the HUFF
// record's header is made here so that the fuzzer spends its time on the
// tables. Decoding must end, never write past its capacity, and count only
// bytes it wrote.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_order.h"
#include "huffdic_codes.h"
#include "huffdic_decoder.h"

namespace {
constexpr size_t kFuzzTableBytes = 1280;  // table 3, then table 4
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // Tables 3 and 4, zero where the input is short.
  std::vector<uint8_t> huff(kHuffRecordSize, 0);
  std::memcpy(huff.data(), "HUFF", 4);
  const uint32_t header[] = {24, kHuffTable1, kHuffTable2, kHuffTable3, kHuffTable4};
  for (uint32_t k = 0; k < 5; ++k) StoreUInt32BigEndian(huff.data() + 4 + 4 * k, header[k]);
  const size_t tables = size < kFuzzTableBytes ? size : kFuzzTableBytes;
  const size_t table3 = tables < 1024 ? tables : 1024;
  std::memcpy(huff.data() + kHuffTable3, data, table3);
  if (tables > 1024) std::memcpy(huff.data() + kHuffTable4, data + 1024, tables - 1024);
  size_t at = tables;

  // The CDIC record: "CDIC", its header length, then the bytes the input
  // gives (entry count, b, offsets, entries).
  uint32_t body = 0;
  if (at + 2 <= size) {
    body = LoadUInt16BigEndian(data + at);
    at += 2;
  }
  if (body > size - at) body = uint32_t(size - at);
  std::vector<uint8_t> cdic(8 + body);
  std::memcpy(cdic.data(), "CDIC", 4);
  StoreUInt32BigEndian(cdic.data() + 4, kCdicHeader);
  if (body > 0) std::memcpy(cdic.data() + 8, data + at, body);
  at += body;
  const uint8_t* record = data + at;
  const uint32_t length = uint32_t(size - at);

  HuffdicDecoder decoder;
  if (!decoder.SetHuffRecord(huff.data(), kHuffRecordSize)) std::abort();
  if (!decoder.AddCdicRecord(cdic.data(), uint32_t(cdic.size()))) return 0;
  for (uint32_t capacity : {4096u, 7u}) {
    std::vector<uint8_t> out(capacity);
    uint32_t decoded = 0;
    DecodeHuffdicRecord(decoder, record, length, out.data(), capacity, &decoded);
    if (decoded > capacity) std::abort();
  }
  return 0;
}
