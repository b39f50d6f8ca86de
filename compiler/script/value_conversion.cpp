// ValueHeap's conversions: the tables by kind, and Convert in place.
#include <cmath>
#include <cstdint>
#include <limits>

#include "number_text.h"
#include "script_status.h"
#include "value_heap.h"

namespace {

// Sub-ranges of the constant text "truefalseundefinednull0NaNInfinity".
struct Range {
  // Both count UTF-16 units, not bytes.
  uint32_t start, length;
};
// Each range starts where the one before ends: 0 + 4 = 4, 4 + 5 = 9, 9 + 9 = 18. A change to the
// text in value_heap.cpp must be matched here.
constexpr Range kTrue = {0, 4};
constexpr Range kFalse = {4, 5};
constexpr Range kUndefined = {9, 9};
constexpr Range kNull = {18, 4};

// Object conversions nested deeper than this fail with 12.
constexpr uint32_t kMaxConversionDepth = 32;

// The number ToNumber gives for a value of no listed kind; the minus flips the sign bit, and the
// result is still NaN.
double EmptyNaN() { return -std::numeric_limits<double>::quiet_NaN(); }

// A double truncated toward zero into 32 bits: NaN gives 0 and values past
// the range saturate (the plain cast is undefined there).
int32_t TruncateToInt32(double x) {
  if (std::isnan(x)) return 0;
  // Both bounds are exact as doubles, so the cast below sees only values that fit: 2147483647.9
  // stops here as INT32_MAX, while -3.7 goes on and becomes -3.
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// A reference's value through its object: `null` for a null object, else
// the member's value of the kind, read by `read`.
template <typename T, typename Read>
int32_t ThroughObject(ValueHeap& heap, ScriptValue value, int32_t hint, uint32_t kind, T null,
                      T* out, Read read) {
  ScriptValue result;
  int32_t status = heap.FromObject(heap.ReferenceOf(value), hint, kind, &result);
  // After a success the result is empty only when the reference has no object, since Convert
  // otherwise leaves a cell of the wanted kind. The value is read out before the release below,
  // which may free that cell; on failure *out stays as it was.
  if (status == kStatusOk) *out = result == kEmptyValue ? null : read(heap, result);
  heap.Release(&result);
  return status;
}

}  // namespace

// Asks the object for the member's value of a kind and converts it: *out
// holds a value of `kind` on success, which the caller releases.
int32_t ValueHeap::FromObject(const MemberRef& ref, int32_t hint, uint32_t kind, ScriptValue* out) {
  *out = kEmptyValue;
  if (ref.object == nullptr) return kStatusOk;
  // GetMember may give another object reference, which Convert resolves by coming back here. The
  // limit ends a chain that leads back to itself before it uses up the stack.
  if (conversionDepth_ >= kMaxConversionDepth) return kStatusConversionFailed;
  ++conversionDepth_;
  int32_t status = ref.object->GetMember(ref, *this, out, hint);
  // The object may answer with another kind than the hint asks for: a string given for
  // kValueNumber is turned into a number here.
  if (status == kStatusOk) status = Convert(out, kind);
  --conversionDepth_;
  // Convert leaves its input in place when it fails, so the member's value still has to be given
  // back.
  if (status != kStatusOk) Release(out);
  return status;
}

// Only NaN and either zero are false among numbers, and only the empty text among strings, so the
// texts "0" and "false" give true. A null object gives false. A kind without a case is an error
// here and leaves *out alone, while the other three conversions have a result for it.
int32_t ValueHeap::ToBoolean(ScriptValue value, bool* out) {
  switch (ValueKind(value)) {
    case kValueBoolean:
      *out = BooleanOf(value);
      return kStatusOk;
    case kValueNumber: {
      double x = NumberOf(value);
      *out = !(x == 0 || std::isnan(x));
      return kStatusOk;
    }
    case kValueObject:
      return ThroughObject(*this, value, kHintBoolean, kValueBoolean, false, out,
                           [](ValueHeap& heap, ScriptValue v) { return heap.BooleanOf(v); });
    case kValueInteger:
      *out = IntegerOf(value) != 0;
      return kStatusOk;
    case kValueString:
      *out = StringOf(value).Length() != 0;
      return kStatusOk;
    default:
      return kStatusBadHeap;
  }
}

// Text goes through TextToNumber, which reports no status, so a string cannot make this call fail.
// A null object gives 0, a value of no listed kind NaN.
int32_t ValueHeap::ToNumber(ScriptValue value, double* out) {
  switch (ValueKind(value)) {
    case kValueBoolean:
      *out = BooleanOf(value) ? 1 : 0;
      return kStatusOk;
    case kValueNumber:
      *out = NumberOf(value);
      return kStatusOk;
    case kValueObject:
      return ThroughObject(*this, value, kHintNumber, kValueNumber, 0.0, out,
                           [](ValueHeap& heap, ScriptValue v) { return heap.NumberOf(v); });
    case kValueInteger:
      *out = IntegerOf(value);
      return kStatusOk;
    case kValueString:
      *out = TextToNumber(StringOf(value));
      return kStatusOk;
    default:
      *out = EmptyNaN();
      return kStatusOk;
  }
}

// Unlike ToNumber, this fails on text that does not parse. Numbers lose their fraction and
// saturate, and a null object gives 0.
int32_t ValueHeap::ToInteger(ScriptValue value, int32_t* out) {
  switch (ValueKind(value)) {
    case kValueBoolean:
      *out = BooleanOf(value) ? 1 : 0;
      return kStatusOk;
    case kValueNumber:
      *out = TruncateToInt32(NumberOf(value));
      return kStatusOk;
    case kValueObject:
      return ThroughObject(*this, value, kHintInteger, kValueInteger, 0, out,
                           [](ValueHeap& heap, ScriptValue v) { return heap.IntegerOf(v); });
    case kValueInteger:
      *out = IntegerOf(value);
      return kStatusOk;
    case kValueString:
      return StringOf(value).ParseSigned(10, out) ? kStatusOk : kStatusConversionFailed;
    default:
      *out = 0;
      return kStatusOk;
  }
}

int32_t ValueHeap::ToString(ScriptValue value, TextSlice& out) {
  auto constant = [&](Range range) { return ConstantText(range.start, range.length, out); };
  switch (ValueKind(value)) {
    case kValueBoolean:
      return constant(BooleanOf(value) ? kTrue : kFalse);
    case kValueNumber:
      // The number text is appended, so what the caller's slice held before must go first.
      out.Release();
      return AppendNumberText(NumberOf(value), out) ? kStatusOk : kStatusNoMemory;
    case kValueObject: {
      // Handled before FromObject, which reports success with an empty result for a null object;
      // StringOf would then look up a cell that the empty value does not have.
      if (ReferenceOf(value).object == nullptr) return constant(kNull);
      ScriptValue result;
      int32_t status = FromObject(ReferenceOf(value), kHintString, kValueString, &result);
      // Taken before the release, which may free the string cell and its text.
      if (status == kStatusOk) out = StringOf(result);
      Release(&result);
      return status;
    }
    case kValueInteger:
      out.Release();
      return out.AppendSigned(IntegerOf(value)) ? kStatusOk : kStatusNoMemory;
    case kValueString:
      out = StringOf(value);
      return kStatusOk;
    default:
      return constant(kUndefined);
  }
}

// Builds the converted value in a fresh cell and swaps it in at the end, so a failure leaves
// *value as it was.
int32_t ValueHeap::Convert(ScriptValue* value, uint32_t kind) {
  if (kind == kValueObject || kind >= kValueKindsWithCells) return kStatusBadHeap;
  // A cell of the right kind is kept only when nobody else holds it. An integer cell with count 2
  // is copied instead: the caller gets a new cell with count 1 and the old one drops to 1, so a
  // later change in place stays private.
  if (ValueKind(*value) == kind && RefCount(*value) == 1) return kStatusOk;
  ScriptValue fresh;
  int32_t status = NewValue(kind, &fresh);
  if (status != kStatusOk) return status;
  switch (kind) {
    case kValueBoolean: {
      bool b = false;
      status = ToBoolean(*value, &b);
      SetBooleanOf(fresh, b);
      break;
    }
    case kValueNumber: {
      double x = 0;
      status = ToNumber(*value, &x);
      SetNumberOf(fresh, x);
      break;
    }
    case kValueInteger: {
      int32_t i = 0;
      status = ToInteger(*value, &i);
      SetIntegerOf(fresh, i);
      break;
    }
    default: {
      TextSlice text;
      status = ToString(*value, text);
      if (status == kStatusOk) SetStringOf(fresh, text);
      break;
    }
  }
  // The setters above may have stored a default after a failed conversion; it goes away with the
  // fresh cell.
  if (status != kStatusOk) {
    Release(&fresh);
    return status;
  }
  Move(value, &fresh);
  return kStatusOk;
}
