/*
 * Cuts text into words and keeps each different one once, in a hash table whose slots point into
 * one string of bytes. Learn trims a word and hands it to Add, which probes for it and appends it
 * when it is new. Knows walks the same probe path, so both depend on the same Hash and step.
 */
#include "learnt_words.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace {

constexpr size_t kFirstPlaces = 1024;

bool IsBlank(unsigned char byte) { return std::isspace(byte) != 0; }

}  // namespace

CLearntWords::Marks CLearntWords::MarksOf(std::string_view bytes) {
  Marks marks;
  for (unsigned char byte : bytes) marks.set(byte);
  return marks;
}

uint64_t CLearntWords::Hash(std::string_view word) {
  // FNV-1a: short words, one byte at a time.
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char byte : word) {
    h ^= byte;
    h *= 0x100000001b3ull;
  }
  return h ^ (h >> 29);
}

std::string_view CLearntWords::WordAt(uint32_t place) const {
  const char* at = m_words.data() + place;
  size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char byte = static_cast<unsigned char>(*at++);
    // Seven bits a byte, lowest first: 300 is held as 0xAC 0x02 and read back as 44 + (2 << 7).
    length |= static_cast<size_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) break;
  }
  return std::string_view(at, length);
}

bool CLearntWords::Knows(std::string_view word) const {
  if (m_places.empty()) return false;
  const size_t mask = m_places.size() - 1;
  for (size_t i = Hash(word) & mask; m_places[i]; i = (i + 1) & mask) {
    if (WordAt(m_places[i] - 1) == word) return true;
  }
  return false;
}

void CLearntWords::Grow() {
  // Allocated before the swap, so a failure here leaves the old table in use.
  std::vector<uint32_t> old(m_places.empty() ? kFirstPlaces : 2 * m_places.size());
  old.swap(m_places);
  const size_t mask = m_places.size() - 1;
  for (uint32_t place : old) {
    if (!place) continue;
    // The words held all differ, so the first free slot will do without comparing texts.
    size_t i = Hash(WordAt(place - 1)) & mask;
    while (m_places[i]) i = (i + 1) & mask;
    m_places[i] = place;
  }
}

void CLearntWords::Add(std::string_view word) {
  // Done before the probe, since growing moves the slots: with 512 words held, the next call
  // doubles 1024 places.
  if ((m_count + 1) * 2 > m_places.size()) Grow();
  const size_t mask = m_places.size() - 1;
  size_t i = Hash(word) & mask;
  for (; m_places[i]; i = (i + 1) & mask) {
    if (WordAt(m_places[i] - 1) == word) return;
  }
  // (The place is stored plus one, and a word takes up to ten bytes more
  // for its length.)
  if (m_words.size() + word.size() + 10 >= UINT32_MAX) {
    throw std::length_error("too many words learnt");
  }
  const uint32_t place = static_cast<uint32_t>(m_words.size());
  size_t length = word.size();
  do {
    unsigned char byte = length & 0x7f;
    length >>= 7;
    if (length) byte |= 0x80;
    m_words.push_back(static_cast<char>(byte));
  } while (length);
  m_words.append(word);
  // Set last: if an append above throws, the slot stays empty and no lookup reaches the unfinished
  // bytes.
  m_places[i] = place + 1;
  ++m_count;
}

void CLearntWords::Learn(std::string_view text, const Marks& lead, const Marks& trail) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  const size_t size = text.size();
  size_t at = 0;
  while (at < size) {
    while (at < size && IsBlank(byte(at))) ++at;
    if (at == size) break;
    size_t end = at;
    while (end < size && !IsBlank(byte(end))) ++end;
    // With "(" in lead and "," in trail, "(so," is learnt as "so".
    size_t first = at, last = end;  // the word is [first, last)
    while (first < last && lead.test(byte(first))) ++first;
    while (last > first && trail.test(byte(last - 1))) --last;
    Add(text.substr(first, last - first));
    at = end;
  }
}
