// Helpers of the index builder tests: keys and tag values read back as
// plain containers.
#ifndef COMPILER_OUTPUT_TESTS_INDEX_TEST_UTIL_H_
#define COMPILER_OUTPUT_TESTS_INDEX_TEST_UTIL_H_

#include <string>
#include <vector>

#include "index_table.h"

inline const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// The values of the entry under the tag word, in order.
inline std::vector<uint32_t> Values(const IndexTable& table, uint32_t entry, uint32_t tag) {
  Storage<uint32_t> values(4);
  table.GetTagValues(entry, tag, &values);
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < values.Count(); ++i) out.push_back(values[i]);
  return out;
}

// The dictionary's keys in key order.
inline std::vector<std::string> KeysInOrder(const SortedDictionary& dictionary) {
  std::vector<std::string> keys;
  SortedDictionaryIterator walk;
  walk.Start(&dictionary);
  for (int32_t e = walk.Next(); e >= 0; e = walk.Next()) {
    uint32_t length = 0;
    const uint8_t* key = dictionary.GetKey(static_cast<uint32_t>(e), &length);
    keys.emplace_back(reinterpret_cast<const char*>(key), length);
  }
  return keys;
}

#endif  // COMPILER_OUTPUT_TESTS_INDEX_TEST_UTIL_H_
