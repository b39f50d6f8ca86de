// Rendering a computed style as the plain mark-up a book understands: the
// book text has no style sheets, so a style becomes attributes on the element
// itself (height, width, align, bgcolor, border, size, face, color) and
// mark-up in the four texts of its CssStyle, written around the element by
// the converter: extra tags inside it (blockquote, tt, font, b, i, u, strike,
// sub, sup, nested so that the end tags close in reverse order), empty div
// elements for vertical margins and "<tvx:pagebreak/>" for page breaks.
#ifndef COMPILER_HTML_CSS_RENDER_H_
#define COMPILER_HTML_CSS_RENDER_H_

#include <cstdint>

#include "core_string.h"

class CssStyle;
class XmlParser;

// Fills the four texts of the style (they start empty) and edits the
// element node's attributes; the node's style and class attributes are
// removed. Attribute values are the style's fields as they are, unescaped.
void RenderCssStyle(CssStyle& style, XmlParser& document, uint32_t node);

// True when the font family text contains "courier" or "monospace"
// anywhere, ignoring ASCII case.
bool IsMonospaceFamily(const String& family);

#endif  // COMPILER_HTML_CSS_RENDER_H_
