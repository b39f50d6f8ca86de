// The CSS vocabulary: numbers and units, HTML sizes, and declarations
// against the fields of the computed style.
#include "css_style.h"

#include <gtest/gtest.h>

#include <string>

#include "css_length.h"
#include "css_style_sheet.h"
#include "string_test_util.h"

namespace {

struct Length {
  const char* text;
  bool ok;
  float number;
  CssUnit unit;
};

TEST(ParseCssLength, NumbersAndUnits) {
  const Length kCases[] = {
      {"12px", true, 12, CssUnit::kPixels},
      {"12PX", true, 12, CssUnit::kPixels},
      {"12pt", true, 16, CssUnit::kPixels},
      {"1pc", true, 16, CssUnit::kPixels},
      {"0.5in", true, 48, CssUnit::kPixels},
      {"2.54cm", true, 96, CssUnit::kPixels},
      {"25.4mm", true, 96, CssUnit::kPixels},
      {"2em", true, 2, CssUnit::kEm},
      {"2m", true, 2, CssUnit::kEm},
      {"3ex", true, 1.5, CssUnit::kEm},
      {"3x", true, 1.5, CssUnit::kEm},
      {"120%", true, 120, CssUnit::kPercent},
      {"  -1.5 em", true, -1.5, CssUnit::kEm},
      {"+.5em", true, 0.5, CssUnit::kEm},
      {"1e1px", true, 10, CssUnit::kPixels},
      {"1.5", true, 1.5, CssUnit::kNone},
      {"7 ", true, 7, CssUnit::kNone},
      {"2px solid", true, 2, CssUnit::kPixels},
      {"", false, 0, CssUnit::kNone},
      {"em", false, 0, CssUnit::kNone},
      {".", false, 0, CssUnit::kNone},
      {"inherit", false, 0, CssUnit::kNone},
      {"12furlongs", false, 0, CssUnit::kNone},
      {"1.2.3em", false, 0, CssUnit::kNone},
      {"1e39px", false, 0, CssUnit::kNone},  // no 32-bit float holds it
  };
  for (const Length& c : kCases) {
    float number = -99;
    CssUnit unit = CssUnit::kNone;
    EXPECT_EQ(ParseCssLength(Text(c.text), &number, &unit), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_FLOAT_EQ(number, c.number) << c.text;
    EXPECT_EQ(unit, c.unit) << c.text;
  }
  float number;
  CssUnit unit;
  ASSERT_TRUE(ParseCssLength(String(u"1.5em"), &number, &unit));  // UTF-16 text
  EXPECT_EQ(unit, CssUnit::kEm);
}

// Every non-default field of a style, "name=value" separated by spaces.
std::string Fields(const CssStyle& s) {
  std::string out;
  auto text = [&](const char* name, const String& value) {
    if (!value.empty()) out += std::string(out.empty() ? "" : " ") + name + "=" + All(value);
  };
  auto code = [&](const char* name, int32_t value, int32_t initial) {
    if (value != initial)
      out += std::string(out.empty() ? "" : " ") + name + "=" + std::to_string(value);
  };
  text("font-family", s.font_family);
  code("font-style", s.font_style, 0);
  code("font-variant", s.font_variant, 0);
  code("font-weight", s.font_weight, 0);
  text("font-size", s.font_size);
  text("color", s.color);
  text("background-color", s.background_color);
  text("background-image", s.background_image);
  code("background-repeat", s.background_repeat, 0);
  code("background-attachment", s.background_attachment, 0);
  text("background-position", s.background_position);
  text("word-spacing", s.word_spacing);
  text("letter-spacing", s.letter_spacing);
  code("text-decoration", s.text_decoration, 0);
  text("vertical-align", s.vertical_align);
  code("text-transform", s.text_transform, 3);
  text("text-align", s.text_align);
  text("text-indent", s.text_indent);
  text("line-height", s.line_height);
  text("margin-top", s.margin_top);
  text("margin-right", s.margin_right);
  text("margin-bottom", s.margin_bottom);
  text("margin-left", s.margin_left);
  text("border-style", s.border_style);
  text("border-width", s.border_width);
  text("width", s.width);
  text("height", s.height);
  code("float", s.float_side, 2);
  code("clear", s.clear, 2);
  code("display", s.display, 0);
  code("white-space", s.white_space, 0);
  code("list-style-type", s.list_style_type, 0);
  text("list-style-image", s.list_style_image);
  code("list-style-position", s.list_style_position, 1);
  code("page-break-before", s.page_break_before, 0);
  code("page-break-after", s.page_break_after, 0);
  return out;
}

// The declarations of a block, as the parser reads them, applied in order.
std::string Apply(const char* block) {
  CssStyleSheet sheet;
  String text = Text(std::string("x{") + block + "}");
  sheet.ParseText(text);
  CssStyle style(kCodePageWindows1252);
  const CssParserState& rule = sheet.Rule(0);
  for (uint32_t i = 0; i < rule.DeclarationCount(); ++i)
    style.ApplyDeclaration(rule.Declaration(i).name, rule.Declaration(i).value);
  return Fields(style);
}

struct Declarations {
  const char* block;
  const char* fields;
};

TEST(CssStyle, DeclarationsAgainstFields) {
  const Declarations kCases[] = {
      // Font sizes by thresholds in pixels, points, em and percent.
      {"font-size: 12pt", "font-size=3"},
      {"font-size: 10px", "font-size=1"},
      {"font-size: 11.5px", "font-size=2"},
      {"font-size: 14px", "font-size=2"},
      {"font-size: 20px", "font-size=4"},
      {"font-size: 27px", "font-size=5"},
      {"font-size: 39px", "font-size=6"},
      {"font-size: 40px", "font-size=7"},
      {"font-size: 12", "font-size=2"},
      {"font-size: 120%", "font-size=+1"},
      {"font-size: 1.2em", "font-size=+1"},
      {"font-size: 1em", ""},
      {"font-size: 100%", ""},
      {"font-size: 1.14em", ""},
      {"font-size: 0.88em", ""},
      {"font-size: 2em", "font-size=+3"},
      {"font-size: 1.6em", "font-size=+2"},
      {"font-size: 0.8em", "font-size=-1"},
      {"font-size: 60%", "font-size=-2"},
      {"font-size: 0.5em", "font-size=-3"},
      {"font-size: larger", "font-size=+1"},
      {"font-size: x-small", "font-size=2"},
      {"font-size: 10px; font-size: inherit", ""},
      // Margins, one to five words; units rounded half up.
      {"margin: 1em 2em", "margin-top=1em margin-right=2em margin-bottom=1em margin-left=2em"},
      {"margin: 0.5in", "margin-top=48 margin-right=48 margin-bottom=48 margin-left=48"},
      {"margin: 1cm", "margin-top=38 margin-right=38 margin-bottom=38 margin-left=38"},
      {"margin: -3.4px", "margin-top=-3 margin-right=-3 margin-bottom=-3 margin-left=-3"},
      {"margin: 1px 2px 3px", "margin-top=1 margin-right=2 margin-bottom=3 margin-left=2"},
      {"margin: 1px 2px 3px 4px 5px", "margin-top=1 margin-right=2 margin-bottom=3 margin-left=4"},
      {"margin: 1px\t2px", "margin-top=1 margin-right=1 margin-bottom=1 margin-left=1"},
      {"margin: 10% auto", "margin-top=10% margin-bottom=10%"},
      {"margin-left: 2.5px; margin-top: 2.49px", "margin-top=2 margin-left=3"},
      {"margin-bottom: 2ex", "margin-bottom=1em"},
      {"margin-foo: 1px", ""},
      {"text-indent: 12pt", "text-indent=16"},
      {"width: 50%; height: 2em", "width=50% height=2em"},
      // Line heights: a bare number and em become percentages.
      {"line-height: 1.5", "line-height=150%"},
      {"line-height: 2em", "line-height=200%"},
      {"line-height: 12px", "line-height=12"},
      {"line-height: 120%", "line-height=120%"},
      // Borders.
      {"border: 1px solid red", "border-style=solid border-width=1"},
      {"border: thin dotted", "border-style=dotted"},
      {"border: 0 none", "border-style=none border-width=0"},
      {"border: solid 2px double", "border-style=double border-width=1"},
      {"border-width: 0", "border-width=0"},
      {"border-width: thick", "border-width=1"},
      {"border-width: 1px; border-width: 50%", ""},
      {"border-style: Groove", "border-style=Groove"},
      // Families: a quoted first name is cut out.
      {"font-family: \"Times New Roman\", serif", "font-family=Times New Roman"},
      {"font-family: '  Courier', mono", "font-family=Courier"},
      {"font-family: Arial, serif", "font-family=Arial, serif"},
      {"font-family: \"Unclosed, serif", ""},
      // Weights, styles and the deliberate spellings.
      {"font-weight: 600", "font-weight=1"},
      {"font-weight: BOLD; font-weight: 450", "font-weight=1"},
      {"font-weight: bold; font-weight: lighter", ""},
      {"font-style: oblique", "font-style=1"},
      {"font-style: italic; font-style: slanted", "font-style=1"},
      {"font-variant: small-caps", ""},
      {"font-variant: smallcaps", "font-variant=1"},
      {"font: bold 12px serif", ""},
      {"background-attachment: fixed", ""},
      {"background-attachement: fixed", "background-attachment=1"},
      {"text-decoration: underline overline", ""},
      {"text-decoration: line-through", "text-decoration=3"},
      {"color-profile: x", ""},
      // Values as written keep their case; names compare ignoring case.
      {"COLOR: Red; Background-Color: #FfF", "color=Red background-color=#FfF"},
      // "!important" is not part of the value (the cascade weighs it).
      {"color: red !important; font-weight: bold!important", "font-weight=1 color=red"},
      {"background-image: url(a.png); background-position: top",
       "background-image=url(a.png) background-position=top"},
      {"word-spacing: 2px; letter-spacing: 1px; vertical-align: super; text-align: center",
       "word-spacing=2px letter-spacing=1px vertical-align=super text-align=center"},
      // Keyword codes of the other groups.
      {"background-repeat: no-repeat; text-transform: uppercase",
       "background-repeat=3 text-transform=1"},
      {"float: left; clear: both; display: oeb-page-foot; white-space: pre",
       "float=0 clear=3 display=4 white-space=1"},
      {"list-style-type: upper-alpha; list-style-position: inside; list-style-image: url(b)",
       "list-style-type=7 list-style-image=url(b) list-style-position=0"},
      {"page-break-before: always; page-break-after: right",
       "page-break-before=1 page-break-after=4"},
      {"page-break-after: sometimes", ""},
  };
  for (const Declarations& c : kCases) EXPECT_EQ(Apply(c.block), c.fields) << c.block;
}

struct HtmlSize {
  const char* text;
  CssSizeKind kind;
  const char* size;
};

TEST(CssValueToHtmlSize, ResultsAreUtf16) {
  const HtmlSize kCases[] = {
      {"3", CssSizeKind::kLength, "3"},
      {"3", CssSizeKind::kLengthOrPercentage, "300%"},
      {"0.25em", CssSizeKind::kLength, "0em"},
      {"-0.2px", CssSizeKind::kLength, "-0"},
      {"3e38em", CssSizeKind::kLengthOrPercentage, ""},
      {"medium", CssSizeKind::kFontSize, "4"},
      {"medium", CssSizeKind::kBorderWidth, "1"},
      {"medium", CssSizeKind::kLength, ""},
      {"-1px", CssSizeKind::kBorderWidth, "0"},
      {"0.1em", CssSizeKind::kBorderWidth, "1"},
  };
  for (const HtmlSize& c : kCases) {
    String size = CssValueToHtmlSize(Text(c.text), c.kind);
    EXPECT_TRUE(size.IsUtf16()) << c.text;
    EXPECT_EQ(All(size), c.size) << c.text;
  }
}

}  // namespace
