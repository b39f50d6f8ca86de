/*
 * Stores script values in one pool of counted cells per kind, with a ScriptValue naming a cell by
 * kind and index. NewValue takes a cell from the kind's free list or grows the pool; Copy, Release
 * and Move keep the counts right, and the last Release hands the cell to FreeCell. Reference cells
 * also tell their HostObject when it is referenced and when its last cell goes. A pool whose live_
 * total falls to zero is dropped whole, so a ScriptValue must not be used after its release.
 */
#include "value_heap.h"

#include <cstddef>
#include <vector>

#include "script_status.h"

namespace {

// The cells of the raw pools: the count word, then the payload.
struct BooleanCell {
  // While the cell is in use this is its reference count; on the free list it is the index of the
  // next free cell, or -1 at the end.
  int32_t count;
  uint8_t value;
};
struct NumberCell {
  int32_t count;
  double value;
};
struct ReferenceCell {
  int32_t count;
  MemberRef ref;
};
struct IntegerCell {
  int32_t count;
  int32_t value;
};
// CountOf reads the first word of a raw cell without knowing its type, so the count has to come
// first in each.
static_assert(offsetof(BooleanCell, count) == 0 && offsetof(NumberCell, count) == 0 &&
              offsetof(ReferenceCell, count) == 0 && offsetof(IntegerCell, count) == 0);

constexpr uint8_t kPoolShift = 6;  // cells a page: 64

constexpr char16_t kConstants[] = u"truefalseundefinednull0NaNInfinity";
// The pieces add up to 4 + 5 + 9 + 4 + 1 + 3 + 8 = 34 units; the array has one more for the
// terminating zero.
constexpr uint32_t kConstantUnits = 34;
static_assert(sizeof kConstants / sizeof(char16_t) == kConstantUnits + 1);

}  // namespace

// The pools are indexed by kind, so their order here must follow the numbering of the kinds.
// Strings have their own storage, strings_, because their cells hold a TextSlice.
ValueHeap::ValueHeap(uint32_t cellLimit)
    : pools_{RawStorage(kPoolShift, sizeof(BooleanCell)),
             RawStorage(kPoolShift, sizeof(NumberCell)),
             RawStorage(kPoolShift, sizeof(ReferenceCell)),
             RawStorage(kPoolShift, sizeof(IntegerCell))},
      cellLimit_(cellLimit < kMaxCells ? cellLimit : kMaxCells) {
  // Without it ToString copies the texts (value_conversion.cpp).
  constants_.WrapUnits(kConstants, kConstantUnits);
}

ValueHeap::~ValueHeap() {
  // Objects still referred to get their last release, once each.
  std::vector<HostObject*> objects;
  RawStorage& references = pools_[kValueObject];
  for (uint32_t i = 0; i < references.Count(); ++i) {
    auto* cell = reinterpret_cast<ReferenceCell*>(references.ElementAt(i));
    if (cell->ref.object == nullptr) continue;
    bool seen = false;
    for (HostObject* object : objects) seen = seen || object == cell->ref.object;
    if (!seen) objects.push_back(cell->ref.object);
    // Cleared before any Link call below, so that values released from inside Link find no object
    // here and do not announce it a second time.
    cell->ref.object = nullptr;
  }
  for (HostObject* object : objects) object->Link(kLinkReleased, *this);
}

// A kind without cells counts 0, which makes every index out of range for the checked CountOf.
uint32_t ValueHeap::PoolCount(uint32_t kind) const {
  if (kind == kValueString) return strings_.Count();
  return kind < kValueString ? pools_[kind].Count() : 0;
}

// Does not check its arguments; the index must be below PoolCount(kind).
int32_t* ValueHeap::CountOf(uint32_t kind, uint32_t index) {
  if (kind == kValueString) return &strings_[index].count;
  return reinterpret_cast<int32_t*>(pools_[kind].ElementAt(index));
}

// Gives null for a value without a cell, which is how Copy and Release pass over empty values.
int32_t* ValueHeap::CountOf(ScriptValue value) {
  uint32_t kind = ValueKind(value);
  if (kind >= kValueKindsWithCells || ValueIndex(value) >= PoolCount(kind)) return nullptr;
  return CountOf(kind, ValueIndex(value));
}

int32_t ValueHeap::RefCount(ScriptValue value) {
  int32_t* count = CountOf(value);
  return count ? *count : 0;
}

// Gives the caller a cell with count 1 and a default payload; on failure *target is left empty.
int32_t ValueHeap::NewValue(uint32_t kind, ScriptValue* target) {
  *target = kEmptyValue;
  if (kind >= kValueKindsWithCells) return kStatusBadHeap;
  uint32_t index;
  if (freeHead_[kind] != -1) {
    index = static_cast<uint32_t>(freeHead_[kind]);
    // Takes the first cell off the free list. Its count word holds the next free index and must be
    // read before it is set to 1.
    freeHead_[kind] = *CountOf(kind, index);
  } else {
    index = PoolCount(kind);
    // The limit applies to the cells of one pool, and is reached only when no freed cell can be
    // used again.
    if (index >= cellLimit_) return kStatusNoMemory;
    if (kind == kValueString) {
      if (strings_.AppendNew() == nullptr) return kStatusNoMemory;
    } else if (pools_[kind].AppendSlot() == nullptr) {
      return kStatusNoMemory;
    }
  }
  *CountOf(kind, index) = 1;
  // live_ counts references, not cells: one cell held by three values adds 3.
  ++live_[kind];
  *target = MakeValue(kind, index);
  switch (kind) {
    case kValueBoolean:
      reinterpret_cast<BooleanCell*>(pools_[kind].ElementAt(index))->value = 0;
      break;
    case kValueNumber:
      reinterpret_cast<NumberCell*>(pools_[kind].ElementAt(index))->value = 0.0;
      break;
    case kValueObject:
      // The object must start as null, because FreeCell and the destructor scan every slot of this
      // pool for object pointers.
      reinterpret_cast<ReferenceCell*>(pools_[kind].ElementAt(index))->ref = MemberRef();
      break;
    case kValueInteger:
      reinterpret_cast<IntegerCell*>(pools_[kind].ElementAt(index))->value = 0;
      break;
    default:
      break;  // a string cell keeps the empty slice it was freed with
  }
  return kStatusOk;
}

int32_t ValueHeap::NewBoolean(bool value, ScriptValue* target) {
  int32_t status = NewValue(kValueBoolean, target);
  if (status == kStatusOk) SetBooleanOf(*target, value);
  return status;
}

int32_t ValueHeap::NewNumber(double value, ScriptValue* target) {
  int32_t status = NewValue(kValueNumber, target);
  if (status == kStatusOk) SetNumberOf(*target, value);
  return status;
}

int32_t ValueHeap::NewInteger(int32_t value, ScriptValue* target) {
  int32_t status = NewValue(kValueInteger, target);
  if (status == kStatusOk) SetIntegerOf(*target, value);
  return status;
}

int32_t ValueHeap::NewString(const TextSlice& text, ScriptValue* target) {
  int32_t status = NewValue(kValueString, target);
  if (status == kStatusOk) SetStringOf(*target, text);
  return status;
}

// The object hears of each new reference cell, but not of a Copy, which shares the cell. Release
// is announced once, when no cell names the object any more.
int32_t ValueHeap::NewObject(HostObject* object, ScriptValue* target) {
  int32_t status = NewValue(kValueObject, target);
  if (status != kStatusOk) return status;
  ReferenceOf(*target).object = object;
  if (object != nullptr) object->Link(kLinkReferenced, *this);
  return kStatusOk;
}

// This getter and the ones below check neither kind nor index; callers test ValueKind first.
bool ValueHeap::BooleanOf(ScriptValue value) {
  return reinterpret_cast<BooleanCell*>(pools_[kValueBoolean].ElementAt(ValueIndex(value)))
             ->value != 0;
}

double ValueHeap::NumberOf(ScriptValue value) {
  return reinterpret_cast<NumberCell*>(pools_[kValueNumber].ElementAt(ValueIndex(value)))->value;
}

MemberRef& ValueHeap::ReferenceOf(ScriptValue value) {
  return reinterpret_cast<ReferenceCell*>(pools_[kValueObject].ElementAt(ValueIndex(value)))->ref;
}

int32_t ValueHeap::IntegerOf(ScriptValue value) {
  return reinterpret_cast<IntegerCell*>(pools_[kValueInteger].ElementAt(ValueIndex(value)))->value;
}

// The reference points into the cell, so it must not be kept past the value's last release.
const TextSlice& ValueHeap::StringOf(ScriptValue value) { return strings_[ValueIndex(value)].text; }

void ValueHeap::SetBooleanOf(ScriptValue value, bool b) {
  reinterpret_cast<BooleanCell*>(pools_[kValueBoolean].ElementAt(ValueIndex(value)))->value =
      b ? 1 : 0;
}

void ValueHeap::SetNumberOf(ScriptValue value, double x) {
  reinterpret_cast<NumberCell*>(pools_[kValueNumber].ElementAt(ValueIndex(value)))->value = x;
}

void ValueHeap::SetIntegerOf(ScriptValue value, int32_t i) {
  reinterpret_cast<IntegerCell*>(pools_[kValueInteger].ElementAt(ValueIndex(value)))->value = i;
}

void ValueHeap::SetStringOf(ScriptValue value, const TextSlice& text) {
  strings_[ValueIndex(value)].text = text;
}

int32_t ValueHeap::ConstantText(uint32_t start, uint32_t length, TextSlice& out) {
  // Shared when the constant could be wrapped, copied otherwise.
  if (constants_.IsEmpty()) {
    return out.InitFromUnits(length, kConstants + start) ? kStatusOk : kStatusNoMemory;
  }
  TextSlice::GetSubSlice(constants_, out, start, length);
  return kStatusOk;
}

// Copying a value onto itself works: the count goes from 1 to 2 and back to 1, and since source is
// passed by value it outlives the clearing of *destination.
void ValueHeap::Copy(ScriptValue* destination, ScriptValue source) {
  int32_t* count = CountOf(source);
  if (count != nullptr) {
    ++*count;
    ++live_[ValueKind(source)];
  }
  // Counted first: a destination holding the same cell must not free it.
  Release(destination);
  *destination = source;
}

// The caller's value is emptied before anything is freed, because FreeCell can call Link, which
// may come back into the heap. An empty value is left as it is.
void ValueHeap::Release(ScriptValue* value) {
  int32_t* count = CountOf(*value);
  uint32_t kind = ValueKind(*value);
  uint32_t index = ValueIndex(*value);
  *value = kEmptyValue;
  if (count == nullptr) return;
  --live_[kind];
  if (--*count == 0) FreeCell(kind, index);
}

// Hands over the source's reference, so the moved cell's count does not change. Without the first
// test, moving a value onto itself would release it.
void ValueHeap::Move(ScriptValue* destination, ScriptValue* source) {
  if (destination == source) return;
  Release(destination);
  *destination = *source;
  *source = kEmptyValue;
}

// Called when the count has reached zero and live_ is already lowered. Releasing a reference cell
// costs a scan of its pool, since objects keep no count of the cells naming them here.
void ValueHeap::FreeCell(uint32_t kind, uint32_t index) {
  if (kind == kValueObject) {
    MemberRef& ref = reinterpret_cast<ReferenceCell*>(pools_[kind].ElementAt(index))->ref;
    HostObject* object = ref.object;
    // Cleared first, or the scan below would find this very cell and take the object as still
    // held.
    ref.object = nullptr;
    if (object != nullptr) {
      bool held = false;
      RawStorage& references = pools_[kValueObject];
      for (uint32_t i = 0; i < references.Count() && !held; ++i) {
        held = reinterpret_cast<ReferenceCell*>(references.ElementAt(i))->ref.object == object;
      }
      // Link may release values of its own (an Object's properties), which
      // can reach this pool again: the cell is out of use already.
      if (!held) object->Link(kLinkReleased, *this);
    }
  }
  // Tested after Link, whose own releases may have brought the total to zero. The free list is
  // reset along with the pool, as its indices would point at cells that are gone.
  if (live_[kind] == 0) {
    if (kind == kValueString) {
      strings_.Clear();
    } else {
      pools_[kind].FreePages();
    }
    freeHead_[kind] = -1;
    return;
  }
  *CountOf(kind, index) = freeHead_[kind];
  // Puts the cell at the head of the list: with head 2, freeing cell 5 stores 2 in its count word
  // and makes 5 the head, so the next NewValue takes 5 and restores 2.
  freeHead_[kind] = static_cast<int32_t>(index);
  // Drops the text now, so that NewValue can hand the cell out again as an empty string.
  if (kind == kValueString) strings_[index].text.Release();
}
