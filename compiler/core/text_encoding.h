// Settling the code page of a loaded source text from what the text says
// about itself: an ASP page's "Codepage=" directive, an XML declaration's
// encoding, an HTML meta element's charset; otherwise UTF-8 for a text with an
// XML declaration and the ANSI code page (1252) for everything else.
//
// Only the label changes (kind and code page, String::SetCodePage); the bytes
// are never converted here. Code page 20105 (what the loader gives a text
// without byte-order mark) counts as "nothing known". Nothing here fails; the
// evaluations answer 0 (applied), 11 (no name found) or 12 (a name the
// charset table does not hold), which the XML parser reports as warnings.
// Pure functions over their arguments; not thread-safe only in that the
// Strings passed in are changed.
#ifndef COMPILER_CORE_TEXT_ENCODING_H_
#define COMPILER_CORE_TEXT_ENCODING_H_

#include <cstdint>

#include "core_string.h"
#include "string_scanner.h"

class XmlParser;

// Document kinds of DetectTextEncoding.
enum TextDocumentKind : int32_t {
  kTextDocumentMarkup = 0,  // html, htm, xml, xhtml
  kTextDocumentPlain = 1,
  kTextDocumentAsp = 2,
};

struct CharsetName {
  const char16_t* name;
  int32_t code_page;
};

// The charset table, searched in order; names match ignoring ASCII case.
extern const CharsetName kCharsetTable[];
extern const uint32_t kCharsetTableSize;

// The system's ANSI code page.
constexpr int32_t kAnsiCodePage = kCodePageWindows1252;

// Empty name: 11. A name of the table: the target takes its code page, 0.
// Otherwise 12.
int32_t ApplyCharsetName(String& target, const String& name);
// A number that is a code page of the table: the target takes it, 0;
// otherwise 12.
int32_t ApplyCodePageNumber(int32_t number, String& target);
// Settles the code page of a loaded text (see above). A text holding an error
// code is left alone; the cursor, selection and last codes are reset.
void DetectTextEncoding(int32_t kind, StringScanner& text);
// The same, scanning with the caller's parser rather than one of its own (a
// parser made per source text cost more than the scan of its prolog): the
// parser is left cleared in mode 0 without whole-element names; its codes
// and mute flag are as they were.
void DetectTextEncoding(int32_t kind, StringScanner& text, XmlParser& parser);

#endif  // COMPILER_CORE_TEXT_ENCODING_H_
