/*
 * Calls the Math object's members directly, without running a script, and checks results, status
 * codes and the release of heap values. Arguments become heap values on a ValueStack, CallMember
 * consumes them by count, and the result comes back as a value that the test has to release. Other
 * checks cover the seeding of the shared random generator and the resolving and reading of
 * members. The last part reads values through object references, with a small list object as the
 * host.
 */
#include "math_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "identifier_table.h"
#include "platform.h"
#include "script_builtins.h"
#include "script_entry_points.h"
#include "script_status.h"
#include "script_test_util.h"
#include "value_access.h"
#include "value_heap.h"

namespace {

const double kNaN = std::nan("");
using Argument = std::variant<double, std::u16string>;

// A fixed tick count makes the seed, and with it the random sequence, predictable.
uint32_t ZeroTicks() { return 0; }

// The result starts out empty, so a failed call can be checked for having left it alone.
struct Call {
  int32_t status;
  ScriptValue result = kEmptyValue;
};

// The count is passed apart from the arguments so that a call can claim more than were pushed.
// Nothing here releases the pushed values; the live counts at the end of the Calls test show
// whether they were given back. The caller owns the result.
Call CallMath(MathObject& math, ValueHeap& heap, int32_t id, const std::vector<Argument>& args,
              uint32_t count) {
  ValueStack stack(heap);
  for (const Argument& a : args) {
    ScriptValue v;
    if (const double* x = std::get_if<double>(&a)) {
      heap.NewNumber(*x, &v);
    } else {
      heap.NewString(Slice(std::get<std::u16string>(a)), &v);
    }
    stack.Push(v);
  }
  Call call;
  call.status = math.CallMember(MemberRef{&math, -1, id, 0}, count, stack, &call.result);
  return call;
}

// The member ids are constants of their own, so a shift in the identifier table would make a
// script's name reach the wrong function; this ties the two together.
TEST(MathObject, IdsAreTheIdentifierTable) {
  const struct {
    int32_t id;
    const char16_t* name;
  } names[] = {{kMathAbs, u"abs"},
               {kMathTan, u"tan"},
               {kMathRound, u"round"},
               {kMathMax, u"max"},
               {kMathAtan2, u"atan2"},
               {kMathPow, u"pow"},
               {kMathRandom, u"random"},
               {kGlobalParseInt, u"parseInt"},
               {kGlobalIsFinite, u"isFinite"},
               {kMathE, u"E"},
               {kMathSqrt1_2, u"SQRT1_2"},
               {kMathSqrt2, u"SQRT2"}};
  for (const auto& n : names) {
    uint32_t length = 0;
    const char16_t* text = IdentifierTable::Name(static_cast<uint32_t>(n.id), &length);
    EXPECT_EQ(std::u16string(text, length), n.name) << n.id;
  }
}

TEST(MathObject, SeedsTheGeneratorFromTheTickCount) {
  EXPECT_EQ(MathObject::SeedFromTicks(0), 38313u);
  SetTickCountSource(ZeroTicks);
  CrtRandom expected(38313);
  {
    MathObject math;
    // Creating the object is enough to seed the generator. Each check draws one number, so the
    // next one can match the start of a new 38313 sequence only after another seeding.
    EXPECT_EQ(NextRandom(), expected.Next());
  }
  // Every built-in record, and so every compilation, reseeds it.
  { ScriptBuiltins builtins; }
  CrtRandom again(38313);
  EXPECT_EQ(NextRandom(), again.Next());
  CompiledScript script;
  ScriptError error;
  CompileScriptFunction(Slice(u"x = 1"), script, error, nullptr);
  CrtRandom third(38313);
  EXPECT_EQ(NextRandom(), third.Next());
  // The source is global, so ZeroTicks must not stay in place for the tests that follow.
  SetTickCountSource(nullptr);
}

TEST(MathObject, Calls) {
  MathObject math;
  ValueHeap heap;
  // Halves round upwards: 2.5 gives 3 and -2.5 gives -2, while -2.6 gives -3. For parseInt a
  // leading 0 means octal, so "017" is 8 + 7 = 15, and the radixes 1 and 37 give NaN. The 0.5
  // listed for random is a placeholder, as only the range of its result is checked.
  const struct {
    int32_t id;
    std::vector<Argument> args;
    double expected;  // NaN: NaN; for isNaN and isFinite 1 or 0
    int32_t status;
  } cases[] = {
      {kMathRound, {-0.5}, 0, 0},
      {kMathRound, {0.5}, 1, 0},
      {kMathRound, {2.5}, 3, 0},
      {kMathRound, {-2.5}, -2, 0},
      {kMathRound, {-2.6}, -3, 0},
      {kMathMax, {kNaN, 1.0}, 1, 0},
      {kMathMin, {kNaN, 1.0}, kNaN, 0},
      {kMathMax, {3.0, 7.0}, 7, 0},
      {kMathPow, {2.0, 10.0}, 1024, 0},
      {kMathAtan2, {1.0, 1.0}, std::atan2(1.0, 1.0), 0},
      {kMathSqrt, {u"16"}, 4, 0},
      {kMathAbs, {-3.0}, 3, 0},
      {kMathFloor, {-1.5}, -2, 0},
      {kGlobalParseInt, {u"0x1A"}, 26, 0},
      {kGlobalParseInt, {u"1A", 16.0}, 26, 0},
      {kGlobalParseInt, {u"1A", 1.0}, kNaN, 0},
      {kGlobalParseInt, {u"1A", 37.0}, kNaN, 0},
      {kGlobalParseInt, {u" -12px"}, -12, 0},
      {kGlobalParseInt, {u"017"}, 15, 0},
      {kGlobalParseInt, {u"99999999999"}, 99999999999.0, 0},
      {kGlobalParseInt, {u"abc"}, kNaN, 0},
      {kGlobalParseInt, {u""}, kNaN, 0},
      {kGlobalParseFloat, {u"3.5e2x"}, 350, 0},
      {kGlobalParseFloat, {u"-.5"}, -0.5, 0},
      {kGlobalParseFloat, {u"x"}, kNaN, 0},
      {kGlobalIsNaN, {kNaN}, 1, 0},
      {kGlobalIsNaN, {u"12"}, 0, 0},
      {kGlobalIsFinite, {INFINITY}, 0, 0},
      {kGlobalIsFinite, {2.0}, 1, 0},
      {kMathRandom, {1.0, 2.0}, 0.5, 0},  // arguments accepted and ignored
      {kMathRandom, {1.0, 2.0, 3.0}, 0, kStatusBadParameterCount},
      {kMathAbs, {}, 0, kStatusBadParameterCount},
      {kMathMax, {1.0}, 0, kStatusBadParameterCount},
      {kMathSin, {1.0, 2.0, 3.0}, 0, kStatusBadParameterCount},
      {185, {1.0}, 0, kStatusInvalidType},
  };
  for (const auto& c : cases) {
    Call call = CallMath(math, heap, c.id, c.args, static_cast<uint32_t>(c.args.size()));
    EXPECT_EQ(call.status, c.status) << c.id;
    if (call.status != kStatusOk) {
      EXPECT_EQ(call.result, kEmptyValue);
      // A failed call returns no value, so there is nothing to release.
      continue;
    }
    if (c.id == kGlobalIsNaN || c.id == kGlobalIsFinite) {
      ASSERT_EQ(ValueKind(call.result), kValueBoolean) << c.id;
      EXPECT_EQ(heap.BooleanOf(call.result), c.expected == 1) << c.id;
    } else if (c.id == kMathRandom) {
      double x = heap.NumberOf(call.result);
      EXPECT_TRUE(x >= 0 && x < 1) << x;
    } else {
      ASSERT_EQ(ValueKind(call.result), kValueNumber) << c.id;
      double x = heap.NumberOf(call.result);
      // NaN is not equal to itself, so it needs a test of its own.
      if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(x)) << c.id;
      } else {
        EXPECT_EQ(x, c.expected) << c.id;
      }
    }
    // Without this the live counts below would not return to zero.
    heap.Release(&call.result);
  }
  // More arguments named than the stack holds.
  EXPECT_EQ(CallMath(math, heap, kMathPow, {2.0}, 2).status, kStatusStackUnderflow);
  for (uint32_t kind = 0; kind < kValueKindsWithCells; ++kind) EXPECT_EQ(heap.LiveCount(kind), 0u);
}

// The global functions share CallMember with Math but are not members of it: parseInt can be
// called by id above, yet resolving it as a name on Math fails.
TEST(MathObject, MembersAndConstants) {
  MathObject math;
  ValueHeap heap;
  const struct {
    int32_t id;
    int32_t status;
  } names[] = {{kMathE, 0},
               {kMathSqrt2, 0},
               {kMathAbs, 0},
               {kMathRandom, 0},
               {0, kStatusMemberUnknown},
               {kGlobalParseInt, kStatusMemberUnknown},
               {185, kStatusMemberUnknown}};
  for (const auto& n : names) {
    MemberRef ref;
    EXPECT_EQ(math.ResolveMember(MemberName{TextSlice(), n.id}, &ref, false), n.status) << n.id;
    if (n.status == 0) {
      EXPECT_EQ(ref.id, n.id);
    }
  }
  // A reference that already names a member cannot be resolved further, as in Math.E.PI, although
  // PI is asked for by its own id.
  MemberRef filled{&math, -1, kMathE, 0};
  EXPECT_EQ(math.ResolveMember(MemberName{TextSlice(), kMathPi}, &filled, false),
            kStatusMemberUnknown);
  ScriptValue value = kEmptyValue;
  ASSERT_EQ(math.GetMember(MemberRef{&math, -1, kMathE, 0}, heap, &value, kHintAny), kStatusOk);
  EXPECT_EQ(heap.NumberOf(value), 2.718281828459045);
  // As text a number keeps 15 significant digits, so the final 045 of the value becomes 05.
  TextSlice text;
  heap.ToString(value, text);
  EXPECT_EQ(Units(text), u"2.71828182845905");
  heap.Release(&value);
  ASSERT_EQ(math.GetMember(MemberRef{&math, -1, kMathSqrt1_2, 0}, heap, &value, kHintAny), 0);
  EXPECT_EQ(heap.NumberOf(value), std::sqrt(0.5));
  heap.Release(&value);
  // A function can be resolved and called but has no value to read.
  EXPECT_EQ(math.GetMember(MemberRef{&math, -1, kMathAbs, 0}, heap, &value, kHintAny),
            kStatusCannotGetValue);
}

// An object whose members are values of a list, read by index.
class ListObject : public HostObject {
 public:
  explicit ListObject(ValueHeap& heap) : heap_(heap) {}
  // The list gives its values back to the heap here, so the heap must be declared before the list
  // and outlive it.
  ~ListObject() override { values.Release(heap_); }
  // An index outside the list and an entry without a value give different codes, which the callers
  // under test treat differently. The result is a copy, so the list keeps its own value.
  int32_t GetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue* result, int32_t) override {
    if (ref.index < 0 || static_cast<uint32_t>(ref.index) >= values.Count()) {
      return kStatusBadMemberCode;
    }
    if (*values.At(static_cast<uint32_t>(ref.index)) == kEmptyValue) return kStatusCannotGetValue;
    heap.Copy(result, *values.At(static_cast<uint32_t>(ref.index)));
    return kStatusOk;
  }
  ValueList values;

 private:
  ValueHeap& heap_;
};

TEST(ValueAccess, ReadingThroughReferences) {
  ValueHeap heap;
  ListObject list(heap);
  ScriptValue v;
  heap.NewInteger(7, &v);
  list.values.Append(v);
  list.values.Append(kEmptyValue);
  // Builds a new reference for each case, because both functions under test replace the value in
  // place.
  auto reference = [&](int32_t index, uint8_t byIndex) {
    ScriptValue r;
    heap.NewObject(&list, &r);
    heap.ReferenceOf(r) = MemberRef{&list, index, 0, byIndex};
    return r;
  };
  // ReadThroughIndexReference follows a reference only when byIndex is set, while DereferenceValue
  // follows index 0 without it. DereferenceValue also turns kStatusCannotGetValue from the list
  // into success with an empty value, but passes kStatusBadMemberCode on. With index -1 the object
  // stays as it is, though the list itself would refuse that index.
  const struct {
    int32_t index;
    uint8_t byIndex;
    bool dereference;
    int32_t status;
    ScriptValue expected;  // kind 3 for the integer 7
  } cases[] = {
      {0, 1, false, kStatusOk, MakeValue(kValueInteger, 0)},
      {0, 0, false, kStatusOk, MakeValue(kValueObject, 0)},  // not by index: stays
      {5, 1, false, kStatusBadMemberCode, kFailedReadValue},
      {0, 0, true, kStatusOk, MakeValue(kValueInteger, 0)},
      {1, 0, true, kStatusOk, kEmptyValue},  // no value: undefined
      {5, 0, true, kStatusBadMemberCode, kFailedReadValue},
      {-1, 0, true, kStatusOk, MakeValue(kValueObject, 0)},  // the object itself
  };
  for (const auto& c : cases) {
    ScriptValue r = reference(c.index, c.byIndex);
    int32_t status =
        c.dereference ? DereferenceValue(&r, heap) : ReadThroughIndexReference(&r, heap);
    EXPECT_EQ(status, c.status) << c.index;
    // Only kinds are compared, so the cell number 0 in the expected values has no meaning.
    EXPECT_EQ(ValueKind(r), ValueKind(c.expected)) << c.index;
    if (ValueKind(r) == kValueInteger) {
      EXPECT_EQ(heap.IntegerOf(r), 7);
    }
    heap.Release(&r);
  }
  // A value that is not an object passes through unchanged.
  ScriptValue plain;
  heap.NewNumber(1, &plain);
  EXPECT_EQ(DereferenceValue(&plain, heap), kStatusOk);
  EXPECT_EQ(heap.NumberOf(plain), 1);
  heap.Release(&plain);
  // Only objects are counted, since the integer 7 still belongs to the list. Zero shows that a
  // reference replaced by the value it led to was released.
  EXPECT_EQ(heap.LiveCount(kValueObject), 0u);
}

}  // namespace
