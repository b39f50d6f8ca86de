#include "huffdic_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_seed_util.h"
#include "huffdic_decoder.h"
#include "huffdic_test_util.h"
#include "inspect_util.h"
#include "pdb_test_util.h"

namespace {

uint32_t Word(const std::vector<uint8_t>& huff, uint32_t offset) {
  return uint32_t(huff[offset]) << 24 | uint32_t(huff[offset + 1]) << 16 |
         uint32_t(huff[offset + 2]) << 8 | huff[offset + 3];
}
uint32_t LittleWord(const std::vector<uint8_t>& huff, uint32_t offset) {
  return uint32_t(huff[offset + 3]) << 24 | uint32_t(huff[offset + 2]) << 16 |
         uint32_t(huff[offset + 1]) << 8 | huff[offset];
}

TEST(HuffdicCodesTest, LengthsCodesAndHuffBytesOfASmallListWorkedByHand) {
  // Uses 1, 1, 2, 4: 1+1 make 2; of the two 2s the entry (made first) joins
  // the pair, making 4; of the two 4s the entry joins that. The rarest get
  // the longest codes.
  const uint32_t counts[] = {1, 1, 2, 4};
  uint32_t lengths[4], longest = 0;
  ASSERT_TRUE(ComputeHuffmanCodeLengths(counts, 4, lengths, &longest));
  EXPECT_EQ(longest, 3u);
  EXPECT_EQ(std::vector<uint32_t>(lengths, lengths + 4), (std::vector<uint32_t>{3, 3, 2, 1}));
  // Canonical: 000 and 001; then c = 2 / 2 = 1: 01; then c = 2 / 2 = 1: 1.
  uint32_t codes[4];
  AssignCanonicalCodes(lengths, 4, codes);
  EXPECT_EQ(std::vector<uint32_t>(codes, codes + 4), (std::vector<uint32_t>{0, 1, 1, 1}));

  std::vector<uint8_t> huff(kHuffRecordSize);
  BuildHuffRecord(codes, lengths, 4, huff.data());
  EXPECT_EQ(std::string(huff.begin(), huff.begin() + 4), "HUFF");
  const uint32_t header[] = {24, 24, 1048, 1304, 2328};
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(Word(huff, 4 + 4 * k), header[k]);
  // Table 1: first bytes 0x00-0x3F start 3-bit codes (maximum code 3),
  // 0x40-0x7F the 2-bit code (maximum 2), 0x80-0xFF the 1-bit code
  // (maximum 1); all terminal.
  for (uint32_t v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    const uint32_t expected = v < 0x40 ? 0x383 : v < 0x80 ? 0x282 : 0x181;
    EXPECT_EQ(Word(huff, 24 + 4 * v), expected);
    EXPECT_EQ(LittleWord(huff, 1304 + 4 * v), expected);
  }
  // Table 2: (first code, first code + 3 - position): length 1 (1, 1),
  // length 2 (1, 2), length 3 (0, 3); the others 0.
  const uint32_t pairs[][2] = {{1, 1}, {1, 2}, {0, 3}};
  for (uint32_t l = 1; l <= 32; ++l) {
    SCOPED_TRACE(l);
    const uint32_t minimum = l <= 3 ? pairs[l - 1][0] : 0, maximum = l <= 3 ? pairs[l - 1][1] : 0;
    EXPECT_EQ(Word(huff, 1048 + 8 * (l - 1)), minimum);
    EXPECT_EQ(Word(huff, 1048 + 8 * (l - 1) + 4), maximum);
    EXPECT_EQ(LittleWord(huff, 2328 + 8 * (l - 1)), minimum);
    EXPECT_EQ(LittleWord(huff, 2328 + 8 * (l - 1) + 4), maximum);
  }
}

TEST(HuffdicCodesTest, FewerThanTwoEntriesNeedNoBits) {
  const uint32_t counts[] = {7};
  uint32_t lengths[1] = {99}, longest = 99;
  ASSERT_TRUE(ComputeHuffmanCodeLengths(counts, 1, lengths, &longest));
  EXPECT_EQ(longest, 0u);
  EXPECT_EQ(lengths[0], 0u);
}

TEST(HuffdicCodesTest, FibonacciCountsGiveACodeLongerThanThirtyTwoBits) {
  // Counts 1, 1, 2, 3, 5 ... make a chain: 35 entries need 34 bits.
  std::vector<uint32_t> counts{1, 1};
  while (counts.size() < 35)
    counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
  std::vector<uint32_t> lengths(counts.size());
  uint32_t longest = 0;
  ASSERT_TRUE(
      ComputeHuffmanCodeLengths(counts.data(), uint32_t(counts.size()), lengths.data(), &longest));
  EXPECT_EQ(longest, 34u);
  EXPECT_GT(longest, kLongestCode);
}

TEST(HuffdicCodesTest, ALengthWithoutCodesDecodesInOurDecoderAndInTheChecker) {
  // Lengths 1 to 10 and four codes of 12 bits: no code has 11 bits. Table 2
  // holds the running canonical value there, so a 12-bit code (whose first
  // 11 bits are all zero) does not stop at 11 bits.
  std::vector<uint32_t> lengths{12, 12, 12, 12, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  const uint32_t n = uint32_t(lengths.size());
  std::vector<uint32_t> codes(n);
  AssignCanonicalCodes(lengths.data(), n, codes.data());
  EXPECT_EQ(codes[0], 0u);
  EXPECT_EQ(codes[3], 3u);
  EXPECT_EQ(codes[4], 1u);  // 0000000001
  std::vector<uint8_t> huff(kHuffRecordSize);
  BuildHuffRecord(codes.data(), lengths.data(), n, huff.data());
  // Length 11: (2, 2), the value an 11-bit code would have started at.
  EXPECT_EQ(Word(huff, 1048 + 8 * 10), 2u);
  EXPECT_EQ(Word(huff, 1048 + 8 * 10 + 4), 2u);

  // Symbol s (position n - 1 - s) is the letter 'A' + s.
  std::vector<HandEntry> entries;
  for (uint32_t s = 0; s < n; ++s) entries.push_back({true, std::string(1, char('A' + s))});
  const std::string cdic = CdicRecord(n, 4, entries);
  HandBits bits;
  std::string expected;
  for (uint32_t i = 0; i < n; ++i) {
    bits.Put(codes[i], lengths[i]);
    expected += char('A' + (n - 1 - i));
  }
  const std::string record = bits.Bytes();

  HuffdicDecoder decoder;
  ASSERT_TRUE(decoder.SetHuffRecord(huff.data(), kHuffRecordSize));
  ASSERT_TRUE(
      decoder.AddCdicRecord(reinterpret_cast<const uint8_t*>(cdic.data()), uint32_t(cdic.size())));
  WriteFuzzSeed("huffdic_decode", "absent_length",
                HuffdicFuzzInput(std::string(huff.begin(), huff.end()), cdic, record));
  std::vector<uint8_t> out(64);
  uint32_t decoded = 0;
  EXPECT_EQ(decoder.Decode(reinterpret_cast<const uint8_t*>(record.data()), uint32_t(record.size()),
                           out.data(), 64, &decoded),
            HuffdicDecodeResult::kDecoded);
  EXPECT_EQ(std::string(out.begin(), out.begin() + decoded), expected);

  ScratchDir dir;
  const std::string text = dir / "text.pdb", dictionary = dir / "huffdic.pdb",
                    dump = dir / "text.out";
  WriteBytes(text, MakePdbFile({record}, {}, 9));
  WriteBytes(dictionary, MakePdbFile({std::string(huff.begin(), huff.end()), cdic}, {}, 9));
  InspectResult result = RunInspector("--text-db --compression 17480 --huffdic-db " + dictionary +
                                      " --dump-text " + dump + " " + text);
  EXPECT_EQ(result.exitCode, 0) << result.json;
  EXPECT_EQ(ReadBytes(dump), expected);
}

TEST(HuffdicCodesTest, CdicBitsFollowTheSlidingWindow) {
  // 1,000 entries of 100 bytes (104 with offset and length word): a window
  // holds 590, so 512 go into a record; 300 never overflow it: 256.
  std::vector<uint32_t> sizes(1000, 104);
  EXPECT_EQ(ChooseCdicBits(sizes.data(), 1000), 9u);
  EXPECT_EQ(ChooseCdicBits(sizes.data(), 300), 8u);
  EXPECT_EQ(ChooseCdicBits(sizes.data(), 1), 0u);
  // A record of 2^b entries must fit even around one long entry.
  std::vector<uint32_t> mixed(64, 104);
  mixed[40] = 32768 + 4;
  const uint32_t b = ChooseCdicBits(mixed.data(), 64);
  for (uint32_t first = 0; first < 64; first += 1u << b) {
    uint64_t used = 16;
    for (uint32_t e = first; e < 64 && e < first + (1u << b); ++e) used += mixed[e];
    EXPECT_LT(used, 61440u) << b;
  }
}

// ---------------------------------------------------------------------------
// The decoder on damaged and hostile records.

// 256 entries with 8-bit codes: the code of symbol s is the byte 255 - s.
struct ByteCodes {
  std::vector<uint8_t> huff = std::vector<uint8_t>(kHuffRecordSize);
  ByteCodes() {
    std::vector<uint32_t> lengths(256, 8), codes(256);
    AssignCanonicalCodes(lengths.data(), 256, codes.data());
    BuildHuffRecord(codes.data(), lengths.data(), 256, huff.data());
  }
  void SetTable3(uint32_t v, uint32_t word) {
    for (int k = 0; k < 4; ++k) huff[1304 + 4 * v + k] = uint8_t(word >> (8 * k));
  }
  void SetMinimum(uint32_t length, uint32_t value) {
    for (int k = 0; k < 4; ++k) huff[2328 + 8 * (length - 1) + k] = uint8_t(value >> (8 * k));
  }
};

std::string Code(uint32_t symbol) { return std::string(1, char(255 - symbol)); }

TEST(HuffdicDecoderTest, DamagedRecordsFailWithoutHarm) {
  struct Case {
    const char* name;
    std::string record;
    std::vector<std::string> cdic;  // empty: the good dictionary
    void (*damage)(ByteCodes&);
    uint32_t capacity;
    HuffdicDecodeResult result;
    std::string text;
  };
  // Symbols 0 "ab", 1 "c", 2 = symbols 0 and 1, 3 an empty literal, 4 an
  // empty encoded entry; the dictionary says 6 entries.
  const std::vector<HandEntry> good = {{true, "ab"}, {true, "c"}, {false, Code(0) + Code(1)},
                                       {true, ""},   {false, ""}, {true, "d"}};
  const std::string cdic = CdicRecord(6, 3, good);
  std::string outside = cdic;
  outside[16 + 2 * 5] = char(0x7F);  // entry 5's offset past the record
  std::string longData = cdic;
  longData[32] = char(0xFF);  // entry 0's length word: 0x7F02 literal bytes
  std::string tooManyBits = cdic;
  tooManyBits[15] = 12;  // b = 12: 8,192 offset bytes in a small record
  auto none = [](ByteCodes&) {};
  const Case cases[] = {
      {"good", Code(0) + Code(2) + Code(1), {}, none, 64, HuffdicDecodeResult::kDecoded, "ababcc"},
      {"empty record", "", {}, none, 64, HuffdicDecodeResult::kDecoded, ""},
      {"symbol past the entry count",
       Code(0) + Code(6),
       {},
       none,
       64,
       HuffdicDecodeResult::kBroken,
       "ab"},
      {"symbol past the CDIC records",
       Code(9),
       {CdicRecord(20, 3, good)},
       none,
       64,
       HuffdicDecodeResult::kBroken,
       ""},
      {"empty literal", Code(3), {}, none, 64, HuffdicDecodeResult::kBroken, ""},
      {"encoded entry without bytes", Code(4), {}, none, 64, HuffdicDecodeResult::kBroken, ""},
      {"entry outside its record", Code(5), {outside}, none, 64, HuffdicDecodeResult::kBroken, ""},
      {"entry data past its record",
       Code(0),
       {longData},
       none,
       64,
       HuffdicDecodeResult::kBroken,
       ""},
      {"offset table larger than its record",
       Code(1),
       {tooManyBits},
       none,
       64,
       HuffdicDecodeResult::kBroken,
       ""},
      {"output past the capacity",
       Code(0) + Code(0),
       {},
       none,
       3,
       HuffdicDecodeResult::kBroken,
       "ab"},
      {"table length 0",
       Code(0),
       {},
       [](ByteCodes& b) { b.SetTable3(255, 0); },
       64,
       HuffdicDecodeResult::kBroken,
       ""},
      {"no length up to 32 bits",
       Code(0),
       {},
       [](ByteCodes& b) {
         b.SetTable3(255, 30);  // not terminal, from 30 bits
         for (uint32_t l = 30; l <= 32; ++l) b.SetMinimum(l, 0xFFFFFFFF);
       },
       64,
       HuffdicDecodeResult::kBroken,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteCodes codes;
    c.damage(codes);
    HuffdicDecoder decoder;
    ASSERT_TRUE(decoder.SetHuffRecord(codes.huff.data(), kHuffRecordSize));
    std::vector<std::string> records = c.cdic.empty() ? std::vector<std::string>{cdic} : c.cdic;
    for (const std::string& r : records) {
      ASSERT_TRUE(
          decoder.AddCdicRecord(reinterpret_cast<const uint8_t*>(r.data()), uint32_t(r.size())));
    }
    WriteFuzzSeed(
        "huffdic_decode", c.name,
        HuffdicFuzzInput(std::string(codes.huff.begin(), codes.huff.end()), records[0], c.record));
    // Exactly the capacity, so that a write past it is caught by the sanitizer.
    std::vector<uint8_t> out(c.capacity);
    uint32_t decoded = 0;
    EXPECT_EQ(decoder.Decode(reinterpret_cast<const uint8_t*>(c.record.data()),
                             uint32_t(c.record.size()), out.data(), c.capacity, &decoded),
              c.result);
    EXPECT_EQ(std::string(out.begin(), out.begin() + decoded), c.text);
  }
}

TEST(HuffdicDecoderTest, ThirtyOneNestedLevelsDecodeAndThirtyTwoAreTooDeep) {
  // Entry k holds the code of entry k + 1; entry 32 is the literal "z".
  ByteCodes codes;
  std::vector<HandEntry> entries;
  for (uint32_t k = 0; k < 32; ++k) entries.push_back({false, Code(k + 1)});
  entries.push_back({true, "z"});
  const std::string cdic = CdicRecord(33, 6, entries);
  HuffdicDecoder decoder;
  ASSERT_TRUE(decoder.SetHuffRecord(codes.huff.data(), kHuffRecordSize));
  ASSERT_TRUE(
      decoder.AddCdicRecord(reinterpret_cast<const uint8_t*>(cdic.data()), uint32_t(cdic.size())));
  uint8_t out[8];
  uint32_t decoded = 0;
  std::string nested31 = Code(1), nested32 = Code(0);
  EXPECT_EQ(DecodeHuffdicRecord(decoder, reinterpret_cast<const uint8_t*>(nested31.data()), 1, out,
                                8, &decoded),
            HuffdicDecodeResult::kDecoded);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), decoded), "z");
  EXPECT_EQ(DecodeHuffdicRecord(decoder, reinterpret_cast<const uint8_t*>(nested32.data()), 1, out,
                                8, &decoded),
            HuffdicDecodeResult::kTooDeep);
}

TEST(HuffdicDecoderTest, RecordsThatAreNoHuffOrCdicAreRefused) {
  HuffdicDecoder decoder;
  std::vector<uint8_t> huff(kHuffRecordSize);
  EXPECT_FALSE(decoder.SetHuffRecord(huff.data(), kHuffRecordSize));  // no "HUFF"
  ByteCodes codes;
  EXPECT_FALSE(decoder.SetHuffRecord(codes.huff.data(), 2000));  // tables past the end
  const std::string cdic = "CDIX" + std::string(12, '\0');
  EXPECT_FALSE(decoder.AddCdicRecord(reinterpret_cast<const uint8_t*>(cdic.data()), 16));
  uint8_t out[4];
  uint32_t decoded = 9;
  const uint8_t record[] = {0xFF};
  EXPECT_EQ(decoder.Decode(record, 1, out, 4, &decoded), HuffdicDecodeResult::kBroken);
  EXPECT_EQ(decoded, 0u);
}

}  // namespace
