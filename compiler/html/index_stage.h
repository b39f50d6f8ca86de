// The index stage: an IndexSet, once every document is converted, becomes
// the index records of the book. WriteIndexSet resolves the external
// subentries, compiles the inflection rules, links the tables to each other
// (tag 296 and 298 to the rule index, 297 to the spare table, foreign keys
// to their key tables, key tags back to the named tables), writes every
// table that has entries with IndexTable::WriteIndex, fills the naming index
// that tells the reading system which record holds which table, key and
// property, and turns the position entries into key ranks and record
// numbers.
//
// Messages go through the set's Reportable header: infos 10, 15-19, 24, 25;
// warnings 109, 110, 122; errors 186, 228, 230. Not thread-safe.
#ifndef COMPILER_HTML_INDEX_STAGE_H_
#define COMPILER_HTML_INDEX_STAGE_H_

#include <cstdint>

#include "core_string.h"
#include "index_set.h"
#include "record_database.h"

// The record numbers the stage gives the book header, in this order (ORDER
// INDEX RESULTS: the book writer's index slots 1 to 13 take them so). -1
// where nothing was written.
enum IndexResult : int32_t {
  kResultDefaultIndex = 0,  // the default lookup index
  kResultFirstKeyTable,     // key table 0
  kResultDefaultKey,        // the key table of the default lookup key
  kResultInflections,       // the inflection rule index
  kResultNamingIndex,
  kResultSpareTable,
  kResultDrugDefinitions,
  kResultDrugInteractions,
  kResultMedicalWorkingTable,
  kResultExternalAnchors,
  kResultGlobalNames,
  kResultUnnamedIndex,
  kResultEmbeddingIndex,
  kIndexResultCount,
};

// Writes the set's tables into `database` (the book writer's index
// database) and stores their first records in results[kIndexResultCount].
// `default_index` and `default_key` name the default lookup index and key
// (blank: none named). True when a fatal indexing error ended the stage or
// was remembered; the set's Reportable header holds the errors. An empty set
// writes nothing and fails nothing.
bool WriteIndexSet(IndexSet& set, RecordDatabase* database, const String& default_index,
                   const String& default_key, int32_t* results);

#endif  // COMPILER_HTML_INDEX_STAGE_H_
