#include "phonetizer.h"

#include <cstring>

struct Phonetizer::Rule {
  const uint8_t* part[4];  // left context, match, right context, replacement
  uint32_t length[4];
  uint32_t total;  // bytes of the whole rule
};

bool Phonetizer::ReadRule(uint32_t offset, Rule* rule) const {
  if (rules == nullptr || offset >= rulesLength) return false;
  uint32_t at = offset + 1;
  for (int k = 0; k < 4; ++k) {
    if (at >= rulesLength || rules[at] < '0' || rules[at] > '9') return false;
    rule->length[k] = rules[at] - '0';
    rule->part[k] = rules + at + 1;
    at += 1 + rule->length[k];
  }
  rule->total = at - offset;
  // `next` must agree with the lengths: a rule that does not advance would
  // make the search loop for ever.
  return at <= rulesLength && rules[offset] == 43 + rule->total;
}

bool Phonetizer::PatternMatches(uint8_t pattern, uint8_t c) const {
  uint8_t n = normalise[c];
  if (pattern >= lowClass && pattern <= highClass) return classOf[n] == pattern;
  return n == pattern;
}

uint32_t Phonetizer::MatchRule(const Rule& rule, const uint8_t* word, const uint8_t* word_end,
                               const uint8_t* at) const {
  // Left context, ending just before `at`; a leading boundary byte ties it to
  // the word's start.
  const uint8_t* left = rule.part[0];
  uint32_t left_length = rule.length[0];
  bool at_start = left_length > 0 && left[0] == boundary;
  if (at_start) ++left, --left_length;
  if (static_cast<uint32_t>(at - word) < left_length) return 0;
  const uint8_t* from = at - left_length;
  if (at_start && from != word) return 0;
  for (uint32_t k = 0; k < left_length; ++k) {
    if (left[k] == boundary || !PatternMatches(left[k], from[k])) return 0;
  }
  // The match itself; an empty match never applies.
  uint32_t match_length = rule.length[1];
  if (match_length == 0 || static_cast<uint32_t>(word_end - at) < match_length) return 0;
  for (uint32_t k = 0; k < match_length; ++k) {
    if (!PatternMatches(rule.part[1][k], at[k])) return 0;
  }
  // Right context; a trailing boundary byte ties it to the word's end.
  const uint8_t* right = rule.part[2];
  uint32_t right_length = rule.length[2];
  bool at_end = right_length > 0 && right[right_length - 1] == boundary;
  if (at_end) --right_length;
  const uint8_t* after = at + match_length;
  if (static_cast<uint32_t>(word_end - after) < right_length) return 0;
  for (uint32_t k = 0; k < right_length; ++k) {
    if (!PatternMatches(right[k], after[k])) return 0;
  }
  if (at_end && after + right_length != word_end) return 0;
  return match_length;
}

void Phonetizer::AppendReplacement(const Rule& rule, int kind, uint8_t* output, uint32_t size,
                                   uint32_t variant, bool* overflow) const {
  if (kind < 1 || kind > 3) return;
  uint8_t bytes[9];
  uint32_t n = 0;
  for (uint32_t k = 0; k < rule.length[3]; ++k) {
    uint8_t b = rule.part[3][k];
    if (kind == 2) b = outputMapA[b];
    if (kind == 3) b = outputMapB[b];
    if (b != 0) bytes[n++] = b;
  }
  uint32_t length = output[variant];
  // The length byte limits a variant to 255 bytes as well.
  if (uint64_t{variant} + 1 + length + n > size || length + n > 255) {
    *overflow = true;
    return;
  }
  std::memcpy(output + variant + 1 + length, bytes, n);
  output[variant] = static_cast<uint8_t>(length + n);
}

int Phonetizer::Transcribe(const uint8_t* word, const uint8_t* word_end, const uint8_t* at,
                           uint8_t* output, uint32_t size, uint32_t* p, int kind, bool* overflow,
                           bool* rule_fault) const {
  bool fault = false;
  int count = TranscribeFrom(word, word_end, at, output, size, p, kind, overflow, &fault);
  if (fault && rule_fault != nullptr) *rule_fault = true;
  return count;
}

int Phonetizer::TranscribeFrom(const uint8_t* word, const uint8_t* word_end, const uint8_t* at,
                               uint8_t* output, uint32_t size, uint32_t* p, int kind,
                               bool* overflow, bool* fault) const {
  if (word == nullptr || at >= word_end) return 0;
  if (output == nullptr || *p >= size) {
    *overflow = true;
    return 0;
  }
  int count = 0;
  uint32_t variant = *p;
  // Counts the current variant and moves *p past it when another length
  // byte fits after it; otherwise *p stays on it and it does not count.
  auto finish = [&]() {
    uint32_t next = variant + 1 + output[variant];
    if (next < size) {
      ++count;
      *p = next;
    } else {
      *p = variant;
    }
  };
  while (at < word_end) {
    uint8_t first = normalise[*at];
    uint32_t offset = (uint32_t{firstRule[2 * first]} << 8) | firstRule[2 * first + 1];
    Rule rule;
    uint32_t match_length = 0;
    for (;;) {
      if (!ReadRule(offset, &rule)) {  // the list ended without a match
        *fault = true;
        *p = variant;
        return count;
      }
      match_length = MatchRule(rule, word, word_end, at);
      if (match_length != 0) break;
      offset += rule.total;
    }
    uint8_t prefix_length = output[variant];
    AppendReplacement(rule, prefix_length == 0 ? kind - 1 : kind, output, size, variant, overflow);

    Rule alternative;
    uint32_t alt_offset = offset + rule.total;
    while (!*overflow && ReadRule(alt_offset, &alternative) &&
           alternative.length[0] == rule.length[0] && alternative.length[1] == rule.length[1] &&
           std::memcmp(alternative.part[0], rule.part[0], rule.length[0]) == 0 &&
           std::memcmp(alternative.part[1], rule.part[1], rule.length[1]) == 0) {
      // Finish the current variant with the rest of the word ...
      *p = variant;
      if (at + match_length < word_end) {
        count += TranscribeFrom(word, word_end, at + match_length, output, size, p, kind, overflow,
                                fault);
        if (*fault) return count;
      } else {
        finish();
      }
      // ... and open a new one holding its prefix from before this rule.
      // Once the output is full no further variants are opened, which also
      // bounds the work on words with many alternatives.
      uint32_t fresh = *p;
      if (*overflow || fresh >= size) {
        *overflow = true;
        return count;
      }
      if (uint64_t{fresh} + 1 + prefix_length > size) {
        *overflow = true;
        output[fresh] = 0;
      } else {
        std::memmove(output + fresh + 1, output + variant + 1, prefix_length);
        output[fresh] = prefix_length;
      }
      variant = fresh;
      if (MatchRule(alternative, word, word_end, at) != 0) {
        AppendReplacement(alternative, output[variant] == 0 ? kind - 1 : kind, output, size,
                          variant, overflow);
      }
      alt_offset += alternative.total;
    }
    at += match_length;
  }
  finish();
  return count;
}
