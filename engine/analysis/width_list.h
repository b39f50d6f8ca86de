// CWidthList: the widths of the characters of one font and size, in the
// order they were read, for a sum that must add them in that order.
//
// A font at one size draws few distinct widths (one per glyph it uses), while
// a long book draws its body font hundreds of thousands of times. So the list
// keeps each distinct width once and, per character, a code of one byte that
// names it; past 256 distinct widths the codes take two bytes, past 65536 the
// widths are kept as they are. A width is found again by its exact bits, so
// every value comes back as it went in (0.0 and -0.0 stay apart). Against
// one double a width, a book's lists take an eighth of the memory, and none
// of them grows to a block of its own that the C library would hand out
// from (and, once freed, then keep in) every thread's heap.
//
// Not thread-safe; one list is filled by one thread and read afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

class CWidthList {
 public:
  void Add(double width) {
    uint64_t bits;
    std::memcpy(&bits, &width, sizeof bits);
    if (m_codes == Codes::kRaw) {
      m_raw.push_back(width);
      return;
    }
    if (m_count == 0 || bits != m_lastBits) {
      m_lastBits = bits;
      const auto [at, added] = m_index.try_emplace(bits, static_cast<uint32_t>(m_values.size()));
      if (added) {
        m_values.push_back(width);
        if (m_values.size() > kMaxWide) {
          ToRaw();
          m_raw.push_back(width);
          return;
        }
        if (m_values.size() > kMaxNarrow && m_codes == Codes::kNarrow) ToWide();
      }
      m_lastCode = at->second;
    }
    ++m_count;
    if (m_codes == Codes::kNarrow) {
      m_narrow.push_back(static_cast<uint8_t>(m_lastCode));
    } else {
      m_wide.push_back(static_cast<uint16_t>(m_lastCode));
    }
  }

  // Calls `take` (width) for every width, in the order added.
  template <typename Take>
  void ForEach(Take take) const {
    switch (m_codes) {
      case Codes::kNarrow:
        for (const uint8_t code : m_narrow) take(m_values[code]);
        return;
      case Codes::kWide:
        for (const uint16_t code : m_wide) take(m_values[code]);
        return;
      case Codes::kRaw:
        for (const double width : m_raw) take(width);
        return;
    }
  }

  size_t Size() const { return m_codes == Codes::kRaw ? m_raw.size() : m_count; }

  // The bytes the list's arrays hold room for (the codes or widths and the
  // distinct widths; not the index that finds them, which grows with the
  // distinct widths alone).
  size_t BytesKept() const {
    return m_narrow.capacity() + m_wide.capacity() * sizeof(uint16_t) +
           m_raw.capacity() * sizeof(double) + m_values.capacity() * sizeof(double);
  }

 private:
  enum class Codes { kNarrow, kWide, kRaw };
  static constexpr size_t kMaxNarrow = 256;
  static constexpr size_t kMaxWide = 65536;

  void ToWide() {
    m_wide.assign(m_narrow.begin(), m_narrow.end());
    std::vector<uint8_t>().swap(m_narrow);
    m_codes = Codes::kWide;
  }

  // Too many distinct widths for codes: the widths as they are, from here on.
  void ToRaw() {
    m_raw.reserve(m_count + 1);
    ForEach([this](double width) { m_raw.push_back(width); });
    std::vector<uint8_t>().swap(m_narrow);
    std::vector<uint16_t>().swap(m_wide);
    std::vector<double>().swap(m_values);
    std::unordered_map<uint64_t, uint32_t>().swap(m_index);
    m_codes = Codes::kRaw;
  }

  Codes m_codes = Codes::kNarrow;
  size_t m_count = 0;  // widths added while coded
  uint64_t m_lastBits = 0;
  uint32_t m_lastCode = 0;
  std::vector<double> m_values;  // the distinct widths, first met first
  std::unordered_map<uint64_t, uint32_t> m_index;  // a width's bits -> its code
  std::vector<uint8_t> m_narrow;
  std::vector<uint16_t> m_wide;
  std::vector<double> m_raw;
};
