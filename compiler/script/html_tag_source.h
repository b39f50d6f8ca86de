// HtmlTagSource: what a reader of HTML tags offers its users, one tag at a
// time: the current tag, its attributes, and the position in the source
// text. The engine's own HtmlTagReader is one; the attribute lookups by
// number are shared by every tag source.
//
// Attribute texts share their buffers with the source's pages where they
// could be taken without decoding; they stay valid while the tag is current.
#ifndef FOLIVANE_COMPILER_SCRIPT_HTML_TAG_SOURCE_H_
#define FOLIVANE_COMPILER_SCRIPT_HTML_TAG_SOURCE_H_

#include <cstdint>

#include "text_slice.h"

// A tag: its number in the HTML name table (0: none), whether it is an end
// tag, and whether it is self-contained (written with "/>", or an empty
// element).
struct HtmlTag {
  uint8_t number = 0;
  bool closing = false;
  bool selfContained = false;
};

// One attribute of a tag: its number in the HTML name table and its decoded
// value (quotes removed, character references replaced). `complete` is set
// once the attribute's value (or the lack of one) is known.
struct HtmlAttribute {
  TextSlice value;
  uint8_t number = 0;
  uint8_t complete = 0;
};

class HtmlTagSource {
 public:
  HtmlTagSource() = default;
  HtmlTagSource(const HtmlTagSource&) = delete;
  HtmlTagSource& operator=(const HtmlTagSource&) = delete;
  virtual ~HtmlTagSource();

  // The position in the source text (as the source counts it).
  virtual int64_t Position() = 0;
  virtual HtmlTag CurrentTag() const = 0;
  virtual uint32_t AttributeCount() const = 0;
  // Attribute `index` (below AttributeCount) of the current tag.
  virtual const HtmlAttribute& AttributeEntry(uint32_t index) const = 0;

  // Makes `out` share the value of the current tag's first attribute with
  // that number; false (and `out` emptied) when the tag has none.
  bool AttributeText(uint32_t number, TextSlice& out) const;
  // The value of that attribute converted by ConvertHtmlAttributeValue;
  // false when the tag has no such attribute or the value does not convert.
  bool AttributeValue(uint32_t number, int32_t* value) const;
  // True when the current tag carries an attribute with that number.
  bool HasAttribute(uint32_t number) const { return FindAttribute(number) != nullptr; }

 private:
  const HtmlAttribute* FindAttribute(uint32_t number) const;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_HTML_TAG_SOURCE_H_
