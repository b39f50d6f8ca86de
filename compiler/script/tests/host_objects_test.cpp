/*
 * Drives the String, property bag, Function and Date objects through calls, reads, writes and name
 * lookups, and compares the status and the result with what is expected. Arguments are created in
 * a ValueHeap, pushed on a ValueStack and handed to the object with a MemberRef; the result comes
 * back as a further heap value. A value that a test receives is a reference it has to release, and
 * most tests end by checking that the heap has no live cells left. Objects on the C++ stack are
 * built with a last argument of false; those made with new leave it out and belong to the heap
 * from NewObject on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "date_object.h"
#include "function_object.h"
#include "property_bag_object.h"
#include "script_status.h"
#include "script_test_util.h"
#include "string_object.h"
#include "system_services.h"
#include "value_heap.h"

namespace {

using Argument = std::variant<double, std::u16string, bool>;

// An argument value of the heap.
ScriptValue Value(ValueHeap& heap, const Argument& a) {
  // The caller owns the one reference returned and must release it or push it on a stack.
  ScriptValue v = kEmptyValue;
  if (const double* x = std::get_if<double>(&a)) {
    heap.NewNumber(*x, &v);
  } else if (const bool* b = std::get_if<bool>(&a)) {
    heap.NewBoolean(*b, &v);
  } else {
    heap.NewString(Slice(std::get<std::u16string>(a)), &v);
  }
  return v;
}

struct Call {
  int32_t status;
  ScriptValue result = kEmptyValue;
};

// Calls the member by identifier, as index -1 with a last field of 0 says. The arguments are
// pushed first to last, and the stack releases them when it goes out of scope here, so the caller
// has only the result to release.
Call CallMember(HostObject& object, ValueHeap& heap, int32_t id, const std::vector<Argument>& args,
                int32_t index = -1) {
  ValueStack stack(heap);
  for (const Argument& a : args) stack.Push(Value(heap, a));
  Call call;
  call.status = object.CallMember(MemberRef{&object, index, id, 0},
                                  static_cast<uint32_t>(args.size()), stack, &call.result);
  return call;
}

// The result as text: a String's text, a Number through ToString, "-" for
// the empty value.
std::string Shown(ValueHeap& heap, ScriptValue v) {
  if (v == kEmptyValue) return "-";
  TextSlice text;
  EXPECT_EQ(heap.ToString(v, text), kStatusOk);
  return Printable(Units(text));
}

// Checks each kind of value that occupies heap cells and prints the kind that still has some. Call
// it after the last release and while no stack or object still holds a value.
void ExpectNoValuesLeft(ValueHeap& heap) {
  for (uint32_t kind = 0; kind < kValueKindsWithCells; ++kind) {
    EXPECT_EQ(heap.LiveCount(kind), 0u) << kind;
  }
}

TEST(StringObject, Members) {
  ValueHeap heap;
  // Positions are units from 0. For "Hello", slice(-2) counts back from the length, 5 - 2 = 3, and
  // gives "lo"; slice(3, 1) is empty, while substring(4, 1) swaps its ends and gives units 1 to 3,
  // "ell". An empty search text is found at 2 but not at 5, the length. Replace ignores case and
  // takes a count as its third argument: on "abcABC" a count of 2 changes both b and B, while no
  // count or NaN changes just the first.
  const struct {
    std::u16string text;
    int32_t id;
    std::vector<Argument> args;
    std::string expected;  // "-": no result
    int32_t status;
  } cases[] = {
      {u"Hello", kStringToString, {}, "Hello", 0},
      {u"Hello", kStringCharAt, {1.0}, "e", 0},
      {u"Hello", kStringCharAt, {}, "H", 0},
      {u"Hello", kStringCharAt, {5.0}, "", 0},
      {u"Hello", kStringCharAt, {-1.0}, "", 0},
      {u"Hello", kStringCharAt, {u"x"}, "-", kStatusConversionFailed},
      {u"Hello", kStringCharCodeAt, {4.0}, "111", 0},
      {u"Hello", kStringCharCodeAt, {5.0}, "NaN", 0},
      {u"Hello", kStringIndexOf, {u"l"}, "2", 0},
      {u"Hello", kStringIndexOf, {u"l", 3.0}, "3", 0},
      {u"Hello", kStringIndexOf, {u"L"}, "-1", 0},
      {u"Hello", kStringIndexOf, {u"", 2.0}, "2", 0},
      {u"Hello", kStringIndexOf, {u"", 5.0}, "-1", 0},
      {u"Hello", kStringIndexOf, {u"l", 1.0, 2.0}, "-", kStatusBadParameterCount},
      {u"Hello", kStringLastIndexOf, {u"l"}, "3", 0},
      {u"Hello", kStringLastIndexOf, {u"l", 2.0}, "2", 0},
      {u"Hello", kStringLastIndexOf, {u"lo", 9.0}, "3", 0},
      {u"Hello", kStringLastIndexOf, {u"x"}, "-1", 0},
      {u"Hello", kStringLastIndexOf, {u"Hello!"}, "-1", 0},
      {u"", kStringLastIndexOf, {u"x"}, "-1", 0},
      {u"", kStringLastIndexOf, {u""}, "0", 0},
      {u"Hello", kStringSlice, {-2.0}, "lo", 0},
      {u"Hello", kStringSlice, {1.0, -1.0}, "ell", 0},
      {u"Hello", kStringSlice, {3.0, 1.0}, "", 0},
      {u"Hello", kStringSlice, {}, "Hello", 0},
      {u"Hello", kStringSlice, {-9.0, 99.0}, "Hello", 0},
      {u"Hello", kStringSubstring, {4.0, 1.0}, "ell", 0},
      {u"Hello", kStringSubstring, {-3.0}, "Hello", 0},
      {u"Hello", kStringSubstring, {1.0, 2.0, 3.0}, "-", kStatusBadParameterCount},
      {u"abcABC", kStringReplace, {u"B", u"-"}, "a-cABC", 0},
      {u"abcABC", kStringReplace, {u"b", u"-", 2.0}, "a-cA-C", 0},
      {u"abcABC", kStringReplace, {u"b", u"-", std::nan("")}, "a-cABC", 0},
      {u"abcABC", kStringReplace, {u"b"}, "-", kStatusBadParameterCount},
      {u"\u00C9t\u00E9", kStringFold, {}, "Ete", 0},
      {u"\u00C9t\u00E9 A", kStringToLowerCase, {}, "\\u00E9t\\u00E9 a", 0},
      {u"\u00E9t\u00E9 a\u4E2D", kStringToUpperCase, {}, "\\u00C9T\\u00C9 A\\u4E2D", 0},
      {u"a,b", kStringSplit, {u","}, "-", kStatusNotImplemented},
      {u"Hello", kStringLength, {}, "5", 0},
      {u"Hello", 999, {}, "-", kStatusInvalidType},
  };
  for (const auto& c : cases) {
    StringObject object(Slice(c.text), false, false);
    Call call = CallMember(object, heap, c.id, c.args);
    EXPECT_EQ(call.status, c.status) << c.id << " " << Printable(c.text);
    EXPECT_EQ(Shown(heap, call.result), c.expected) << c.id << " " << Printable(c.text);
    // Failed cases come through here too, with a result that is still the empty value.
    heap.Release(&call.result);
  }
  ExpectNoValuesLeft(heap);
}

TEST(StringObject, ConstructorAndReading) {
  ValueHeap heap;
  StringObject constructor(TextSlice(), true, false);
  // Character codes are cut to 16 bits: 105 + 65536 is 65641, whose low 16 bits are 105 again, the
  // letter "i".
  Call call = CallMember(constructor, heap, kStringFromCharCode, {72.0, 105.0 + 65536});
  EXPECT_EQ(Shown(heap, call.result), "Hi");
  heap.Release(&call.result);
  // Called as a function with several arguments, the constructor converts the last one, so 1 is
  // passed over and 2.5 becomes the text.
  call = CallMember(constructor, heap, kMemberSelf, {1.0, 2.5});
  EXPECT_EQ(Shown(heap, call.result), "2.5");
  heap.Release(&call.result);
  call = CallMember(constructor, heap, kMemberSelf, {});
  EXPECT_EQ(Shown(heap, call.result), "");
  heap.Release(&call.result);
  call = CallMember(constructor, heap, kMemberConstruct, {u"made"});
  ASSERT_EQ(ValueKind(call.result), kValueObject);
  // A borrowed pointer: call.result holds the only reference, so the object may be used until that
  // is released below.
  HostObject* made = heap.ReferenceOf(call.result).object;
  ScriptValue text = kEmptyValue;
  // Identifier 0 with index -1 reads the object's own value, here its text.
  ASSERT_EQ(made->GetMember(MemberRef{made, -1, 0, 0}, heap, &text, kHintString), kStatusOk);
  EXPECT_EQ(Shown(heap, text), "made");
  heap.Release(&text);
  ASSERT_EQ(made->GetMember(MemberRef{made, -1, kStringLength, 0}, heap, &text, kHintAny),
            kStatusOk);
  EXPECT_EQ(heap.NumberOf(text), 4);
  heap.Release(&text);
  // A method can be called but not read as a property. The failed read leaves nothing in text to
  // release.
  EXPECT_EQ(made->GetMember(MemberRef{made, -1, kStringCharAt, 0}, heap, &text, kHintAny),
            kStatusCannotGetValue);
  heap.Release(&call.result);  // the object goes with its last reference
  ExpectNoValuesLeft(heap);

  // Resolution: the constructor and an instance know different names.
  const struct {
    bool constructor;
    int32_t id;
    int32_t status;
  } names[] = {
      {true, kStringFromCharCode, 0}, {true, kMemberConstruct, 0},     {true, kStringCharAt, 4},
      {false, kStringToString, 0},    {false, kStringToUpperCase, 0},  {false, kStringReplace, 0},
      {false, kStringLength, 0},      {false, kStringFromCharCode, 4}, {false, 0, 4}};
  for (const auto& n : names) {
    StringObject object(TextSlice(), n.constructor, false);
    MemberRef ref;
    // The name's text is empty, so the identifier alone decides: 0 if this side has the member, 4
    // if it belongs to the other side or is 0.
    EXPECT_EQ(object.ResolveMember(MemberName{TextSlice(), n.id}, &ref, false), n.status) << n.id;
  }
}

TEST(StringObject, WrapStringValue) {
  ValueHeap heap;
  ScriptValue v;
  heap.NewString(Slice(u"abc"), &v);
  // The value is replaced in place: v now refers to an object that keeps the text, and the single
  // release below must free both the object and the string.
  ASSERT_EQ(WrapStringValue(&v, heap), kStatusOk);
  ASSERT_EQ(ValueKind(v), kValueObject);
  EXPECT_EQ(Shown(heap, v), "abc");  // read through the object
  heap.Release(&v);
  heap.NewNumber(2, &v);
  // A value that is not a string passes through with a good status and is still the same kind.
  EXPECT_EQ(WrapStringValue(&v, heap), kStatusOk);
  EXPECT_EQ(ValueKind(v), kValueNumber);
  heap.Release(&v);
  ExpectNoValuesLeft(heap);
}

TEST(PropertyBagObject, Properties) {
  ValueHeap heap;
  // Declared after the heap, so the bag is destroyed first, while the heap that holds its property
  // still exists. The property stays in the bag to the end, which is why this test does not count
  // live values.
  PropertyBagObject object(heap, false, false);
  MemberRef ref;
  // The last argument says whether a missing name is to be added. With false the lookup fails and
  // the bag stays empty.
  EXPECT_EQ(object.ResolveMember(MemberName{Slice(u"a"), 0}, &ref, false), kStatusMemberUnknown);
  EXPECT_EQ(object.PropertyCount(), 0u);
  ASSERT_EQ(object.ResolveMember(MemberName{Slice(u"a"), 0}, &ref, true), kStatusOk);
  EXPECT_EQ(ref.index, 0);
  EXPECT_EQ(ref.byIndex, 1);
  ScriptValue value = kEmptyValue;
  // Adding a name gives it a slot without a value, and reading such a slot is an error, not an
  // empty result.
  EXPECT_EQ(object.GetMember(ref, heap, &value, kHintAny), kStatusCannotGetValue);
  ScriptValue seven = Value(heap, 7.0);
  EXPECT_EQ(object.SetMember(ref, heap, seven), kStatusOk);
  // The bag took a reference of its own in SetMember, so the 7 can still be read after this
  // release.
  heap.Release(&seven);
  ASSERT_EQ(object.GetMember(ref, heap, &value, kHintAny), kStatusOk);
  EXPECT_EQ(heap.NumberOf(value), 7);
  heap.Release(&value);
  MemberRef again;
  // Asking to add a name that exists finds the old slot: the index is 0 again and the count stays
  // 1.
  ASSERT_EQ(object.ResolveMember(MemberName{Slice(u"a"), 0}, &again, true), kStatusOk);
  EXPECT_EQ(again.index, 0);
  EXPECT_EQ(object.PropertyCount(), 1u);
  // Identifiers and indexes out of range.
  EXPECT_EQ(object.GetMember(MemberRef{&object, -1, 185, 0}, heap, &value, kHintAny),
            kStatusBadMemberCode);
  EXPECT_EQ(object.GetMember(MemberRef{&object, 1, 0, 1}, heap, &value, kHintAny),
            kStatusBadMemberCode);
  EXPECT_EQ(object.SetMember(MemberRef{&object, 3, 0, 1}, heap, kEmptyValue), kStatusBadMemberCode);
  TextSlice name;
  // Enumeration goes by position from 0, and the status for an unknown member marks the end.
  ASSERT_EQ(object.EnumerateMember(0, &ref, &name), kStatusOk);
  EXPECT_EQ(Units(name), u"a");
  EXPECT_EQ(object.EnumerateMember(1, &ref, &name), kStatusMemberUnknown);
  // The instance is not callable.
  EXPECT_EQ(CallMember(object, heap, 0, {}).status, kStatusInvalidType);
}

TEST(PropertyBagObject, Constructor) {
  ValueHeap heap;
  PropertyBagObject constructor(heap, true, false);
  MemberRef ref;
  // The constructor takes no properties, even when asked to add the name.
  EXPECT_EQ(constructor.ResolveMember(MemberName{Slice(u"x"), 0}, &ref, true),
            kStatusMemberUnknown);
  EXPECT_EQ(constructor.ResolveMember(MemberName{TextSlice(), kMemberConstruct}, &ref, false), 0);
  const struct {
    std::vector<Argument> args;
    int32_t status;
    int32_t classCode;  // of the object made, -1 none
  } cases[] = {
      {{}, 0, 2},
      {{u"text"}, 0, 0},
      {{true}, kStatusNotImplemented, -1},
      {{1.5}, kStatusNotImplemented, -1},
      {{1.0, 2.0}, kStatusBadParameterCount, -1},
  };
  for (const auto& c : cases) {
    // A plain call and a construction must behave alike, so each row runs with both identifiers.
    for (int32_t id : {0, int32_t{kMemberConstruct}}) {
      Call call = CallMember(constructor, heap, id, c.args);
      EXPECT_EQ(call.status, c.status) << c.args.size();
      if (c.classCode < 0) {
        // A failed call must not leave a half-made object behind.
        EXPECT_EQ(call.result, kEmptyValue);
      } else {
        ASSERT_EQ(ValueKind(call.result), kValueObject);
        EXPECT_EQ(heap.ReferenceOf(call.result).object->ClassCode(), c.classCode);
      }
      heap.Release(&call.result);
    }
  }
  // An object reference comes back unchanged.
  ValueStack stack(heap);
  auto* inner = new PropertyBagObject(heap, false);
  ScriptValue v;
  heap.NewObject(inner, &v);
  // The reference in v passes to the stack here, so v is not released separately.
  stack.Push(v);
  ScriptValue result = kEmptyValue;
  ASSERT_EQ(constructor.CallMember(MemberRef{&constructor, -1, 0, 0}, 1, stack, &result), 0);
  EXPECT_EQ(heap.ReferenceOf(result).object, inner);
  // The same call through a property index is refused; the constructor can be called only by
  // identifier.
  EXPECT_EQ(constructor.CallMember(MemberRef{&constructor, 0, 0, 1}, 1, stack, &result),
            kStatusInvalidType);
  heap.Release(&result);
  // This stack lives until the end of the test, so it has to let go of its argument before the
  // heap is counted.
  stack.Clear();
  ExpectNoValuesLeft(heap);
}

TEST(PropertyBagObject, PropertiesAreReleasedWithTheObject) {
  ValueHeap heap;
  auto* outer = new PropertyBagObject(heap, false);
  auto* inner = new StringObject(Slice(u"s"), false);
  ScriptValue outerValue, innerValue;
  heap.NewObject(outer, &outerValue);
  heap.NewObject(inner, &innerValue);
  MemberRef ref;
  outer->ResolveMember(MemberName{Slice(u"child"), 0}, &ref, true);
  outer->SetMember(ref, heap, innerValue);
  // From here the bag holds the only reference to the inner object, and both objects must still be
  // alive.
  heap.Release(&innerValue);
  EXPECT_EQ(heap.LiveCount(kValueObject), 2u);
  // Releasing the outer object releases its property, and the String
  // object with it (the sanitizer's leak check sees both go).
  heap.Release(&outerValue);
  ExpectNoValuesLeft(heap);

  // A heap that goes while objects are still referred to releases each
  // once, nested ones included.
  auto heapGoing = std::make_unique<ValueHeap>();
  auto* bag = new PropertyBagObject(*heapGoing, false);
  heapGoing->NewObject(bag, &outerValue);
  heapGoing->NewObject(new StringObject(Slice(u"t"), false), &innerValue);
  bag->ResolveMember(MemberName{Slice(u"child"), 0}, &ref, true);
  // The inner object now has two references, the bag's and the one in innerValue, which is never
  // released. The heap must still delete it just once.
  bag->SetMember(ref, *heapGoing, innerValue);
  // Both value variables are stale after this and must not be released.
  heapGoing.reset();
}

TEST(FunctionObject, Members) {
  ValueHeap heap;
  auto script = std::make_shared<CompiledScript>();
  auto* function = new FunctionObject(heap, Slice(u"f_init"), script);
  ScriptValue v;
  heap.NewObject(function, &v);
  ScriptValue captured;
  heap.NewInteger(3, &captured);
  // The function takes over the reference to the captured value and has to release it when it is
  // deleted; the test does not.
  function->captured().Append(captured);
  EXPECT_EQ(function->ClassCode(), 1);
  // One owner is the test's own pointer, the other the function. The count falls back to 1 when
  // the function is deleted.
  EXPECT_EQ(script.use_count(), 2);
  MemberRef ref;
  EXPECT_EQ(function->ResolveMember(MemberName{TextSlice(), kMemberConstruct}, &ref, false), 0);
  EXPECT_EQ(ref.object, function);
  EXPECT_TRUE(ref.IsEmpty());
  EXPECT_EQ(function->ResolveMember(MemberName{Slice(u"x"), 0}, &ref, false), kStatusMemberUnknown);
  ScriptValue result = kEmptyValue;
  EXPECT_EQ(function->GetMember(ref, heap, &result, kHintAny), kStatusCannotGetValue);
  EXPECT_EQ(CallMember(*function, heap, 0, {}).status, kStatusInvalidType);
  EXPECT_EQ(function->SetMember(ref, heap, kEmptyValue), kStatusCannotSetValue);
  TextSlice name;
  EXPECT_EQ(function->EnumerateMember(0, &ref, &name), kStatusMemberUnknown);
  heap.Release(&v);
  EXPECT_EQ(script.use_count(), 1);
  ExpectNoValuesLeft(heap);

  FunctionCall call(heap);
  heap.NewNumber(1, &call.value);
  call.script = script;
  call.name = Slice(u"f");
  ScriptValue argument;
  heap.NewBoolean(true, &argument);
  call.arguments.Append(argument);
  // Release itself must drop the value, the script and the arguments: call is still in scope when
  // the counts are checked below, so its destructor cannot have done it.
  call.Release();
  EXPECT_EQ(script.use_count(), 1);
  ExpectNoValuesLeft(heap);
}

TEST(DateObject, Shell) {
  ValueHeap heap;
  // Both dates start with NaN as their time value, so a result taken from that value is easy to
  // recognise.
  DateObject constructor(std::nan(""), true, false);
  DateObject date(std::nan(""), false, false);
  // The argument count is checked for each member: 227 refuses three arguments, 229 five and a
  // construction eight. A single text argument to 227 passes that check and then fails in
  // conversion.
  const struct {
    bool onConstructor;
    int32_t id;
    std::vector<Argument> args;
    int32_t status;
  } cases[] = {
      {false, kDateGetTime, {}, 0},
      {false, kDateValueOf, {}, 0},
      {false, kDateGetTime, {1.0}, kStatusBadParameterCount},
      {false, kDateGetUTCDay, {1.0}, kStatusBadParameterCount},
      {false, kDateSetTime, {}, kStatusBadParameterCount},
      {false, kDateSetTime, {1.0, 2.0}, kStatusBadParameterCount},
      {false, 227, {1.0, 2.0, 3.0}, kStatusBadParameterCount},  // setMonth
      {false, 234, {1.0, 2.0, 3.0}, kStatusBadParameterCount},  // setUTCMonth
      {false, 229, {1.0, 2.0, 3.0, 4.0, 5.0}, kStatusBadParameterCount},
      {false, 227, {u"x"}, kStatusConversionFailed},  // components through ToInteger
      {false, kDateParse, {u"1/1/2000"}, kStatusInvalidType},
      {false, kMemberSelf, {}, kStatusInvalidType},
      {false, kDateUtc, {2000.0, 1.0}, 0},  // on an instance: its time value
      {true, kDateUtc, {2000.0}, kStatusBadParameterCount},
      {true, kMemberConstruct, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0}, kStatusBadParameterCount},
      {false, 240, {}, kStatusInvalidType},
  };
  for (const auto& c : cases) {
    DateObject& object = c.onConstructor ? constructor : date;
    Call call = CallMember(object, heap, c.id, c.args);
    EXPECT_EQ(call.status, c.status) << c.id << " " << c.args.size();
    if (call.status == kStatusOk) {
      // Each row that succeeds is expected to return the NaN time value, so a row with a real time
      // as its result does not fit this table.
      EXPECT_TRUE(std::isnan(heap.NumberOf(call.result))) << c.id;
    }
    heap.Release(&call.result);
  }
  // A construction without arguments: a new Date at the current time.
  double before = GetCurrentTimeValue();
  Call made = CallMember(constructor, heap, kMemberConstruct, {});
  ASSERT_EQ(made.status, kStatusOk);
  // The cast relies on the constructor making a DateObject. The pointer is borrowed and ends with
  // the release of made.result.
  auto* now = static_cast<DateObject*>(heap.ReferenceOf(made.result).object);
  EXPECT_GE(now->time(), before);
  EXPECT_LE(now->time(), GetCurrentTimeValue());
  double x = 0;
  EXPECT_EQ(heap.ToNumber(made.result, &x), kStatusOk);
  EXPECT_EQ(x, now->time());
  heap.Release(&made.result);
  ExpectNoValuesLeft(heap);

  const struct {
    bool constructor;
    int32_t id;
    int32_t status;
  } names[] = {{true, kDateParse, 0},    {true, kDateUtc, 0},       {true, kMemberConstruct, 0},
               {true, kDateGetTime, 4},  {false, kDateToString, 0}, {false, kDateToUTCString, 0},
               {false, kDateValueOf, 0}, {false, kDateParse, 0},    {false, 197, 4},
               {false, 244, 4}};
  // Being found is not the same as being callable: an instance resolves kDateParse with 0, yet
  // calling it there gave kStatusInvalidType above.
  for (const auto& n : names) {
    DateObject object(0, n.constructor, false);
    MemberRef ref;
    EXPECT_EQ(object.ResolveMember(MemberName{TextSlice(), n.id}, &ref, false), n.status) << n.id;
  }
}

}  // namespace
