// The PalmDOC encoder written as a literal loop: the window searched byte by
// byte for the lowest match, the candidate grown one byte at a time, then a
// second pass that merges escaped literals. Slow, and the definition the
// fast encoder (palm_doc.h) is held to by the tests and the fuzz target.
#ifndef COMPILER_OUTPUT_TESTS_PALM_DOC_REFERENCE_H_
#define COMPILER_OUTPUT_TESTS_PALM_DOC_REFERENCE_H_

#include <cstdint>
#include <cstring>
#include <vector>

// The lowest position in [windowStart, windowStart + searchLength -
// matchLength] whose next matchLength bytes equal the pattern; -1 for none.
inline int64_t FindPalmDocMatch(uint32_t searchLength, uint32_t matchLength,
                                const uint8_t* windowStart, const uint8_t* pattern,
                                const uint8_t* text) {
  if (matchLength > searchLength) return -1;
  for (uint32_t k = 0; k + matchLength <= searchLength; ++k) {
    if (std::memcmp(windowStart + k, pattern, matchLength) == 0) {
      return (windowStart - text) + k;
    }
  }
  return -1;
}

inline void EmitPalmDocLiteral(uint8_t c, std::vector<uint8_t>& out, bool& pendingSpace) {
  auto escaped = [&](uint8_t b) {
    if ((b >= 1 && b <= 8) || b >= 0x80) out.push_back(1);
    out.push_back(b);
  };
  if (pendingSpace) {
    pendingSpace = false;
    if (c >= 0x40 && c <= 0x7F) {
      out.push_back(c ^ 0x80);
    } else {
      out.push_back(0x20);
      escaped(c);
    }
  } else if (c == 0x20) {
    pendingSpace = true;
  } else {
    escaped(c);
  }
}

inline std::vector<uint8_t> ReferencePalmDoc(const uint8_t* text, uint32_t n) {
  std::vector<uint8_t> first;
  bool pending = false;
  uint32_t p = 0, b = 1, w = 0, f = 0;
  while (p < n) {
    if (p - w > 2047) w = p - 2047;
    uint32_t m = b - p;
    int64_t found = FindPalmDocMatch(b - w, m, text + w, text + p, text);
    if (found >= 0 && found != p && m <= 10 && b != n) {
      f = static_cast<uint32_t>(found);
      w = f;
      b = b + 1;
      continue;
    }
    if (m >= 4) {
      if (pending) {
        first.push_back(0x20);
        pending = false;
      }
      uint32_t code = 8 * (p - f) + m - 4;
      first.push_back(static_cast<uint8_t>(0x80 + (code >> 8)));
      first.push_back(static_cast<uint8_t>(code & 0xFF));
      p = b - 1;
    } else {
      EmitPalmDocLiteral(text[p], first, pending);
      p = p + 1;
    }
    w = 0;
    if (b != n) b = b + 1;
  }
  if (pending) first.push_back(0x20);

  std::vector<uint8_t> out;
  for (size_t i = 0; i < first.size();) {
    uint8_t c = first[i];
    if (c >= 0x80 && c <= 0xBF) {
      out.push_back(c);
      out.push_back(first[i + 1]);
      i += 2;
    } else if (c == 1) {
      size_t count = out.size();
      out.push_back(1);
      out.push_back(first[i + 1]);
      i += 2;
      while (i < first.size() && first[i] == 1 && out[count] < 8) {
        ++out[count];
        out.push_back(first[i + 1]);
        i += 2;
      }
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

#endif  // COMPILER_OUTPUT_TESTS_PALM_DOC_REFERENCE_H_
