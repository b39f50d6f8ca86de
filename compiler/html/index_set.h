// IndexSet: every dictionary index of one book while it is compiled. The
// build context owns it (BuildContext::CreateIndexSet); the index handlers
// of the converter fill it; the index stage (WriteIndexSet, index_stage.h)
// resolves it and writes it into the book.
//
// It holds
//   - the named tables (the indexes the mark-up names; the table number is
//     the position in the list) and the key tables (one per foreign-key
//     name), each an IndexTable for the set's code page and language, with
//     their names and tag numbering in an IndexNameTable;
//   - the built-in tables: the naming index (filled by the index stage), the
//     inflection rules, the external-anchor table, the global-name table
//     (forms and global script functions), the embedding index (one entry
//     per embedded file name, without code page) and the spare table (tag
//     297 of every named table links into it; nothing adds entries to it);
//     the unnamed table is a named table with the empty name;
//   - the exclude and compound word lists, the entry ids of idx:entry
//     elements with the external subentries that extend them, and the names
//     of those subentries;
//   - the medical tables of books with drug-interaction data: the
//     drug-definitions and drug-interactions tables (merged into a named or
//     key table, or tables of their own) and the medical working table;
//   - the position entries: text ranges of entries whose span is known,
//     which the book writer carries in its text records.
//
// Tags are combined words: the tag number in the low 8 bits, the count of
// its values above (257 is tag 1 with one value).
//
// Failures: operations give -1, a code or a flag; the codes of the set's
// own messages (186, 208, 243, warning 121) are recorded in its Reportable
// header, which the main build step reads. Not thread-safe: one build.
#ifndef COMPILER_HTML_INDEX_SET_H_
#define COMPILER_HTML_INDEX_SET_H_

#include <cstdint>
#include <memory>

#include "book_model_records.h"
#include "core_string.h"
#include "entry_id_table.h"
#include "index_name_table.h"
#include "index_table.h"
#include "inflection_table.h"
#include "reportable.h"
#include "sorted_dictionary.h"
#include "storage.h"

// Where a medical table goes (PrepareMedicalTables).
enum MedicalTarget : int32_t {
  kMedicalOwnTable = 0,    // a table of its own
  kMedicalNamedTable = 1,  // merged into the named table of that name
  kMedicalKeyTable = 2,    // merged into the key table of that name
};

// Table numbers of the position entries that stand for a built-in table.
constexpr int32_t kPositionEmbeddingIndex = -2;
constexpr int32_t kPositionUnnamedIndex = -3;

class IndexSet : public Reportable {
 public:
  // A set with its built-in tables for the code page and language; null
  // when memory ran out.
  static std::unique_ptr<IndexSet> Create(int32_t code_page, int32_t language);
  ~IndexSet();
  IndexSet(const IndexSet&) = delete;
  IndexSet& operator=(const IndexSet&) = delete;

  // ---- Tables ----

  // The number of the named table (name bytes in the set's code page),
  // made when new; -1 when it cannot be made (error 14) or the lists
  // disagree.
  int32_t GetTable(const uint8_t* name, uint32_t length);
  // The table with the empty name, made on first use.
  int32_t GetUnnamedTable();
  // The key table of the name, made when new, and in *tag the tag of that
  // key in named table `table`, given out when it has none (293 for the
  // first table that uses the key, one more for each further one). Error
  // 208 past the sixteenth table; -1 then and for a bad table number.
  int32_t GetKeyTable(const uint8_t* name, uint32_t length, int32_t table, int32_t* tag);
  // The tag under which named table `table` refers to key table `key`:
  // 309 upwards; error 208 past 324 and -1.
  int32_t AssignForeignKeyTag(int32_t table, int32_t key);
  // The property's tag in the table (*tag) and its number (*property);
  // returns 0 or the code to report (186, 199, 209, 210). Nothing is
  // reported here.
  int32_t DefineProperty(const uint8_t* name, uint32_t length, int32_t table, int32_t type,
                         int32_t* tag, int32_t* property);

  uint32_t TableCount() const { return tables_.Count(); }
  uint32_t KeyTableCount() const { return keyTables_.Count(); }
  IndexTable* Table(uint32_t i) const { return i < tables_.Count() ? tables_[i].get() : nullptr; }
  IndexTable* KeyTable(uint32_t i) const {
    return i < keyTables_.Count() ? keyTables_[i].get() : nullptr;
  }

  // ---- Checks ----

  // The first warning recorded by a table (key tables, named tables, then
  // the built-in ones; a table's companions count), else the set's own last
  // warning; 0 when there is none. A book whose index set answers non-zero
  // is built with warnings.
  int32_t CheckTables() const;
  // Whether the book's index keys are Unicode: a UTF-8 or UTF-16 set holding
  // a named or key table.
  bool UsesUnicodeKeys() const;

  // ---- Index stage helpers ----

  // Makes each external subentry that extends a defined entry a property of
  // that entry: a scriptable one (type 4) stores its text range and adds a
  // position entry, any other (type 3) its start. Warning 121 for an id no
  // entry defines; error 243 (and the codes of DefineProperty) on failure.
  // True when an error occurred.
  bool ResolveExternalSubentries();

  // Makes the medical working table and finds or makes the two medical
  // tables: a named (kind 1) or key (kind 2) table of that name is merged
  // into (info 68 or 70), otherwise a table of its own is made (info 67 or
  // 69). Names are bytes in `code_page`. True when a table could not be
  // made.
  bool PrepareMedicalTables(const String& definitions, int32_t definitions_kind,
                            const String& interactions, int32_t interactions_kind,
                            int32_t code_page);

  // ---- The set's record ----

  std::unique_ptr<IndexTable> namingIndex;
  std::unique_ptr<InflectionTable> inflections;
  std::unique_ptr<IndexTable> externalAnchors;
  std::unique_ptr<IndexTable> globalNames;
  int32_t unnamedTable = -1;
  // 1 once the index mark-up put an entry into the unnamed table (which
  // otherwise holds only the table of contents' metadata).
  uint8_t markupInUnnamedTable = 0;
  std::unique_ptr<IndexTable> embeddingIndex;
  std::unique_ptr<IndexTable> spareTable;
  SortedDictionary excludeKeys;
  SortedDictionary compoundKeys;
  IndexNameTable names;
  EntryIdTable entryIds;
  // The "name" values of idx:ext-subentry elements; the name keys of the
  // entry-id references are entries of it.
  SortedDictionary externalSubentryNames;
  // The medical tables: pointers into the named or key tables when merged,
  // else to the tables of their own below; null until prepared.
  IndexTable* drugDefinitions = nullptr;
  IndexTable* drugInteractions = nullptr;
  std::unique_ptr<IndexTable> medicalWorkingTable;
  uint8_t definitionsMerged = 0;
  uint8_t interactionsMerged = 0;
  Storage<IndexPosition> positions;
  int32_t codePage;
  int32_t language;

 private:
  IndexSet(int32_t code_page, int32_t language);
  // A table for the set's code page and language named with the bytes;
  // null when memory ran out.
  std::unique_ptr<IndexTable> NewTable(const uint8_t* name, uint32_t length) const;
  // Finds a medical table among the named or key tables, or makes one.
  IndexTable* PrepareMedicalTable(const String& name, int32_t kind, int32_t code_page,
                                  std::unique_ptr<IndexTable>* own, uint8_t* merged,
                                  int32_t merged_info, int32_t own_info);

  Storage<std::unique_ptr<IndexTable>> tables_;
  Storage<std::unique_ptr<IndexTable>> keyTables_;
  std::unique_ptr<IndexTable> ownDefinitions_;
  std::unique_ptr<IndexTable> ownInteractions_;
};

#endif  // COMPILER_HTML_INDEX_SET_H_
