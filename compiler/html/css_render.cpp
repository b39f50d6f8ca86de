/*
 * Turns a filled-in style into plain HTML: attributes set on the element's node, and markup
 * gathered in four strings of the style, for the places before and after its start and end tags.
 * The style's values go out without conversion of their units, so they must already be in the form
 * an HTML attribute takes. What is opened in afterStart is closed by prepending to beforeEnd,
 * which keeps the tags nested. The four strings are only added to, so a second call with the same
 * style would repeat the markup.
 */
#include "css_render.h"

#include <initializer_list>

#include "css_length.h"
#include "css_style.h"
#include "tag_text.h"
#include "xml_parser.h"

namespace {

bool NameIsOneOf(const String& name, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names) {
    if (name.EqualsWide(n)) return true;
  }
  return false;
}

// The element's attributes, with values converted to the code page of its
// name (its document's).
class ElementAttributes {
 public:
  ElementAttributes(XmlParser& document, uint32_t node) : document_(document), node_(node) {}

  bool Has(const char16_t* name) {
    return XmlParser::FindAttributeOfNode(String(name), document_, document_.NodeAt(node_)) !=
           kXmlNoNode;
  }
  void Set(const char16_t* name, const String& value) {
    String converted;
    converted.SetCodePage(document_.NodeAt(node_).text.code_page());
    converted.Append(value);
    converted.SelectAll();
    document_.SetAttribute(false, String(name), node_, converted);
  }
  // An attribute the element already carries wins over the style, where Set lets the style win.
  void SetUnlessPresent(const char16_t* name, const String& value) {
    if (!Has(name)) Set(name, value);
  }
  void Remove(const char16_t* name) {
    uint32_t attribute =
        XmlParser::FindAttributeOfNode(String(name), document_, document_.NodeAt(node_));
    if (attribute != kXmlNoNode) document_.DeleteNode(attribute);
  }

 private:
  // Borrowed, so the document must outlive this object; the node is kept as an index and fetched
  // anew at each use.
  XmlParser& document_;
  uint32_t node_;
};

// An empty div with a height attribute: a vertical margin.
void AppendSpacer(String& text, const String& height) {
  AppendTagOpen(text, u"div");
  AppendAttribute(text, u"height", height);
  CloseTagOpen(text);
  AppendTag(text, u"div", TagForm::kEnd);
}

// always, left and right.
bool BreaksPage(int32_t page_break) {
  return page_break == 1 || page_break == 3 || page_break == 4;
}

enum class Border { kUnset, kOn, kOff };

// A style of "none" settles it as off whatever the width. Otherwise the width, when present,
// overrules the style: "solid" with width "0" gives kOff, and a width of "1" alone gives kOn.
Border BorderState(const CssStyle& style) {
  Border border = Border::kUnset;
  if (!style.border_style.empty()) {
    if (style.border_style.EqualsWide(u"none")) return Border::kOff;
    border = Border::kOn;
  }
  if (!style.border_width.empty())
    border = style.border_width.StartsWithWide(u"0") ? Border::kOff : Border::kOn;
  return border;
}

}  // namespace

bool IsMonospaceFamily(const String& family) {
  // A match anywhere in the list counts, so "Arial, monospace" is monospace too.
  return family.CountMatches(String(u"courier"), false) > 0 ||
         family.CountMatches(String(u"monospace"), false) > 0;
}

void RenderCssStyle(CssStyle& style, XmlParser& document, uint32_t node) {
  const String& name = document.NodeAt(node).text;
  ElementAttributes attributes(document, node);
  const Border border = BorderState(style);

  if (BreaksPage(style.page_break_before))
    AppendTag(style.beforeStart, u"tvx:pagebreak", TagForm::kEmpty);

  if (!style.margin_top.empty()) {
    // For these elements an existing height attribute makes the margin drop out; no spacer takes
    // its place.
    if (NameIsOneOf(name, {u"p", u"div", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"span"}))
      attributes.SetUnlessPresent(u"height", style.margin_top);
    else
      AppendSpacer(style.beforeStart, style.margin_top);
  }

  float number;
  CssUnit unit;
  // Only a readable margin above zero indents, and its size is not passed on. The inner call
  // reuses number and unit, which is harmless because the margin has been tested by then.
  if (!style.margin_left.empty() && ParseCssLength(style.margin_left, &number, &unit) &&
      number > 0) {
    AppendTagOpen(style.afterStart, u"blockquote");
    if (!style.text_indent.empty() && ParseCssLength(style.text_indent, &number, &unit) &&
        number >= 0)
      AppendAttribute(style.afterStart, u"width", style.text_indent);
    CloseTagOpen(style.afterStart);
    PrependTag(style.beforeEnd, u"blockquote", TagForm::kEnd);
  }

  if (NameIsOneOf(name, {u"p", u"div", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"blockquote"})) {
    if (!style.text_indent.empty()) attributes.Set(u"width", style.text_indent);
    if (!style.text_align.empty()) attributes.SetUnlessPresent(u"align", style.text_align);
    if (!style.background_color.empty())
      attributes.SetUnlessPresent(u"bgcolor", style.background_color);
    // Only kOn is written here; a table below also gets "0" for kOff.
    if (border == Border::kOn) attributes.Set(u"border", String(u"1"));
  } else if (NameIsOneOf(name, {u"span", u"table", u"tr", u"td"})) {
    if (!style.background_color.empty()) attributes.Set(u"bgcolor", style.background_color);
    if (name.EqualsWide(u"table") && border != Border::kUnset)
      attributes.Set(u"border", String(border == Border::kOn ? u"1" : u"0"));
  }

  if (!style.font_size.empty() || !style.font_family.empty() || !style.color.empty()) {
    const struct {
      const char16_t* attribute;
      const String& field;
    } kFont[] = {{u"size", style.font_size}, {u"face", style.font_family}, {u"color", style.color}};
    if (name.EqualsWide(u"font")) {
      for (const auto& f : kFont) {
        if (!f.field.empty()) attributes.Set(f.attribute, f.field);
      }
    } else {
      // The tt goes outside the font: afterStart gains tt then font, and beforeEnd, prepended in
      // the same order, reads end of font, then end of tt.
      bool tt = !style.font_family.empty() && IsMonospaceFamily(style.font_family);
      if (tt) AppendTag(style.afterStart, u"tt", TagForm::kStart);
      AppendTagOpen(style.afterStart, u"font");
      for (const auto& f : kFont) {
        if (!f.field.empty()) AppendAttribute(style.afterStart, f.attribute, f.field);
      }
      CloseTagOpen(style.afterStart);
      if (tt) PrependTag(style.beforeEnd, u"tt", TagForm::kEnd);
      PrependTag(style.beforeEnd, u"font", TagForm::kEnd);
    }
  }

  const struct {
    bool holds;
    const char16_t* tag;
  } kEmphasis[] = {
      {style.font_weight == 1, u"b"},
      {style.font_style == 1, u"i"},
      {style.text_decoration == 1, u"u"},
      {style.text_decoration == 3, u"strike"},
      {style.vertical_align.EqualsWide(u"sub"), u"sub"},
      {style.vertical_align.EqualsWide(u"super"), u"sup"},
  };
  for (const auto& e : kEmphasis) {
    // An element that is itself the tag, such as a b with bold weight, is not wrapped in a second
    // one.
    if (!e.holds || name.EqualsWide(e.tag)) continue;
    AppendTag(style.afterStart, e.tag, TagForm::kStart);
    PrependTag(style.beforeEnd, e.tag, TagForm::kEnd);
  }

  // The spacer comes before the page break, the mirror of the order used ahead of the element.
  if (!style.margin_bottom.empty()) AppendSpacer(style.afterEnd, style.margin_bottom);
  if (BreaksPage(style.page_break_after))
    AppendTag(style.afterEnd, u"tvx:pagebreak", TagForm::kEmpty);

  // Done last, once the style has been expressed as attributes and tags.
  attributes.Remove(u"style");
  attributes.Remove(u"class");
}
