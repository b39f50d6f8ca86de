#include "text_codecs.h"

#include <gtest/gtest.h>

#include <string>

#include "codec_test_util.h"

namespace {

using codec_test::BytesOf;
using codec_test::Show;
using codec_test::Text;
using codec_test::UnitsOf;
using codec_test::Utf16;

// A byte-text case: input in a code page, expected output bytes (same code
// page unless the codec says otherwise) and result.
struct ByteCase {
  std::string in;
  int32_t code_page;
  std::string out;
  bool result;
};

struct UnitCase {
  std::u16string in;
  std::u16string out;
  bool result;
};

using Codec = bool (*)(const String&, String&);

void CheckBytes(Codec codec, const ByteCase& c, int32_t out_code_page) {
  String input = Text(c.in, c.code_page);
  String output;
  EXPECT_EQ(codec(input, output), c.result) << Show(c.in) << " cp " << c.code_page;
  EXPECT_EQ(BytesOf(output), c.out) << Show(c.in) << " cp " << c.code_page;
  EXPECT_EQ(output.code_page(), out_code_page) << Show(c.in);
  EXPECT_EQ(output.selection_end(), output.length()) << Show(c.in);
  EXPECT_EQ(BytesOf(input), c.in) << "input changed: " << Show(c.in);
}

void CheckUnits(Codec codec, const UnitCase& c) {
  String input = Utf16(c.in);
  String output;
  EXPECT_EQ(codec(input, output), c.result) << Show(c.in);
  EXPECT_EQ(UnitsOf(output), c.out) << Show(c.in) << " gave " << Show(UnitsOf(output));
  EXPECT_TRUE(output.IsUtf16()) << Show(c.in);
  EXPECT_EQ(UnitsOf(input), c.in) << "input changed: " << Show(c.in);
}

TEST(EscapeScriptString, Table) {
  const UnitCase units[] = {
      {u"\"\\", u"\\\"\\\\", true},
      {u"a\tb\nc\rd", u"a\\tb\\nc\\rd", true},
      {u"it's", u"it\\'s", true},
      {u"plain \u4E2D", u"plain \u4E2D", true},
      {std::u16string(u"ab\0cd", 5), u"ab", true},  // a character 0 ends the text
      {u"", u"", true},
  };
  for (const UnitCase& c : units) CheckUnits(EscapeScriptString, c);
  const ByteCase bytes[] = {
      {"say \"hi\"\n", 1252, "say \\\"hi\\\"\\n", true},
      {"caf\xC3\xA9 '", 65001, "caf\xC3\xA9 \\'", true},
      // Shift-JIS 0x95 0x5C is one character whose trail byte is a backslash:
      // it must not be escaped.
      {"\x95\x5C\\", 932, "\x95\x5C\\\\", true},
      {"\xC3", 65001, "\xC3", true},  // a cut UTF-8 sequence is copied
  };
  for (const ByteCase& c : bytes) CheckBytes(EscapeScriptString, c, c.code_page);
}

TEST(EscapeScriptString, MultiByteKindWithUtf16CodePage) {
  // Kind 3 labelled 65002 holds UTF-16: U+2200 (bytes 00 22) is no quote.
  String input = Text(std::string("\x00\x22\x22\x00", 4), 65002);
  input.SetEncoding(kEncodingMultiByte, 65002);
  String output;
  EXPECT_TRUE(EscapeScriptString(input, output));
  EXPECT_EQ(UnitsOf(output), u"\u2200\\\"");
  EXPECT_EQ(output.kind(), kEncodingMultiByte);
}

TEST(EscapeScriptString, InPlaceAndSelection) {
  String text = Utf16(u"x\"y");
  EXPECT_TRUE(EscapeScriptString(text));
  EXPECT_EQ(UnitsOf(text), u"x\\\"y");
  // Only the selection is read.
  String source = Text("ab'cd'", 1252);
  source.SetSelection(1, 4);
  String output = Text("old text", 1252);
  EXPECT_TRUE(EscapeScriptString(source, output));
  EXPECT_EQ(BytesOf(output), "b\\'c");
}

TEST(ExpandLigatures, Table) {
  const UnitCase units[] = {
      {u"\uFB01", u"fi", true},
      {u"&#xFB01;", u"fi", true},
      {u"&#64257;", u"fi", true},
      {u"&#XfB03;x", u"ffix", true},
      {u"&#65;", u"&#65;", true},
      {u"a\u0132b\uFB06", u"aIJbst", true},
      {u"&#xFB01", u"&#xFB01", true},
      {u"&#xFB01 ;", u"&#xFB01 ;", true},
      {u"&#x;&#;&amp;&", u"&#x;&#;&amp;&", true},
      {u"&#x1FB01;&#99999999999;", u"&#x1FB01;&#99999999999;", true},
      {u"&&#xFB02;", u"&fl", true},
  };
  for (const UnitCase& c : units) CheckUnits(ExpandLigatures, c);
  const ByteCase bytes[] = {
      {"\xEF\xAC\x81x", 65001, "fix", true},
      {"&#64257;", 1252, "fi", true},
      {"caf\xE9", 1252, "caf\xE9", true},
      // A double-byte character whose value happens to be 0xFB01 is no
      // ligature.
      {"\xFB\x01", 949, "\xFB\x01", true},
      {"\xEF\xAC", 65001, "\xEF\xAC", true},
  };
  for (const ByteCase& c : bytes) CheckBytes(ExpandLigatures, c, c.code_page);
}

TEST(ToWindows1252WithCharRefs, Table) {
  const struct {
    std::u16string in;
    std::string out;
    bool result;  // true: a reference was written
  } cases[] = {
      {u"\u4E2D", "&#20013;", true},
      {u"caf\u00E9", "caf\xE9", false},
      {u"\u20AC\u2014\u2011\u0081", "\x80\x97-\x81", false},
      {u"\U0001F600", "&#128512;", true},  // one reference for the pair
      {u"\xD800x", "&#55296;x", true},     // a lone surrogate
      {u"\u0085", "&#133;", true},
      {std::u16string(u"a\0b", 3), "a", false},
      {u"", "", false},
      // Runs longer than the block the bytes gather in, on both sides of a
      // reference.
      {std::u16string(5000, u'a') + u"\u4E2D" + std::u16string(9000, u'\u00E9'),
       std::string(5000, 'a') + "&#20013;" + std::string(9000, '\xE9'), true},
  };
  for (const auto& c : cases) {
    String input = Utf16(c.in);
    String output;
    EXPECT_EQ(ToWindows1252WithCharRefs(input, output), c.result) << Show(c.in);
    EXPECT_EQ(BytesOf(output), c.out) << Show(c.in);
    EXPECT_EQ(output.kind(), kEncodingSingleByte) << Show(c.in);
    EXPECT_EQ(output.code_page(), 1252) << Show(c.in);
  }
  // Other encodings are read as the characters they hold.
  const ByteCase bytes[] = {
      {"\xE4\xB8\xAD!", 65001, "&#20013;!", true},
      {"\x80\xE9", 1252, "\x80\xE9", false},
  };
  for (const ByteCase& c : bytes) CheckBytes(ToWindows1252WithCharRefs, c, 1252);
}

// UTF-8 is read directly, without a UTF-16 copy of the whole text: each
// text, well-formed or not, gives what its UTF-16 form (as ConvertToUtf16
// makes it) gives, character references and the stop at a character 0
// included.
TEST(ToWindows1252WithCharRefs, Utf8ReadDirectlyAsItsUtf16Form) {
  const std::string kCases[] = {
      "",
      "plain ascii, longer than one word",
      "caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD \xC2\x85",
      "\xF0\x9F\x98\x80 four bytes",
      "\xED\xA0\xBD\xED\xB8\x80 a pair written as two surrogates",
      "\xED\xA0\xBD",  // a lone high surrogate at the end
      "\xED\xA0\xBD"
      "a",                             // ... before ASCII
      "\xED\xA0\xBD\xF0\x9F\x98\x80",  // ... before a pair of its own
      "\xED\xB8\x80"
      "x",  // a lone low surrogate
      "\x80\xBF"
      "abc",  // leading continuation bytes
      "ab\x80\xBF\xFE\xFF"
      "cd",  // stray bytes in the text
      "\xE2"
      "ab",               // a lead byte takes ASCII as trail bytes
      "abcdefg\xE2\x82",  // cut by the end
      "\xF7\xBF\xBF\xBF beyond U+10FFFF",
      std::string("ab\0cd", 5),  // a character 0 ends the text
      std::string("\xC3\xA9\0\xC3\xA9", 5),
      std::string(5000, 'a') + "\xE4\xB8\xAD" + std::string(3000, 'b') + std::string(9000, '\xC3'),
  };
  for (const std::string& c : kCases) {
    String input = Text(c, 65001);
    String direct;
    const bool direct_result = ToWindows1252WithCharRefs(input, direct);
    String units = Text(c, 65001);
    ASSERT_TRUE(units.ConvertToUtf16());
    String via_utf16;
    const bool via_result = ToWindows1252WithCharRefs(units, via_utf16);
    EXPECT_EQ(BytesOf(direct), BytesOf(via_utf16)) << Show(c);
    EXPECT_EQ(direct_result, via_result) << Show(c);
    EXPECT_EQ(direct.kind(), kEncodingSingleByte) << Show(c);
    EXPECT_EQ(direct.code_page(), 1252) << Show(c);
    EXPECT_EQ(direct.data() == nullptr, via_utf16.data() == nullptr) << Show(c);
  }
  // Only the selection is read.
  String input = Text("\xC3\xA9xyz\xE4\xB8\xAD", 65001);
  input.SetSelection(2, 9);
  String output;
  EXPECT_TRUE(ToWindows1252WithCharRefs(input, output));
  EXPECT_EQ(BytesOf(output), "xyz&#20013;");
}

// A whole UTF-8 text of plain ASCII is its own Windows-1252 form: it is
// relabelled in place, not copied; a character 0 still ends it.
TEST(ToWindows1252WithCharRefs, AsciiUtf8TextIsRelabelledInPlace) {
  String text = Text("plain <p title=\"x\"> text", 65001);
  text.SetCursor(2, 1);
  const uint8_t* before = text.data();
  const uint64_t allocated = String::BufferBytesAllocated();
  EXPECT_FALSE(ToWindows1252WithCharRefs(text));
  EXPECT_EQ(text.data(), before);
  EXPECT_EQ(String::BufferBytesAllocated(), allocated);
  EXPECT_EQ(BytesOf(text), "plain <p title=\"x\"> text");
  EXPECT_EQ(text.kind(), kEncodingSingleByte);
  EXPECT_EQ(text.code_page(), 1252);
  EXPECT_EQ(text.cursor(), -1);
  EXPECT_EQ(text.selection_end(), text.length());
  String cut = Text(std::string("ab\0cd", 5), 65001);
  EXPECT_FALSE(ToWindows1252WithCharRefs(cut));
  EXPECT_EQ(BytesOf(cut), "ab");
}

// A text without ligatures is its own result: no copy of it is made, and it
// comes back as a copy would (selected whole, cursor reset, no codes).
TEST(ExpandLigatures, UnchangedTextStaysInPlace) {
  for (int32_t code_page : {65001, 1252, 65002}) {
    String text =
        code_page == 65002 ? Utf16(u"plain text &#65;") : Text("plain text &#65;", code_page);
    text.SetCursor(3, 1);
    text.last_warning = 2;
    const uint8_t* before = text.data();
    const uint64_t allocated = String::BufferBytesAllocated();
    EXPECT_TRUE(ExpandLigatures(text)) << code_page;
    EXPECT_EQ(text.data(), before) << code_page;
    EXPECT_EQ(String::BufferBytesAllocated(), allocated) << code_page;
    EXPECT_EQ(text.selection_start(), 0u);
    EXPECT_EQ(text.selection_end(), text.length());
    EXPECT_EQ(text.cursor(), -1);
    EXPECT_EQ(text.last_warning, 0);
    EXPECT_EQ(text.code_page(), code_page);
  }
}

TEST(ToWindows1252WithCharRefs, InPlaceChangesTheEncoding) {
  String text = Utf16(u"\u00E9\u4E2D");
  EXPECT_TRUE(ToWindows1252WithCharRefs(text));
  EXPECT_EQ(BytesOf(text), "\xE9&#20013;");
  EXPECT_EQ(text.kind(), kEncodingSingleByte);
  String ligature = Text("&#xFB02;", 1252);
  EXPECT_TRUE(ExpandLigatures(ligature));
  EXPECT_EQ(BytesOf(ligature), "fl");
}

TEST(ToWindows1252WithCharRefs, TextWithoutEncodingFails) {
  String input;
  input.AssignBytes(3, "abc");
  input.mute = true;
  String output = Text("old", 1252);
  output.mute = true;
  EXPECT_FALSE(ToWindows1252WithCharRefs(input, output));
  EXPECT_EQ(BytesOf(output), "abc");  // the unchanged input
}

bool UrlEncode(const String& in, String& out) { return ConvertUrlEncoding(in, out, true); }
bool UrlDecode(const String& in, String& out) { return ConvertUrlEncoding(in, out, false); }

TEST(ConvertUrlEncoding, Encode) {
  const UnitCase units[] = {
      {u"a b/c\u00E9", u"a%20b/c%C3%A9", true},
      {u"A-Z_a.z~*+%", u"A-Z_a.z%7E%2A%2B%25", true},
      {u"\u4E2D\U0001F600", u"%E4%B8%AD%F0%9F%98%80", true},
      {u"", u"", true},
      // Regression: a lone surrogate was written as %ED%A0%80, which is no
      // UTF-8; it becomes U+FFFD. A pair stays one character.
      {u"a\xD800"
       u"b",
       u"a%EF%BF%BDb", true},
      {u"\xDC00", u"%EF%BF%BD", true},
      {u"\xDBFF\xDFFF", u"%F4%8F%BF%BF", true},
  };
  for (const UnitCase& c : units) CheckUnits(UrlEncode, c);
  const ByteCase bytes[] = {
      {"caf\xE9 x", 1252, "caf%C3%A9%20x", true},
      {"caf\xC3\xA9", 65001, "caf%C3%A9", true},
  };
  for (const ByteCase& c : bytes) CheckBytes(UrlEncode, c, c.code_page);
}

TEST(ConvertUrlEncoding, Decode) {
  const UnitCase units[] = {
      {u"a+b%2Fc", u"a b/c", true},
      {u"%C3%A9%c3%a9", u"\u00E9\u00E9", true},
      {u"100%", u"100", true},     // a '%' ending the text is dropped
      {u"%zz%4", u"%zz%4", true},  // no two hex digits: the '%' stays
      // Bytes that form no UTF-8 character each become U+FFFD (read
      // leniently, "%E9" used to give a tab).
      {u"%E9", u"\uFFFD", true},
      {u"caf%E9+%C3", u"caf\uFFFD \uFFFD", true},
      {u"%C3%A9%A9%FF%E4%B8", u"\u00E9\uFFFD\uFFFD\uFFFD\uFFFD", true},
      {u"%E4%B8%AD", u"\u4E2D", true},
      // An escaped surrogate and a lone one in the text read as U+FFFD.
      {u"%ED%A0%80x", u"\uFFFDx", true},
      {u"a\xDFFF"
       u"b",
       u"a\uFFFDb", true},
      {u"\u4E2D%20\U0001F600", u"\u4E2D \U0001F600", true},
  };
  for (const UnitCase& c : units) CheckUnits(UrlDecode, c);
  const ByteCase bytes[] = {
      {"%C3%A9+\xE9", 1252, "\xE9 \xE9", true},
      {"a%2Fb", 65001, "a/b", true},
  };
  for (const ByteCase& c : bytes) CheckBytes(UrlDecode, c, c.code_page);
}

TEST(ConvertUrlEncoding, RoundTrips) {
  const std::u16string texts[] = {
      u"",   u"plain", u"a b+c%d&e=f?g#h", u"\u00E9\u4E2D\U0001F600", u"/path/to/file name.html",
      u"%%%"};
  for (const std::u16string& text : texts) {
    String encoded;
    String decoded;
    ASSERT_TRUE(ConvertUrlEncoding(Utf16(text), encoded, true)) << Show(text);
    for (char16_t u : UnitsOf(encoded)) EXPECT_LT(u, 0x80) << Show(text);
    ASSERT_TRUE(ConvertUrlEncoding(encoded, decoded, false)) << Show(text);
    EXPECT_EQ(UnitsOf(decoded), text);
  }
}

TEST(ConvertUrlEncoding, TextWithoutEncodingFails) {
  String input;
  input.AssignBytes(3, "a b");
  input.mute = true;
  String output;
  output.mute = true;
  EXPECT_FALSE(ConvertUrlEncoding(input, output, true));
  EXPECT_EQ(BytesOf(output), "a b");
  EXPECT_FALSE(ConvertUrlEncoding(input, output, false));
}

// Malformed and odd inputs in every encoding: each codec returns, never reads
// or writes out of bounds (the sanitizers watch), and leaves the input alone.
TEST(TextCodecs, MalformedInputIsHandled) {
  const ByteCase inputs[] = {
      {"\xFF\xFE\x80\xBF\xC0", 65001, "", false},
      {"\xE2\x82", 65001, "", false},
      {"\xF8\x88\x80\x80\x80", 65001, "", false},
      {"\x81", 932, "", false},
      {"\x8F\xA1", 51932, "", false},
      {"\x00\xD8", 65002, "", false},
      {"abc", 65002, "", false},
      {"&#x&#;&&;&#1", 1252, "", false},
      {"%", 1252, "", false},
      {"<![CDATA[", 1252, "", false},
  };
  for (const ByteCase& c : inputs) {
    for (int codec = 0; codec < 8; ++codec) {
      String input = Text(c.in, c.code_page);
      input.mute = true;
      String output;
      output.mute = true;
      switch (codec) {
        case 0:
          EscapeScriptString(input, output);
          break;
        case 1:
          ExpandLigatures(input, output);
          break;
        case 2:
          ToWindows1252WithCharRefs(input, output);
          break;
        case 3:
          ConvertUrlEncoding(input, output, true);
          break;
        case 4:
          ConvertUrlEncoding(input, output, false);
          break;
        case 5:
          ConvertHtmlEscapes(input, output, true);
          break;
        case 6:
          ConvertHtmlEscapes(input, output, false);
          break;
        case 7:
          DecodeHtmlEntities(input, output);
          break;
      }
      EXPECT_EQ(BytesOf(input), c.in) << "codec " << codec << " " << Show(c.in);
      EXPECT_LE(output.selection_end(), output.length()) << "codec " << codec;
    }
  }
}

}  // namespace
