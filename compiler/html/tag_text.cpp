#include "tag_text.h"

#include <utility>

namespace {

// Whether each printable ASCII character converts on its own to the same
// single byte in text of this encoding (not so in EBCDIC or UTF-7). Worked
// out by converting them, once per encoding in a row.
bool AsciiStaysAsIs(int32_t kind, int32_t code_page) {
  thread_local int32_t known_kind = kEncodingNone, known_page = kCodePageNone;
  thread_local bool known_answer = false;
  if (kind == known_kind && code_page == known_page) return known_answer;
  bool same = true;
  for (char16_t c = 0x20; c < 0x7F && same; ++c) {
    const char16_t one[2] = {c, 0};
    String converted(one);
    converted.mute = true;
    same = converted.ConvertTo(kind, code_page) && converted.last_warning == 0 &&
           converted.length() == 1 && converted.data()[0] == c;
  }
  known_kind = kind;
  known_page = code_page;
  known_answer = same;
  return same;
}

// Appends UTF-16 text, converted to the String's code page. Tags and
// attribute names are printable ASCII: where each of those characters
// converts to itself, the piece is appended as it stands, as converting it
// would give. Every styled element of a document builds its mark-up here.
void AppendConverted(String& text, const char16_t* piece) {
  text.SelectAll();
  uint8_t bytes[32];
  uint32_t n = 0;
  bool ascii = text.length() > 0 || text.code_page() != kCodePageNone;
  for (const char16_t* c = piece; ascii && *c != 0; ++c) {
    ascii = *c >= 0x20 && *c < 0x7F && n < sizeof bytes;
    if (ascii) bytes[n++] = static_cast<uint8_t>(*c);
  }
  if (ascii && text.kind() == kEncodingUtf16 && text.code_page() == kCodePageUtf16) {
    text.AppendWide(piece);
  } else if (ascii && (text.kind() == kEncodingSingleByte || text.kind() == kEncodingMultiByte) &&
             AsciiStaysAsIs(text.kind(), text.code_page())) {
    text.AppendRaw(text.code_page(), bytes, n);
  } else {
    text.Append(String(piece));
  }
  text.SelectAll();
}

}  // namespace

void AppendTagOpen(String& text, const char16_t* name) {
  AppendConverted(text, u"<");
  AppendConverted(text, name);
}

void AppendAttribute(String& text, const char16_t* name, const String& value) {
  AppendConverted(text, u" ");
  AppendConverted(text, name);
  AppendConverted(text, u"=\"");
  text.Append(value);
  AppendConverted(text, u"\"");
}

void CloseTagOpen(String& text) { AppendConverted(text, u">"); }

void AppendTag(String& text, const char16_t* name, TagForm form) {
  AppendConverted(text, form == TagForm::kEnd ? u"</" : u"<");
  AppendConverted(text, name);
  AppendConverted(text, form == TagForm::kEmpty ? u"/>" : u">");
}

void PrependTag(String& text, const char16_t* name, TagForm form) {
  String tagged;
  tagged.SetEncoding(text.kind(), text.code_page());
  AppendTag(tagged, name, form);
  text.SelectAll();
  tagged.Append(text);
  tagged.SelectAll();
  text = std::move(tagged);
}
