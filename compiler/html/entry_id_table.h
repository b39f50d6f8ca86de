// EntryIdTable: the ids that idx:entry elements give themselves ("id") and
// the external subentries that refer to them ("extends"), gathered while the
// documents are converted and resolved by the index stage once every entry
// is known (an external subentry may come before the entry it extends).
//
// Per id: the entry and table of the element that defines it, whether it was
// defined, and its references {name key, start position, length (-1 until
// the reference's end tag sets it), scriptable}. Ids are byte strings (the
// attribute's text in its code page) compared exactly; an id's index is its
// number in the dictionary, stable for the table's life.
//
// Results are codes: 0, 186 when the dictionary cannot grow, 187 for an id
// defined twice. Nothing is reported here; the callers report. Not
// thread-safe.
#ifndef COMPILER_HTML_ENTRY_ID_TABLE_H_
#define COMPILER_HTML_ENTRY_ID_TABLE_H_

#include <cstdint>

#include "core_string.h"
#include "sorted_dictionary.h"

// One reference of an id: an idx:ext-subentry naming it in "extends".
struct EntryIdReference {
  int32_t nameKey;  // the subentry's "name", as its key in the index set
  int32_t start;    // text position of the subentry
  int32_t length;   // -1 until its end tag
  uint8_t scriptable;
};

class EntryIdTable {
 public:
  EntryIdTable() = default;
  EntryIdTable(const EntryIdTable&) = delete;
  EntryIdTable& operator=(const EntryIdTable&) = delete;

  // Records that the entry `entry` of table `table` carries the id: 187 when
  // the id was defined already, 186 when it cannot be stored, else 0.
  int32_t DefineEntry(const String& id, int32_t entry, int32_t table);
  // Adds a reference to the id (defined or not yet) and gives the id's index
  // in *id_index: 186 when it cannot be stored, else 0.
  int32_t AddReference(const String& id, bool scriptable, int32_t name_key, int32_t start,
                       int32_t* id_index);
  // Every reference of the id with that name key gets length end - start.
  void SetRefLength(int32_t name_key, int32_t id_index, int32_t end);

  // ---- Reading, for the index stage ----

  uint32_t IdCount() const { return ids_.Count(); }
  bool IsDefined(uint32_t id_index);
  int32_t DefiningEntry(uint32_t id_index);
  int32_t DefiningTable(uint32_t id_index);
  uint32_t ReferenceCount(uint32_t id_index);
  EntryIdReference Reference(uint32_t id_index, uint32_t i);
  // The id's text as stored (bytes, in the code page it was given in).
  const uint8_t* IdBytes(uint32_t id_index, uint32_t* length) const;

 private:
  // The id's list, made when the id is new; null when it cannot be stored.
  KeyedList* FindOrAdd(const String& id, int32_t* id_index);

  // Per id: word0 the defining entry, word1 its table, flag 1 once defined;
  // items hold four words per reference (EntryIdReference's fields).
  KeyedListDictionary ids_;
};

#endif  // COMPILER_HTML_ENTRY_ID_TABLE_H_
