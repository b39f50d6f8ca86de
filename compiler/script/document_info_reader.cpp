/*
 * Collects a page's title, language and guide entries in one forward pass over the tag reader's
 * events. Tags switch the flags for guide, title and language on and off, and the text events that
 * follow are stored according to those flags. Entries are appended behind what the caller's
 * storage already holds.
 */
#include "document_info_reader.h"

#include "html_attribute_value.h"
#include "html_name_table.h"
#include "html_tag_reader.h"

namespace {

constexpr char16_t kEbookInfo[] = u"eBook Info";

// Appends to the title, growing its buffer (`room` units) by doubling, so a
// long title is not copied again for every word.
bool AppendToTitle(TextSlice& title, uint32_t& room, const char16_t* units, uint32_t n) {
  uint64_t need = uint64_t{title.Length()} + n;
  if (need > room) {
    // The sum is formed in 64 bits so it cannot wrap, and this bound keeps the doubling within 32
    // bits. A need of 20 units reserves 64, a need of 100 reserves 200.
    if (need > UINT32_MAX / 2) return false;
    room = need < 32 ? 64 : static_cast<uint32_t>(need * 2);
    if (!title.Reserve(room)) return false;
  }
  return title.AppendUnits(n, units);
}

// The language identifier of a language tag, letter case and surrounding
// white space ignored (the LANG attribute's rule); 0 when unknown.
uint16_t LanguageOf(const TextSlice& text) {
  // The conversion's own answer is ignored; 0 is what remains when it writes nothing.
  int32_t lcid = 0;
  ConvertHtmlAttributeValue(kHtmlLang, text.Data(), text.Length(), &lcid);
  return static_cast<uint16_t>(lcid);
}

// The entry of a REFERENCE tag; false when it has neither a position nor a
// link.
bool ReadReference(const HtmlTagReader& reader, DocumentInfoEntry& entry) {
  entry.kind = kDocumentInfoGuide;
  reader.AttributeText(kHtmlType, entry.type);
  reader.AttributeText(kHtmlTitle, entry.value);
  int32_t position = 0;
  // A file position wins over any link, which is then not read at all.
  if (reader.AttributeValue(kHtmlFilePos, &position)) {
    entry.filePosition = position;
    return true;
  }
  entry.filePosition = -1;
  if (reader.AttributeText(kHtmlHref, entry.link) && !entry.link.IsEmpty()) return true;
  if (!reader.AttributeText(kHtmlOnClick, entry.link) || entry.link.IsEmpty()) return false;
  // Set only once the ONCLICK text is known to be there; until then -1 stands for a plain link.
  entry.filePosition = -2;
  return true;
}

}  // namespace

bool ReadDocumentInfo(ScriptSource& source, Storage<DocumentInfoEntry>& entries, TextSlice* title,
                      uint16_t* language) {
  HtmlTagReader reader;
  reader.SetSource(&source, 0);
  reader.Reset(0, false);
  if (title != nullptr) title->Release();
  bool inGuide = false;
  bool inTitle = false;
  bool inLanguage = false;
  uint32_t titleRoom = 0;
  for (;;) {
    int32_t event = reader.Next();
    if (event == kHtmlEventEnd) return true;
    if (event == kHtmlEventText || event == kHtmlEventRaw) {
      const TextSlice& text = reader.Text();
      if (inTitle && !AppendToTitle(*title, titleRoom, text.Data(), text.Length())) return false;
      // Each text event replaces the value, so the last one counts. A page without the element
      // leaves the caller's value untouched.
      if (inLanguage) *language = LanguageOf(text);
      continue;
    }
    if (event == kHtmlEventSpace) {
      if (inTitle && !AppendToTitle(*title, titleRoom, u" ", 1)) return false;
      continue;
    }
    if (event != kHtmlEventTag) continue;

    const HtmlTag tag = reader.CurrentTag();
    switch (tag.number) {
      case kHtmlBody:
        return true;
      case kHtmlHead:
        if (tag.closing) return true;
        break;
      case kHtmlGuide:
        inGuide = !tag.closing;
        break;
      case kHtmlDcTitle:
        // Including the null test in the flag lets the text branches use `title` unchecked.
        inTitle = !tag.closing && title != nullptr;
        break;
      case kHtmlDcLanguage:
        inLanguage = !tag.closing && language != nullptr;
        break;
      case kHtmlReference: {
        if (tag.closing || !inGuide) break;
        DocumentInfoEntry entry;
        // A reference without a target is skipped and the scan goes on; only a failed append ends
        // it.
        if (ReadReference(reader, entry) && entries.Append(entry) < 0) return false;
        break;
      }
      case kHtmlMetadata: {
        int32_t position = 0;
        // HREF only has to be present: its value is not stored in the entry.
        if (tag.closing || !reader.HasAttribute(kHtmlHref) ||
            !reader.AttributeValue(kHtmlFilePos, &position)) {
          break;
        }
        DocumentInfoEntry entry;
        entry.kind = kDocumentInfoGuide;
        if (!entry.type.InitFromText(kEbookInfo) || !entry.value.InitFromText(kEbookInfo)) {
          return false;
        }
        entry.filePosition = position;
        if (entries.Append(entry) < 0) return false;
        break;
      }
      default:
        break;
    }
  }
}
