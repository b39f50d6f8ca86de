// Fuzz target: the engine's HTML tag reader and the document-information
// scan over any text. Bytes below 0x80 are units as they are; the others
// stand for units the reader treats specially (no-break space, ZWNJ, a CJK
// unit, combining marks, surrogates). The page is cut into pieces whose
// length comes from the input's size, so tokens span pages. Whatever the
// text, the walk must end, every saved state must restore to a reader that
// gives the same following events, and the scan must finish.
#include <cstdint>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "document_info_reader.h"
#include "html_name_table.h"
#include "html_tag_reader.h"
#include "memory_script_source.h"

namespace {

constexpr char16_t kSpecial[8] = {0x00A0, 0x200C, 0x4E2D, 0x0301, 0xD83D, 0xDE00, 0x20AC, 0xFE20};

// One event with what it carries, for comparing two walks.
std::u16string Describe(HtmlTagReader& reader, int32_t event) {
  std::u16string out(1, static_cast<char16_t>('0' + event));
  if (event == kHtmlEventTag) {
    HtmlTag tag = reader.CurrentTag();
    out += static_cast<char16_t>(tag.number);
    out += tag.closing ? u'/' : u' ';
    out += tag.selfContained ? u'/' : u' ';
    for (uint32_t i = 0; i < reader.AttributeCount(); ++i) {
      const HtmlAttribute& a = reader.AttributeEntry(i);
      out += static_cast<char16_t>(a.number);
      if (a.value.Length() > 0) out.append(a.value.Data(), a.value.Length());
      out += u'\0';
    }
  } else if (event != kHtmlEventNothing && reader.Text().Length() > 0) {
    out.append(reader.Text().Data(), reader.Text().Length());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  std::u16string page;
  for (size_t i = 0; i < size; ++i) page += data[i] < 0x80 ? data[i] : kSpecial[data[i] & 7];
  const size_t pieceLength = size % 17 == 0 ? page.size() + 1 : size % 17;

  MemoryScriptSource source;
  for (size_t at = 0; at < page.size(); at += pieceLength) {
    TextSlice piece;
    size_t n = std::min(pieceLength, page.size() - at);
    if (!piece.InitFromUnits(static_cast<uint32_t>(n), page.data() + at)) return 0;
    source.AddText(piece);
  }

  std::vector<std::u16string> events;
  // Raw text after a rejected SCRIPT start tag: a saved state does not hold
  // that mode (only the element stack), so restoring is not compared then.
  bool unsavedRaw = false;
  {
    HtmlTagReader reader;
    reader.SetSource(&source, 0);
    reader.SetReportCdata(size % 2 == 1);
    for (int32_t event; (event = reader.Next()) != kHtmlEventEnd;) {
      if (events.size() > 4 * page.size() + 16) __builtin_trap();  // no progress
      events.push_back(Describe(reader, event));
      if (event == kHtmlEventRaw &&
          (reader.Depth() == 0 || reader.ElementAt(reader.Depth() - 1) != kHtmlScript)) {
        unsavedRaw = true;
      }
    }
  }

  // A state saved after some event gives the same events from there on.
  for (size_t k = 1; !unsavedRaw && k <= events.size(); k += 1 + events.size() / 4) {
    HtmlTagReader reader;
    reader.SetSource(&source, 0);
    reader.SetReportCdata(size % 2 == 1);
    for (size_t i = 0; i < k; ++i) reader.Next();
    if (reader.LastEvent() == kHtmlEventNothing) continue;  // held text is not saved
    ByteStream state;
    if (!reader.SaveState(state)) continue;
    HtmlTagReader restored;
    restored.SetSource(&source, 0);
    restored.SetReportCdata(size % 2 == 1);
    if (!restored.RestoreState(state)) __builtin_trap();
    for (size_t i = k; i < events.size(); ++i) {
      int32_t event = restored.Next();
      if (Describe(restored, event) != events[i]) __builtin_trap();
    }
    if (restored.Next() != kHtmlEventEnd) __builtin_trap();
  }

  Storage<DocumentInfoEntry> entries{4};
  TextSlice title;
  uint16_t language = 0;
  ReadDocumentInfo(source, entries, &title, &language);
  return 0;
}
