// Language tags of package metadata ("en-us", "fr") and the Windows locale
// identifiers the book header records for them. Constant data; thread-safe.
#ifndef FOLIVANE_COMPILER_CORE_LANGUAGE_TAGS_H_
#define FOLIVANE_COMPILER_CORE_LANGUAGE_TAGS_H_

#include <cstdint>

// The locale identifier of the first of the 146 known tags that has exactly
// `length` units equal to `tag` (case-sensitive: callers lower-case first);
// 0 for an unknown tag, a null tag or a negative length. Some tags occur
// twice with different identifiers; the first row wins ("ar-eg" -> 3073).
uint16_t LanguageTagToLcid(int length, const char16_t* tag);

#endif  // FOLIVANE_COMPILER_CORE_LANGUAGE_TAGS_H_
