// Phonetizer: the rewrite-rule engine that turns a word into one or more
// phonetic variants, for the index builder's sound-alike keys. The rule
// loader of the index builder fills the tables; this engine only reads them.
//
// A rule in the rules text is
//   [next][L1][left context][L2][match][L3][right context][L4][replacement]
// where each L is one ASCII digit giving the length of the part after it and
// next is 43 + the rule's total length (5 + L1 + L2 + L3 + L4). The rules for
// one normalised first character follow each other from the offset in
// firstRule; the next rule with the same left context and match is an
// alternative that opens a further variant.
//
// Output: a sequence of variants, each a length byte followed by that many
// bytes.
//
// Failure: nothing is reported. Output that does not fit sets the overflow
// flag. Rules that cannot be read (a length that is not a digit, a rule
// running past the end of the text, a `next` byte that disagrees with the
// lengths) or a rule list that ends without a match stop the transcription
// and set the rule-fault flag, so a bad table can never make the engine loop
// or read outside the rules text. Thread-safe for concurrent reads.
#ifndef FOLIVANE_COMPILER_CORE_PHONETIZER_H_
#define FOLIVANE_COMPILER_CORE_PHONETIZER_H_

#include <cstdint>

struct Phonetizer {
  uint8_t normalise[256];   // character -> normalised character
  uint8_t classOf[256];     // normalised character -> class letter
  uint8_t outputMapA[256];  // output of the first byte of a variant (kind 2)
  uint8_t outputMapB[256];  // output of the other bytes (kind 3)
  const uint8_t* rules = nullptr;
  uint32_t rulesLength = 0;
  uint8_t firstRule[512];  // 256 big-endian offsets into the rules text
  uint8_t lowClass = 0;    // pattern bytes lowClass..highClass match a class
  uint8_t highClass = 0;
  uint8_t boundary = 0;  // pattern byte for the word's start or end

  // Transcribes [at, word_end) of the word into `output` (`size` bytes),
  // continuing the variant whose length byte is at *p (0 there to start a new
  // one). Kind 1 copies replacements as they are, 2 maps them through
  // outputMapA and 3 through outputMapB; while a variant is still empty kind
  // - 1 is used, so its first output takes the neighbouring map; kind 0
  // writes nothing. Mapped bytes of 0 are dropped. Returns the number of
  // variants completed; *p moves past them. The last variant counts only
  // when there is room for another length byte after it. A null word or `at`
  // at the end gives 0; a null output or *p at or past `size` sets *overflow
  // and gives 0. *rule_fault (when given) is set on unreadable rules.
  int Transcribe(const uint8_t* word, const uint8_t* word_end, const uint8_t* at, uint8_t* output,
                 uint32_t size, uint32_t* p, int kind, bool* overflow,
                 bool* rule_fault = nullptr) const;

 private:
  struct Rule;
  bool ReadRule(uint32_t offset, Rule* rule) const;
  bool PatternMatches(uint8_t pattern, uint8_t c) const;
  uint32_t MatchRule(const Rule& rule, const uint8_t* word, const uint8_t* word_end,
                     const uint8_t* at) const;
  void AppendReplacement(const Rule& rule, int kind, uint8_t* output, uint32_t size,
                         uint32_t variant, bool* overflow) const;
  int TranscribeFrom(const uint8_t* word, const uint8_t* word_end, const uint8_t* at,
                     uint8_t* output, uint32_t size, uint32_t* p, int kind, bool* overflow,
                     bool* fault) const;
};

#endif  // FOLIVANE_COMPILER_CORE_PHONETIZER_H_
