// ValueHeap: the cells behind script values (script_value.h). Five pools,
// one per kind with cells (Boolean, Number, object reference, Integer,
// String); each cell is a reference count followed by the payload. A dead
// cell goes on its kind's free list (its count word then holds the next
// free index, -1 ending the list) and is taken again before the pool grows.
// When a kind's last cell dies its whole pool is given back, so the next
// value of that kind starts a fresh pool at index 0. Pages never move: a
// cell's address stays valid while its value lives.
//
// Object references: when the last reference cell that points to an object
// dies (any other live reference cell to it keeps it), the object gets
// Link(kLinkReleased); objects owned by the heap delete themselves then.
// Destroying the heap does the same for the objects still referred to.
//
// Failures are engine statuses (script_status.h): 1 when a pool cannot grow
// (or would pass its cell limit: indexes have 28 bits and never wrap into
// the kind bits), 26 for a conversion the kind does not allow, and the
// statuses of the objects asked for a value. A failed operation leaves its
// target as it was (a new value: empty). Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_VALUE_HEAP_H_
#define FOLIVANE_COMPILER_SCRIPT_VALUE_HEAP_H_

#include <cstdint>

#include "raw_storage.h"
#include "script_value.h"
#include "storage.h"
#include "text_slice.h"

class ValueHeap {
 public:
  // Cells a pool may hold: index 2^28 - 1 would make the words of the empty
  // and failed-read values.
  static constexpr uint32_t kMaxCells = (1u << 28) - 1;

  explicit ValueHeap(uint32_t cellLimit = kMaxCells);
  ~ValueHeap();
  ValueHeap(const ValueHeap&) = delete;
  ValueHeap& operator=(const ValueHeap&) = delete;

  // A new value of the kind in *target (which is overwritten, not
  // released): Boolean false, Number 0, a reference to nothing, Integer 0,
  // the empty text.
  int32_t NewValue(uint32_t kind, ScriptValue* target);
  int32_t NewBoolean(bool value, ScriptValue* target);
  int32_t NewNumber(double value, ScriptValue* target);
  int32_t NewInteger(int32_t value, ScriptValue* target);
  // The cell shares the slice's text.
  int32_t NewString(const TextSlice& text, ScriptValue* target);
  // A reference to the object itself; the object gets Link(kLinkReferenced).
  int32_t NewObject(HostObject* object, ScriptValue* target);

  // *destination takes the source's cell (one more reference); what it
  // held before is released.
  void Copy(ScriptValue* destination, ScriptValue source);
  // Drops one reference (freeing the cell at 0); the word becomes empty.
  void Release(ScriptValue* value);
  // Releases the destination and gives it the source's cell; the source
  // becomes empty. Nothing when both are the same word.
  void Move(ScriptValue* destination, ScriptValue* source);

  // The conversions (value_conversion.cpp): they read the value without
  // changing it. ToBoolean fails with 26 for the empty value and kinds
  // without cells; ToInteger of a text that is no 31-bit decimal gives 12;
  // the others give NaN, 0 and "undefined" there. ToString's constant texts
  // share one buffer of the heap.
  int32_t ToBoolean(ScriptValue value, bool* out);
  int32_t ToNumber(ScriptValue value, double* out);
  int32_t ToInteger(ScriptValue value, int32_t* out);
  int32_t ToString(ScriptValue value, TextSlice& out);
  // Converts the value in place to a kind with cells other than the
  // object reference (26): a cell of that kind held once is kept,
  // otherwise a new cell takes the converted value and the old one is
  // released. On failure the value stays as it was.
  int32_t Convert(ScriptValue* value, uint32_t kind);

  // The payload of a value's cell; the value must be of that kind and
  // alive.
  bool BooleanOf(ScriptValue value);
  double NumberOf(ScriptValue value);
  MemberRef& ReferenceOf(ScriptValue value);
  int32_t IntegerOf(ScriptValue value);
  const TextSlice& StringOf(ScriptValue value);
  // Set the payload of a value's cell of that kind.
  void SetBooleanOf(ScriptValue value, bool b);
  void SetNumberOf(ScriptValue value, double x);
  void SetIntegerOf(ScriptValue value, int32_t i);
  void SetStringOf(ScriptValue value, const TextSlice& text);

  // The value the reference designates, converted to the kind, into *out
  // (which the caller releases); empty with status 0 for a null object.
  int32_t FromObject(const MemberRef& ref, int32_t hint, uint32_t kind, ScriptValue* out);

  // The cell's reference count; 0 for the empty value and kinds without
  // cells.
  int32_t RefCount(ScriptValue value);
  // Live cells of a kind, and cells its pool holds (live and free).
  uint32_t LiveCount(uint32_t kind) const { return kind < kValueKindsWithCells ? live_[kind] : 0; }
  uint32_t PoolCount(uint32_t kind) const;

 private:
  // The count word of a value's cell; null for the empty value.
  int32_t* CountOf(ScriptValue value);
  int32_t* CountOf(uint32_t kind, uint32_t index);
  void FreeCell(uint32_t kind, uint32_t index);
  // Units [start, start + length) of the constant text into `out`.
  int32_t ConstantText(uint32_t start, uint32_t length, TextSlice& out);

  RawStorage pools_[4];  // Boolean, Number, reference, Integer cells
  struct StringCell {
    int32_t count = 0;
    TextSlice text;
  };
  Storage<StringCell> strings_{6};
  int32_t freeHead_[kValueKindsWithCells] = {-1, -1, -1, -1, -1};
  uint32_t live_[kValueKindsWithCells] = {};
  uint32_t cellLimit_;
  // Object conversions ask objects for values, which may be references
  // again: past this depth a conversion fails (12) instead of recursing.
  uint32_t conversionDepth_ = 0;
  // "truefalseundefinednull0NaNInfinity": ToString's constant texts.
  TextSlice constants_;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_VALUE_HEAP_H_
