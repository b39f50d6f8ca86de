/*
 * Numbers the names of tables, keys and properties and hands out tags for their pairings with a
 * table. A name's number from its dictionary is also its index in the parallel rows, so each
 * addition must extend those rows in the same call. Tags are given on first request, as one more
 * than the highest in use in the same row or family, and are returned unchanged afterwards. Names
 * therefore have to be added before KeyTag or ForeignKeyTag is asked about their numbers, while
 * DefineProperty adds its property itself but needs an existing table.
 */
#include "index_name_table.h"

#include <algorithm>

#include "stack.h"

namespace {

// Both ends of each range are included: 16 key tags, 16 foreign-key tags, 32 property tags and 8
// external ones.
constexpr int32_t kFirstKeyTag = 293;
constexpr int32_t kLastKeyTag = 308;
constexpr int32_t kFirstForeignKeyTag = 309;
constexpr int32_t kLastForeignKeyTag = 324;
constexpr int32_t kFirstPropertyTag = 325;
constexpr int32_t kLastPropertyTag = 356;
constexpr int32_t kFirstExternalTag = 613;
constexpr int32_t kLastExternalTag = 620;

// Inserts the name; its number, or -1 when it cannot be stored or the new
// number is not the next one (the lists would disagree).
int32_t Insert(SortedDictionary& names, const uint8_t* name, uint32_t length, bool* is_new) {
  const uint32_t count = names.Count();
  const int32_t number = names.Insert(name, length, false, is_new);
  if (number < 0 || (*is_new && static_cast<uint32_t>(number) != count)) return -1;
  return number;
}

template <typename T>
bool AppendValue(Storage<T>& row, const T& value) {
  return row.Append(value) >= 0;
}

// Gives *tag, when it is -1, the number after the highest of the row (and
// at least `first`); code 208 and -1 past `last`.
int32_t GiveKeyTag(const Storage<int32_t>& row, int32_t& tag, int32_t first, int32_t last,
                   int32_t* code) {
  // tag is a cell of row itself, so setting it below also makes it count for the next request. A
  // row of 294, -1, 293 gives its middle cell 295; a row of only -1 gives `first`.
  if (tag != -1) return tag;
  int32_t highest = first - 1;
  for (uint32_t i = 0; i < row.Count(); ++i) highest = std::max(highest, row[i]);
  if (highest + 1 > last) {
    *code = kIndexCodeKeyLimit;
    return -1;
  }
  tag = highest + 1;
  return tag;
}

}  // namespace

int32_t IndexNameTable::FindOrAddTable(const uint8_t* name, uint32_t length, bool* is_new) {
  const int32_t table = Insert(tableNames_, name, length, is_new);
  if (table < 0 || !*is_new) return table;
  // A new table is a new column: every key and property row grows by one unused cell. Its
  // foreign-key row starts empty and is filled up by ForeignKeyTag.
  for (uint32_t k = 0; k < keyTags_.Count(); ++k) {
    if (!AppendValue(keyTags_[k], -1)) return -1;
  }
  for (uint32_t p = 0; p < properties_.Count(); ++p) {
    if (!AppendValue(properties_[p], PropertySlot{})) return -1;
  }
  if (foreignKeyTags_.AppendNew() == nullptr) return -1;
  return table;
}

int32_t IndexNameTable::FindOrAddKey(const uint8_t* name, uint32_t length, bool* is_new) {
  const int32_t key = Insert(keyNames_, name, length, is_new);
  if (key < 0 || !*is_new) return key;
  Storage<int32_t>* row = keyTags_.AppendNew();
  // Room for the whole row is reserved first, and the appends below rely on it.
  if (row == nullptr || !row->Reserve(TableCount())) return -1;
  for (uint32_t t = 0; t < TableCount(); ++t) row->Append(-1);
  return key;
}

int32_t IndexNameTable::KeyTag(int32_t key, int32_t table, int32_t* code) {
  *code = 0;
  if (key < 0 || table < 0 || static_cast<uint32_t>(key) >= keyTags_.Count() ||
      static_cast<uint32_t>(table) >= keyTags_[static_cast<uint32_t>(key)].Count()) {
    *code = kIndexCodeInternal;
    return -1;
  }
  Storage<int32_t>& row = keyTags_[static_cast<uint32_t>(key)];
  return GiveKeyTag(row, row[static_cast<uint32_t>(table)], kFirstKeyTag, kLastKeyTag, code);
}

int32_t IndexNameTable::ForeignKeyTag(int32_t table, int32_t key, int32_t* code) {
  *code = 0;
  if (table < 0 || key < 0 || static_cast<uint32_t>(table) >= foreignKeyTags_.Count() ||
      static_cast<uint32_t>(key) >= KeyCount()) {
    *code = kIndexCodeInternal;
    return -1;
  }
  Storage<int32_t>& row = foreignKeyTags_[static_cast<uint32_t>(table)];
  // Keys may have been added since this row was last used, so it is padded to the current key
  // count: a row of 2 with 5 keys gets three cells of -1.
  if (!row.Reserve(KeyCount())) {
    *code = kIndexCodeInternal;
    return -1;
  }
  while (row.Count() < KeyCount()) row.Append(-1);
  // The cell is referenced only after the padding, as growing the row could move its cells.
  return GiveKeyTag(row, row[static_cast<uint32_t>(key)], kFirstForeignKeyTag, kLastForeignKeyTag,
                    code);
}

int32_t IndexNameTable::StoredForeignKeyTag(uint32_t table, uint32_t key) const {
  const Storage<int32_t>& row = foreignKeyTags_[table];
  return key < row.Count() ? row[key] : -1;
}

// The type is kept per table, so one property name may have different types in different tables.
// On any code but 0 the tag stays -1, though *property may already hold a valid number.
int32_t IndexNameTable::DefineProperty(const uint8_t* name, uint32_t length, int32_t table,
                                       int32_t type, int32_t* tag, int32_t* property) {
  *tag = -1;
  bool is_new = false;
  const int32_t number = Insert(propertyNames_, name, length, &is_new);
  *property = number;
  if (number < 0) return kIndexCodeInternal;
  if (is_new) {
    Storage<PropertySlot>* row = properties_.AppendNew();
    if (row == nullptr || !row->Reserve(TableCount())) return kIndexCodeInternal;
    for (uint32_t t = 0; t < TableCount(); ++t) row->Append(PropertySlot{});
  }
  if (table < 0 || static_cast<uint32_t>(number) >= properties_.Count() ||
      static_cast<uint32_t>(table) >= properties_[static_cast<uint32_t>(number)].Count()) {
    return kIndexCodeInternal;
  }
  PropertySlot& slot = properties_[static_cast<uint32_t>(number)][static_cast<uint32_t>(table)];
  if (slot.tag != -1) {
    if (slot.type != type) return kIndexCodeTypeMismatch;
    *tag = slot.tag;
    return 0;
  }
  // The highest tag of the same family in this table, over every property.
  const bool external = type == kPropertyExternalRange;
  // Starting one below the range makes the first tag of a family come out as 325 or 613.
  int32_t highest = external ? kFirstExternalTag - 1 : kFirstPropertyTag - 1;
  for (uint32_t p = 0; p < properties_.Count(); ++p) {
    const PropertySlot& other = properties_[p][static_cast<uint32_t>(table)];
    // The two families share the slots but not the numbering: with 325, 326 and 613 in the table,
    // a string property gets 327 and an external range 614. An external anchor counts with the
    // ordinary properties.
    if (other.tag != -1 && (other.type == kPropertyExternalRange) == external) {
      highest = std::max(highest, other.tag);
    }
  }
  if (highest + 1 > (external ? kLastExternalTag : kLastPropertyTag)) {
    return external ? kIndexCodeExternalLimit : kIndexCodePropertyLimit;
  }
  slot = PropertySlot{type, -1, highest + 1};
  *tag = slot.tag;
  return 0;
}

bool AddCommaListToDictionary(const String& list, SortedDictionary* dictionary) {
  String text(list);
  text.mute = true;
  String comma(u",");
  // The separator must have the list's encoding to be found in it; appended once more, it also
  // ends the last item.
  comma.AdoptEncodingOf(text);
  text.AppendExact(comma);
  Stack<String> items;
  items.mute = true;
  text.SelectAll();
  text.Split(comma, &items);
  for (uint32_t i = 0; i + 1 < items.Count(); ++i) {
    String item(items.GetOrDefault(i));
    item.mute = true;
    item.SetCursor(-1, 1);
    item.TrimSelection();
    item.CropToSelection();
    // Tested after trimming, so "a, ,b" adds just a and b.
    if (item.length() == 0) continue;
    item.MakeLower();
    // A failure stops at once; words inserted before it stay in the dictionary.
    if (dictionary->Insert(item.data(), item.length(), false) < 0) return false;
  }
  return true;
}
