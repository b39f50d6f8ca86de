/*
 * Covers the text form of numbers and the ValueHeap that stores script values in counted cells.
 * The number tests go from double to text and back, first by table and then over a million random
 * values. The heap tests create, copy, convert and release values, then look at reference, live
 * and pool counts to prove that nothing leaks. FakeObject stands in for a host object: it records
 * the links and hints it receives, which shows when the heap tells an object that it is referenced
 * or released.
 */
#include "value_heap.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

#include "number_text.h"
#include "script_status.h"
#include "script_test_util.h"

namespace {

const double kNaN = std::nan("");

std::string NumberText(double x) {
  TextSlice out;
  EXPECT_TRUE(AppendNumberText(x, out));
  return Printable(Units(out));
}

// An object whose every member reads as one value, counting its links.
class FakeObject : public HostObject {
 public:
  // Only the pointer is kept and it is read at each GetMember, so the value may be filled in after
  // the object is built. The self-reference test depends on that.
  explicit FakeObject(ScriptValue* value = nullptr) : value_(value) {}
  int32_t GetMember(const MemberRef&, ValueHeap& heap, ScriptValue* result, int32_t hint) override {
    hints.push_back(hint);
    if (value_ == nullptr) return kStatusCannotGetValue;
    // The copy adds a reference for the caller, so the object's own value survives the release of
    // the result.
    heap.Copy(result, *value_);
    return kStatusOk;
  }
  void Link(int32_t code, ValueHeap&) override { links.push_back(code); }

  std::vector<int32_t> links;
  std::vector<int32_t> hints;

 private:
  ScriptValue* value_;
};

// Texts keep at most 15 significant digits, so 0.30000000000000004 prints as 0.3 and
// 9.999999999999998 rounds up to 10. The switch to an exponent lies between 1e21 and 1e22 for
// large values and between 0.000001 and 1e-7 for small ones. Negative zero loses its sign.
TEST(NumberText, Table) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {2147483648.0, "2147483648"},
      {4294967295.0, "4294967295"},
      {4294967296.0, "4294967296"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {1e22, "1e22"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-INFINITY, "-Infinity"},
      {INFINITY, "Infinity"},
      {123.25, "123.25"},
      {9.999999999999998, "10"},
      {0.5, "0.5"},
      {1e25, "1e25"},
      {1.5e-7, "1.5e-7"},
      {-0.0, "0"},
      {kNaN, "NaN"},
      {-3, "-3"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345680.0, "123456789012346000"},
      {1e100, "1e100"},
      {5e-324, "4.94065645841247e-324"},
      {1.7976931348623157e308, "1.79769313486232e308"},
      {999999999999999.9, "1000000000000000"},
      {0.30000000000000004, "0.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.x), c.text) << c.x;
}

// A comma works as the decimal point, blanks may follow the sign, and an empty text or a lone
// minus is 0. "Infinity" is not read back, although it is what an infinite number prints as.
TEST(NumberText, TextToNumber) {
  const struct {
    std::u16string text;
    double x;  // NaN: not a number
  } cases[] = {
      {u"0.0", 0},    {u"1,5", 1.5},         {u"-", 0},          {u"", 0},
      {u"abc", kNaN}, {u"- 7", -7},          {u" \t12\r\n", 12}, {u"+3", 3},
      {u"1e3", 1000}, {u"\u00A05\u00A0", 5}, {u"--1", kNaN},     {u"1x", kNaN},
      {u".5", 0.5},   {u"Infinity", kNaN},
  };
  for (const auto& c : cases) {
    double x = TextToNumber(Slice(c.text));
    if (std::isnan(c.x)) {
      EXPECT_TRUE(std::isnan(x)) << Printable(c.text);
    } else {
      EXPECT_EQ(x, c.x) << Printable(c.text);
    }
  }
}

// Every text read back prints the same text, with at most 15 significant
// digits. A million doubles (random bit patterns and powers of ten across
// the whole range) take several seconds under the sanitizers; fewer would
// miss the rare values whose 16th digit rounds across a power of ten.
TEST(NumberText, RandomDoublesReadBack) {
  std::mt19937_64 random(27);
  // The exponents reach past both ends of the double range, so pow also gives zeros and
  // infinities; the check below skips them, along with NaNs from the random bit patterns.
  std::uniform_real_distribution<double> exponent(-330, 330);
  for (int i = 0; i < 1000000; ++i) {
    double x = i % 2 == 0 ? std::bit_cast<double>(random())
                          : std::pow(10.0, exponent(random)) * (random() % 3 == 0 ? -1 : 1);
    if (!std::isfinite(x) || x == 0) continue;
    TextSlice text;
    ASSERT_TRUE(AppendNumberText(x, text));
    // Significant digits: from the first to the last that is not 0.
    std::u16string units = Units(text);
    // Without an e, find gives npos and substr takes the whole text.
    std::u16string mantissa = units.substr(0, units.find(u'e'));
    size_t first = mantissa.find_first_of(u"123456789");
    size_t last = mantissa.find_last_of(u"123456789");
    ASSERT_NE(first, std::u16string::npos) << Printable(units);
    uint32_t digits = 0;
    // The point can lie between the first and last digit and must not be counted: "120.5" has four
    // digits, not five.
    for (size_t k = first; k <= last; ++k) digits += mantissa[k] != u'.';
    ASSERT_LE(digits, 15u) << Printable(units);
    TextSlice again;
    // The number read back may differ from x, since only 15 digits were kept. What must hold is
    // that it prints as the same text.
    ASSERT_TRUE(AppendNumberText(TextToNumber(text), again));
    ASSERT_EQ(Units(again), units) << std::bit_cast<uint64_t>(x);
  }
}

TEST(ValueHeap, Conversions) {
  ValueHeap heap;
  // The indices match the rows of the expected table below, and the checks for entries 5 and 6 go
  // by index, so the two lists must change together.
  ScriptValue values[9];
  heap.NewBoolean(true, &values[0]);
  heap.NewBoolean(false, &values[1]);
  heap.NewNumber(kNaN, &values[2]);
  heap.NewNumber(-2.75, &values[3]);
  heap.NewInteger(-12, &values[4]);
  heap.NewString(Slice(u" 42"), &values[5]);
  heap.NewString(Slice(u""), &values[6]);
  values[7] = kEmptyValue;
  values[8] = kFailedReadValue;
  // Truncation is towards zero: -2.75 gives -2. The integers listed for the two texts are never
  // compared, because those conversions fail. The text " 42" is a valid number all the same, so
  // number and integer conversion follow different rules for texts.
  const struct {
    int boolean;  // -1: status 26
    double number;
    int32_t integer;
    const char* text;
  } expected[] = {
      {1, 1, 1, "true"},       {0, 0, 0, "false"},         {0, kNaN, 0, "NaN"},
      {1, -2.75, -2, "-2.75"}, {1, -12, -12, "-12"},       {1, 42, 42, " 42"},
      {0, 0, -99, ""},         {-1, kNaN, 0, "undefined"}, {-1, kNaN, 0, "undefined"},
  };
  for (int i = 0; i < 9; ++i) {
    bool b = false;
    int32_t status = heap.ToBoolean(values[i], &b);
    if (expected[i].boolean < 0) {
      EXPECT_EQ(status, kStatusBadHeap) << i;
    } else {
      EXPECT_EQ(status, kStatusOk) << i;
      EXPECT_EQ(b, expected[i].boolean == 1) << i;
    }
    double x = 0;
    EXPECT_EQ(heap.ToNumber(values[i], &x), kStatusOk);
    if (std::isnan(expected[i].number)) {
      EXPECT_TRUE(std::isnan(x)) << i;
    } else {
      EXPECT_EQ(x, expected[i].number) << i;
    }
    int32_t n = -99;
    status = heap.ToInteger(values[i], &n);
    // The empty text, and white space before the digits, are no integer:
    // 12, not a memory failure.
    EXPECT_EQ(status, i == 5 || i == 6 ? kStatusConversionFailed : kStatusOk) << i;
    if (status == kStatusOk) {
      EXPECT_EQ(n, expected[i].integer) << i;
    }
    TextSlice text;
    EXPECT_EQ(heap.ToString(values[i], text), kStatusOk);
    EXPECT_EQ(Printable(Units(text)), expected[i].text) << i;
  }
  // The empty value's NaN has its sign bit set.
  double x = 0;
  heap.ToNumber(kEmptyValue, &x);
  EXPECT_EQ(std::bit_cast<uint64_t>(x), 0xFFF8000000000000ull);
  // Numbers past the 32-bit range saturate; texts must be 31-bit decimals.
  const struct {
    double x;
    int32_t n;
  } truncations[] = {{3e9, INT32_MAX}, {-3e9, INT32_MIN}, {-0.9, 0}, {INFINITY, INT32_MAX}};
  // A fraction such as -0.9 is cut to 0, while 3e9 and infinity stop at the largest 32-bit value.
  for (const auto& t : truncations) {
    ScriptValue v;
    heap.NewNumber(t.x, &v);
    int32_t n = 0;
    heap.ToInteger(v, &n);
    EXPECT_EQ(n, t.n) << t.x;
    heap.Release(&v);
  }
  for (const char16_t* text : {u"2147483648", u"0x10", u"1.5"}) {
    ScriptValue v;
    heap.NewString(Slice(text), &v);
    int32_t n = 0;
    EXPECT_EQ(heap.ToInteger(v, &n), kStatusConversionFailed) << Printable(text);
    heap.Release(&v);
  }
  // The constant texts share one buffer.
  TextSlice a, b;
  heap.ToString(values[0], a);
  heap.ToString(kEmptyValue, b);
  // "true" and "undefined" are different texts, so a shared buffer means both are slices of one
  // longer text.
  EXPECT_TRUE(a.SharesBufferWith(b));
  for (ScriptValue& v : values) heap.Release(&v);
  for (uint32_t kind = 0; kind < kValueKindsWithCells; ++kind) EXPECT_EQ(heap.LiveCount(kind), 0u);
}

TEST(ValueHeap, ConvertReusesACellHeldOnce) {
  ValueHeap heap;
  ScriptValue s;
  heap.NewString(Slice(u"abc"), &s);
  ScriptValue before = s;
  EXPECT_EQ(heap.Convert(&s, kValueString), kStatusOk);
  // The word is unchanged: a cell of the right kind with a single holder is kept as it is.
  EXPECT_EQ(s, before);
  ScriptValue shared = kEmptyValue;
  heap.Copy(&shared, s);
  EXPECT_EQ(heap.RefCount(s), 2);
  EXPECT_EQ(heap.Convert(&s, kValueString), kStatusOk);
  // With two holders the converted value needs a cell of its own. It gives up its share of the old
  // one, whose count drops from 2 to 1.
  EXPECT_NE(s, before);
  EXPECT_EQ(heap.RefCount(shared), 1);
  EXPECT_EQ(Units(heap.StringOf(s)), u"abc");
  // Other kinds, and what cannot be converted.
  EXPECT_EQ(heap.Convert(&s, kValueNumber), kStatusOk);
  EXPECT_TRUE(std::isnan(heap.NumberOf(s)));
  EXPECT_EQ(heap.Convert(&s, kValueObject), kStatusBadHeap);
  ScriptValue empty = kEmptyValue;
  EXPECT_EQ(heap.Convert(&empty, kValueBoolean), kStatusBadHeap);
  // A failed conversion leaves the value as it was, so the caller can still use or release it.
  EXPECT_EQ(empty, kEmptyValue);
  EXPECT_EQ(heap.Convert(&empty, kValueString), kStatusOk);
  EXPECT_EQ(Units(heap.StringOf(empty)), u"undefined");
  for (ScriptValue* v : {&s, &shared, &empty}) heap.Release(v);
  EXPECT_EQ(heap.LiveCount(kValueString), 0u);
}

TEST(ValueHeap, ObjectReleasedWithItsLastReference) {
  // Declared outside the heap's block, because the heap still calls Link on it while being
  // destroyed.
  FakeObject object;
  {
    ValueHeap heap;
    ScriptValue first, second = kEmptyValue, other;
    ASSERT_EQ(heap.NewObject(&object, &first), kStatusOk);
    heap.NewObject(&object, &other);  // a second cell to the same object
    heap.Copy(&second, first);
    // Two links for two new cells; the copy only raises a count and tells the object nothing.
    EXPECT_EQ(object.links, (std::vector<int32_t>{kLinkReferenced, kLinkReferenced}));
    heap.Release(&first);
    heap.Release(&other);
    // Releasing the second cell sends no message either, since the object is still referenced
    // through the first. The release is sent once, when the last cell for the object goes.
    EXPECT_EQ(object.links.size(), 2u);
    heap.Release(&second);
    EXPECT_EQ(object.links,
              (std::vector<int32_t>{kLinkReferenced, kLinkReferenced, kLinkReleased}));
    EXPECT_EQ(second, kEmptyValue);
    // A reference still alive when the heap goes gets its release then.
    heap.NewObject(&object, &first);
  }
  EXPECT_EQ(object.links.back(), kLinkReleased);
  // Three links from before, one for the new reference and one when the heap was destroyed.
  EXPECT_EQ(object.links.size(), 5u);
}

TEST(ValueHeap, ObjectsConvertThroughTheirMembers) {
  ValueHeap heap;
  ScriptValue member;
  heap.NewString(Slice(u"12.5"), &member);
  FakeObject object(&member);
  FakeObject silent;
  ScriptValue ref, nothing, none;
  heap.NewObject(&object, &ref);
  heap.NewObject(&silent, &nothing);
  // A null object is a valid value: it reads as the text "null" and as false.
  heap.NewObject(nullptr, &none);
  double x = 0;
  EXPECT_EQ(heap.ToNumber(ref, &x), kStatusOk);
  EXPECT_EQ(x, 12.5);
  bool b = false;
  EXPECT_EQ(heap.ToBoolean(ref, &b), kStatusOk);
  EXPECT_TRUE(b);
  TextSlice text;
  EXPECT_EQ(heap.ToString(ref, text), kStatusOk);
  EXPECT_EQ(Units(text), u"12.5");
  int32_t n = 0;
  // The member's text "12.5" is a number but not an integer text, and its failure is passed on as
  // the status of the object's conversion.
  EXPECT_EQ(heap.ToInteger(ref, &n), kStatusConversionFailed);
  // One hint per conversion, in the order of the calls above, so each conversion asks the member
  // exactly once.
  EXPECT_EQ(object.hints,
            (std::vector<int32_t>{kHintNumber, kHintBoolean, kHintString, kHintInteger}));
  EXPECT_EQ(heap.ToNumber(nothing, &x), kStatusCannotGetValue);
  EXPECT_EQ(heap.ToString(none, text), kStatusOk);
  EXPECT_EQ(Units(text), u"null");
  EXPECT_EQ(heap.ToBoolean(none, &b), kStatusOk);
  EXPECT_FALSE(b);
  // An object whose member is a reference to itself fails instead of
  // recursing for ever.
  ScriptValue self;
  // The object points at a value that is filled only on the next line, which closes the circle.
  FakeObject loop(&self);
  heap.NewObject(&loop, &self);
  EXPECT_EQ(heap.ToNumber(self, &x), kStatusConversionFailed);
  for (ScriptValue* v : {&member, &ref, &nothing, &none, &self}) heap.Release(v);
  // Zero live cells also shows that the abandoned self-reference left no extra references behind.
  EXPECT_EQ(heap.LiveCount(kValueObject), 0u);
  EXPECT_EQ(heap.LiveCount(kValueString), 0u);
}

TEST(ValueHeap, PoolsAreRecycledAndGivenBack) {
  ValueHeap heap;
  ScriptValue a, b, c;
  heap.NewNumber(1, &a);
  heap.NewNumber(2, &b);
  heap.Release(&a);
  heap.NewNumber(3, &c);
  EXPECT_EQ(ValueIndex(c), 0u);  // the freed cell, first on the free list
  // Still 2: the third number took the freed cell instead of growing the pool.
  EXPECT_EQ(heap.PoolCount(kValueNumber), 2u);
  heap.Release(&b);
  heap.Release(&c);
  // Once the last live cell is gone the pool shrinks to nothing, and the next number starts at
  // index 0 again.
  EXPECT_EQ(heap.PoolCount(kValueNumber), 0u);
  heap.NewNumber(4, &a);
  EXPECT_EQ(a, MakeValue(kValueNumber, 0));
  EXPECT_EQ(heap.NumberOf(a), 4);
  // Move, and Copy onto the word holding the same cell.
  heap.Move(&b, &a);
  EXPECT_EQ(a, kEmptyValue);
  heap.Copy(&b, b);
  // Copying a value onto itself must not change its count, and must not free the only reference
  // before taking the new one.
  EXPECT_EQ(heap.RefCount(b), 1);
  heap.Move(&b, &b);
  EXPECT_EQ(heap.RefCount(b), 1);
  heap.Release(&b);
  heap.Release(&b);  // releasing the empty value does nothing
  EXPECT_EQ(heap.LiveCount(kValueNumber), 0u);
}

TEST(ValueHeap, CellLimit) {
  ValueHeap heap(2);
  ScriptValue a, b, c;
  EXPECT_EQ(heap.NewInteger(1, &a), kStatusOk);
  EXPECT_EQ(heap.NewInteger(2, &b), kStatusOk);
  EXPECT_EQ(heap.NewInteger(3, &c), kStatusNoMemory);
  // The failed call sets the output to the empty value, so releasing it would do nothing.
  EXPECT_EQ(c, kEmptyValue);
  heap.Release(&a);
  EXPECT_EQ(heap.NewInteger(3, &c), kStatusOk);
  heap.Release(&b);
  heap.Release(&c);
  // The empty value uses the index kMaxCells, one past the largest a real cell can have, so no
  // stored value can be mistaken for it.
  static_assert(MakeValue(kValueString, ValueHeap::kMaxCells - 1) != kEmptyValue);
  static_assert(MakeValue(kValueEmpty, ValueHeap::kMaxCells) == kEmptyValue);
}

TEST(ValueHeap, StackAndLists) {
  ValueHeap heap;
  {
    ValueStack stack(heap);
    for (int32_t i = 0; i < 3; ++i) {
      ScriptValue v;
      heap.NewInteger(i, &v);
      ASSERT_TRUE(stack.Push(v));
    }
    // Argument j of n is n - 1 - j below the top.
    EXPECT_EQ(heap.IntegerOf(*stack.Below(0)), 2);
    EXPECT_EQ(heap.IntegerOf(*stack.Below(2)), 0);
    EXPECT_EQ(stack.Below(3), nullptr);
    // Argument 0 of 2 lies 2 - 1 - 0 = 1 below the top, which is the value 1. The integer 0
    // underneath belongs to no argument of this call.
    EXPECT_EQ(heap.IntegerOf(*stack.InWindow(0, 2)), 1);
    // An argument number outside the window gives null even though the stack has more values, and
    // so does a window larger than the stack.
    EXPECT_EQ(stack.InWindow(2, 2), nullptr);
    EXPECT_EQ(stack.InWindow(0, 4), nullptr);
    stack.Pop(1);
    // Pop releases what it removes, and the stack's end releases the other two, as the count of 0
    // after the block shows.
    EXPECT_EQ(heap.LiveCount(kValueInteger), 2u);
  }
  EXPECT_EQ(heap.LiveCount(kValueInteger), 0u);
  ValueList list;
  for (int i = 0; i < 40; ++i) {
    ScriptValue v;
    heap.NewBoolean(i % 2 == 0, &v);
    // The list takes over the reference, so v is not released here; list.Release gives back all 40
    // cells at once.
    list.Append(v);
  }
  EXPECT_EQ(heap.LiveCount(kValueBoolean), 40u);
  list.Release(heap);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(heap.PoolCount(kValueBoolean), 0u);
}

}  // namespace
