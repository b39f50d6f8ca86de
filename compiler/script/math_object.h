// MathObject: the script's Math object, which also answers the global
// number functions parseInt, parseFloat, isNaN and isFinite (their calls
// reach it by identifier; it does not resolve their names).
//
// Constructing one reseeds the thread's run-time generator (platform.h)
// from the tick count t: x = t ^ 1, then x ^= rotl(x, 3), x ^= rotl(x, 5),
// x ^= rotl(x, 7); random() draws three values from that generator. With
// the tick count at 0 the seed is 38313.
//
// Members by identifier id: 167-179 abs .. tan (one argument), 180-183 max,
// atan2, min, pow (two), 184 random (none), 246-249 parseInt, parseFloat,
// isNaN, isFinite, 269-276 the constants E .. SQRT2 (read only). Calls take
// at most two arguments. Statuses: 4 for a name it does not resolve, 7 for
// a value it does not have, 9 for a call it does not serve, 13 for a wrong
// argument count, 22 when the stack holds fewer arguments than the call
// says; conversion failures of the arguments pass through. A text without
// a number gives NaN. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_MATH_OBJECT_H_
#define FOLIVANE_COMPILER_SCRIPT_MATH_OBJECT_H_

#include <cstdint>

#include "script_value.h"

// Ids of the identifier table (identifier_table.h); a test checks the names.
enum MathMemberId : int32_t {
  kMathAbs = 167,
  kMathAcos,
  kMathAsin,
  kMathAtan,
  kMathCeil,
  kMathCos,
  kMathExp,
  kMathFloor,
  kMathLog,
  kMathRound,
  kMathSin,
  kMathSqrt,
  kMathTan,
  kMathMax = 180,
  kMathAtan2,
  kMathMin,
  kMathPow,
  kMathRandom = 184,
  kGlobalParseInt = 246,
  kGlobalParseFloat,
  kGlobalIsNaN,
  kGlobalIsFinite,
  kMathE = 269,
  kMathLn10,
  kMathLn2,
  kMathLog10E,
  kMathLog2E,
  kMathPi,
  kMathSqrt1_2,
  kMathSqrt2,
};

class MathObject : public HostObject {
 public:
  MathObject();

  int32_t ResolveMember(const MemberName& name, MemberRef* ref, bool create) override;
  int32_t CallMember(const MemberRef& ref, uint32_t count, ValueStack& stack,
                     ScriptValue* result) override;
  int32_t GetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue* result,
                    int32_t hint) override;

  // The seed the constructor gives the generator for a tick count.
  static uint32_t SeedFromTicks(uint32_t ticks);

 private:
  int32_t field_ = 0;
};

// The numeric helpers the run-time pieces share. RoundHalfUp: the integer
// part, plus 1 when the fraction is 0.5 or more, minus 1 when it is below
// -0.5 (2.5 gives 3, -2.5 gives -2, -0.5 gives -0). MaxOf gives a when
// a > b, else b; MinOf b when a > b, else a (so a NaN first argument gives
// b for MaxOf and NaN for MinOf).
double RoundHalfUp(double x);
double MaxOf(double a, double b);
double MinOf(double a, double b);

#endif  // FOLIVANE_COMPILER_SCRIPT_MATH_OBJECT_H_
