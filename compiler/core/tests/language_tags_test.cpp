/*
 * Checks the mapping from a language tag to its numeric identifier. The match is exact and minds
 * letter case, the length is passed apart from the text, and a tag that is unknown or cut short
 * gives 0.
 */
#include "language_tags.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LanguageTags, LanguageTagToLcid) {
  const struct {
    const char16_t* tag;
    uint16_t lcid;
  } cases[] = {{u"en-us", 1033}, {u"EN-US", 0}, {u"ar-eg", 3073}, {u"ar-lb", 12289},
               {u"neutral", 0},  {u"zu", 53},   {u"x-kok", 87},   {u"en", 9},
               {u"en-u", 0},     {u"e", 0},     {u"", 0},         {u"fr", 1036},
               {u"no", 1044},    {u"uz", 2115}, {u"klingon", 0}};
  for (const auto& c : cases) {
    int length = static_cast<int>(std::char_traits<char16_t>::length(c.tag));
    EXPECT_EQ(LanguageTagToLcid(length, c.tag), c.lcid)
        << std::string(c.tag, c.tag + length).c_str();
  }
  // A null tag must give 0 even with a positive length, so the pointer has to be tested before the
  // text is read.
  EXPECT_EQ(LanguageTagToLcid(2, nullptr), 0);
  EXPECT_EQ(LanguageTagToLcid(-1, u"en"), 0);
  // The length decides, not a terminator: "en" inside "en-us".
  EXPECT_EQ(LanguageTagToLcid(2, u"en-us"), 9);
}

}  // namespace
