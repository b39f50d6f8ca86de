/*
 * Converts HTML attribute values from text to 32-bit integers and checks both the accepted and the
 * rejected forms. Each row's attribute name is looked up to get its code, which then selects how
 * ConvertHtmlAttributeValue reads the text. One table pairs values with the integers expected, the
 * other lists values that must be refused without touching the output.
 */
#include "html_attribute_value.h"

#include <gtest/gtest.h>

#include <string>

#include "html_name_table.h"
#include "script_test_util.h"

namespace {

// Gives the one-byte code of an attribute name; the length passed counts UTF-16 units without the
// terminator.
uint8_t Name(const char16_t* name) {
  std::u16string text(name);
  return LookupHtmlName(text.data(), static_cast<uint32_t>(text.size()));
}

TEST(HtmlAttributeValue, ConvertsByAttribute) {
  const struct {
    const char16_t* attribute;
    const char16_t* value;
    // Colours keep red in the low byte, so "#123456" becomes 0x563412. Lengths keep their
    // magnitude in the low 28 bits and mark the form above it: "50%" is 0x20000000 + 50, "3em" is
    // 0x10000000 + 3 and "-5" is 0x80000000 + 5. A signed size such as "+2" is marked with
    // 0x40000000, while a plain "3" stays 3.
    int32_t expected;
  } accepted[] = {
      {u"border", u" 12\t", 12},
      {u"recindex", u"2147483647", 0x7FFFFFFF},
      {u"align", u"Center", 3},
      {u"align", u"poetry", 5},
      {u"color", u"#f00", 0x0000FF},
      {u"color", u"#0000ff", 0xFF0000},
      {u"bgcolor", u"#123456", 0x563412},
      {u"bordercolor", u"rEd", 0x0000FF},
      {u"color", u"teal", 0x808000},
      {u"width", u"50%", 0x20000032},
      {u"width", u"-5", static_cast<int32_t>(0x80000005)},
      {u"height", u"12pt", 12},
      {u"height", u"12 PT", 12},
      {u"topmargin", u"3em", 0x10000003},
      {u"leftmargin", u"+7", 7},
      {u"width", u"268435455", 0x0FFFFFFF},
      {u"filepos", u"XXXXXXXXXX", -1},
      {u"filepos", u"0000000123", 123},
      {u"filepos", u"+12", static_cast<int32_t>(0x8000000C)},
      {u"filepos", u"-1", -1},
      {u"encoding", u"xml", 0},
      {u"enctype", u"application/x-www-form-urlencoded", 1},
      {u"enctype", u"X-WWW-FORM-URLENCODED", 1},
      {u"enctype", u"multipart/form-data", 2},
      {u"valign", u"absbottom", 10},
      {u"valign", u"texttop", 4},
      {u"tvx:page_role", u"bottom", 2},
      {u"lang", u"EN-US", 1033},
      {u"lang", u"xx-unknown", 0},
      {u"shape", u"circle", 0},
      {u"shape", u"rect", 0},
      {u"shape", u"poly", 0},
      {u"shape", u"default", 0},
      {u"method", u"get", 1},
      {u"method", u"POST", 0},
      {u"checked", u"", 1},
      {u"selected", u"no", 1},
      {u"tvx:nu", u"whatever", 1},
      {u"accesskey", u"k", 'k'},
      {u"accesskey", u"\U0001F600", 0x1F600},
      {u"size", u"+2", 0x40000002},
      {u"size", u"3", 3},
      {u"tabindex", u"-1", static_cast<int32_t>(0xCFFFFFFF)},
      // YES writes 1: a caller reading the value finds it set.
      {u"tvx:auto-submit", u"yes", 1},
      {u"tvx:persistent", u"YES", 1},
      {u"input_restrict", u"hira", 52},
  };
  for (const auto& c : accepted) {
    std::u16string value(c.value);
    // The start value is no row's expected result, so a conversion that returns true without
    // writing is caught, also where 0 is expected, as for "circle".
    int32_t result = 0x5A5A5A5A;
    EXPECT_TRUE(ConvertHtmlAttributeValue(Name(c.attribute), value.data(),
                                          static_cast<uint32_t>(value.size()), &result))
        << Printable(c.attribute) << "=" << Printable(value);
    EXPECT_EQ(result, c.expected) << Printable(c.attribute) << "=" << Printable(value);
  }

  // Limits are tested one step beyond the accepted table: 268435455 fits the 28 bits of a width
  // and 268435456 does not.
  const struct {
    const char16_t* attribute;
    const char16_t* value;
  } rejected[] = {
      {u"border", u""},
      {u"border", u"-1"},
      {u"border", u"1x"},
      {u"border", u"2147483648"},  // beyond 31 bits
      {u"recindex", u"99999999999"},
      {u"align", u"top"},
      {u"color", u"#00ff"},  // four digits: looked up as a keyword
      {u"color", u"#12345g"},
      {u"color", u"chartreuse"},
      {u"width", u""},
      {u"width", u"%"},
      {u"width", u"268435456"},  // the magnitude needs 29 bits
      {u"width", u"5px"},
      {u"filepos", u""},
      {u"filepos", u"12X"},
      {u"valign", u"left"},
      {u"tvx:page_role", u"middle"},
      {u"shape", u"top"},
      {u"method", u"put"},
      {u"accesskey", u""},
      {u"accesskey", u"ab"},
      {u"size", u"+"},
      {u"tvx:auto-submit", u"no"},
      {u"input_restrict", u"abc"},
      {u"href", u"x.htm"},  // text only
      {u"src", u"1"},
  };
  for (const auto& c : rejected) {
    std::u16string value(c.value);
    int32_t result = 0x5A5A5A5A;
    EXPECT_FALSE(ConvertHtmlAttributeValue(Name(c.attribute), value.data(),
                                           static_cast<uint32_t>(value.size()), &result))
        << Printable(c.attribute) << "=" << Printable(value);
    // A caller may set a default beforehand and keep it when the conversion fails.
    EXPECT_EQ(result, 0x5A5A5A5A) << "untouched: " << Printable(c.attribute);
  }
}

}  // namespace
