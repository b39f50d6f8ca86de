/*
 * Decodes character references in whole strings, as single references and inside attribute values,
 * and compares the results with tables of expected text. Whole strings go through
 * AppendDecodedText, while DecodeEntityReference takes one reference and reports either an entity
 * row or a code point. The attribute check drives HtmlTagReader over a small page up to its A tag
 * and reads HREF there. The last check sorts single units into text classes.
 */
#include "html_text_decoding.h"

#include <gtest/gtest.h>

#include <string>

#include "html_entity_table.h"
#include "html_name_table.h"
#include "html_test_util.h"
#include "script_test_util.h"

namespace {

// A failed append is recorded without stopping the test, so the text gathered up to then is still
// returned and compared.
std::u16string Decoded(const std::u16string& text) {
  TextSlice out;
  EXPECT_TRUE(AppendDecodedText(text.data(), static_cast<uint32_t>(text.size()), out));
  return Units(out);
}

TEST(HtmlTextDecoding, DecodesReferences) {
  const struct {
    const char16_t* text;
    const char16_t* decoded;
  } cases[] = {
      {u"&amp;lt;", u"&lt;"},  // one pass only
      {u"&#150;", u"\u2013"},  // 128-159 are Windows-1252 bytes
      {u"&#128;", u"\u20AC"},
      {u"&#x1F600;", u"\U0001F600"},
      {u"&#9;", u" "},  // controls 9-13 become a space
      {u"a&#13;b", u"a b"},
      {u"&quot;&apos;", u"\"'"},
      {u"&nbsp;&diams;", u"\u00A0\u2666"},
      {u"&#X41;&#x41;&#65;", u"AAA"},
      {u"&#233;", u"\u00E9"},
      {u"&eacute", u"\u00E9"},  // unterminated
      {u"&amp b", u"& b"},
      {u"&bogus; &AMP; &#; &#x; &#12a; &#x110000;", u"&bogus; &AMP; &#; &#x; &#12a; &#x110000;"},
      {u"a & b", u"a & b"},
      {u"&&amp;", u"&&"},
      {u"&#1114111;", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Printable(Decoded(c.text)), Printable(c.decoded)) << Printable(c.text);
  }
}

// The core's entity rows are the reference numbers: zwnj 165, diams 253.
TEST(HtmlTextDecoding, EntityNumbering) {
  // A numeric reference to a character that has a row gives that row, not its code point: &#34;
  // and &quot; both give row 1.
  const struct {
    const char16_t* text;
    uint32_t row;
  } cases[] = {
      {u"&quot;", 1},    {u"&amp;", 2},     {u"&apos;", 3},     {u"&nbsp;", 6}, {u"&zwnj;", 165},
      {u"&diams;", 253}, {u"&#8204;", 165}, {u"&#x2666;", 253}, {u"&#34;", 1},
  };
  for (const auto& c : cases) {
    std::u16string text(c.text);
    uint32_t value = 0;
    EXPECT_EQ(DecodeEntityReference(text.data(), static_cast<uint32_t>(text.size()), &value),
              kReferenceEntity)
        << Printable(text);
    EXPECT_EQ(value, c.row) << Printable(text);
  }
  // Character 65 is reported as a code point, so here the value is the number itself and not a
  // row.
  uint32_t value = 0;
  EXPECT_EQ(DecodeEntityReference(u"&#65;", 5, &value), kReferenceCodePoint);
  EXPECT_EQ(value, 65u);
}

// Attribute values keep or lose their quotes; texts of several pieces are
// joined; undecoded text of one piece is shared with the page.
TEST(HtmlTextDecoding, AttributeValues) {
  const struct {
    const char16_t* tag;
    const char16_t* value;
  } cases[] = {
      {u"<a href=\"x y\">", u"x y"},
      {u"<a href='x'>", u"x"},
      {u"<a href=x>", u"x"},
      {u"<a href=\"\">", u""},
      {u"<a href=\"&lt;&#9;&gt;\">", u"< >"},
      {u"<a href=a&amp;b>", u"a&b"},
      {u"<a href=\"it's\">", u"it's"},
      {u"<a href=&unknown;>", u"&unknown;"},
  };
  for (const auto& c : cases) {
    // 0 stands for the page in one piece; with 1 or 2 units a piece, both the quotes and a
    // reference such as &lt; are split between pieces.
    for (uint32_t pieces : {0u, 1u, 2u}) {
      MemoryScriptSource source;
      AddPieces(source, std::u16string(u"<html><body>") + c.tag,
                pieces == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{pieces});
      HtmlTagReader reader;
      reader.SetSource(&source, 0);
      int32_t event;
      while ((event = reader.Next()) != kHtmlEventEnd) {
        if (event == kHtmlEventTag && reader.CurrentTag().number == LookupHtmlName(u"A", 1)) break;
      }
      // The loop also ends at the end of the page, and then this fails before an attribute is read
      // from a tag that was not found.
      ASSERT_EQ(event, kHtmlEventTag) << Printable(c.tag);
      TextSlice value;
      ASSERT_TRUE(reader.AttributeText(kHtmlHref, value)) << Printable(c.tag);
      EXPECT_EQ(Printable(Units(value)), Printable(c.value)) << Printable(c.tag) << " " << pieces;
    }
  }
}

TEST(HtmlTextDecoding, TextClasses) {
  EXPECT_EQ(TextClassOf(u'a'), kTextClassPlain);
  EXPECT_EQ(TextClassOf(0x200C), kTextClassJoinless);
  EXPECT_EQ(TextClassOf(0x4E2D), kTextClassJoinless);
  EXPECT_EQ(TextClassOf(0x00E9), kTextClassPlain);
}

}  // namespace
