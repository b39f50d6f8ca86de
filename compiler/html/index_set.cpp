/*
 * Builds and fills the set of index tables that one book's mark-up names. Names and tables are
 * kept in two parallel structures: the number a name gets in the name table must equal the
 * position of its IndexTable in the list, and the lookup methods check this. Creating a table or
 * key reports its failures here, while DefineProperty hands its code back to the caller.
 * ResolveExternalSubentries and PrepareMedicalTables come later: the first turns collected
 * references into properties and position entries, the second picks the tables for the medical
 * data.
 */
#include "index_set.h"

#include <new>

#include "reporter.h"

namespace {

// Messages of the set.
constexpr int32_t kErrorMemory = 14;
constexpr int32_t kErrorIndexInternal = 243;
constexpr int32_t kWarningNoExtendedEntry = 121;

// Null when memory runs out. The result is owned through an IndexTable pointer whatever T is, so T
// must be IndexTable or a class that can be deleted through it.
template <typename T, typename... Args>
std::unique_ptr<IndexTable> MakeTable(Args... args) {
  return std::unique_ptr<IndexTable>(new (std::nothrow) T(args...));
}

// Appends the table as the next element of the list; false when the list
// cannot grow (the table is dropped).
bool AppendTable(Storage<std::unique_ptr<IndexTable>>& list, std::unique_ptr<IndexTable> table) {
  std::unique_ptr<IndexTable>* slot = list.AppendNew();
  if (slot == nullptr) return false;
  *slot = std::move(table);
  return true;
}

// A missing table counts as one without warnings.
int32_t WarningOf(const IndexTable* table) { return table ? table->GetWarningCode() : 0; }

}  // namespace

IndexSet::IndexSet(int32_t code_page, int32_t language_)
    : codePage(code_page), language(language_) {}

IndexSet::~IndexSet() = default;

// The constructor is private and cannot fail, so the allocations that can fail are made here.
std::unique_ptr<IndexSet> IndexSet::Create(int32_t code_page, int32_t language) {
  std::unique_ptr<IndexSet> set(new (std::nothrow) IndexSet(code_page, language));
  if (!set) return nullptr;
  set->namingIndex = IndexTable::ConstructForLanguage(code_page, language);
  set->inflections.reset(new (std::nothrow) InflectionTable(code_page));
  set->externalAnchors = MakeTable<IndexTable>(code_page);
  set->globalNames = MakeTable<IndexTable>(code_page);
  set->embeddingIndex = MakeTable<IndexTable>(kCodePageNone);
  set->spareTable = MakeTable<IndexTable>(code_page);
  // One missing table discards the whole set, and the owning pointers release what was already
  // made. Later code relies on this: the index stage dereferences these tables without testing
  // them.
  if (!set->namingIndex || !set->inflections || !set->externalAnchors || !set->globalNames ||
      !set->embeddingIndex || !set->spareTable) {
    return nullptr;
  }
  return set;
}

std::unique_ptr<IndexTable> IndexSet::NewTable(const uint8_t* name, uint32_t length) const {
  std::unique_ptr<IndexTable> table = IndexTable::ConstructForLanguage(codePage, language);
  if (table && !table->SetName(name, length)) table.reset();
  return table;
}

// The table is built before its name is registered, so running out of memory in NewTable leaves
// the name list untouched and a later call can try again.
int32_t IndexSet::GetTable(const uint8_t* name, uint32_t length) {
  const int32_t found = names.TableNames().Find(name, length);
  // A name can be known without a table when an earlier append failed after the name was added.
  // Answering -1 keeps an out-of-range number from reaching callers.
  if (found >= 0) return static_cast<uint32_t>(found) < tables_.Count() ? found : -1;
  std::unique_ptr<IndexTable> table = NewTable(name, length);
  if (!table) {
    Reporter::ReportError(kErrorMemory, this);
    return -1;
  }
  bool is_new = false;
  const int32_t number = names.FindOrAddTable(name, length, &is_new);
  // The new number must be the position the table is about to take: with three tables in the list,
  // a new name has to get number 3.
  if (number < 0 || !is_new || static_cast<uint32_t>(number) != tables_.Count()) return -1;
  if (!AppendTable(tables_, std::move(table))) {
    Reporter::ReportError(kErrorMemory, this);
    return -1;
  }
  return number;
}

// The number is cached. A failure leaves it at -1, so the next call tries again.
int32_t IndexSet::GetUnnamedTable() {
  if (unnamedTable == -1) unnamedTable = GetTable(nullptr, 0);
  return unnamedTable;
}

int32_t IndexSet::GetKeyTable(const uint8_t* name, uint32_t length, int32_t table, int32_t* tag) {
  *tag = -1;
  // The table number is tested before the key name is looked up, so a bad number adds no key.
  if (table < 0 || static_cast<uint32_t>(table) >= tables_.Count()) return -1;
  int32_t key = names.KeyNames().Find(name, length);
  if (key < 0) {
    std::unique_ptr<IndexTable> key_table = NewTable(name, length);
    if (!key_table) {
      Reporter::ReportError(kErrorMemory, this);
      return -1;
    }
    bool is_new = false;
    key = names.FindOrAddKey(name, length, &is_new);
    // The same rule as for named tables: the key number must be the next free position in
    // keyTables_.
    if (key < 0 || !is_new || static_cast<uint32_t>(key) != keyTables_.Count()) return -1;
    if (!AppendTable(keyTables_, std::move(key_table))) {
      Reporter::ReportError(kErrorMemory, this);
      return -1;
    }
  } else if (static_cast<uint32_t>(key) >= keyTables_.Count()) {
    return -1;
  }
  int32_t code = 0;
  // A key table made above stays in the set even when no tag can be given out for it here.
  const int32_t key_tag = names.KeyTag(key, table, &code);
  if (code != 0) {
    // Just the key limit is reported; for any other code the caller sees -1 and a tag of -1.
    if (code == kIndexCodeKeyLimit) Reporter::ReportError(code, this);
    return -1;
  }
  *tag = key_tag;
  return key;
}

int32_t IndexSet::AssignForeignKeyTag(int32_t table, int32_t key) {
  int32_t code = 0;
  const int32_t tag = names.ForeignKeyTag(table, key, &code);
  if (code == kIndexCodeKeyLimit) Reporter::ReportError(code, this);
  return code == 0 ? tag : -1;
}

int32_t IndexSet::DefineProperty(const uint8_t* name, uint32_t length, int32_t table, int32_t type,
                                 int32_t* tag, int32_t* property) {
  *tag = -1;
  *property = -1;
  // The outputs are already -1 here, so a caller that ignores the code does not pick up a stale
  // tag.
  if (table < 0 || static_cast<uint32_t>(table) >= tables_.Count()) return kIndexCodeInternal;
  return names.DefineProperty(name, length, table, type, tag, property);
}

// Stops at the first non-zero code, so the order of the checks decides which warning is returned
// when several tables have one.
int32_t IndexSet::CheckTables() const {
  for (uint32_t i = 0; i < keyTables_.Count(); ++i) {
    if (int32_t code = WarningOf(keyTables_[i].get())) return code;
  }
  for (uint32_t i = 0; i < tables_.Count(); ++i) {
    if (int32_t code = WarningOf(tables_[i].get())) return code;
  }
  if (int32_t code = WarningOf(namingIndex.get())) return code;
  if (inflections) {
    if (inflections->last_warning != 0) return inflections->last_warning;
    if (int32_t code = WarningOf(inflections->rule_index())) return code;
  }
  for (const IndexTable* table :
       {externalAnchors.get(), globalNames.get(), embeddingIndex.get(), spareTable.get()}) {
    if (int32_t code = WarningOf(table)) return code;
  }
  return last_warning;
}

bool IndexSet::UsesUnicodeKeys() const {
  // A UTF-8 set with no named or key tables answers false, since the built-in tables are not
  // counted.
  return (codePage == kCodePageUtf8 || codePage == kCodePageUtf16) &&
         tables_.Count() + keyTables_.Count() > 0;
}

bool IndexSet::ResolveExternalSubentries() {
  bool failed = false;
  for (uint32_t id = 0; id < entryIds.IdCount(); ++id) {
    const uint32_t references = entryIds.ReferenceCount(id);
    if (!entryIds.IsDefined(id)) {
      // An id that is neither defined nor referred to needs no message.
      if (references == 0) continue;
      uint32_t length = 0;
      const uint8_t* bytes = entryIds.IdBytes(id, &length);
      String text(bytes, length, codePage);
      Reporter::ReportWarning(kWarningNoExtendedEntry, this,
                              Reporter::RegisterText(text, kSlotKindText));
      continue;
    }
    const int32_t table_number = entryIds.DefiningTable(id);
    const int32_t entry = entryIds.DefiningEntry(id);
    // Stays null for a negative or out-of-range number; each reference of this id then fails with
    // the internal code below.
    IndexTable* table = table_number >= 0 ? Table(static_cast<uint32_t>(table_number)) : nullptr;
    for (uint32_t r = 0; r < references; ++r) {
      const EntryIdReference reference = entryIds.Reference(id, r);
      uint32_t name_length = 0;
      const uint8_t* name =
          reference.nameKey >= 0
              ? externalSubentryNames.GetKey(static_cast<uint32_t>(reference.nameKey), &name_length)
              : nullptr;
      const bool ranged = reference.scriptable != 0;
      int32_t tag = -1, property = -1;
      const int32_t code =
          name == nullptr || table == nullptr
              ? kIndexCodeInternal
              : DefineProperty(name, name_length, table_number,
                               ranged ? kPropertyExternalRange : kPropertyExternalAnchor, &tag,
                               &property);
      // A failed reference does not end the loop, so the remaining ones are still resolved and
      // reported in the same run.
      if (code != 0) {
        Reporter::ReportError(code, this);
        failed = true;
        continue;
      }
      const uint32_t values[2] = {static_cast<uint32_t>(reference.start),
                                  static_cast<uint32_t>(reference.length)};
      // A ranged subentry whose end was never seen has no length to store.
      bool stored = !(ranged && reference.length < 0) &&
                    !table->SetEntryTagValue(values, entry, static_cast<uint32_t>(tag));
      // SetEntryTagValue answers true on failure, hence the negation above. The position holds the
      // table number for now; the index stage replaces it with a record number once the tables are
      // written.
      if (stored && ranged) {
        stored = positions.Append(IndexPosition{values[0], values[1], table_number, entry}) >= 0;
      }
      if (!stored) {
        Reporter::ReportError(kErrorIndexInternal, this);
        failed = true;
      }
    }
  }
  return failed;
}

IndexTable* IndexSet::PrepareMedicalTable(const String& name, int32_t kind, int32_t code_page,
                                          std::unique_ptr<IndexTable>* own, uint8_t* merged,
                                          int32_t merged_info, int32_t own_info) {
  String bytes(name.data(), name.length(), name.code_page());
  bytes.mute = true;
  // The lookup compares bytes, so the name has to be in the code page of the stored names before
  // it is searched.
  if (bytes.code_page() != code_page && bytes.kind() != kEncodingNone) {
    bytes.ConvertToCodePage(code_page);
  }
  IndexTable* found = nullptr;
  if (kind == kMedicalNamedTable) {
    const int32_t number = names.TableNames().Find(bytes.data(), bytes.length());
    if (number >= 0) found = Table(static_cast<uint32_t>(number));
  } else if (kind == kMedicalKeyTable) {
    const int32_t number = names.KeyNames().Find(bytes.data(), bytes.length());
    if (number >= 0) found = KeyTable(static_cast<uint32_t>(number));
  }
  // A name that is not found, or whose number has no table behind it, falls through to a table of
  // its own.
  if (found != nullptr) {
    *merged = 1;
    Reporter::ReportInfo(merged_info, this);
    // The named or key list keeps ownership; *own is not touched for a merged table.
    return found;
  }
  *merged = 0;
  *own = IndexTable::ConstructForLanguage(code_page, language);
  if (*own && !(*own)->SetName(bytes.data(), bytes.length())) own->reset();
  if (*own) Reporter::ReportInfo(own_info, this);
  // *own keeps the table alive for as long as the set, and the caller gets a plain pointer to it.
  // Null when the table could not be made or named.
  return own->get();
}

bool IndexSet::PrepareMedicalTables(const String& definitions, int32_t definitions_kind,
                                    const String& interactions, int32_t interactions_kind,
                                    int32_t code_page) {
  // The working table only keeps the description texts as strings.
  medicalWorkingTable = MakeTable<StringTableIndex>(code_page);
  if (!medicalWorkingTable) return true;
  drugDefinitions = PrepareMedicalTable(definitions, definitions_kind, code_page, &ownDefinitions_,
                                        &definitionsMerged, 68, 67);
  drugInteractions = PrepareMedicalTable(interactions, interactions_kind, code_page,
                                         &ownInteractions_, &interactionsMerged, 70, 69);
  // Both tables are attempted before the result is formed, so a failure of the first does not skip
  // the second.
  return drugDefinitions == nullptr || drugInteractions == nullptr;
}
