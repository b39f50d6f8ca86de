/*
 * Keeps one list per id, found by the id's index in the dictionary, which holds both the id's
 * definition and the references to it. DefineEntry and AddReference both go through FindOrAdd, so
 * either may come first for an id. SetRefLength later fills in the lengths, and the remaining
 * methods read the lists by index.
 */
#include "entry_id_table.h"

namespace {

constexpr int32_t kErrorIndexInternal = 186;
constexpr int32_t kErrorIdDefinedTwice = 187;
// The stride of the flat items array; AddReference, SetRefLength and Reference must agree on it
// and on the order of the words.
constexpr uint32_t kWordsPerReference = 4;

}  // namespace

KeyedList* EntryIdTable::FindOrAdd(const String& id, int32_t* id_index) {
  bool is_new = false;
  const int32_t index = ids_.Insert(id.selection_data(), id.selection_length(), false, &is_new);
  *id_index = index;
  if (index < 0) return nullptr;
  Storage<KeyedList>& lists = ids_.Lists();
  if (!lists.Reserve(static_cast<uint32_t>(index) + 1)) return nullptr;
  KeyedList& list = lists.At(static_cast<uint32_t>(index));
  // Only a new id is reset; a known one keeps its definition and references. The flag, not the -1
  // words, tells whether an id is defined.
  if (is_new) {
    list.word0 = static_cast<uint32_t>(-1);
    list.word1 = static_cast<uint32_t>(-1);
    list.flag = 0;
  }
  return &list;
}

int32_t EntryIdTable::DefineEntry(const String& id, int32_t entry, int32_t table) {
  int32_t index = -1;
  KeyedList* list = FindOrAdd(id, &index);
  if (list == nullptr) return kErrorIndexInternal;
  // The first definition stands: a second one returns here before any word is changed.
  if (list->flag != 0) return kErrorIdDefinedTwice;
  list->word0 = static_cast<uint32_t>(entry);
  list->word1 = static_cast<uint32_t>(table);
  list->flag = 1;
  return 0;
}

int32_t EntryIdTable::AddReference(const String& id, bool scriptable, int32_t name_key,
                                   int32_t start, int32_t* id_index) {
  KeyedList* list = FindOrAdd(id, id_index);
  if (list == nullptr) return kErrorIndexInternal;
  const uint32_t words[kWordsPerReference] = {static_cast<uint32_t>(name_key),
                                              static_cast<uint32_t>(start),
                                              static_cast<uint32_t>(-1), scriptable ? 1u : 0u};
  // Room for all four words is made before the first is appended, so a failure here leaves no
  // partial reference behind and the count stays a multiple of four.
  if (!list->items.Reserve(list->items.Count() + kWordsPerReference)) return kErrorIndexInternal;
  for (uint32_t word : words) list->items.Append(word);
  return 0;
}

void EntryIdTable::SetRefLength(int32_t name_key, int32_t id_index, int32_t end) {
  // An index of -1, as FindOrAdd's callers may hold after a failed insert, is ignored.
  if (id_index < 0 || static_cast<uint32_t>(id_index) >= ids_.Lists().Count()) return;
  Storage<uint32_t>& items = ids_.Lists()[static_cast<uint32_t>(id_index)].items;
  for (uint32_t i = 0; i + kWordsPerReference <= items.Count(); i += kWordsPerReference) {
    if (static_cast<int32_t>(items[i]) != name_key) continue;
    // Word 1 is the start and word 2 the length: a start of 100 and an end of 140 store 40. The
    // loop goes on, since several references may share the name key.
    items[i + 2] = static_cast<uint32_t>(end - static_cast<int32_t>(items[i + 1]));
  }
}

bool EntryIdTable::IsDefined(uint32_t id_index) {
  return id_index < ids_.Lists().Count() && ids_.Lists()[id_index].flag != 0;
}

int32_t EntryIdTable::DefiningEntry(uint32_t id_index) {
  return IsDefined(id_index) ? static_cast<int32_t>(ids_.Lists()[id_index].word0) : -1;
}

int32_t EntryIdTable::DefiningTable(uint32_t id_index) {
  return IsDefined(id_index) ? static_cast<int32_t>(ids_.Lists()[id_index].word1) : -1;
}

uint32_t EntryIdTable::ReferenceCount(uint32_t id_index) {
  if (id_index >= ids_.Lists().Count()) return 0;
  return ids_.Lists()[id_index].items.Count() / kWordsPerReference;
}

// The caller keeps i below ReferenceCount(id_index); reference 2 occupies words 8 to 11.
EntryIdReference EntryIdTable::Reference(uint32_t id_index, uint32_t i) {
  const Storage<uint32_t>& items = ids_.Lists()[id_index].items;
  const uint32_t at = i * kWordsPerReference;
  return {static_cast<int32_t>(items[at]), static_cast<int32_t>(items[at + 1]),
          static_cast<int32_t>(items[at + 2]), static_cast<uint8_t>(items[at + 3])};
}

const uint8_t* EntryIdTable::IdBytes(uint32_t id_index, uint32_t* length) const {
  return ids_.GetKey(id_index, length);
}
