// How far two character sequences agree, for comparing the extracted text with
// an independent extractor's: the longest common subsequence, found with
// Myers' O((N + M) D) difference algorithm (fast when the texts are close).
#pragma once

#include <wx/string.h>

#include <algorithm>
#include <string>
#include <vector>

// Length of the longest common subsequence of `a` and `b`.
inline size_t CommonLength(const std::u32string& a, const std::u32string& b) {
  const long n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
  const long max = n + m;
  if (max == 0) return 0;
  std::vector<long> v(2 * max + 2, 0);
  for (long d = 0; d <= max; ++d) {
    for (long k = -d; k <= d; k += 2) {
      long x = (k == -d || (k != d && v[k - 1 + max] < v[k + 1 + max])) ? v[k + 1 + max]
                                                                        : v[k - 1 + max] + 1;
      long y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[k + max] = x;
      if (x >= n && y >= m) return static_cast<size_t>((n + m - d) / 2);
    }
  }
  return 0;
}

// Matched characters over the longer text; 1 for two empty texts.
inline double Agreement(const std::u32string& a, const std::u32string& b) {
  size_t longer = std::max(a.size(), b.size());
  return longer == 0 ? 1.0 : static_cast<double>(CommonLength(a, b)) / longer;
}

inline bool IsBlank(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xA0;
}

// The non-blank characters of UTF-8 `text`.
inline std::u32string NonBlank(const std::string& text) {
  std::u32string out;
  for (wxUniChar c : wxString::FromUTF8(text.data(), text.size())) {
    char32_t v = c.GetValue();
    if (!IsBlank(v)) out += v;
  }
  return out;
}
