// XmlWriteContext: where serialised bytes go, with white-space collapsing and
// code-page conversion of each String written.

#include "xml_write_context.h"

#include <new>

#include "file.h"
#include "reporter.h"

namespace {

// Sends serialised bytes to a File, to a String or, with neither, just to a byte counter.
// WriteString converts a text to the context's code page, collapses white space if asked, and
// passes the result to Emit; WriteChar passes on single characters without conversion. Both update
// last_char, which lets a run of blanks be recognised across calls. With a File, OpenFile has to
// come before the first write.
bool IsBlank(uint32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

XmlWriteContext::XmlWriteContext(Reportable* owner_, File* output_, const String& file_name_,
                                 String* output_text_, int32_t code_page_, uint8_t options)
    : owner(owner_), output(output_), output_text(output_text_), code_page(code_page_) {
  file_name.Assign(file_name_);
  if (!file_name.empty() && !file_name.IsUtf16()) file_name.ConvertToUtf16();
  // Bit n becomes option[n]: 18 sets option[1] and option[4].
  for (int bit = 0; bit < 6; ++bit) option[bit] = (options >> bit) & 1;
}

bool XmlWriteContext::OpenFile() {
  if (!output) return true;
  output->Close();
  String name(file_name);
  if (!output->Open(name.AsWideCStringOrEmpty(), 55)) {
    Reporter::ReportError(23, owner, name.file_slot());
    return false;
  }
  return true;
}

void XmlWriteContext::Emit(const void* data, uint32_t n, int32_t emit_code_page) {
  if (n == 0) return;
  if (output) {
    if (output->Write(n, data) < n) Reporter::ReportError(23, owner);
  } else if (output_text) {
    output_text->AppendRaw(emit_code_page, data, n);
  } else {
    byte_count += n;
  }
}

void XmlWriteContext::WriteString(const String& text, bool collapse) {
  // The first text with a known code page fixes that of the whole output; later texts are
  // converted to it.
  if (code_page == -1 && text.code_page() != -1) {
    code_page = text.code_page();
    if (output_text && output_text->code_page() == -1) output_text->SetCodePage(code_page);
  }
  const String* source = &text;
  String converted;
  if (text.code_page() != code_page && code_page != -1 && !text.empty()) {
    converted.Assign(text);
    converted.SelectAll();
    converted.ConvertTo(CodepageToEncodingType(code_page), code_page);
    source = &converted;
  }
  const uint8_t* data = source->data();
  const uint32_t n = source->length();
  const int32_t emit_code_page = code_page != -1 ? code_page : text.code_page();
  if (n == 0 || !data) return;
  if (!collapse) {
    // Any non-blank value will do: it keeps a blank that starts the next collapsed text.
    last_char = 'A';
    Emit(data, n, emit_code_page);
    return;
  }
  uint8_t* scratch = new (std::nothrow) uint8_t[n];
  if (!scratch) {
    Reporter::ReportError(24, owner);
    return;
  }
  uint32_t written = 0;
  if (source->IsUtf16()) {
    for (uint32_t i = 0; i + 1 < n; i += 2) {
      uint16_t c = uint16_t(data[i] | (data[i + 1] << 8));
      // last_char outlives the call, so "a" with two blanks followed by a second text " b" comes
      // out as "a b".
      if (IsBlank(c) && IsBlank(last_char)) continue;
      uint16_t out = IsBlank(c) ? ' ' : c;
      scratch[written++] = uint8_t(out);
      scratch[written++] = uint8_t(out >> 8);
      last_char = c;
    }
  } else {
    // Byte code pages: white space is always a single ASCII byte, and the
    // trail bytes of the double-byte code pages never look like it.
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t c = data[i];
      if (IsBlank(c) && IsBlank(last_char)) continue;
      scratch[written++] = IsBlank(c) ? ' ' : c;
      last_char = c;
    }
  }
  Emit(scratch, written, emit_code_page);
  delete[] scratch;
}

// char_code_page decides the width: '<' is 0x3C 0x00 for UTF-16 and the single byte 0x3C
// otherwise. It should therefore match the context's code page once that is set.
void XmlWriteContext::WriteChar(uint32_t c, int32_t char_code_page) {
  uint8_t bytes[2] = {uint8_t(c), uint8_t(c >> 8)};
  int32_t emit_code_page = code_page != -1 ? code_page : char_code_page;
  Emit(bytes, char_code_page == kCodePageUtf16 ? 2 : 1, emit_code_page);
  last_char = uint16_t(c);
}
