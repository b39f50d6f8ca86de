/*
 * Keeps byte-string keys in a balanced tree and numbers them as they arrive. An insert walks down
 * the links, appends an entry, copies the key into the arena and restores the balance on the way
 * back up, so only links and balances change, not numbers. The value dictionary indexes its own
 * array by those numbers and clears it together with the tree. The iterator follows the same links
 * and needs a Start call before Next.
 */
#include "sorted_dictionary.h"

#include <cstring>

int CompareByteRanges(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length) {
  uint32_t common = a_length < b_length ? a_length : b_length;
  // Empty keys are stored with a null pointer, so memcmp is not called for a zero length.
  int c = common == 0 ? 0 : std::memcmp(a, b, common);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a_length == b_length) return 0;
  return a_length < b_length ? -1 : 1;
}

SortedDictionary::~SortedDictionary() { delete[] scratch_; }

void SortedDictionary::Clear() {
  root_ = -1;
  entries_.Clear();
  keys_.FreeAll();
}

bool SortedDictionary::Compare(uint32_t a, uint32_t b) const {
  return entries_[a].keyLength >= entries_[b].keyLength;
}

int SortedDictionary::CompareKey(const uint8_t* key, uint32_t length,
                                 const DictEntry& entry) const {
  if (compare_ != nullptr) return compare_(key, length, entry.key, entry.keyLength, userData_);
  return CompareByteRanges(key, length, entry.key, entry.keyLength);
}

// With duplicates the walk stops at the equal entry nearest the root, which need not be the one
// inserted first.
int32_t SortedDictionary::FindFrom(const uint8_t* key, uint32_t length, int32_t start) const {
  int32_t node = start;
  while (node != -1) {
    const DictEntry& entry = entries_[static_cast<uint32_t>(node)];
    int c = CompareKey(key, length, entry);
    if (c == 0) return node;
    node = c < 0 ? entry.left : entry.right;
  }
  return -1;
}

int32_t SortedDictionary::InsertAt(const uint8_t* key, uint32_t length, int32_t* slot,
                                   bool duplicates, bool* is_new) {
  bool grew = false;
  bool made = false;
  int32_t result =
      length > kMaxKeyLength ? -1 : InsertBelow(key, length, slot, duplicates, &grew, &made);
  if (is_new != nullptr) *is_new = made && result >= 0;
  return result;
}

// slot points at the root field or at the parent's link, so writing *slot attaches a new leaf or
// puts a rotated subtree in place. References to entries stay in use while the recursion grows
// entries_, which relies on its pages not moving.
int32_t SortedDictionary::InsertBelow(const uint8_t* key, uint32_t length, int32_t* slot,
                                      bool duplicates, bool* grew, bool* is_new) {
  *grew = false;
  if (*slot == -1) {
    uint32_t number = entries_.Count();
    if (number >= INT32_MAX || !entries_.Reserve(number + 1)) return -1;
    DictEntry& entry = entries_.At(number);
    entry = DictEntry();
    entry.keyLength = static_cast<uint16_t>(length);
    if (length != 0) {
      entry.key = keys_.CopyIn(length, key);
      // The entry is not linked yet, so a failed copy leaves the tree without a half-made node.
      if (entry.key == nullptr) return -1;
    }
    *slot = static_cast<int32_t>(number);
    *grew = true;
    *is_new = true;
    return *slot;
  }
  DictEntry& entry = entries_[static_cast<uint32_t>(*slot)];
  int c = CompareKey(key, length, entry);
  if (c == 0 && !duplicates) return *slot;
  // Smaller keys go left; larger and (with duplicates) equal ones go right,
  // behind every earlier equal key.
  bool left = c < 0;
  int32_t DictEntry::*side = left ? &DictEntry::left : &DictEntry::right;
  int32_t DictEntry::*other = left ? &DictEntry::right : &DictEntry::left;
  int8_t sign = left ? 1 : -1;
  int32_t result = InsertBelow(key, length, &(entry.*side), duplicates, grew, is_new);
  if (*grew) {
    // A balance going from 0 to sign means a taller subtree, from -sign to 0 the same height, and
    // from sign to 2 * sign a rotation.
    entry.balance = static_cast<int8_t>(entry.balance + sign);
    if (entry.balance == 2 * sign) {
      Rotate(slot, side, other, sign);  // the subtree is as tall as before the insert
      *grew = false;
    } else {
      *grew = entry.balance == sign;
    }
  }
  return result;
}

void SortedDictionary::Rotate(int32_t* slot, int32_t DictEntry::*heavy, int32_t DictEntry::*light,
                              int8_t sign) {
  int32_t n = *slot;
  DictEntry& node = entries_[static_cast<uint32_t>(n)];
  int32_t c = node.*heavy;
  DictEntry& child = entries_[static_cast<uint32_t>(c)];
  // Inserting a, b, c in order leaves a at -2 and b at -1, so b moves up over a and c. After an
  // insert the child's balance is not 0, so otherwise it is -sign and the inner grandchild exists.
  if (child.balance == sign) {  // single rotation
    node.*heavy = child.*light;
    child.*light = n;
    node.balance = 0;
    child.balance = 0;
    *slot = c;
    return;
  }
  // Double rotation through the child's inner grandchild.
  int32_t g = child.*light;
  DictEntry& grand = entries_[static_cast<uint32_t>(g)];
  child.*light = grand.*heavy;
  node.*heavy = grand.*light;
  grand.*heavy = c;
  grand.*light = n;
  // The grandchild's two subtrees were shared out above. If it leaned to the heavy side, node
  // received the shorter one and now leans the other way; if it leaned to the light side, child
  // did. A fresh leaf leaves both at 0.
  node.balance = static_cast<int8_t>(grand.balance == sign ? -sign : 0);
  child.balance = static_cast<int8_t>(grand.balance == -sign ? sign : 0);
  grand.balance = 0;
  *slot = g;
}

const uint8_t* SortedDictionary::GetKey(uint32_t i, uint32_t* length) const {
  const DictEntry& entry = entries_[i];
  *length = entry.keyLength;
  return entry.key;
}

bool SortedDictionary::LocateKey(uint32_t i, uint32_t* block, uint32_t* offset) const {
  *block = 0;
  *offset = 0;
  const DictEntry& entry = entries_[i];
  // An empty key has no bytes in the arena, so the block search could not find it.
  if (entry.keyLength == 0) return true;
  for (uint32_t b = 0; b < keys_.BlockCount(); ++b) {
    const uint8_t* start = keys_.Block(b);
    if (entry.key >= start && entry.key < start + keys_.block_size()) {
      *block = b;
      *offset = static_cast<uint32_t>(entry.key - start);
      return true;
    }
  }
  return false;
}

bool SortedValueDictionary::StoreValue(uint32_t i, uint32_t value) {
  if (!values_.Reserve(i + 1)) return false;
  // If only entries 0 and 1 have values and entry 5 gets one, 2 to 4 are set to 0 first.
  for (uint32_t k = values_.Count(); k < i; ++k) values_.At(k) = 0;
  values_.At(i) = value;
  return true;
}

bool SortedValueDictionary::Set(const uint8_t* key, uint32_t length, uint32_t value) {
  int32_t entry = Insert(key, length, false);
  return entry < 0 || !StoreValue(static_cast<uint32_t>(entry), value);
}

// is_new is needed because a stored 0 and a missing value read the same. A result of true covers
// both a differing value and a failed allocation.
bool SortedValueDictionary::AddIfAbsent(const uint8_t* key, uint32_t length, uint32_t value) {
  bool is_new = false;
  int32_t entry = Insert(key, length, false, &is_new);
  if (entry < 0) return true;
  if (is_new) return !StoreValue(static_cast<uint32_t>(entry), value);
  return Value(static_cast<uint32_t>(entry)) != value;
}

void SortedValueDictionary::Clear() {
  // Entry numbers start again at 0 after a clear, so old values would otherwise show up under new
  // keys.
  values_.Clear();
  SortedDictionary::Clear();
}

bool SortedDictionaryIterator::Push(uint32_t node) {
  // Both stacks get room before either is written, so a failure leaves them in step.
  if (!nodeStack_.Reserve(depth_ + 1) || !stateStack_.Reserve(depth_ + 1)) return false;
  nodeStack_[depth_] = node;
  stateStack_[depth_] = 0;
  ++depth_;
  return true;
}

void SortedDictionaryIterator::Start(const SortedDictionary* dictionary) {
  dictionary_ = dictionary;
  nodeStack_.Clear();
  stateStack_.Clear();
  depth_ = 0;
  atEnd_ = dictionary->Root() == -1 || !Push(static_cast<uint32_t>(dictionary->Root()));
}

int32_t SortedDictionaryIterator::Next() {
  while (!atEnd_ && depth_ > 0) {
    uint32_t node = nodeStack_[depth_ - 1];
    uint32_t& state = stateStack_[depth_ - 1];
    const DictEntry& entry = dictionary_->Entry(node);
    switch (state) {
      case 0:  // descend left
        // The state moves on before the push, so this node resumes at the emit step once its left
        // subtree is finished.
        state = 1;
        if (entry.left != -1 && !Push(static_cast<uint32_t>(entry.left))) atEnd_ = true;
        break;
      case 1:  // emit
        state = 2;
        return static_cast<int32_t>(node);
      case 2:  // descend right
        state = 3;
        if (entry.right != -1 && !Push(static_cast<uint32_t>(entry.right))) atEnd_ = true;
        break;
      default:  // finished: resume the node below
        --depth_;
        break;
    }
  }
  atEnd_ = true;
  return -1;
}
