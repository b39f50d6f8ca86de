// BuildContext: the index set and the entries the context itself makes in
// its built-in tables (embedded files, external anchors, global script
// functions).
#include "build_context.h"
#include "reporter.h"

namespace {

// Creates the index set and fills its tables of embedded files, external anchors and global names,
// where script functions sit beside forms. The adding methods leave the tables alone while
// indexSet is null, so CreateIndexSet has to succeed first. They share one pattern: add a key,
// look at whether it is new, then store tagged values on its entry and report a failed store as a
// memory error.
constexpr int32_t kErrorMemory = 14;
constexpr int32_t kErrorFunctionNameUsed = 225;
constexpr int32_t kWarningEmbeddedNameUsed = 98;
constexpr int32_t kWarningAnchorRedefined = 106;

// Tags of the embedding index.
constexpr uint32_t kTagDocumentPosition = 261;  // 5, one value
constexpr uint32_t kTagEmbeddedKind = 325;      // 69, one value
constexpr uint32_t kTagEmbeddedExtra = 326;     // 70, one value
constexpr uint32_t kTagEmbeddedRange = 613;     // 101, two values
// Tags of external anchors and global script functions.
constexpr uint32_t kTagPosition = 257;          // 1, one value
constexpr uint32_t kTagFunctionZero = 259;      // 3, one value
constexpr uint32_t kTagFunctionDocument = 260;  // 4, one value
constexpr uint32_t kTagFunctionFirst = 520;     // 8, (start, length)
constexpr uint32_t kTagFunctionSecond = 521;    // 9, (start, length)
// Embedding records of this kind and above are media, below documents.
constexpr uint32_t kFirstMediaKind = 32;

}  // namespace

// The old set is released before the new one is made, and the two defaults are stored even if
// creation fails. After a failure indexSet is null and false is returned.
bool BuildContext::CreateIndexSet(int32_t code_page, int32_t language, const String& default_index,
                                  const String& default_key) {
  indexSet.reset();
  defaultLookupIndex = default_index;
  defaultLookupKey = default_key;
  indexSet = IndexSet::Create(code_page, language);
  return indexSet != nullptr;
}

// Enters a file under the name RegisterEmbeddedFileName derives; when that refuses, it has warned
// already. The first file to use a name keeps it, and a later one gets a warning and no values.
void BuildContext::RegisterDocumentInIndex(const EmbeddingRecord& record, const String& file_name) {
  if (!indexSet) return;
  String name;
  if (!RegisterEmbeddedFileName(&name, file_name, indexSet->codePage)) return;
  IndexTable& index = *indexSet->embeddingIndex;
  int32_t entry = -1;
  const bool is_new =
      index.AddKeyIfNew(name.data(), name.length(), false, &entry, name.code_page());
  if (entry < 0) return;  // the table reported why
  if (!is_new) {
    Reporter::ReportWarning(kWarningEmbeddedNameUsed, this, kNoArgument, kNoArgument,
                            Reporter::RegisterText(name, kSlotKindText));
    return;
  }
  // The pair is start and length, not start and end: 100 to 130 is stored as (100, 30).
  const uint32_t range[2] = {static_cast<uint32_t>(record.start),
                             static_cast<uint32_t>(record.end - record.start)};
  bool failed = index.SetEntryTagValue(&record.kind, entry, kTagEmbeddedKind);
  if (record.kind >= kFirstMediaKind) {
    failed |= index.SetEntryTagValue(range, entry, kTagEmbeddedRange);
    if (record.extra != 0)
      failed |= index.SetEntryTagValue(&record.extra, entry, kTagEmbeddedExtra);
  } else {
    // An ASP page kept apart from the text has no range (0 to -1).
    if (!(record.start == 0 && record.end == -1)) {
      failed |= index.SetEntryTagValue(range, entry, kTagEmbeddedRange);
    }
    // A nonzero position goes on the entry as a tag; with 0, the range is appended to positions
    // together with the entry number instead. Append signals failure by a negative result.
    if (record.position != 0) {
      failed |= index.SetEntryTagValue(&record.position, entry, kTagDocumentPosition);
    } else {
      failed |= indexSet->positions.Append(
                    IndexPosition{range[0], range[1], kPositionEmbeddingIndex, entry}) < 0;
    }
  }
  if (failed) Reporter::ReportError(kErrorMemory, this);
}

// Marks the last-added section layout as reachable even when there is no index set, since
// MarkReachableSections follows link targets and does not look at external anchors.
void BuildContext::AddExternalAnchor(const FileposRef& anchor) {
  if (sectionLayouts.Count() > 0) sectionLayouts.Last()->reachable = 1;
  if (!indexSet) return;
  IndexTable& table = *indexSet->externalAnchors;
  String name(anchor.targetAnchor.data(), anchor.targetAnchor.length(),
              anchor.targetAnchor.code_page());
  int32_t entry = -1;
  const bool is_new =
      table.AddKeyIfNew(name.data(), name.length(), false, &entry, name.code_page());
  if (!is_new) {
    Reporter::ReportWarning(kWarningAnchorRedefined, this,
                            Reporter::RegisterText(anchor.targetFile, kSlotKindFileName),
                            Reporter::RegisterText(name, kSlotKindText));
  }
  if (entry >= 0 && table.SetEntryTagValue(&anchor.position, entry, kTagPosition)) {
    Reporter::ReportError(kErrorMemory, this);
  }
}

void BuildContext::AddGlobalScriptFunction(const String& name, int32_t start1, int32_t end1,
                                           int32_t start2, int32_t end2, bool in_main_text) {
  if (!indexSet) return;
  // Functions take keys of their own beside the forms of the same table.
  String key(u"{");
  key.Append(name);
  key.mute = true;
  key.ConvertToCodePage(kCodePageRaw7Bit);
  IndexTable& table = *indexSet->globalNames;
  int32_t entry = -1;
  const bool is_new = table.AddKeyIfNew(key.data(), key.length(), false, &entry, kCodePageRaw7Bit);
  if (entry < 0) {
    Reporter::ReportError(kErrorMemory, this);
    return;
  }
  // A repeated name is an error, yet the values below are still stored on the existing entry.
  if (!is_new) {
    Reporter::ReportError(kErrorFunctionNameUsed, this,
                          Reporter::RegisterText(name, kSlotKindText));
  }
  int32_t base = 0;
  uint32_t document = 0;
  // Outside the main text, offsets count from the start of the last-added document. With a
  // document at 1000, a function from 1040 to 1060 is stored as (40, 20); the length needs no base
  // because both ends share it. Without documents, base and index stay 0.
  if (!in_main_text && documents.Count() > 0) {
    base = static_cast<int32_t>(documents.Last()->start);
    document = static_cast<uint32_t>(documents.Last()->index);
  }
  const uint32_t first[2] = {static_cast<uint32_t>(start1 - base),
                             static_cast<uint32_t>(end1 - start1)};
  const uint32_t second[2] = {static_cast<uint32_t>(start2 - base),
                              static_cast<uint32_t>(end2 - start2)};
  const uint32_t zero = 0;
  bool failed = table.SetEntryTagValue(first, entry, kTagFunctionFirst);
  failed |= table.SetEntryTagValue(second, entry, kTagFunctionSecond);
  failed |= table.SetEntryTagValue(&zero, entry, kTagFunctionZero);
  // This tag is left off for functions in the main text, so its presence tells the two cases
  // apart.
  if (!in_main_text) failed |= table.SetEntryTagValue(&document, entry, kTagFunctionDocument);
  if (failed) Reporter::ReportError(kErrorMemory, this);
}
