// Mark-up built tag by tag in the encoding of the text written to.
#include "tag_text.h"

#include <gtest/gtest.h>

#include <string>

#include "string_test_util.h"

namespace {

// A String labelled with the code page (kind from the code page), empty.
String Labelled(int32_t code_page) {
  String text;
  text.SetCodePage(code_page);
  return text;
}

std::string Bytes(const String& s) {
  return std::string(reinterpret_cast<const char*>(s.data()), s.length());
}

// The same calls in every encoding: a tag with an attribute, a closing tag
// and a tag put in front.
String Build(String text) {
  AppendTagOpen(text, u"div");
  AppendAttribute(text, u"height", String(u"1"));
  CloseTagOpen(text);
  AppendTag(text, u"tvx:pagebreak", TagForm::kEmpty);
  PrependTag(text, u"b", TagForm::kEnd);
  return text;
}

TEST(TagText, EachEncodingGetsItsOwnBytes) {
  const std::string ascii = "</b><div height=\"1\"><tvx:pagebreak/>";
  std::string utf16;
  for (char c : ascii) utf16 += std::string{c, '\0'};
  // EBCDIC (code page 500) and UTF-7 write ASCII punctuation differently:
  // the tags are converted there, not copied.
  const std::string ebcdic =
      "\x4C\x61\x82\x6E\x4C\x84\x89\xA5\x40\x88\x85\x89\x87\x88\xA3\x7E\x7F\xF1\x7F\x6E"
      "\x4C\xA3\xA5\xA7\x7A\x97\x81\x87\x85\x82\x99\x85\x81\x92\x61\x6E";
  struct Case {
    String text;
    int32_t kind;
    std::string expected;
  };
  const Case kCases[] = {
      {Labelled(1252), kEncodingSingleByte, ascii},
      {Labelled(kCodePageUtf8), kEncodingMultiByte, ascii},
      {Labelled(932), kEncodingMultiByte, ascii},
      {Labelled(kCodePageUtf16), kEncodingUtf16, utf16},
      {String(), kEncodingUtf16, utf16},  // an empty String without a code page takes UTF-16
      {Labelled(500), kEncodingSingleByte, ebcdic},
  };
  for (const Case& c : kCases) {
    String built = Build(c.text);
    EXPECT_EQ(built.kind(), c.kind) << Describe(c.text);
    EXPECT_EQ(Bytes(built), c.expected) << Describe(c.text) << " gave " << All(built);
    EXPECT_EQ(built.last_error, 0) << Describe(c.text);
    EXPECT_EQ(built.selection_start(), 0u);
    EXPECT_EQ(built.selection_end(), built.length());
  }
  // UTF-7 escapes '<': whatever the converter writes, it is no bare '<'.
  String utf7 = Build(Labelled(65000));
  EXPECT_EQ(Bytes(utf7).find('<'), std::string::npos) << All(utf7);
}

}  // namespace
