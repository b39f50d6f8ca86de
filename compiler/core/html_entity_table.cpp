#include "html_entity_table.h"

#include <cstring>

// Row numbers ordered by name bytes (generated beside the rows).
extern const unsigned char kHtmlEntityNameOrder[kHtmlEntityRowCount - 1];

namespace {

// memcmp order of the name against a zero-terminated row name, shorter first
// on a common prefix.
int CompareName(const char* name, int length, const char* row_name) {
  int row_length = static_cast<int>(std::strlen(row_name));
  int common = length < row_length ? length : row_length;
  int c = std::memcmp(name, row_name, static_cast<size_t>(common));
  if (c != 0) return c;
  return length - row_length;
}

}  // namespace

int FindHtmlEntityByName(const char* name, int length) {
  if (name == nullptr || length <= 0) return 0;
  int lo = 0;
  int hi = kHtmlEntityRowCount - 2;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int row = kHtmlEntityNameOrder[mid];
    int c = CompareName(name, length, kHtmlEntities[row].name);
    if (c == 0) return row;
    if (c > 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return 0;
}

int FindHtmlEntityByCodePoint(uint32_t code_point) {
  int lo = 1;
  int hi = kHtmlEntityRowCount - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    uint32_t here = kHtmlEntities[mid].code_point;
    if (here == code_point) return mid;
    if (here < code_point) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return 0;
}
