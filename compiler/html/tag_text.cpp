#include "tag_text.h"

#include <utility>

namespace {

// Appends UTF-16 text, converted to the String's code page.
void AppendConverted(String& text, const char16_t* piece) {
  text.SelectAll();
  text.Append(String(piece));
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
