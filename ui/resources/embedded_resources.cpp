/*
 * Looks up a picture by exact, case-sensitive name; the first match wins.
 */
#include "embedded_resources.h"

#include <cstring>

const char* const* FindEmbeddedXpm(const char* name) {
  for (size_t i = 0; i < kEmbeddedXpmCount; ++i) {
    if (std::strcmp(kEmbeddedXpms[i].name, name) == 0) return kEmbeddedXpms[i].data;
  }
  return nullptr;
}
