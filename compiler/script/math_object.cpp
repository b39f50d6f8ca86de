/*
 * Serves the Math functions and constants, and four global number functions, to scripts by numeric
 * id. ResolveMember turns an id into a reference, which GetMember reads for constants and
 * CallMember runs for functions. CallMember checks the argument count and the stack, converts the
 * arguments to doubles, and only then releases the old result and computes the new one in a single
 * switch. The parse functions take their first argument as text instead and go through
 * ParseLeadingNumber.
 */
#include "math_object.h"

#include <bit>
#include <cmath>
#include <limits>

#include "platform.h"
#include "script_number.h"
#include "script_status.h"
#include "system_services.h"
#include "value_heap.h"

namespace {

// Range tests like these rely on the ids of a group being consecutive in MathMemberId.
bool IsFunction(int32_t id) { return (id >= kMathAbs && id <= kMathRandom); }
bool IsConstant(int32_t id) { return id >= kMathE && id <= kMathSqrt2; }

double ConstantValue(int32_t id) {
  static constexpr double kValues[] = {2.718281828459045,  2.302585092994046,  0.6931471805599453,
                                       0.4342944819032518, 1.4426950408889634, 3.141592653589793,
                                       0.7071067811865476, 1.4142135623730951};
  // The table must keep the order of the enum: kMathPi is 274, so index 274 - 269 = 5 gives
  // 3.14159. Callers check IsConstant first, as the index is not tested here.
  return kValues[id - kMathE];
}

double NotANumber() { return std::numeric_limits<double>::quiet_NaN(); }

// parseInt and parseFloat: the number at the start of the text (after
// white space), NaN when there is none. radix 0 detects it.
double ParseLeadingNumber(const TextSlice& text, uint32_t radix, bool real) {
  const char16_t* units = text.Data();
  uint32_t length = text.Length();
  // The scan receives the radix, start and length by address, so the code below works on what it
  // leaves there, not on the whole text.
  if (units == nullptr || !ScanNumberExtent(&radix, &units, &length, real)) return NotANumber();
  bool negative = units[0] == u'-';
  // The sign is taken off here so that the parsers see digits only, and is applied to the finished
  // value.
  if (units[0] == u'-' || units[0] == u'+') {
    ++units;
    --length;
  }
  double value = 0;
  if (real) {
    if (!ParseRealText(units, length, &value)) return NotANumber();
  } else {
    int32_t integer = 0;
    if (!ParseIntegerText(length, radix, units, &integer, &value)) return NotANumber();
    // ParseIntegerText has two outputs: a marker in value says that the result is in integer
    // instead.
    if (IsIntegerMarker(value)) value = integer;
  }
  return negative ? -value : value;
}

}  // namespace

double RoundHalfUp(double x) {
  // Truncation goes toward zero, so the fraction has the sign of x: -1.7 splits into -1 and -0.7
  // and gives -2. For NaN and infinities the fraction is NaN, both tests fail and x comes back
  // unchanged.
  double whole = std::trunc(x);
  double fraction = x - whole;
  if (fraction >= 0.5) return whole + 1;
  if (fraction < -0.5) return whole - 1;
  return whole;
}

double MaxOf(double a, double b) { return a > b ? a : b; }
double MinOf(double a, double b) { return a > b ? b : a; }

uint32_t MathObject::SeedFromTicks(uint32_t ticks) {
  // For ticks 0 the steps give 1, 9, 297 and 38313. The xor with 1 keeps a tick count of 0 from
  // yielding a seed of 0.
  uint32_t x = ticks ^ 1;
  x ^= std::rotl(x, 3);
  x ^= std::rotl(x, 5);
  x ^= std::rotl(x, 7);
  return x;
}

MathObject::MathObject() { SeedRandom(SeedFromTicks(GetTickCount32())); }

int32_t MathObject::ResolveMember(const MemberName& name, MemberRef* ref, bool) {
  // A reference that is already filled is not overwritten.
  if (!ref->IsEmpty() || !(IsFunction(name.id) || IsConstant(name.id))) {
    return kStatusMemberUnknown;
  }
  *ref = MemberRef{this, -1, name.id, 0};
  return kStatusOk;
}

int32_t MathObject::GetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue* result, int32_t) {
  if (!IsConstant(ref.id)) return kStatusCannotGetValue;
  heap.Release(result);
  return heap.NewNumber(ConstantValue(ref.id), result);
}

int32_t MathObject::CallMember(const MemberRef& ref, uint32_t count, ValueStack& stack,
                               ScriptValue* result) {
  const int32_t id = ref.id;
  const bool function = IsFunction(id) || (id >= kGlobalParseInt && id <= kGlobalIsFinite);
  // This is the minimum only; up to two arguments are accepted, so abs(1, 2) runs and ignores the
  // 2.
  const uint32_t required = id == kMathRandom ? 0 : id >= kMathMax && id <= kMathPow ? 2 : 1;
  if (count < required || count > 2) return kStatusBadParameterCount;
  // Every argument the call names must be on the stack.
  if (stack.Count() < count) return kStatusStackUnderflow;
  if (!function) return kStatusInvalidType;
  ValueHeap& heap = stack.heap();
  const bool parse = id == kGlobalParseInt || id == kGlobalParseFloat;
  double a[2] = {0, 0};
  for (uint32_t j = 0; j < count; ++j) {
    // The text to parse must not go through ToNumber, which would lose the distinction between
    // "12px" and text without a number.
    if (j == 0 && parse) continue;
    int32_t status = heap.ToNumber(*stack.InWindow(j, count), &a[j]);
    // Leaving before the release below keeps the old result in place. An extra argument is
    // converted as well, so its failure also ends the call.
    if (status != kStatusOk) return status;
  }
  heap.Release(result);
  double x = a[0];
  switch (id) {
    case kMathAbs:
      x = std::fabs(x);
      break;
    case kMathAcos:
      x = std::acos(x);
      break;
    case kMathAsin:
      x = std::asin(x);
      break;
    case kMathAtan:
      x = std::atan(x);
      break;
    case kMathCeil:
      x = std::ceil(x);
      break;
    case kMathCos:
      x = std::cos(x);
      break;
    case kMathExp:
      x = std::exp(x);
      break;
    case kMathFloor:
      x = std::floor(x);
      break;
    case kMathLog:
      x = std::log(x);
      break;
    case kMathRound:
      x = RoundHalfUp(x);
      break;
    case kMathSin:
      x = std::sin(x);
      break;
    case kMathSqrt:
      x = std::sqrt(x);
      break;
    case kMathTan:
      x = std::tan(x);
      break;
    case kMathMax:
      x = MaxOf(a[0], a[1]);
      break;
    case kMathAtan2:
      x = std::atan2(a[0], a[1]);
      break;
    case kMathMin:
      x = MinOf(a[0], a[1]);
      break;
    case kMathPow:
      x = std::pow(a[0], a[1]);
      break;
    case kMathRandom:
      // The factor 2^-32 maps a 32-bit value into the range from 0 up to but not including 1:
      // 0x80000000 gives 0.5.
      x = Random32() * 0x1p-32;
      break;
    case kGlobalIsNaN:
      return heap.NewBoolean(std::isnan(x), result);
    case kGlobalIsFinite:
      return heap.NewBoolean(std::isfinite(x), result);
    default: {  // parseInt, parseFloat
      TextSlice text;
      int32_t status = heap.ToString(*stack.InWindow(0, count), text);
      if (status != kStatusOk) return status;
      bool real = id == kGlobalParseFloat;
      // Written as a negated range so that a NaN radix, for which both comparisons are false, is
      // refused too.
      if (!real && count == 2 && !(a[1] > 1 && a[1] < 37)) {
        x = NotANumber();
      } else {
        // Radix 0 asks for detection; parseFloat passes it even when the call has a second
        // argument.
        x = ParseLeadingNumber(text, real || count < 2 ? 0 : static_cast<uint32_t>(a[1]), real);
      }
      break;
    }
  }
  return heap.NewNumber(x, result);
}
