// Building mark-up texts tag by tag, in the encoding of the String written
// to: names and values are converted to its code page (an empty String
// without a code page takes UTF-16). Values are not escaped. After each call
// the String's selection is its whole text.
#ifndef COMPILER_HTML_TAG_TEXT_H_
#define COMPILER_HTML_TAG_TEXT_H_

#include "core_string.h"

enum class TagForm {
  kStart,  // <name>
  kEnd,    // </name>
  kEmpty,  // <name/>
};

// '<' and the name, without the closing '>' (attributes may follow).
void AppendTagOpen(String& text, const char16_t* name);
// A space, the name, '=', and the value in double quotes.
void AppendAttribute(String& text, const char16_t* name, const String& value);
// '>'.
void CloseTagOpen(String& text);
// The complete tag at the end / in front of the text.
void AppendTag(String& text, const char16_t* name, TagForm form);
void PrependTag(String& text, const char16_t* name, TagForm form);

#endif  // COMPILER_HTML_TAG_TEXT_H_
