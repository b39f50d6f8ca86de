// CLearntWords: the words a rule script learnt from the text of a book
// (learn_words), asked about one at a time (knows_word). A long manual
// holds some ten thousand different words: kept here, one after the other
// in one block of bytes with a table of where each starts, they take about
// a fifth of the room a Lua table of strings takes, and the script's
// collector has none of them to go through at each of its cycles.
//
// A word is a run of bytes that are no blanks (blanks as the C library's
// isspace tells them, as Lua's "%s" does), without the marks that open it
// and then those that end the rest; what is left may be empty (a word of
// marks only). Bytes are compared as they are: the caller lowers the text
// first if case is not to count.
//
// Not thread-safe: one user, one thread at a time. A store grown past what
// its table of places can address (4 GiB of words) throws
// std::length_error; memory running out throws std::bad_alloc. Either
// leaves the words learnt before.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CLearntWords {
 public:
  // The bytes a word's marks may be, given as a text of them.
  using Marks = std::bitset<256>;
  static Marks MarksOf(std::string_view bytes);

  // Learns every word of `text`: `lead` marks come off its start, then
  // `trail` marks off the end of what is left.
  void Learn(std::string_view text, const Marks& lead, const Marks& trail);
  // Whether `word` was learnt (as it was after its marks came off).
  bool Knows(std::string_view word) const;

  // The different words learnt, and the bytes the store holds for them
  // (for tests and measurement).
  size_t Count() const { return m_count; }
  size_t HeldBytes() const { return m_words.capacity() + m_places.capacity() * sizeof(uint32_t); }

 private:
  static uint64_t Hash(std::string_view word);
  // The word that starts at m_words[place]: its length as an unsigned
  // LEB128 number, then its bytes.
  std::string_view WordAt(uint32_t place) const;
  void Add(std::string_view word);
  void Grow();

  std::string m_words;
  // Open addressing over a power-of-two table kept at most half full: 0 for
  // an empty slot, else 1 + the place of a word in m_words.
  std::vector<uint32_t> m_places;
  size_t m_count = 0;
};
