/*
 * Gives script sources their shared default answers about a document's information, leaving the
 * delivery of text to subclasses. The lookups lean on the virtual GetInfo: FindInfo and GetTitle
 * call it, and ShortTitle goes through GetTitle, so a source that overrides GetInfo alone gets
 * working titles and searches.
 */
#include "script_source.h"

namespace {

// The longest title ShortTitle makes by cutting the full one.
constexpr uint32_t kShortTitleUnits = 3;

}  // namespace

void DocumentInfoEntry::CopyOutTo(DocumentInfoEntry& out) const {
  out.kind = kind;
  out.type = type;
  out.value = value;
  out.link = link;
  out.filePosition = filePosition;
  // Only the first further integer is copied; extra[1] to extra[3] of out keep what they held.
  out.extra[0] = extra[0];
}

void DocumentInfoEntry::Clear() {
  type.Release();
  value.Release();
  link.Release();
  filePosition = -1;
}

bool DocumentInfoEntry::GiveTitle(const TextSlice& title, DocumentInfoEntry& out) {
  DocumentInfoEntry entry;
  entry.kind = kDocumentInfoTitle;
  if (!entry.type.InitFromText(u"Title")) return false;
  entry.value = title;
  // Copied last, so a failed InitFromText leaves out untouched.
  entry.CopyOutTo(out);
  return true;
}

ScriptSource::~ScriptSource() = default;

int32_t ScriptSource::InfoCount(int32_t) { return 0; }

bool ScriptSource::GetInfo(int32_t, int32_t, DocumentInfoEntry&) { return false; }

bool ScriptSource::FindInfo(const char16_t* name, uint32_t n, int32_t type,
                            DocumentInfoEntry& out) {
  if (type == kDocumentInfoNone) return false;
  for (int32_t index = 0; GetInfo(index, type, out); ++index) {
    if (out.type.CompareUnits(name, n, false) == 0) return true;
  }
  out.Clear();
  return false;
}

bool ScriptSource::GetTitle(TextSlice& out) {
  DocumentInfoEntry entry;
  if (!GetInfo(0, kDocumentInfoTitle, entry)) return false;
  out = entry.value;
  return true;
}

bool ScriptSource::OwnShortTitle(TextSlice&) { return false; }

bool ScriptSource::ShortTitle(TextSlice& out) {
  if (OwnShortTitle(out)) return true;
  if (!GetTitle(out)) return false;
  if (out.Length() > kShortTitleUnits) {
    // The full title stays in whole while out is overwritten: "Contents" becomes "Con".
    TextSlice whole = out;
    TextSlice::GetSubSlice(whole, out, 0, kShortTitleUnits);
  }
  return true;
}
