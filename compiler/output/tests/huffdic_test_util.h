// Huffdic records made by hand in the tests: CDIC records and packed codes
// built byte by byte, independently of the writer's record writers.
#ifndef COMPILER_OUTPUT_TESTS_HUFFDIC_TEST_UTIL_H_
#define COMPILER_OUTPUT_TESTS_HUFFDIC_TEST_UTIL_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pdb_test_util.h"

struct HandEntry {
  bool literal;
  std::string data;  // text, or the codes of other entries
};

// One CDIC record holding `entries` (symbols 0 .. size - 1 of a dictionary
// of `total` entries) in 2^b slots.
inline std::string CdicRecord(uint32_t total, uint32_t b, const std::vector<HandEntry>& entries) {
  std::string out = "CDIC";
  PutBigEndian(&out, 16, 4);
  PutBigEndian(&out, total, 4);
  PutBigEndian(&out, b, 4);
  std::string body;
  const uint32_t slots = 1u << b;
  for (uint32_t s = 0; s < slots; ++s) {
    PutBigEndian(&out, s < entries.size() ? uint32_t(2 * slots + body.size()) : 0, 2);
    if (s >= entries.size()) continue;
    const HandEntry& e = entries[s];
    PutBigEndian(&body, (e.literal ? 0x8000 : 0) | uint32_t(e.data.size()), 2);
    body += e.data;
    if (body.size() % 2) body += '\0';
  }
  out += body;
  while (out.size() % 4) out += '\0';
  return out;
}

// Codes packed most significant bit first, the last byte padded with zeros.
class HandBits {
 public:
  void Put(uint32_t code, uint32_t length) {
    for (uint32_t k = length; k-- > 0;) bits_.push_back((code >> k) & 1);
  }
  std::string Bytes() const {
    std::string out((bits_.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits_.size(); ++i) {
      if (bits_[i]) out[i / 8] = char(out[i / 8] | (0x80 >> (i % 8)));
    }
    return out;
  }

 private:
  std::vector<int> bits_;
};

// The input of the decoder's fuzz target: the 1,024 bytes of table 3 and
// the 256 of table 4 (from a HUFF record), the length of the CDIC record's
// bytes after its first 8 (16 bits), those bytes, and the text record.
constexpr size_t kFuzzTableBytes = 1280;
inline std::string HuffdicFuzzInput(const std::string& huff, const std::string& cdic,
                                    const std::string& record) {
  std::string out = huff.substr(1304, 1024) + huff.substr(2328, 256);
  PutBigEndian(&out, uint32_t(cdic.size() - 8), 2);
  return out + cdic.substr(8) + record;
}

// Sentences of common words in random order: text a dictionary can
// compress, with a word of UTF-8 now and then when asked.
inline std::string Prose(size_t length, bool utf8, unsigned seed) {
  static const char* const kWords[] = {
      "the",   "reader", "turns", "page",  "of",    "a",     "book",    "and",   "finds",
      "that",  "every",  "line",  "was",   "set",   "by",    "hand",    "in",    "old",
      "types", "while",  "night", "falls", "over",  "quiet", "harbour", "where", "ships",
      "wait",  "for",    "wind",  "which", "never", "comes", "before",  "dawn",  "breaks"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < length) {
    const uint32_t words = 4 + random() % 10;
    for (uint32_t w = 0; w < words; ++w) {
      if (w > 0) text += ' ';
      text += kWords[random() % (sizeof kWords / sizeof *kWords)];
      if (utf8 && random() % 23 == 0) text += " caf\xC3\xA9 \xE2\x82\xAC";
    }
    text += random() % 7 == 0 ? ".\n" : ". ";
  }
  text.resize(length);
  while (utf8 && (text.back() & 0xC0) == 0x80) text.pop_back();
  while (utf8 && (text.back() & 0x80)) text.pop_back();
  return text;
}

#endif  // COMPILER_OUTPUT_TESTS_HUFFDIC_TEST_UTIL_H_
