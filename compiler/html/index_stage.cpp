/*
 * Resolves the links between the tables of an index set and writes them as records of the book,
 * leaving the record numbers in a results array. The order of steps in Run matters, because a
 * table's record number is known once it is written and later steps store those numbers in
 * positions and in the naming index. Named tables go first, then the embedding index, the
 * positions and the key tables. The naming index gathers names and record numbers along the way
 * and is written after them. Failures collect in failed_; some end the stage at once, others let
 * the writing go on.
 */
#include "index_stage.h"

#include <memory>
#include <new>

#include "build_context.h"
#include "reporter.h"

namespace {

constexpr int32_t kInfoCompilingInflections = 10;
constexpr int32_t kInfoIndexRecord = 15;
constexpr int32_t kInfoInflectionRecord = 16;
constexpr int32_t kInfoNamingRecord = 17;
constexpr int32_t kInfoKeyRecord = 18;
constexpr int32_t kInfoMedicalRecord = 19;
constexpr int32_t kInfoDefaultIndex = 24;
constexpr int32_t kInfoDefaultKey = 25;
constexpr int32_t kWarningNoDefaultIndex = 109;
constexpr int32_t kWarningNoDefaultKey = 110;
constexpr int32_t kWarningEmptyIndex = 122;
constexpr int32_t kErrorIndexUnknown = 186;
constexpr int32_t kErrorUnnamedNotDefault = 228;
constexpr int32_t kErrorFatalIndexing = 230;

// Link tags resolved here.
constexpr uint32_t kTagInteractions = 293;  // interactions -> working table
// The same tag serves two kinds of link: WriteNamedTables resolves it against the inflection
// rules, LinkAndCompile against the interactions table.
constexpr uint32_t kTagGrammar = 296;       // headwords -> rule groups; drugs -> classes
constexpr uint32_t kTagSpare = 297;
constexpr uint32_t kTagRuleGroup = 298;
// Tags of the naming index.
constexpr uint32_t kTagTableRecord = 257;
constexpr uint32_t kTagKeyRecord = 258;
// The high part of a tag is the number of values stored under it: 518 is 2 * 256 + 6, tag 6 with
// two values, and 779 is 3 * 256 + 11, tag 11 with three. The arrays passed with these tags must
// have that length.
constexpr uint32_t kTagTableUsingKey = 518;  // {named table record, key tag}
constexpr uint32_t kTagKeyOfTable = 519;     // {key table record, foreign-key tag}
constexpr uint32_t kTagProperty = 779;       // {type, table record, property tag}

// Used to tell a default name that was really given from one that is empty or blank, for which no
// missing-default warning is due.
bool IsBlankName(const String& name) {
  String copy(name.data(), name.length(), name.code_page());
  copy.SelectAll();
  return copy.length() == 0 || copy.IsBlank();
}

// Byte strings equal when ASCII letters are folded.
bool SameName(const uint8_t* a, uint32_t a_length, const String& b) {
  // The lengths must match before the loop, which reads b up to a_length.
  if (a_length != b.length()) return false;
  for (uint32_t i = 0; i < a_length; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b.data()[i])) return false;
  }
  return true;
}

// What the stage knows of one table while it runs.
struct Written {
  // -1 means not written; later steps test this before they store the number anywhere.
  int32_t record = -1;
  int32_t namingEntry = -1;  // its entry in the naming index
};

// Runs once for a set. It holds references and pointers to the caller's set, database and results,
// so these must outlive it.
class IndexStage {
 public:
  IndexStage(IndexSet& set, RecordDatabase* database, int32_t* results)
      : set_(set), database_(database), results_(results) {}

  bool Run(const String& default_index, const String& default_key);

 private:
  bool LinkAndCompile();
  bool WriteNamedTables(const String& default_index);
  void ConvertPositions();
  bool WriteKeyTables(const String& default_key);
  void AddForeignKeysToNaming();
  bool AddPropertiesToNaming();
  void WriteRemaining();
  // WriteIndex with info `info` (record number and name) before it.
  int32_t Write(IndexTable* table, int32_t info, bool with_name);
  // The name bytes as a key of the naming index with the record under
  // `tag`; the naming entry, -1 when it could not be added.
  int32_t AddToNaming(const uint8_t* name, uint32_t length, uint32_t tag, int32_t record);
  void AddToNaming(int32_t entry, uint32_t tag, uint32_t first, uint32_t second);
  bool WasWritten(const IndexTable* table) const;

  IndexSet& set_;
  // Not owned; Run rejects null.
  RecordDatabase* database_;
  // The caller's array, with room for kIndexResultCount numbers; -1 marks a table without a
  // record.
  int32_t* results_;
  bool failed_ = false;
  // One element per named table, indexed by table number.
  std::unique_ptr<Written[]> tables_;
  // One element per key table, indexed by key number.
  std::unique_ptr<Written[]> keys_;
};

int32_t IndexStage::Write(IndexTable* table, int32_t info, bool with_name) {
  // Read before writing, so the message carries the number of the record about to be added.
  const int32_t next = static_cast<int32_t>(database_->GetRecordCount());
  if (info == kInfoIndexRecord || info == kInfoKeyRecord) {
    Reporter::ReportInfo(
        info, &set_, next,
        with_name ? Reporter::RegisterText(table->name(), kSlotKindText) : kNoArgument);
  } else if (info != 0) {
    // Info 0 writes the table silently, which callers use for tables without entries.
    Reporter::ReportInfo(info, &set_, next);
  }
  return table->WriteIndex(database_);
}

int32_t IndexStage::AddToNaming(const uint8_t* name, uint32_t length, uint32_t tag,
                                int32_t record) {
  const uint32_t value = static_cast<uint32_t>(record);
  int32_t entry = -1;
  // AddKeyText encodes 16-bit keys (warnings 115, error 242) or cuts 8-bit
  // ones and applies the table's substitutions (warning 114).
  if (set_.namingIndex->AddKeyText(length, name, false, &value, tag, &entry, set_.codePage)) {
    return -1;
  }
  return entry;
}

void IndexStage::AddToNaming(int32_t entry, uint32_t tag, uint32_t first, uint32_t second) {
  const uint32_t values[2] = {first, second};
  // A negative entry means the name could not be added earlier; its values are dropped.
  if (entry >= 0) set_.namingIndex->SetEntryTagValue(values, entry, tag);
}

// Compares table addresses, so it recognises a medical table that was merged into a named or key
// table. A medical table of its own is in neither list and gives false.
bool IndexStage::WasWritten(const IndexTable* table) const {
  for (uint32_t i = 0; i < set_.TableCount(); ++i) {
    if (set_.Table(i) == table) return tables_[i].record >= 0;
  }
  for (uint32_t k = 0; k < set_.KeyTableCount(); ++k) {
    if (set_.KeyTable(k) == table) return keys_[k].record >= 0;
  }
  return false;
}

bool IndexStage::LinkAndCompile() {
  // This assigns failed_ where the later steps add to it, so LinkAndCompile has to be the first
  // step that records a failure.
  failed_ = set_.ResolveExternalSubentries();
  Reporter::ReportInfo(kInfoCompilingInflections, &set_);
  InflectionTable& inflections = *set_.inflections;
  // With |= the call on the right is made even when failed_ is already true, so later steps still
  // run and report their own errors.
  failed_ |= inflections.CompileOldRules();
  const uint32_t count = set_.TableCount();
  std::unique_ptr<IndexTable*[]> tables(new (std::nothrow) IndexTable*[count + 1]);
  if (!tables) {
    failed_ = true;
  } else {
    // The rules compiler takes a plain array, so the table pointers are copied out of the set in
    // table-number order.
    for (uint32_t i = 0; i < count; ++i) tables[i] = set_.Table(i);
    failed_ |= inflections.CompileRules(tables.get(), count);
  }

  IndexTable* definitions = set_.drugDefinitions;
  IndexTable* interactions = set_.drugInteractions;
  IndexTable* working = set_.medicalWorkingTable.get();
  // Either table may be null when the book has no medical data; the link is then left alone.
  if (definitions && interactions) {
    failed_ |= definitions->ResolveLinkTag(kTagGrammar, interactions, false, false, false);
  }
  if (interactions && working) {
    failed_ |= interactions->ResolveLinkTag(kTagInteractions, working, false, false, false);
  }
  // Nothing has been written up to here, so stopping leaves the database without index records
  // from this stage.
  if (failed_) {
    Reporter::ReportError(kErrorIndexUnknown, &set_);
    return false;
  }
  // Errors recorded in the tables while they were filled also stop the stage, with 230 in place of
  // 186.
  for (uint32_t k = 0; k < set_.KeyTableCount(); ++k) {
    if (set_.KeyTable(k)->GetErrorCode() != 0) failed_ = true;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (set_.Table(i)->GetErrorCode() != 0) failed_ = true;
  }
  if (failed_) {
    Reporter::ReportError(kErrorFatalIndexing, &set_);
    return false;
  }
  return true;
}

bool IndexStage::WriteNamedTables(const String& default_index) {
  // The wanted name is brought into the set's code page because SameName compares it byte by byte
  // with the stored names.
  const String wanted = CopyInCodePage(default_index, set_.codePage);
  const bool named_default = !IsBlankName(default_index);
  int32_t default_table = -1;
  bool default_found = false;
  IndexTable* rules = set_.inflections->rule_index();
  for (uint32_t i = 0; i < set_.TableCount(); ++i) {
    IndexTable* table = set_.Table(i);
    // Links have to be resolved before Write, since the table is written with the tags it holds at
    // that moment.
    failed_ |= table->ResolveLinkTag(kTagGrammar, rules, true, true, true);
    failed_ |= table->ResolveLinkTag(kTagRuleGroup, rules, false, false, false);
    failed_ |= table->ResolveLinkTag(kTagSpare, set_.spareTable.get(), false, false, false);
    for (uint32_t k = 0; k < set_.KeyTableCount(); ++k) {
      // -1 means this table has no foreign key to key table k.
      const int32_t tag = set_.names.StoredForeignKeyTag(i, k);
      if (tag != -1) {
        failed_ |= table->ResolveLinkTag(static_cast<uint32_t>(tag), set_.KeyTable(k), false, false,
                                         false);
      }
    }
    const int32_t record = Write(table, kInfoIndexRecord, true);
    if (record < 0) {
      // A table with entries that gives no record ends the stage. An empty one just gets a
      // warning; it keeps record -1 and is passed over for the default and for the naming index.
      if (table->EntryCount() > 0) {
        Reporter::ReportError(kErrorIndexUnknown, &set_);
        return false;
      }
      Reporter::ReportWarning(kWarningEmptyIndex, &set_);
      continue;
    }
    tables_[i].record = record;
    const bool unnamed = static_cast<int32_t>(i) == set_.unnamedTable;
    if (unnamed) results_[kResultUnnamedIndex] = record;
    uint32_t length = 0;
    // Table numbers and name numbers are the same by the set's rule, so i finds the table's name.
    const uint8_t* name = set_.names.TableNames().GetKey(i, &length);
    if (named_default && name != nullptr && SameName(name, length, wanted)) {
      default_table = static_cast<int32_t>(i);
      default_found = true;
    } else if (!default_found && default_table == -1 && !unnamed) {
      default_table = static_cast<int32_t>(i);
    }
    if (table == set_.drugDefinitions) results_[kResultDrugDefinitions] = record;
    if (table == set_.drugInteractions) results_[kResultDrugInteractions] = record;
    // The entry is kept because AddForeignKeysToNaming adds more values to it later.
    tables_[i].namingEntry = AddToNaming(name, length, kTagTableRecord, record);
  }
  if (named_default && !default_found) {
    Reporter::ReportWarning(kWarningNoDefaultIndex, &set_,
                            Reporter::RegisterText(default_index, kSlotKindText));
  }
  // No default is set when no table was written, or when just the unnamed one was and it was not
  // asked for by name.
  if (default_table >= 0) {
    const uint32_t chosen = static_cast<uint32_t>(default_table);
    results_[kResultDefaultIndex] = tables_[chosen].record;
    // The unnamed table of a book with a table of contents holds its
    // metadata; only index entries put there by the mark-up need it to be
    // the default.
    if (set_.unnamedTable >= 0 && tables_[set_.unnamedTable].record >= 0 &&
        set_.markupInUnnamedTable && default_table != set_.unnamedTable) {
      Reporter::ReportError(kErrorUnnamedNotDefault, &set_);
    }
    Reporter::ReportInfo(kInfoDefaultIndex, &set_,
                         Reporter::RegisterText(set_.Table(chosen)->name(), kSlotKindText));
  }
  return true;
}

void IndexStage::ConvertPositions() {
  Storage<IndexPosition>& positions = set_.positions;
  for (uint32_t i = 0; i < set_.TableCount(); ++i) {
    // This pass must come before the loop below, because it matches positions by table number and
    // that loop overwrites the numbers.
    failed_ |= set_.Table(i)->ConvertNodeRefsToRanks(static_cast<int32_t>(i), positions);
  }
  failed_ |= set_.embeddingIndex->ConvertNodeRefsToRanks(kPositionEmbeddingIndex, positions);
  for (uint32_t p = 0; p < positions.Count(); ++p) {
    // The number is changed in place from a table number or a negative marker to a record number.
    // With table 2 written as record 340, a position with 2 becomes 340. A second run would take
    // 340 for a table number, so this runs once.
    int32_t& number = positions[p].indexNumber;
    if (number == kPositionUnnamedIndex) {
      number = results_[kResultUnnamedIndex];
    } else if (number == kPositionEmbeddingIndex) {
      number = results_[kResultEmbeddingIndex];
    } else if (number >= 0 && static_cast<uint32_t>(number) < set_.TableCount()) {
      // Becomes -1 when the table was empty and got no record.
      number = tables_[number].record;
    }
  }
}

bool IndexStage::WriteKeyTables(const String& default_key) {
  const String wanted = CopyInCodePage(default_key, set_.codePage);
  const bool named_default = !IsBlankName(default_key);
  int32_t found = -1;
  for (uint32_t k = 0; k < set_.KeyTableCount(); ++k) {
    IndexTable* key_table = set_.KeyTable(k);
    for (uint32_t t = 0; t < set_.TableCount(); ++t) {
      const int32_t tag = set_.names.StoredKeyTag(k, t);
      if (tag != -1) {
        failed_ |=
            key_table->ResolveLinkTag(static_cast<uint32_t>(tag), set_.Table(t), true, true, true);
      }
    }
    const int32_t record = Write(key_table, kInfoKeyRecord, true);
    keys_[k].record = record;
    // A key table without a record is skipped without a message, and gets no naming entry.
    if (record < 0) continue;
    if (k == 0) results_[kResultFirstKeyTable] = record;
    uint32_t length = 0;
    const uint8_t* name = set_.names.KeyNames().GetKey(k, &length);
    // The first match wins. Unlike the named tables there is no fallback, so the default-key
    // result stays -1 when nothing matches.
    if (found == -1 && named_default && name != nullptr && SameName(name, length, wanted)) {
      found = static_cast<int32_t>(k);
      results_[kResultDefaultKey] = record;
    }
    if (key_table == set_.drugDefinitions) results_[kResultDrugDefinitions] = record;
    if (key_table == set_.drugInteractions) results_[kResultDrugInteractions] = record;
    const int32_t entry = AddToNaming(name, length, kTagKeyRecord, record);
    keys_[k].namingEntry = entry;
    for (uint32_t t = 0; t < set_.TableCount(); ++t) {
      const int32_t tag = set_.names.StoredKeyTag(k, t);
      if (tag != -1 && tables_[t].record >= 0) {
        AddToNaming(entry, kTagTableUsingKey, static_cast<uint32_t>(tables_[t].record),
                    static_cast<uint32_t>(tag) & 0xFF);
      }
    }
  }
  if (found >= 0) {
    Reporter::ReportInfo(kInfoDefaultKey, &set_,
                         Reporter::RegisterText(set_.KeyTable(found)->name(), kSlotKindText));
  } else if (set_.KeyTableCount() > 0 && named_default) {
    Reporter::ReportWarning(kWarningNoDefaultKey, &set_,
                            Reporter::RegisterText(default_key, kSlotKindText));
  }
  return true;
}

// Needs the record numbers of both kinds of table, so it runs after WriteKeyTables. It extends
// naming entries that WriteNamedTables made.
void IndexStage::AddForeignKeysToNaming() {
  for (uint32_t t = 0; t < set_.TableCount(); ++t) {
    if (tables_[t].record < 0) continue;
    for (uint32_t k = 0; k < set_.KeyTableCount(); ++k) {
      const int32_t tag = set_.names.StoredForeignKeyTag(t, k);
      // Both ends need a record, otherwise -1 would be stored as a large unsigned number.
      if (tag != -1 && keys_[k].record >= 0) {
        AddToNaming(tables_[t].namingEntry, kTagKeyOfTable, static_cast<uint32_t>(keys_[k].record),
                    static_cast<uint32_t>(tag) & 0xFF);
      }
    }
  }
}

bool IndexStage::AddPropertiesToNaming() {
  for (uint32_t p = 0; p < set_.names.PropertyCount(); ++p) {
    uint32_t length = 0;
    const uint8_t* name = set_.names.PropertyNames().GetKey(p, &length);
    if (name == nullptr || length == 0) {
      Reporter::ReportError(kErrorIndexUnknown, &set_);
      return false;
    }
    int32_t entry = -1;
    // The property name is added without a value; its values follow below, one set for each
    // written table that has the property. When the key cannot be added, entry stays -1 and the
    // loop stores nothing.
    set_.namingIndex->AddKeyText(length, name, false, nullptr, 0, &entry, set_.codePage);
    for (uint32_t t = 0; t < set_.TableCount(); ++t) {
      const PropertySlot& slot = set_.names.Property(p, t);
      if (slot.tag == -1 || tables_[t].record < 0 || entry < 0) continue;
      // The order is fixed by the tag: type, table record, bare tag number. An external range
      // (type 4) in the table at record 340 gives 4, 340 and the low byte of its tag.
      const uint32_t values[3] = {static_cast<uint32_t>(slot.type),
                                  static_cast<uint32_t>(tables_[t].record),
                                  static_cast<uint32_t>(slot.tag) & 0xFF};
      set_.namingIndex->SetEntryTagValue(values, entry, kTagProperty);
    }
  }
  return true;
}

// The naming index is written here because the earlier steps were still adding names and record
// numbers to it.
void IndexStage::WriteRemaining() {
  InflectionTable& inflections = *set_.inflections;
  IndexTable* rules = inflections.rule_index();
  if (rules->EntryCount() > 0) {
    Reporter::ReportInfo(kInfoInflectionRecord, &set_,
                         static_cast<int32_t>(database_->GetRecordCount()));
    // The rules are written when both the old and the new rules were compiled; otherwise the
    // inflection result stays -1.
    if (inflections.old_rules_compiled() && inflections.rules_compiled()) {
      results_[kResultInflections] = rules->WriteIndex(database_);
    }
  }
  IndexTable* naming = set_.namingIndex.get();
  results_[kResultNamingIndex] =
      Write(naming, naming->EntryCount() > 0 ? kInfoNamingRecord : 0, false);

  const struct {
    IndexTable* table;
    IndexResult result;
  } medical[] = {
      {set_.drugDefinitions, kResultDrugDefinitions},
      {set_.drugInteractions, kResultDrugInteractions},
      {set_.medicalWorkingTable.get(), kResultMedicalWorkingTable},
  };
  for (const auto& m : medical) {
    // A merged medical table already has its record and its result from the named or key pass;
    // writing it here would store it twice.
    if (m.table == nullptr || WasWritten(m.table)) continue;
    results_[m.result] = Write(m.table, m.table->EntryCount() > 0 ? kInfoMedicalRecord : 0, false);
  }
  results_[kResultSpareTable] = set_.spareTable->WriteIndex(database_);
  results_[kResultGlobalNames] = set_.globalNames->WriteIndex(database_);
  results_[kResultExternalAnchors] = set_.externalAnchors->WriteIndex(database_);
}

bool IndexStage::Run(const String& default_index, const String& default_key) {
  // The results are reset before anything can fail, so an early return leaves -1 for whatever was
  // not written.
  for (int32_t i = 0; i < kIndexResultCount; ++i) results_[i] = -1;
  // The arrays are sized once, so the set must not gain named or key tables while the stage runs.
  tables_.reset(new (std::nothrow) Written[set_.TableCount() + 1]);
  keys_.reset(new (std::nothrow) Written[set_.KeyTableCount() + 1]);
  if (!tables_ || !keys_ || database_ == nullptr) {
    Reporter::ReportError(kErrorIndexUnknown, &set_);
    return true;
  }
  if (!LinkAndCompile() || !WriteNamedTables(default_index)) return true;
  // Written before ConvertPositions, which puts this record number into the positions of the
  // embedding index.
  results_[kResultEmbeddingIndex] = set_.embeddingIndex->WriteIndex(database_);
  ConvertPositions();
  WriteKeyTables(default_key);
  AddForeignKeysToNaming();
  if (!AddPropertiesToNaming()) return true;
  WriteRemaining();
  if (set_.last_error != 0) Reporter::ReportError(kErrorFatalIndexing, &set_);
  // True means failure, as in the early returns above. Records may have been written by then, so
  // the caller cannot take true to mean an unchanged database.
  return failed_;
}

}  // namespace

// Answers true on failure. The results array must hold kIndexResultCount numbers; the database may
// be null, which is reported as error 186.
bool WriteIndexSet(IndexSet& set, RecordDatabase* database, const String& default_index,
                   const String& default_key, int32_t* results) {
  IndexStage stage(set, database, results);
  return stage.Run(default_index, default_key);
}
