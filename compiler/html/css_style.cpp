// The property groups of CssStyle::ApplyDeclaration.

#include "css_style.h"

#include <initializer_list>
#include <vector>

#include "css_length.h"

namespace {

struct Keyword {
  const char16_t* text;
  int32_t code;
};

// The keyword's code in *field when the value is one of them; false (field
// unchanged) otherwise.
bool SetKeyword(const String& value, std::initializer_list<Keyword> keywords, int32_t* field) {
  for (const Keyword& k : keywords) {
    if (value.EqualsWide(k.text)) {
      *field = k.code;
      return true;
    }
  }
  return false;
}

struct TextProperty {
  const char16_t* name;
  String* field;
};

// The value as written in the field of the property named; false when the
// name is none of them.
bool SetAsWritten(const String& name, const String& value,
                  std::initializer_list<TextProperty> properties) {
  for (const TextProperty& p : properties) {
    if (name.EqualsWide(p.name)) {
      *p.field = value;
      return true;
    }
  }
  return false;
}

bool IsOneOf(const String& value, std::initializer_list<const char16_t*> words) {
  for (const char16_t* w : words) {
    if (value.EqualsWide(w)) return true;
  }
  return false;
}

// Bytes [start, end) of the text, in its encoding.
String Piece(const String& text, uint32_t start, uint32_t end) {
  String piece(text);
  piece.SetSelection(start, end);
  piece.CropToSelection();
  piece.SelectAll();
  return piece;
}

// The unit at a byte offset: a byte, or a UTF-16 unit. The characters looked
// for here (quotes, white space, digits) are ASCII, which no multi-byte
// character has as a trail byte.
uint32_t UnitAt(const String& text, uint32_t at) {
  const uint8_t* p = text.data() + at;
  return text.IsUtf16() ? p[0] | (p[1] << 8) : p[0];
}
uint32_t UnitSize(const String& text) { return text.IsUtf16() ? 2 : 1; }

bool IsSpace(uint32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The words of a shorthand value: white space before a word is skipped, and
// a word runs to the next space character (a tab inside it does not split
// it).
std::vector<String> SplitWords(const String& value) {
  std::vector<String> words;
  const uint32_t unit = UnitSize(value);
  uint32_t at = 0;
  const uint32_t end = value.length() - value.length() % unit;
  for (;;) {
    while (at < end && IsSpace(UnitAt(value, at))) at += unit;
    if (at >= end) return words;
    uint32_t start = at;
    while (at < end && UnitAt(value, at) != ' ') at += unit;
    words.push_back(Piece(value, start, at));
  }
}

// font-family: a value that begins with a quote is cut to the text between
// it and the next equal quote (white space right after the opening quote
// left out); with no closing quote it becomes empty.
String FontFamily(const String& value) {
  const uint32_t unit = UnitSize(value);
  const uint32_t end = value.length() - value.length() % unit;
  if (end == 0) return value;
  uint32_t quote = UnitAt(value, 0);
  if (quote != '\'' && quote != '"') return value;
  uint32_t start = unit;
  while (start < end && IsSpace(UnitAt(value, start))) start += unit;
  for (uint32_t at = start; at < end; at += unit) {
    if (UnitAt(value, at) == quote) return Piece(value, start, at);
  }
  return Piece(value, 0, 0);
}

}  // namespace

CssStyle::CssStyle(int32_t code_page) {
  for (String* text : {&beforeStart, &afterStart, &beforeEnd, &afterEnd})
    text->SetCodePage(code_page);
}

void CssStyle::ApplyDeclaration(const String& name, const String& value) {
  ParseFontProperty(name, value) || ParseColorProperty(name, value) ||
      ParseTextProperty(name, value) || ParseBoxProperty(name, value) ||
      ParseDisplayProperty(name, value);
}

bool CssStyle::ParseFontProperty(const String& name, const String& value) {
  if (name.EqualsWide(u"font")) return true;  // the shorthand is not taken apart
  if (name.EqualsWide(u"font-family")) {
    font_family = FontFamily(value);
    return true;
  }
  if (name.EqualsWide(u"font-style"))
    return SetKeyword(value, {{u"italic", 1}, {u"oblique", 1}, {u"normal", 0}}, &font_style);
  // Only this spelling of small capitals, without the hyphen.
  if (name.EqualsWide(u"font-variant"))
    return SetKeyword(value, {{u"normal", 0}, {u"smallcaps", 1}}, &font_variant);
  if (name.EqualsWide(u"font-weight")) {
    return SetKeyword(value,
                      {{u"normal", 0},
                       {u"lighter", 0},
                       {u"100", 0},
                       {u"200", 0},
                       {u"300", 0},
                       {u"400", 0},
                       {u"bold", 1},
                       {u"bolder", 1},
                       {u"500", 1},
                       {u"600", 1},
                       {u"700", 1},
                       {u"800", 1},
                       {u"900", 1}},
                      &font_weight);
  }
  if (name.EqualsWide(u"font-size")) {
    font_size = CssValueToHtmlSize(value, CssSizeKind::kFontSize);
    return true;
  }
  return false;
}

bool CssStyle::ParseColorProperty(const String& name, const String& value) {
  if (SetAsWritten(name, value,
                   {{u"color", &color},
                    {u"background-color", &background_color},
                    {u"background-image", &background_image},
                    {u"background-position", &background_position}}))
    return true;
  if (name.EqualsWide(u"background-repeat")) {
    return SetKeyword(value,
                      {{u"repeat", 0}, {u"repeat-x", 1}, {u"repeat-y", 2}, {u"no-repeat", 3}},
                      &background_repeat);
  }
  // This spelling only: the correct one is not recognised.
  if (name.EqualsWide(u"background-attachement"))
    return SetKeyword(value, {{u"scroll", 0}, {u"fixed", 1}}, &background_attachment);
  return false;
}

bool CssStyle::ParseTextProperty(const String& name, const String& value) {
  if (SetAsWritten(name, value,
                   {{u"word-spacing", &word_spacing},
                    {u"letter-spacing", &letter_spacing},
                    {u"vertical-align", &vertical_align},
                    {u"text-align", &text_align}}))
    return true;
  // One keyword only: "underline overline" is rejected.
  if (name.EqualsWide(u"text-decoration")) {
    return SetKeyword(
        value,
        {{u"none", 0}, {u"underline", 1}, {u"overline", 2}, {u"line-through", 3}, {u"blink", 4}},
        &text_decoration);
  }
  if (name.EqualsWide(u"text-transform")) {
    return SetKeyword(value,
                      {{u"capitalize", 0}, {u"uppercase", 1}, {u"lowercase", 2}, {u"none", 3}},
                      &text_transform);
  }
  if (name.EqualsWide(u"text-indent")) {
    text_indent = CssValueToHtmlSize(value, CssSizeKind::kLength);
    return true;
  }
  if (name.EqualsWide(u"line-height")) {
    line_height = CssValueToHtmlSize(value, CssSizeKind::kLengthOrPercentage);
    return true;
  }
  return false;
}

bool CssStyle::ParseBoxProperty(const String& name, const String& value) {
  // Any other name beginning with "margin" is rejected by the whole group.
  if (name.StartsWithWide(u"margin")) return ParseMarginProperty(name, value);
  if (name.EqualsWide(u"border-style")) {
    border_style = value;
    return true;
  }
  if (name.EqualsWide(u"border-width")) {
    border_width = CssValueToHtmlSize(value, CssSizeKind::kBorderWidth);
    return true;
  }
  if (name.EqualsWide(u"border")) {
    // Word by word; later words overwrite earlier ones. Colours and "thin"
    // are ignored: only a word that starts with a digit is a width.
    for (const String& word : SplitWords(value)) {
      if (IsOneOf(word, {u"none", u"dotted", u"dashed", u"solid", u"double", u"groove", u"ridge",
                         u"inset", u"outset"})) {
        border_style = word;
      } else if (UnitAt(word, 0) >= '0' && UnitAt(word, 0) <= '9') {
        border_width = CssValueToHtmlSize(word, CssSizeKind::kBorderWidth);
      }
    }
    return true;
  }
  if (name.EqualsWide(u"width")) {
    width = CssValueToHtmlSize(value, CssSizeKind::kLength);
    return true;
  }
  if (name.EqualsWide(u"height")) {
    height = CssValueToHtmlSize(value, CssSizeKind::kLength);
    return true;
  }
  if (name.EqualsWide(u"float"))
    return SetKeyword(value, {{u"left", 0}, {u"right", 1}, {u"none", 2}}, &float_side);
  if (name.EqualsWide(u"clear"))
    return SetKeyword(value, {{u"left", 0}, {u"right", 1}, {u"none", 2}, {u"both", 3}}, &clear);
  return false;
}

bool CssStyle::ParseMarginProperty(const String& name, const String& value) {
  String* const sides[] = {&margin_top, &margin_right, &margin_bottom, &margin_left};
  if (name.EqualsWide(u"margin")) {
    std::vector<String> words = SplitWords(value);
    size_t count = words.size() < 4 ? words.size() : 4;
    for (size_t i = 0; i < count; ++i)
      *sides[i] = CssValueToHtmlSize(words[i], CssSizeKind::kLength);
    if (count == 1) margin_right = margin_bottom = margin_left = margin_top;
    if (count == 2) margin_bottom = margin_top, margin_left = margin_right;
    if (count == 3) margin_left = margin_right;
    return true;
  }
  const char16_t* const kSideNames[] = {u"margin-top", u"margin-right", u"margin-bottom",
                                        u"margin-left"};
  for (int i = 0; i < 4; ++i) {
    if (name.EqualsWide(kSideNames[i])) {
      *sides[i] = CssValueToHtmlSize(value, CssSizeKind::kLength);
      return true;
    }
  }
  return false;
}

bool CssStyle::ParseDisplayProperty(const String& name, const String& value) {
  if (name.EqualsWide(u"display")) {
    return SetKeyword(value,
                      {{u"block", 0},
                       {u"inline", 1},
                       {u"list-item", 2},
                       {u"oeb-page-head", 3},
                       {u"oeb-page-foot", 4},
                       {u"none", 5}},
                      &display);
  }
  if (name.EqualsWide(u"white-space"))
    return SetKeyword(value, {{u"normal", 0}, {u"pre", 1}, {u"nowrap", 2}}, &white_space);
  if (name.EqualsWide(u"list-style-type")) {
    return SetKeyword(value,
                      {{u"disc", 0},
                       {u"circle", 1},
                       {u"square", 2},
                       {u"decimal", 3},
                       {u"lower-roman", 4},
                       {u"upper-roman", 5},
                       {u"lower-alpha", 6},
                       {u"upper-alpha", 7},
                       {u"none", 8}},
                      &list_style_type);
  }
  if (name.EqualsWide(u"list-style-image")) {
    list_style_image = value;
    return true;
  }
  if (name.EqualsWide(u"list-style-position"))
    return SetKeyword(value, {{u"inside", 0}, {u"outside", 1}}, &list_style_position);
  for (int32_t* field : {&page_break_before, &page_break_after}) {
    if (name.EqualsWide(field == &page_break_before ? u"page-break-before" : u"page-break-after")) {
      return SetKeyword(value,
                        {{u"auto", 0},
                         {u"always", 1},
                         {u"avoid", 2},
                         {u"left", 3},
                         {u"right", 4},
                         {u"inherit", 5}},
                        field);
    }
  }
  return false;
}
