/*
 * Checks the unescaping and escaping of script strings against tables and against each other, and
 * the helper that accepts a token's text only if it is an identifier.
 */
#include "script_token_text.h"

#include <gtest/gtest.h>

#include "script_test_util.h"
#include "script_tokens.h"

namespace {

// Only \r and \n turn into control characters. Before another character the backslash is just
// dropped, so \t gives the letter t, and a lone backslash at the end disappears.
TEST(ScriptTokenText, Unescape) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"plain", u"plain"},     {u"", u""},
      {u"it\\'s", u"it's"},     {u"a\\tb", u"atb"},
      {u"\\r\\n", u"\r\n"},     {u"\\\\", u"\\"},
      {u"\\\"q\\\"", u"\"q\""}, {u"end\\", u"end"},
      {u"\\\\n", u"\\n"},       {u"\\\u00E9", u"\u00E9"},
      {u"a\\\\\\'b", u"a\\'b"},
  };
  for (const auto& c : cases) {
    TextSlice in = Slice(c.in);
    TextSlice out;
    ASSERT_TRUE(UnescapeScriptString(out, in));
    EXPECT_EQ(Units(out), c.out) << Printable(c.in);
  }
  TextSlice in = Slice(u"no escapes");
  TextSlice out;
  ASSERT_TRUE(UnescapeScriptString(out, in));
  EXPECT_TRUE(out.SharesBufferWith(in)) << "a text without backslashes is shared";
}

// A tab passes through unescaped: written as \t it would read back as the letter t and break the
// round trip.
TEST(ScriptTokenText, EscapeIsTheReverse) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"plain\t", u"plain\t"}, {u"it's", u"it\\'s"}, {u"\"\\\"", u"\\\"\\\\\\\""},
      {u"a\r\nb", u"a\\r\\nb"}, {u"", u""},
  };
  for (const auto& c : cases) {
    TextSlice escaped;
    ASSERT_TRUE(EscapeScriptText(Slice(c.in), escaped));
    EXPECT_EQ(Units(escaped), c.out) << Printable(c.in);
    TextSlice back;
    ASSERT_TRUE(UnescapeScriptString(back, escaped));
    EXPECT_EQ(Units(back), c.in) << Printable(c.in);
  }
}

TEST(ScriptTokenText, TakeIdentifierText) {
  TextSlice name;
  EXPECT_TRUE(TakeIdentifierText(name, kTokenIdentifier, Slice(u"alpha")));
  EXPECT_EQ(Units(name), u"alpha");
  EXPECT_FALSE(TakeIdentifierText(name, kTokenString, Slice(u"alpha")));
  // The name still held "alpha" from the first call, so a refusal has to clear it.
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_FALSE(TakeIdentifierText(name, kTokenKeywordBase + 13, Slice(u"this")));
}

}  // namespace
