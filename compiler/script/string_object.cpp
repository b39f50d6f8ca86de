/*
 * Implements the script's String, both the constructor and the objects that hold a text. A name is
 * first resolved to a reference carrying only an identifier id, and GetMember or CallMember then
 * acts on that id. CallMember makes the result cell and passes it to Call, which fills it from
 * text_ and the arguments on the stack. The arguments stay on the stack, and text_ is not assigned
 * again after construction.
 */
#include "string_object.h"

#include <cmath>
#include <new>

#include "core_string.h"
#include "script_status.h"
#include "value_access.h"
#include "value_heap.h"

namespace {

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Makes a new String object of the text and a reference to it in *result.
int32_t NewStringObject(const TextSlice& text, ValueHeap& heap, ScriptValue* result) {
  auto* object = new (std::nothrow) StringObject(text, false);
  if (object == nullptr) return kStatusNoMemory;
  // Until NewObject succeeds the object belongs to this function, so a failure has to delete it
  // here.
  if (heap.NewObject(object, result) != kStatusOk) {
    delete object;
    return kStatusNoMemory;
  }
  return kStatusOk;
}

}  // namespace

StringObject::StringObject(const TextSlice& text, bool constructor, bool ownedByHeap)
    : text_(text), constructor_(constructor), ownedByHeap_(ownedByHeap) {}

// Deletes the object when the last value referring to it dies, but only if the heap owns it.
// Nothing may touch the object after that call.
void StringObject::Link(int32_t code, ValueHeap&) {
  if (code == kLinkReleased && ownedByHeap_) delete this;
}

int32_t StringObject::ResolveMember(const MemberName& name, MemberRef* ref, bool) {
  const int32_t id = name.id;
  // The constructor and the text objects answer separate sets of names. The range test relies on
  // the ids from kStringToString to kStringToUpperCase being consecutive; replace and length are
  // tested on their own.
  bool known = constructor_ ? id == kStringFromCharCode || id == kMemberConstruct
                            : (id >= kStringToString && id <= kStringToUpperCase) ||
                                  id == kStringReplace || id == kStringLength;
  if (!known) return kStatusMemberUnknown;
  *ref = MemberRef{this, -1, id, 0};
  return kStatusOk;
}

// Only the text itself and its length can be read, and the hint is ignored. Any other id leaves
// *result as it was.
int32_t StringObject::GetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue* result,
                                int32_t) {
  if (ref.id == kMemberSelf) {
    heap.Release(result);
    return heap.NewString(text_, result);
  }
  if (ref.id == kStringLength) {
    heap.Release(result);
    return heap.NewNumber(text_.Length(), result);
  }
  return kStatusCannotGetValue;
}

int32_t StringObject::CallMember(const MemberRef& ref, uint32_t count, ValueStack& stack,
                                 ScriptValue* result) {
  // With this check passed, InWindow cannot return null for an argument index below count.
  if (stack.Count() < count) return kStatusStackUnderflow;
  ValueHeap& heap = stack.heap();
  heap.Release(result);
  const int32_t id = ref.id;
  bool numeric = id == kStringCharCodeAt || id == kStringIndexOf || id == kStringLastIndexOf ||
                 id == kStringLength;
  // The cell's kind is fixed before the call. A number starts as NaN, which is what remains when
  // charCodeAt is given a position outside the text.
  int32_t status =
      numeric ? heap.NewNumber(std::nan(""), result) : heap.NewValue(kValueString, result);
  if (status == kStatusOk) status = Call(id, count, stack, *result);
  if (status == kStatusOk && id == kMemberConstruct) {
    // Construction first produces a plain string. Its text is taken out before the string is
    // released, and then goes into the new object.
    TextSlice text = heap.StringOf(*result);
    heap.Release(result);
    status = NewStringObject(text, heap, result);
  }
  if (status != kStatusOk) heap.Release(result);
  return status;
}

// Fills the result cell made for the member: a Number or a String.
int32_t StringObject::Call(int32_t id, uint32_t count, ValueStack& stack, ScriptValue result) {
  ValueHeap& heap = stack.heap();
  // Argument j, counted from the first; the empty value when absent.
  auto argument = [&](uint32_t j) { return j < count ? *stack.InWindow(j, count) : kEmptyValue; };
  const int32_t length = static_cast<int32_t>(text_.Length());
  TextSlice out;
  int32_t status = kStatusOk;
  // The conversions do nothing once status holds a failure, so a chain of them keeps the first
  // error and the case can simply break.
  auto integer = [&](uint32_t j, int32_t* v) {
    if (status == kStatusOk) status = heap.ToInteger(argument(j), v);
    return status == kStatusOk;
  };
  auto text = [&](uint32_t j, TextSlice& t) {
    if (status == kStatusOk) status = heap.ToString(argument(j), t);
    return status == kStatusOk;
  };
  // An empty or reversed range leaves out empty.
  auto sub = [&](int32_t start, int32_t end) {
    if (start < end) TextSlice::GetSubSlice(text_, out, start, end - start);
  };
  if ((id == kStringIndexOf || id == kStringLastIndexOf || id == kStringSlice ||
       id == kStringSubstring) &&
      count > 2) {
    return kStatusBadParameterCount;
  }
  switch (id) {
    case kMemberSelf:
    case kMemberConstruct:
      // The last argument supplies the text; without arguments it stays empty.
      if (count > 0) text(count - 1, out);
      break;
    case kStringFromCharCode:
      for (uint32_t j = 0; j < count && status == kStatusOk; ++j) {
        int32_t v = 0;
        char16_t unit = 0;
        // Only the low 16 bits count: 65601 gives the same unit as 65, the letter A.
        if (integer(j, &v)) unit = static_cast<char16_t>(v & 0xFFFF);
        if (status == kStatusOk && !out.AppendUnits(1, &unit)) status = kStatusNoMemory;
      }
      break;
    case kStringToString:
      out = text_;
      break;
    case kStringCharAt:
    case kStringCharCodeAt: {
      int32_t at = 0;
      // Without an argument the position is 0.
      if (count > 0 && !integer(count - 1, &at)) break;
      if (at < 0 || at >= length) break;
      if (id == kStringCharAt) {
        sub(at, at + 1);
      } else {
        heap.SetNumberOf(result, text_.Data()[at]);
      }
      break;
    }
    case kStringIndexOf: {
      TextSlice search;
      int32_t start = 0;
      if (!text(0, search) || (count > 1 && !integer(1, &start))) break;
      start = Clamp(start, 0, length);
      int32_t found = -1;
      if (search.IsEmpty()) {
        // An empty search text is found at the start position only while that lies inside the
        // text: in a text of 3 units, start 2 gives 2 and start 3 gives -1.
        found = start < length ? start : -1;
      } else {
        uint32_t at = text_.Find(search, static_cast<uint32_t>(start));
        // An answer at or beyond the length means that nothing was found.
        if (at < static_cast<uint32_t>(length)) found = static_cast<int32_t>(at);
      }
      heap.SetNumberOf(result, found);
      break;
    }
    case kStringLastIndexOf: {
      TextSlice search;
      double from = std::nan("");
      if (!text(0, search)) break;
      if (count > 1 && (status = heap.ToNumber(argument(1), &from)) != kStatusOk) break;
      const int32_t n = static_cast<int32_t>(search.Length());
      int32_t start = length - 1;
      // NaN, also the default, keeps the start at the last unit. Other values are limited to the
      // text before the cast, so a huge double never reaches int32_t.
      if (!std::isnan(from)) start = from < 0 ? 0 : from > length - 1 ? length - 1 : int32_t(from);
      int32_t found = -1;
      if (length == 0) {
        found = n == 0 ? 0 : -1;
      } else if (n == 0) {
        found = start;
      } else {
        // A match cannot begin after length - n. With length 5, n = 2 and start 4 the search
        // begins at 3 and goes down; a search text longer than the whole makes the bound negative,
        // and the loop does not run.
        for (int32_t at = start < length - n ? start : length - n; at >= 0 && found < 0; --at) {
          if (search.CompareUnits(text_.Data() + at, static_cast<uint32_t>(n), false) == 0) {
            found = at;
          }
        }
      }
      heap.SetNumberOf(result, found);
      break;
    }
    case kStringSlice: {
      if (count == 0) {
        out = text_;
        break;
      }
      int32_t start = 0, end = length;
      if (!integer(0, &start)) break;
      // A failed read as the second argument counts as absent, so the end stays at the length.
      if (count > 1 && ValueKind(argument(1)) != kValueFailedRead && !integer(1, &end)) break;
      auto position = [&](int32_t v) {
        // Negative positions count from the end: with length 5, -2 becomes 3, -9 becomes 0, and 8
        // is cut to 5.
        return v < 0 ? (v + length < 0 ? 0 : v + length) : v > length ? length : v;
      };
      sub(position(start), position(end));
      break;
    }
    case kStringSubstring: {
      if (count == 0) {
        out = text_;
        break;
      }
      int32_t start = 0, end = length;
      if (!integer(0, &start) || (count > 1 && !integer(1, &end))) break;
      start = Clamp(start, 0, length);
      end = Clamp(end, 0, length);
      // Unlike slice, the bounds may come in either order: 4 and 1 select units 1 to 3. Negative
      // values have already become 0.
      if (start > end) std::swap(start, end);
      sub(start, end);
      break;
    }
    case kStringReplace: {
      if (count != 2 && count != 3) return kStatusBadParameterCount;
      TextSlice pattern, replacement;
      double limit = 1;
      if (!text(0, pattern) || !text(1, replacement)) break;
      if (count == 3 && (status = heap.ToNumber(argument(2), &limit)) != kStatusOk) break;
      // A limit that is no number counts as 1, the same as leaving it out.
      if (std::isnan(limit)) limit = 1;
      out = text_;
      if (pattern.IsEmpty() || limit == 0) break;
      String whole, from, to;
      if (!text_.CopyToString(whole) || !pattern.CopyToString(from) ||
          !replacement.CopyToString(to)) {
        status = kStatusNoMemory;
        break;
      }
      // Testing the range first keeps the cast defined; negative and very large limits are passed
      // on as -1.
      int32_t most = limit < 0 || limit >= 2147483647.0 ? -1 : static_cast<int32_t>(limit);
      whole.Replace(from, to, most);
      // A failed copy of an empty result is not an error, since replacing the whole text with
      // nothing is a valid outcome.
      if (whole.last_error != 0 || (!whole.CopyToTextSlice(out) && whole.length() != 0)) {
        status = kStatusNoMemory;
      }
      break;
    }
    case kStringFold:
    case kStringToLowerCase:
    case kStringToUpperCase: {
      out = text_;
      bool ok = id == kStringFold          ? out.StripAccentsLatin()
                : id == kStringToLowerCase ? out.ToLowerLatin()
                                           : out.ToUpperLatin();
      // Here too, false for an empty text does not count as lack of memory.
      if (!ok && !out.IsEmpty()) status = kStatusNoMemory;
      break;
    }
    case kStringLength:
      heap.SetNumberOf(result, length);
      break;
    case kStringSplit:
      return kStatusNotImplemented;
    default:
      return kStatusInvalidType;
  }
  // Number cells were set in their own cases, so only a String cell takes out.
  if (status == kStatusOk && ValueKind(result) == kValueString) heap.SetStringOf(result, out);
  return status;
}

// Turns a string value into a reference to a new String object holding its text. Values of other
// kinds pass with success and stay unwrapped. The new reference moves into *value only once the
// object exists, so a failed creation leaves the string there.
int32_t WrapStringValue(ScriptValue* value, ValueHeap& heap) {
  int32_t status = ReadThroughIndexReference(value, heap);
  if (status != kStatusOk || ValueKind(*value) != kValueString) return status;
  ScriptValue object = kEmptyValue;
  status = NewStringObject(heap.StringOf(*value), heap, &object);
  if (status == kStatusOk) heap.Move(value, &object);
  return status;
}
