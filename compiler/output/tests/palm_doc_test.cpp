/*
 * Holds the fast PalmDOC encoder to the slow reference encoder, byte for byte, and checks that the
 * decoder gives the text back and refuses broken records. Most tests only choose texts and pass
 * them to ExpectSameAsReference, which compresses with both encoders and decodes the result. The
 * edge cases also compare with hex written by hand, so an error shared by both encoders would
 * show. Random texts use fixed seeds, so a failure can be repeated.
 */
#include "palm_doc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "fuzz_seed_util.h"
#include "palm_doc_reference.h"
#include "pdb_test_util.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Twice the text is enough even if every byte needs an escape in front of it, and the extra byte
// keeps the buffer from being empty for an empty text.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& text) {
  std::vector<uint8_t> out(2 * text.size() + 1);
  uint32_t n = CompressPalmDoc(out.data(), static_cast<uint32_t>(text.size()), text.data());
  out.resize(n);
  return out;
}

// Decodes, failing the test on a broken record.
std::vector<uint8_t> Decompress(const std::vector<uint8_t>& record, uint32_t capacity) {
  std::vector<uint8_t> out(capacity);
  uint32_t n = 0;
  EXPECT_TRUE(DecompressPalmDoc(record.data(), static_cast<uint32_t>(record.size()), out.data(),
                                capacity, &n));
  out.resize(n);
  return out;
}

// The fast encoder against the literal loop, and the round trip.
void ExpectSameAsReference(const std::vector<uint8_t>& text, const std::string& what) {
  SCOPED_TRACE(what);
  std::vector<uint8_t> fast = Compress(text);
  std::vector<uint8_t> reference =
      ReferencePalmDoc(text.data(), static_cast<uint32_t>(text.size()));
  // Different sizes end the helper here but not the calling test. The contents are compared as a
  // plain truth value, so a mismatch does not print thousands of bytes.
  ASSERT_EQ(fast.size(), reference.size());
  EXPECT_TRUE(fast == reference);
  // The capacity is exactly the text's length, so decoding even one byte too many fails.
  EXPECT_TRUE(Decompress(fast, static_cast<uint32_t>(text.size())) == text);
}

TEST(PalmDocTest, EdgeCasesByteForByte) {
  std::string filler2037, filler2038;
  // Every 26 letters hold the alphabet once, and the order shifts from one block to the next.
  // There are no digits, so the digits at the end can match only those at the start.
  for (int i = 0; i < 2038; ++i) filler2038 += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  filler2037 = filler2038.substr(0, 2037);
  struct Case {
    const char* what;
    std::string text;
    // A copy is two bytes holding 8 * distance + length - 3 under a top bit. Twelve a's give one
    // literal, a copy of distance 1 and length 10 (8 + 7 = 0x0F) and one more literal, since ten
    // is the longest copy.
    std::string hex;  // empty: only the tail below is checked
    // At distance 2,047 the copy takes nine digits, 8 * 2,047 + 6 = 0x3FFE, written bf fe. The
    // last digit stays a literal (39), because a match never takes in the final byte of the text.
    // One byte further back is outside the window, so all ten digits are literals.
    std::string tailHex;
  } cases[] = {
      {"empty", "", "", ""},
      {"space before letters", " A b", "c1e2", ""},
      {"space before digit and punctuation", "x 1 .", "782031202e", ""},
      {"two spaces", "a  b", "61202062", ""},
      {"a space before an escaped byte", "a \x85", "612001 85", ""},
      {"trailing space", "a ", "6120", ""},
      {"twelve a", "aaaaaaaaaaaa", "61800f61", ""},
      {"abcabcabc", "abcabcabc", "616263801a63", ""},
      {"nine high bytes", "\x80\x81\x82\x83\x84\x85\x86\x87\x88", "08808182838485868701 88", ""},
      {"phrase 2,047 bytes back", "0123456789" + filler2037 + "0123456789", "", "bffe39"},
      {"phrase 2,048 bytes back", "0123456789" + filler2038 + "0123456789", "",
       Hex(Bytes("0123456789"))},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string hex = c.hex;
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    std::vector<uint8_t> out = Compress(Bytes(c.text));
    // An empty hex means "not checked" except for the empty text, whose output really must be
    // empty.
    if (!c.hex.empty() || c.text.empty()) {
      EXPECT_EQ(Hex(out), hex);
    }
    std::string got = Hex(out);
    // With no tail given this compares two empty strings and passes.
    EXPECT_EQ(got.substr(got.size() - c.tailHex.size()), c.tailHex);
    EXPECT_EQ(Hex(ReferencePalmDoc(reinterpret_cast<const uint8_t*>(c.text.data()),
                                   static_cast<uint32_t>(c.text.size()))),
              got);
    WriteFuzzSeed("palmdoc", "edge" + std::to_string(&c - cases), c.text);
  }
}

TEST(PalmDocTest, FastEncoderEqualsTheLiteralLoopOnRandomText) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 40; ++round) {
    uint32_t length = random() % 6000;
    // Small alphabets make long chains of equal prefixes; 256 makes none.
    uint32_t alphabet = std::vector<uint32_t>{2, 3, 4, 8, 27, 256}[round % 6];
    std::vector<uint8_t> text(length);
    for (uint8_t& c : text) {
      uint32_t r = random() % alphabet;
      c = alphabet == 27 ? (r == 26 ? ' ' : static_cast<uint8_t>('a' + r))
                         : static_cast<uint8_t>(r);
    }
    // These rounds have four values, 0 to 3, which become 0x7E to 0x81: two that stand for
    // themselves and two that need an escape.
    if (round % 6 == 2) {
      for (uint8_t& c : text) c += 0x7E;  // escapes and spaces around 0x80
    }
    ExpectSameAsReference(text, "round " + std::to_string(round));
  }
}

TEST(PalmDocTest, FastEncoderEqualsTheLiteralLoopOnRepetitiveText) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> texts;
  texts.push_back({"one byte", std::vector<uint8_t>(5000, 'z')});
  texts.push_back({"spaces", std::vector<uint8_t>(3000, ' ')});
  std::string periodic, drift, words;
  for (int i = 0; i < 4096; ++i) periodic += "abcdefg"[i % 7];
  // The pattern of five shifts by one letter every 11 bytes, so matches keep starting and breaking
  // off.
  for (int i = 0; i < 4096; ++i) drift += static_cast<char>('a' + (i / 11 + i % 5) % 26);
  // Every third phrase has capitals and two bytes that need escapes, so copies and escaped runs
  // stand close together.
  for (int i = 0; i < 600; ++i) words += i % 3 ? "the book " : "The Book\x01\x80 ";
  texts.push_back({"period 7", Bytes(periodic)});
  texts.push_back({"drifting", Bytes(drift)});
  texts.push_back({"words", Bytes(words)});
  texts.push_back({"largest record", Bytes(std::string(61440, 'q') + "end")});
  // Runs of one byte of every length up to past the longest match, each
  // followed by another byte, a byte of the run, or the end: the search
  // passes over the inside of a run.
  std::string indented, runs;
  std::mt19937 random(11);
  while (indented.size() < 8192) {
    indented += std::string(random() % 24, ' ') + "x = f(" + std::to_string(random() % 30) + ");\n";
  }
  for (uint32_t n = 1; n <= 14; ++n) {
    runs += std::string(n, '-') + "+" + std::string(n, '-') + "-" + std::string(n + 1, '=') + "=";
  }
  texts.push_back({"indented lines", Bytes(indented)});
  // The second copy of the runs can match the first, and the dashes at the end make a run that
  // stops with the record.
  texts.push_back({"runs of every length", Bytes(runs + runs + std::string(9, '-'))});
  for (auto& [what, text] : texts) ExpectSameAsReference(text, what);
}

// Runs of one byte that fill the window (from the record's start, or longer
// than the window), which the encoder passes over in whole steps: their
// lengths around the window and a match's length, what stands before and
// after them, and the end of the record close behind.
TEST(PalmDocTest, FastEncoderEqualsTheLiteralLoopOnRunsFillingTheWindow) {
  const std::string kBefore[] = {"", "x", "the book ", std::string(40, 'a') + "b"};
  const std::string kAfter[] = {"", "b", "aab", " end of text", std::string(9, 'b')};
  // Lengths sit around the limits: 10 for the longest match, 2,047 for the window, and 2,057 for
  // both together, with neighbours on each side.
  const uint32_t kRuns[] = {10, 11, 20, 21, 29, 100, 2047, 2048, 2057, 2058, 2066, 2099, 4100};
  // One byte of each kind: a plain literal, a space, which may join the next letter, and one that
  // needs an escape.
  for (const char c : {'a', ' ', '\x85'}) {
    for (const std::string& before : kBefore) {
      for (const std::string& after : kAfter) {
        for (uint32_t run : kRuns) {
          std::string text = before + std::string(run, c) + after;
          ExpectSameAsReference(Bytes(text), "byte " + std::to_string(uint8_t(c)) + ", run " +
                                                 std::to_string(run) + " after \"" + before +
                                                 "\" before \"" + after + "\"");
        }
      }
    }
  }
  // Two runs of different bytes, and a run broken once inside.
  std::string two = std::string(3000, 'a') + std::string(3000, 'b');
  std::string broken = std::string(2500, '-') + "+" + std::string(2500, '-');
  ExpectSameAsReference(Bytes(two), "two runs");
  ExpectSameAsReference(Bytes(broken), "broken run");
}

TEST(PalmDocTest, FastEncoderEqualsTheLiteralLoopOnRealText) {
  std::string readme = ReadBytes(std::string(FOLIVANE_SOURCE_DIR) + "/README.md");
  // Also catches a missing README, and makes sure the loop below sees at least two whole records.
  ASSERT_GT(readme.size(), 8192u);
  for (size_t start = 0; start + 4096 <= readme.size() && start < 5 * 4096; start += 4096) {
    ExpectSameAsReference(Bytes(readme.substr(start, 4096)), "record at " + std::to_string(start));
  }
  ExpectSameAsReference(Bytes(readme.substr(0, 61440)), "one large record");
  WriteFuzzSeed("palmdoc", "readme", readme.substr(0, 4096));
}

TEST(PalmDocTest, OneEncoderServesManyRecords) {
  PalmDocEncoder encoder;
  std::mt19937 random(7);
  // Short and empty records follow long ones, so anything the encoder kept from an earlier record
  // would show as a difference from the reference.
  for (uint32_t length : {100u, 4096u, 10u, 0u, 8192u, 3u}) {
    std::vector<uint8_t> text(length);
    for (uint8_t& c : text) c = static_cast<uint8_t>('a' + random() % 3);
    std::vector<uint8_t> out(2 * length + 1);
    out.resize(encoder.Compress(out.data(), length, text.data()));
    EXPECT_TRUE(out == ReferencePalmDoc(text.data(), length)) << length;
  }
}

TEST(PalmDocTest, BrokenRecordsFailCleanly) {
  struct Case {
    const char* what;
    std::vector<uint8_t> record;
    uint32_t capacity;
    // An item counts whole or not at all. 0x80 0x1F is a copy of distance 3 and length 10; after
    // three literals it would reach 13 bytes, over the capacity of 12, so the count stays at 3.
    uint32_t decoded;  // bytes decoded before the fault
  } cases[] = {
      {"literal run cut short", {'a', 0x03, 'b'}, 100, 1},
      {"copy cut short", {'a', 'b', 'c', 0x80}, 100, 3},
      {"copy before the start", {'a', 0x80, 0x10}, 100, 1},
      {"copy of distance 0", {'a', 'b', 'c', 0x80, 0x00}, 100, 3},
      {"literal past the capacity", {'a', 'b', 'c'}, 2, 2},
      {"space pair past the capacity", {'a', 0xC1}, 2, 1},
      {"literal run past the capacity", {0x04, 'a', 'b', 'c', 'd'}, 3, 0},
      {"copy past the capacity", {'a', 'b', 'c', 0x80, 0x1F}, 12, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(c.capacity);
    // Starts at a value no case expects, so the test also shows that the count is set when
    // decoding fails, even to 0.
    uint32_t n = 99;
    EXPECT_FALSE(DecompressPalmDoc(c.record.data(), static_cast<uint32_t>(c.record.size()),
                                   out.data(), c.capacity, &n));
    EXPECT_EQ(n, c.decoded);
  }
}

}  // namespace
