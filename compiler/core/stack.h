// Stack<T>: a contiguous growable array that reports its own allocation
// failures and keeps a default item in slot 0.
//
// Element i lives in slot i + 1, so count (the slots in use) is the number of
// elements plus one, and 1 when empty. Reading past the elements
// (GetOrDefault) gives the default item of slot 0 instead of failing. The
// cursor is a slot position that insertions and removals keep on the same
// item; some users fill the Stack at the cursor and advance it themselves.
//
// Slots are allocated as `new T[capacity]`: class types are default-
// constructed, plain types are not initialised (slot 0 is always set to T{}).
// Growing moves the items into the new array, so owned buffers change hands
// without deep copies; references into a Stack do not survive growth.
//
// Failure: an allocation failure (any byte size beyond 32 bits included)
// reports error 14 "Failed memory allocation in class Storage." on the Stack
// itself and leaves it usable: nothing thrown, contents unchanged. Element
// writes that cannot get a slot land in a spare item outside the array. Not
// thread-safe.
#pragma once

#include <cassert>
#include <concepts>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "checked_alloc.h"
#include "merge_sort.h"
#include "reportable.h"

template <typename T>
class Stack : public Reportable {
 public:
  static constexpr uint32_t kDefaultCapacity = 6;  // room for 5 elements
  static constexpr int32_t kErrorAllocation = 14;

  // `capacity` slots, slot 0 included (at least 1).
  explicit Stack(uint32_t capacity = kDefaultCapacity)
      : initialCapacity_(capacity > 0 ? capacity : 1) {
    Allocate(initialCapacity_);
  }
  // No array until the first write, which then allocates at least
  // `capacity` slots: for the many Stacks that stay empty (the child list of
  // every leaf node of a tree), so that making one costs no allocation.
  struct DeferArray {};
  explicit Stack(DeferArray, uint32_t capacity = kDefaultCapacity)
      : initialCapacity_(capacity > 0 ? capacity : 1), deferred_(true) {}
  ~Stack() { FreeItems(); }
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;
  // Moves hand the item array over whole (a Stack of records that hold
  // Stacks can then grow without copying them); the source is left empty
  // without an array, as after FreeItems, and its header is cleared.
  Stack(Stack&& other) noexcept
      : Reportable(other),
        initialCapacity_(other.initialCapacity_),
        capacity_(other.capacity_),
        cursor_(other.cursor_),
        count_(other.count_),
        items_(other.items_),
        deferred_(other.deferred_) {
    other.items_ = nullptr;
    other.capacity_ = 0;
    other.count_ = other.cursor_ = 1;
    static_cast<Reportable&>(other) = Reportable();
  }
  Stack& operator=(Stack&& other) noexcept {
    if (&other == this) return *this;
    FreeItems();
    static_cast<Reportable&>(*this) = other;
    initialCapacity_ = other.initialCapacity_;
    capacity_ = other.capacity_;
    cursor_ = other.cursor_;
    count_ = other.count_;
    items_ = other.items_;
    deferred_ = other.deferred_;
    other.items_ = nullptr;
    other.capacity_ = 0;
    other.count_ = other.cursor_ = 1;
    static_cast<Reportable&>(other) = Reportable();
    return *this;
  }

  // Element i (slot i + 1) for writing, growing the array to i + i/2 + 2
  // slots when it is too small; count becomes at least i + 2. When the array
  // cannot grow: error 14, and the result is a spare default item that is
  // not part of the Stack.
  T& SlotAt(uint32_t i) {
    T* slot = Slot(i);
    if (slot) return *slot;
    spare_ = T{};
    return spare_;
  }

  // Appends x and returns its element index.
  uint32_t Append(const T& x) {
    uint32_t index = count_ - 1;
    Store(index, x);
    return index;
  }

  // Inserts x as element i. Past the end it simply stores x at i (elements
  // in between keep whatever their slots held); otherwise the elements from
  // i on move up one and the cursor follows its item. Nothing changes when
  // the array cannot grow.
  void InsertAt(uint32_t i, const T& x) {
    if (uint64_t{i} + 1 >= count_) {
      Store(i, x);
      return;
    }
    T value = x;  // x may be one of the items being shifted
    if (!Slot(count_ - 1)) return;
    for (uint32_t s = count_ - 1; s > i + 1; --s) items_[s] = std::move(items_[s - 1]);
    items_[i + 1] = std::move(value);
    if (i + 1 < cursor_) ++cursor_;
  }

  // Removes element i, moving the later elements down; nothing when i is not
  // an element. The cursor follows its item.
  void RemoveAt(uint32_t i) {
    if (uint64_t{i} + 1 >= count_) return;
    for (uint32_t s = i + 1; s + 1 < count_; ++s) items_[s] = std::move(items_[s + 1]);
    --count_;
    if (i + 1 < cursor_) --cursor_;
  }

  // Element i, or the default item when i is not an element.
  const T& GetOrDefault(uint32_t i) const {
    if (uint64_t{i} + 1 < count_) return items_[i + 1];
    return items_ ? items_[0] : DefaultItem();
  }

  // Empties the Stack (cursor 1, count 1) at its initial capacity. Plain
  // items keep their array when it already has that capacity; class items
  // are always destroyed and allocated afresh. Error 14 on failure.
  void Reset() { Reallocate(initialCapacity_); }

  // Empties the Stack with room for n elements (n + 1 slots), under the same
  // rules as Reset. Error 14 on failure.
  void ResetCapacity(uint32_t n) { Reallocate(uint64_t{n} + 1); }

  // Makes this Stack a copy of `other` (plain items only): its capacity,
  // cursor, count and used slots. Error 14, and nothing changed, on failure.
  void CopyFrom(const Stack& other) requires std::is_trivially_copyable_v<T> {
    if (&other == this) return;
    T* items = nullptr;  // stays null when the other Stack has no array
    if (other.items_) {
      items = AllocateArray<T>(other.capacity_);
      if (!items) {
        Reporter::ReportError(kErrorAllocation, this);
        return;
      }
      for (uint32_t s = 0; s < other.count_; ++s) items[s] = other.items_[s];
    }
    delete[] items_;
    items_ = items;
    capacity_ = other.capacity_;
    cursor_ = other.cursor_;
    count_ = other.count_;
  }

  // Destroys and frees the item array. The Stack is left empty (count and
  // cursor 1), so reads give the default item and writes allocate afresh.
  void FreeItems() {
    delete[] items_;
    items_ = nullptr;
    capacity_ = 0;
    count_ = 1;
    cursor_ = 1;
  }

  // Sorts slots [from, to) ascending with the stable merge sort; `scratch`
  // must have room for `to` words.
  void MergeSortRange(uint32_t from, uint32_t to,
                      uint32_t* scratch) requires std::same_as<T, uint32_t> {
    ::MergeSortRange(items_, from, to, scratch, [](uint32_t a, uint32_t b) { return a < b; });
  }

  // Sorts the elements with the stable merge sort, `before(a, b)` true when a
  // must come strictly before b; equal elements keep their order. The
  // huffdic entry lists sort through it. Error 14 and false (the Stack then
  // unchanged) when the scratch array cannot be allocated.
  template <typename Before>
  bool StableSort(Before before) {
    if (count_ < 3) return true;
    T* scratch = AllocateArray<T>(count_);
    if (!scratch) {
      Reporter::ReportError(kErrorAllocation, this);
      return false;
    }
    ::MergeSortRange(items_, 1, count_, scratch, before);
    delete[] scratch;
    return true;
  }

  // Sorts the elements ascending and removes repeated values, keeping the
  // first of each run; the cursor follows. Error 14 when the scratch array
  // cannot be allocated (the Stack is then unchanged).
  void SortUnique() requires std::same_as<T, uint32_t> {
    if (count_ < 3 || !StableSort([](uint32_t a, uint32_t b) { return a < b; })) return;
    uint32_t kept = 2;
    uint32_t removedBeforeCursor = 0;
    for (uint32_t s = 2; s < count_; ++s) {
      if (items_[s] == items_[kept - 1]) {
        if (s < cursor_) ++removedBeforeCursor;
      } else {
        items_[kept++] = items_[s];
      }
    }
    count_ = kept;
    cursor_ -= removedBeforeCursor;
  }

  // Slots in use, slot 0 included.
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  uint32_t Cursor() const { return cursor_; }
  void SetCursor(uint32_t cursor) { cursor_ = cursor; }

 private:
  static const T& DefaultItem() {
    static const T item{};
    return item;
  }

  // True when x is one of this Stack's own slots.
  bool Aliases(const T& x) const {
    const T* p = &x;
    return items_ && !std::less<const T*>()(p, items_) &&
           std::less<const T*>()(p, items_ + capacity_);
  }

  // SlotAt(i) = x, safe when x is one of this Stack's items: growth would
  // move it away before it is read.
  void Store(uint32_t i, const T& x) {
    if (Aliases(x)) {
      T copy = x;
      SlotAt(i) = std::move(copy);
    } else {
      SlotAt(i) = x;
    }
  }

  // Slot i + 1 after growing as needed, or null (error 14 reported) when the
  // array cannot grow.
  T* Slot(uint32_t i) {
    const uint64_t slot = uint64_t{i} + 1;
    if (slot >= capacity_) {
      uint64_t newCapacity = uint64_t{i} + i / 2 + 2;
      if (deferred_ && newCapacity < initialCapacity_) newCapacity = initialCapacity_;
      T* items = AllocateArray<T>(newCapacity);
      if (!items) {
        Reporter::ReportError(kErrorAllocation, this);
        return nullptr;
      }
      if (items_) {
        for (uint32_t s = 0; s < capacity_; ++s) items[s] = std::move(items_[s]);
      } else {
        items[0] = T{};
      }
      delete[] items_;
      items_ = items;
      capacity_ = static_cast<uint32_t>(newCapacity);
      deferred_ = false;
    }
    if (slot + 1 > count_) count_ = static_cast<uint32_t>(slot + 1);
    return &items_[slot];
  }

  // A fresh array of `capacity` slots; on failure error 14 and no array.
  void Allocate(uint64_t capacity) {
    items_ = AllocateArray<T>(capacity);
    if (!items_) {
      capacity_ = 0;
      Reporter::ReportError(kErrorAllocation, this);
      return;
    }
    capacity_ = static_cast<uint32_t>(capacity);
    items_[0] = T{};
  }

  void Reallocate(uint64_t capacity) {
    cursor_ = 1;
    count_ = 1;
    if (std::is_trivially_copyable_v<T> && items_ && capacity_ == capacity) return;
    FreeItems();
    Allocate(capacity);
  }

  uint32_t initialCapacity_;
  uint32_t capacity_ = 0;
  uint32_t cursor_ = 1;
  uint32_t count_ = 1;
  T* items_ = nullptr;  // capacity_ slots; slot 0 holds the default item
  bool deferred_ = false;  // DeferArray: no array yet; the first takes initialCapacity_
  T spare_{};           // takes writes that found no slot, so slot 0 stays default
};
