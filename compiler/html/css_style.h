// CssStyle: the computed style of one element, and the whole CSS vocabulary
// of the compiler. The cascade (css_cascade.cpp) applies the declarations
// that match an element, weakest first, to a fresh record; the renderer
// (css_render.h) turns the fields into mark-up texts, which the record holds
// until its element ends.
//
// Fields are filled by the five property groups of ApplyDeclaration; a
// declaration that no group takes, or whose value its group rejects, leaves
// the record unchanged (anything outside the vocabulary is ignored without a
// message). Property names and keywords compare whole, ignoring ASCII case;
// a value kept "as written" keeps its case and spelling. HTML sizes and
// lengths (css_length.h) are UTF-16; values as written keep the encoding of
// their declaration. Not thread-safe.
#ifndef COMPILER_HTML_CSS_STYLE_H_
#define COMPILER_HTML_CSS_STYLE_H_

#include <cstdint>

#include "core_string.h"

class CssStyle {
 public:
  // The four mark-up texts start empty, labelled with the code page (the
  // element's document's).
  explicit CssStyle(int32_t code_page);
  CssStyle(const CssStyle&) = delete;
  CssStyle& operator=(const CssStyle&) = delete;

  // Offers the declaration to the font, colour and background, text, box,
  // and display and list groups in that order; the first that accepts it
  // applies it.
  void ApplyDeclaration(const String& name, const String& value);

  // Field values; "code" fields hold the number of their keyword.
  String font_family;
  int32_t font_style = 0;    // 0 normal, 1 italic or oblique
  int32_t font_variant = 0;  // 0 normal, 1 small capitals
  int32_t font_weight = 0;   // 0 normal, 1 bold
  String font_size;          // "1" .. "7" or "-3" .. "+3"
  String color;
  String background_color;
  String background_image;
  int32_t background_repeat = 0;      // repeat, repeat-x, repeat-y, no-repeat
  int32_t background_attachment = 0;  // scroll, fixed
  String background_position;
  String word_spacing;
  String letter_spacing;
  int32_t text_decoration = 0;  // none, underline, overline, line-through, blink
  String vertical_align;
  int32_t text_transform = 3;  // capitalize, uppercase, lowercase, none
  String text_align;
  String text_indent;  // HTML length
  String line_height;  // HTML length or percentage
  String margin_top;
  String margin_right;
  String margin_bottom;
  String margin_left;
  String border_style;
  String border_width;  // "0" or "1"
  String width;
  String height;
  int32_t float_side = 2;       // left, right, none
  int32_t clear = 2;            // left, right, none, both
  int32_t display = 0;          // block, inline, list-item, page head, page foot, none
  int32_t white_space = 0;      // normal, pre, nowrap
  int32_t list_style_type = 0;  // disc .. upper-alpha, none
  String list_style_image;
  int32_t list_style_position = 1;  // inside, outside
  int32_t page_break_before = 0;    // auto, always, avoid, left, right, inherit
  int32_t page_break_after = 0;

  // Mark-up written before the element's start tag, after it, before its end
  // tag and after that (css_render.h).
  String beforeStart;
  String afterStart;
  String beforeEnd;
  String afterEnd;
  // The element the record was made for; the style stack is matched by it.
  String elementName;

 private:
  // Each true when it accepted the declaration.
  bool ParseFontProperty(const String& name, const String& value);
  bool ParseColorProperty(const String& name, const String& value);
  bool ParseTextProperty(const String& name, const String& value);
  bool ParseBoxProperty(const String& name, const String& value);
  bool ParseMarginProperty(const String& name, const String& value);
  bool ParseDisplayProperty(const String& name, const String& value);
};

#endif  // COMPILER_HTML_CSS_STYLE_H_
