// SortedDictionary: an ordered map from byte-string keys to dense entry
// numbers, the name table of the index builder, the inflection rules, the
// layout records, the HTML element table and the OPF reader.
//
// An AVL tree whose nodes live in a paged Storage and whose key bytes live in
// a ByteArena. Entry numbers are given in insertion order (0, 1, 2 ...) and
// never change, so owners keep per-entry data in parallel arrays indexed by
// entry number; SortedValueDictionary and KeyedListDictionary add one such
// array. Entries cannot be deleted, only all cleared at once. Keys are at
// most 65535 bytes long.
//
// Order: a compare callback when one is set, else CompareByteRanges. With
// duplicates allowed an equal key is inserted after every earlier equal key,
// so walking in key order yields equal keys in insertion order.
//
// Failure: allocation failures are results (-1, null, a failure flag);
// nothing is reported. After a failed insert the entry number it took stays
// used with a null key, so the dictionary should not take further inserts.
// Not thread-safe.
#ifndef FOLIVANE_COMPILER_CORE_SORTED_DICTIONARY_H_
#define FOLIVANE_COMPILER_CORE_SORTED_DICTIONARY_H_

#include <cstdint>

#include "byte_arena.h"
#include "storage.h"

// Lexicographic order by unsigned byte value, a proper prefix first: -1, 0 or
// 1. Two empty ranges are equal.
int CompareByteRanges(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length);

// The order of `key` relative to `entry_key`: -1, 0 or 1.
using DictCompare = int8_t (*)(const uint8_t* key, uint32_t key_length, const uint8_t* entry_key,
                               uint32_t entry_key_length, void* user_data);

// One tree node. A fresh page holds {0, 0, null, -1, -1}.
struct DictEntry {
  uint16_t keyLength = 0;
  int8_t balance = 0;  // height of the left subtree minus that of the right
  const uint8_t* key = nullptr;
  int32_t left = -1;
  int32_t right = -1;
};

class SortedDictionary {
 public:
  // The longest key, in bytes (keyLength is 16 bits).
  static constexpr uint32_t kMaxKeyLength = UINT16_MAX;

  // Keys are stored in arena blocks of `key_block_size` bytes; a key longer
  // than a block cannot be inserted.
  explicit SortedDictionary(DictCompare compare = nullptr, void* user_data = nullptr,
                            uint32_t key_block_size = ByteArena::kBlockSize)
      : keys_(key_block_size), compare_(compare), userData_(user_data), entries_(8) {}
  SortedDictionary(const SortedDictionary&) = delete;
  SortedDictionary& operator=(const SortedDictionary&) = delete;
  virtual ~SortedDictionary();

  // Empties the tree and frees the keys; the compare callback and user data
  // stay.
  virtual void Clear();
  // True when entry a's key is at least as long as entry b's.
  virtual bool Compare(uint32_t a, uint32_t b) const;

  // Walks down from entry `start` (callers pass Root()): the number of the
  // entry with an equal key, or -1.
  int32_t FindFrom(const uint8_t* key, uint32_t length, int32_t start) const;
  int32_t Find(const uint8_t* key, uint32_t length) const { return FindFrom(key, length, root_); }
  // Inserts the key below the subtree whose root number is stored in *slot
  // (callers pass the root field) and rebalances. Returns the new entry's
  // number, or without duplicates that of an existing equal entry; *is_new
  // (when given) tells which. -1 when memory runs out or the key is longer
  // than 65535 bytes (or than a key block).
  int32_t InsertAt(const uint8_t* key, uint32_t length, int32_t* slot, bool duplicates,
                   bool* is_new = nullptr);
  int32_t Insert(const uint8_t* key, uint32_t length, bool duplicates, bool* is_new = nullptr) {
    return InsertAt(key, length, &root_, duplicates, is_new);
  }

  // Entry i's key and its length (null and 0 for an empty key).
  const uint8_t* GetKey(uint32_t i, uint32_t* length) const;
  // Where entry i's key lies in the arena: block number and byte offset in
  // the block; 0 and 0 for an empty key. False when the key is not stored.
  bool LocateKey(uint32_t i, uint32_t* block, uint32_t* offset) const;

  uint32_t Count() const { return entries_.Count(); }
  // The arena holding the keys (its blocks are written out as they are by
  // the index builder's string records).
  const ByteArena& KeyArena() const { return keys_; }
  int32_t Root() const { return root_; }
  int32_t* RootSlot() { return &root_; }
  const DictEntry& Entry(uint32_t i) const { return entries_[i]; }

 protected:
  uint8_t* scratch_ = nullptr;  // for derived tables; freed by the destructor

 private:
  int CompareKey(const uint8_t* key, uint32_t length, const DictEntry& entry) const;
  // InsertAt below *slot; *grew tells whether the subtree got taller.
  int32_t InsertBelow(const uint8_t* key, uint32_t length, int32_t* slot, bool duplicates,
                      bool* grew, bool* is_new);
  // Rebalances the subtree at *slot whose balance became 2 * sign: `heavy` is
  // the link on the taller side (left for sign +1, right for -1), `light`
  // the other one.
  void Rotate(int32_t* slot, int32_t DictEntry::*heavy, int32_t DictEntry::*light, int8_t sign);

  ByteArena keys_;
  int32_t root_ = -1;
  DictCompare compare_;
  void* userData_;
  Storage<DictEntry> entries_;  // indexed by entry number, 256-element pages
};

// A SortedDictionary with one 32-bit value per entry (value i belongs to
// entry i). Values of entries that were inserted without one read as 0.
class SortedValueDictionary : public SortedDictionary {
 public:
  explicit SortedValueDictionary(DictCompare compare = nullptr, void* user_data = nullptr)
      : SortedDictionary(compare, user_data), values_(8) {}

  // Inserts the key without duplicates (or finds it) and stores the value.
  // Returns false on success and true on failure (allocation).
  bool Set(const uint8_t* key, uint32_t length, uint32_t value);
  // Inserts the key without duplicates. A new entry gets the value and the
  // result is false. An existing entry keeps its value; the result is true
  // when that value differs from the given one, false when it is the same.
  // True on allocation failure.
  bool AddIfAbsent(const uint8_t* key, uint32_t length, uint32_t value);
  // The value of entry i.
  uint32_t Value(uint32_t i) const { return i < values_.Count() ? values_[i] : 0; }

  void Clear() override;

 private:
  // Stores the value of entry i, zeroing any values skipped on the way.
  bool StoreValue(uint32_t i, uint32_t value);

  Storage<uint32_t> values_;  // 256-element pages
};

// The per-entry list of a KeyedListDictionary: two words for the owner (left
// unset here), a flag byte and a list of 32-bit items.
struct KeyedList {
  uint32_t word0;
  uint32_t word1;
  uint8_t flag = 0;
  Storage<uint32_t> items{4};
};

// A SortedDictionary with one KeyedList per entry, reached by entry number
// through Lists() (the index set's entry-identifier table).
class KeyedListDictionary : public SortedDictionary {
 public:
  KeyedListDictionary() : lists_(8) {}
  Storage<KeyedList>& Lists() { return lists_; }

 private:
  Storage<KeyedList> lists_;  // 256-element pages
};

// Walks a dictionary in ascending key order with explicit stacks, so deep
// trees cost no call depth. The dictionary must not change during the walk.
class SortedDictionaryIterator {
 public:
  SortedDictionaryIterator() : nodeStack_(4), stateStack_(4) {}

  // Binds the iterator to the dictionary and starts at its smallest key.
  void Start(const SortedDictionary* dictionary);
  // The next entry number; -1 once the walk is over (and on every call after
  // that, or when a stack cannot grow).
  int32_t Next();

 private:
  bool Push(uint32_t node);

  Storage<uint32_t> nodeStack_;
  Storage<uint32_t> stateStack_;  // per node: 0 go left, 1 emit, 2 go right, 3 done
  uint32_t depth_ = 0;
  const SortedDictionary* dictionary_ = nullptr;
  bool atEnd_ = true;
};

#endif  // FOLIVANE_COMPILER_CORE_SORTED_DICTIONARY_H_
