// IndexNameTable: the names of an index set's named tables, key tables and
// properties, and the tag numbers the set gives out for them. The index set
// (index_set.h) keeps the tables themselves in lists parallel to these
// numbers; this class holds only names and numbers, so the numbering rules
// live in one place.
//
// Tags are combined values: the tag number in the low 8 bits and the count
// of 32-bit value words above them (0x125 = 293 is tag 37 with one word).
//   - key tags, inside key table k: one per named table that uses key k,
//     293 for the first, then one more than the highest that key k has in
//     any table, up to 308 (16 tables per key);
//   - foreign-key tags, inside named table t: one per key table t refers to,
//     309 up to 324;
//   - property tags, inside named table t: external subentries (type 4) from
//     613 up to 620, every other property type from 325 up to 356.
//
// Results are numbers (-1 for none) and codes: 0, 186 (the lists disagree or
// a number is out of range, or memory ran out), 199 (a property used with
// another type than it was defined with), 208 (key limit), 209 (property
// limit), 210 (external subentry limit). Nothing is reported here. Not
// thread-safe.
#ifndef COMPILER_HTML_INDEX_NAME_TABLE_H_
#define COMPILER_HTML_INDEX_NAME_TABLE_H_

#include <cstdint>

#include "core_string.h"
#include "sorted_dictionary.h"
#include "storage.h"

// Property types (the "type" of a property definition).
enum : int32_t {
  kPropertySubentry = 1,
  kPropertyString = 0,          // an idx:string (or a tvx:meta field)
  kPropertyExternalAnchor = 3,  // an external subentry without text range
  kPropertyExternalRange = 4,   // an external subentry with (start, length)
};

// Codes of the numbering.
enum : int32_t {
  kIndexCodeInternal = 186,
  kIndexCodeTypeMismatch = 199,
  kIndexCodeKeyLimit = 208,
  kIndexCodePropertyLimit = 209,
  kIndexCodeExternalLimit = 210,
};

// The tag of a property in one named table.
struct PropertySlot {
  int32_t type = -1;
  int32_t spare = -1;
  int32_t tag = -1;
};

class IndexNameTable {
 public:
  IndexNameTable() = default;
  IndexNameTable(const IndexNameTable&) = delete;
  IndexNameTable& operator=(const IndexNameTable&) = delete;

  // The number of the named table (entry i of the names is table i), adding
  // it when new (*is_new) with -1 in every row; -1 when it cannot be added.
  int32_t FindOrAddTable(const uint8_t* name, uint32_t length, bool* is_new);
  // The same for a key table name; a new key gets a tag row of -1 for every
  // named table.
  int32_t FindOrAddKey(const uint8_t* name, uint32_t length, bool* is_new);

  // The tag of key `key` in named table `table`, given out when it has none:
  // *code 208 and -1 past 308; *code 186 and -1 for numbers out of range.
  int32_t KeyTag(int32_t key, int32_t table, int32_t* code);
  // The tag under which named table `table` refers to key table `key`:
  // 309 up to 324, then 208.
  int32_t ForeignKeyTag(int32_t table, int32_t key, int32_t* code);
  // Finds or adds the property and gives its tag in the table (*tag) and its
  // number (*property); returns a code.
  int32_t DefineProperty(const uint8_t* name, uint32_t length, int32_t table, int32_t type,
                         int32_t* tag, int32_t* property);

  uint32_t TableCount() const { return tableNames_.Count(); }
  uint32_t KeyCount() const { return keyNames_.Count(); }
  uint32_t PropertyCount() const { return propertyNames_.Count(); }
  const SortedDictionary& TableNames() const { return tableNames_; }
  const SortedDictionary& KeyNames() const { return keyNames_; }
  const SortedDictionary& PropertyNames() const { return propertyNames_; }
  // Tag rows as they stand (-1: not in use); no bounds tests beyond those
  // stated: key < KeyCount(), table < TableCount(), property <
  // PropertyCount().
  int32_t StoredKeyTag(uint32_t key, uint32_t table) const { return keyTags_[key][table]; }
  int32_t StoredForeignKeyTag(uint32_t table, uint32_t key) const;
  const PropertySlot& Property(uint32_t property, uint32_t table) const {
    return properties_[property][table];
  }

 private:
  SortedDictionary tableNames_;     // entry i = named table i
  SortedDictionary keyNames_;       // entry i = key table i
  SortedDictionary propertyNames_;  // entry i = property i
  // Per key table: its tag in each named table.
  Storage<Storage<int32_t>> keyTags_;
  // Per named table: its foreign-key tag for each key table (shorter rows
  // read as -1).
  Storage<Storage<int32_t>> foreignKeyTags_;
  // Per property: its slot in each named table.
  Storage<Storage<PropertySlot>> properties_;
};

// Inserts the items of a comma-separated list (each trimmed of white space and
// lower-cased; empty ones left out) into the dictionary as byte keys in the
// list's code page, each once: the exclude and compound word lists of an
// index. False when the dictionary cannot grow.
bool AddCommaListToDictionary(const String& list, SortedDictionary* dictionary);

#endif  // COMPILER_HTML_INDEX_NAME_TABLE_H_
