#include "platform.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CrtRandom, MatchesTheMicrosoftRuntimeSequence) {
  // The first values rand() gives after srand(1) (or without srand) with the
  // Microsoft C run-time; generated names depend on them.
  const int kExpected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  CrtRandom fresh;
  CrtRandom seeded(12345);
  seeded.Seed(1);
  for (int expected : kExpected) {
    EXPECT_EQ(fresh.Next(), expected);
    EXPECT_EQ(seeded.Next(), expected);
  }
}

TEST(CrtRandom, StaysInRangeAndWrapsTheSeed) {
  CrtRandom random(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) {
    int value = random.Next();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, CrtRandom::kMax);
  }
  CrtRandom zero(0);
  EXPECT_EQ(zero.Next(), 38);  // (2531011 >> 16) & 0x7fff
}

TEST(CrtRandom, ProcessGeneratorIsPerThread) {
  SeedRandom(1);
  EXPECT_EQ(NextRandom(), 41);
  int other_first = 0;
  std::thread([&] { other_first = NextRandom(); }).join();
  EXPECT_EQ(other_first, 41);  // a new thread starts from seed 1
  EXPECT_EQ(NextRandom(), 18467);
}

namespace {
uint32_t FixedTicks() { return 0xFFFFFFF0u; }
}  // namespace

TEST(TickCount, CanBeFixedAndRestored) {
  SetTickCountSource(&FixedTicks);
  EXPECT_EQ(GetTickCount32(), 0xFFFFFFF0u);
  SetTickCountSource(nullptr);
  uint32_t a = GetTickCount32();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  uint32_t b = GetTickCount32();
  EXPECT_GE(uint32_t(b - a), 4u);  // monotonic milliseconds, differences survive the wrap
}
