// ConvertHtmlEscapes and DecodeHtmlEntities (text_codecs.h).
#include <gtest/gtest.h>

#include <string>

#include "codec_test_util.h"
#include "text_codecs.h"

namespace {

using codec_test::BytesOf;
using codec_test::Show;
using codec_test::Text;
using codec_test::UnitsOf;
using codec_test::Utf16;

// `result` is the expected return value. `out` is checked even when that is false, because a
// failed conversion still leaves defined text, such as "Ax;" for "&#65x;".
struct Case {
  std::string in;
  std::string out;
  bool result;
};

// Runs the cases on text of the code page (65002: the bytes are widened to
// UTF-16 units, so ASCII cases serve both).
template <typename Run>
void CheckTable(const Case* cases, size_t count, int32_t code_page, Run run) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    String input;
    if (code_page == 65002) {
      // Where char is signed, a byte above 0x7F would widen with its sign, 0xE9 to 0xFFE9, so
      // tables holding such bytes must not run with 65002.
      input = Utf16(std::u16string(c.in.begin(), c.in.end()));
    } else {
      input = Text(c.in, code_page);
    }
    String output;
    EXPECT_EQ(run(input, output), c.result) << Show(c.in) << " cp " << code_page;
    std::string got = BytesOf(output);
    if (code_page == 65002) {
      std::u16string units = UnitsOf(output);
      // Narrows the units back to bytes, keeping the low 8 bits of each, so the same expected text
      // serves all code pages.
      got.assign(units.begin(), units.end());
    }
    EXPECT_EQ(got, c.out) << Show(c.in) << " cp " << code_page << " gave " << Show(got);
    // The conversion must leave its result in the encoding of its input.
    EXPECT_EQ(output.code_page(), code_page) << Show(c.in);
  }
}

// These wrappers fix the direction flag, giving both directions the two-argument form that
// CheckTable calls and DecodeHtmlEntities already has.
bool Escape(const String& in, String& out) { return ConvertHtmlEscapes(in, out, true); }
bool Unescape(const String& in, String& out) { return ConvertHtmlEscapes(in, out, false); }

TEST(ConvertHtmlEscapes, Escape) {
  // The apostrophe stays as it is, and the ampersand of an existing entity is escaped again, so
  // that one unescape gives back the original text.
  const Case cases[] = {
      {"<a href=\"x\">&</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;", true},
      {"it's plain", "it's plain", true},
      {"&amp;", "&amp;amp;", true},
      {"", "", true},
  };
  for (int32_t code_page : {1252, 65001, 65002}) {
    CheckTable(cases, std::size(cases), code_page, Escape);
  }
}

TEST(ConvertHtmlEscapes, Unescape) {
  // Names match in any case but need their semicolon: in "&lt&gt;" only the second is decoded. The
  // CDATA marker must be in capitals; its content is copied undecoded and the markers are dropped.
  // A "]]" without '>' does not close the section.
  const Case cases[] = {
      {"&lt;b&gt;", "<b>", true},
      {"&AMP;", "&", true},
      {"&Quot;x&quot;", "\"x\"", true},
      {"&nbsp;", "&nbsp;", true},
      {"&lt", "&lt", true},
      {"&lt&gt;", "&lt>", true},
      {"&amp;lt;", "&lt;", true},  // decoded once only
      {"a & b", "a & b", true},
      {"<![CDATA[a&lt;]]>", "a&lt;", true},
      {"x<![CDATA[a]]b]]>y&gt;", "xa]]by>", true},
      {"<![CDATA[a&lt;", "a&lt;", true},  // unclosed: runs to the end
      {"<![cdata[a]]>", "<![cdata[a]]>", true},
      {"<![CDATA[]]><![CDATA[&amp;]]>", "&amp;", true},
  };
  for (int32_t code_page : {1252, 65001, 65002}) {
    CheckTable(cases, std::size(cases), code_page, Unescape);
  }
}

// The last text survives because its '<' is escaped to "&lt;", so the way back sees no CDATA
// marker to strip.
TEST(ConvertHtmlEscapes, RoundTrips) {
  const std::u16string texts[] = {u"", u"<p class=\"a&b\">x > y</p>", u"&lt;&amp;",
                                  u"\u4E2D & \U0001F600", u"]]> <![CDATA["};
  for (const std::u16string& text : texts) {
    String escaped;
    String plain;
    ASSERT_TRUE(ConvertHtmlEscapes(Utf16(text), escaped, true));
    ASSERT_TRUE(ConvertHtmlEscapes(escaped, plain, false));
    EXPECT_EQ(UnitsOf(plain), text) << Show(text);
  }
}

TEST(ConvertHtmlEscapes, DoubleByteTrailBytesAreNotMarkup) {
  // In Shift-JIS the trail byte of the character 0x81 0x5D is ']': read byte
  // by byte it would close the CDATA section early.
  String input = Text("<![CDATA[\x81\x5D]>]]>", 932);
  String output;
  EXPECT_TRUE(ConvertHtmlEscapes(input, output, false));
  // After the two-byte character comes only one ']' before the '>', so both belong to the text and
  // the later "]]>" closes the section.
  EXPECT_EQ(BytesOf(output), "\x81\x5D]>");
}

TEST(DecodeHtmlEntities, IntoWindows1252) {
  // False marks a numeric reference that is malformed or out of range, or a character the code
  // page cannot hold, which falls back to its entity name if it has one. Unknown names and bare
  // ampersands count as plain text and still give true. The long run of nines must not wrap round
  // to a valid character.
  const Case cases[] = {
      {"&#233;", "\xE9", true},
      {"&#x4E2D;", "", false},  // no entity for U+4E2D: nothing is written
      {"&#32;", " ", true},
      {"&eacute;&euro;&#x2014;", "\xE9\x80\x97", true},
      {"&hearts;", "&hearts;", false},
      {"&#x2665;", "&hearts;", false},
      {"&#150;", "", false},  // U+0096 is a control, not the dash 0x96
      {"&nosuch;", "&nosuch;", true},
      {"&AMP;", "&AMP;", true},  // names are case-sensitive
      {"AT&amp;T; a & b", "AT&T; a & b", true},
      {"a & b", "a & b", true},
      {"&amp", "&amp", true},
      {"&#65x;", "Ax;", false},  // the number ends at 'x'; the rest is kept
      {"R&#8217s book; more", "R\x92s book; more", false},
      {"&#;", "&#;", false},
      {"&#x;", "&#x;", false},
      {"&#0;", "&#0;", false},
      {"&#xD800;", "&#xD800;", false},
      {"&#x110000;", "&#x110000;", false},
      {"&#99999999999999999999;", "&#99999999999999999999;", false},
      {"&&#65;", "&A", true},
      {"&#x41;&#X42;&#x6a;", "ABj", true},
  };
  CheckTable(cases, std::size(cases), 1252, DecodeHtmlEntities);
}

TEST(DecodeHtmlEntities, IntoUnicodeText) {
  // A table of its own, since these expected units do not fit the byte strings of Case. U+1F600
  // comes out as a surrogate pair, while a reference to a lone surrogate is kept as text.
  const struct {
    std::u16string in;
    std::u16string out;
    bool result;
  } cases[] = {
      {u"&#x4E2D;&#20013;", u"\u4E2D\u4E2D", true},
      {u"&#x1F600;", u"\U0001F600", true},
      {u"&hearts;&nbsp;&apos;", u"\u2665\u00A0'", true},
      {u"\u4E2D&amp;", u"\u4E2D&", true},
      {u"&#xDC00;", u"&#xDC00;", false},
  };
  for (const auto& c : cases) {
    String output;
    EXPECT_EQ(DecodeHtmlEntities(Utf16(c.in), output), c.result) << Show(c.in);
    EXPECT_EQ(UnitsOf(output), c.out) << Show(c.in);
  }
  const Case utf8[] = {
      {"&#x4E2D;", "\xE4\xB8\xAD", true},
      {"&#x1F600;x", "\xF0\x9F\x98\x80x", true},
      {"\xC3\xA9&lt;", "\xC3\xA9<", true},
  };
  CheckTable(utf8, std::size(utf8), 65001, DecodeHtmlEntities);
}

TEST(DecodeHtmlEntities, IntoOtherCodePages) {
  // Windows-1251: Cyrillic has bytes, Latin accents do not.
  const Case cp1251[] = {
      {"&#x416;", "\xC6", true},
      {"&#233;", "&eacute;", false},
      {"a&lt;", "a<", true},
  };
  CheckTable(cp1251, std::size(cp1251), 1251, DecodeHtmlEntities);
  const Case raw7bit[] = {
      {"&#65;", "A", true},
      {"&#233;", "&eacute;", false},
  };
  // U+00E9 is below 0x100 but above the seven-bit range, so it too falls back to its name.
  CheckTable(raw7bit, std::size(raw7bit), 20105, DecodeHtmlEntities);
}

// Text brought into Windows-1252 with references comes back whole when the
// references are decoded into Unicode text.
TEST(DecodeHtmlEntities, UndoesWindows1252WithCharRefs) {
  const std::u16string texts[] = {u"", u"plain", u"caf\u00E9 \u20AC5", u"\u4E2D\u6587 \U0001F600",
                                  u"\u0416\u2665\u0101\u00FF"};
  for (const std::u16string& text : texts) {
    String western;
    ToWindows1252WithCharRefs(Utf16(text), western);
    // Decoding writes in the encoding of its input, so the text must be UTF-16 first; left in
    // Windows-1252, a reference to U+4E2D would have no byte to become and be lost.
    ASSERT_TRUE(western.ConvertToUtf16()) << Show(text);
    String decoded;
    EXPECT_TRUE(DecodeHtmlEntities(western, decoded)) << Show(text);
    EXPECT_EQ(UnitsOf(decoded), text) << Show(text);
  }
}

// Input and output are the same String, so the source must not be cleared or overwritten before it
// has been read.
TEST(DecodeHtmlEntities, InPlace) {
  String text = Text("x&gt;y", 1252);
  EXPECT_TRUE(DecodeHtmlEntities(text, text));
  EXPECT_EQ(BytesOf(text), "x>y");
}

}  // namespace
