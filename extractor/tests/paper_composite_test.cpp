// Laying chosen boxes of a page bitmap over the paper, against the
// rasteriser's own compositing of the whole bitmap.
#include "paper_composite.h"

#include <gtest/gtest.h>
#include <splash/Splash.h>
#include <splash/SplashBitmap.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 37;  // odd, so that rows are not a multiple of anything
constexpr int kHeight = 23;

// A bitmap whose every pixel has its own colour and alpha, every alpha value
// (0 and 255 among them) met many times.
void Paint(SplashBitmap* bitmap) {
  // The fixed seed makes two calls paint identical bitmaps, so the test can compare two separately
  // painted copies. The unsigned multiplication wraps modulo 2^32, which is well defined.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap->getDataPtr() + y * bitmap->getRowSize();
    for (int x = 0; x < kWidth * 3; ++x) row[x] = next();
  }
  uint8_t* alpha = bitmap->getAlphaPtr();
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const uint8_t a = next();
    // The test for 7 comes first: pixel 77 gets alpha 0 although 11 divides it too, while pixel 11
    // gets 255.
    alpha[i] = i % 7 == 0 ? 0 : i % 11 == 0 ? 255 : a;
  }
}

std::vector<uint8_t> Rgb(SplashBitmap* bitmap) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = bitmap->getDataPtr() + y * bitmap->getRowSize();
    // Copies only the 111 colour bytes of a row, so any row padding is dropped and pixel x,y
    // starts at (y * kWidth + x) * 3.
    rgb.insert(rgb.end(), row, row + kWidth * 3);
  }
  return rgb;
}

TEST(CompositeOverPaper, MatchesTheRasteriserInsideTheBoxesOnly) {
  const struct {
    const char* name;
    std::vector<PixelBox> boxes;
  } cases[] = {
      {"the whole bitmap", {{0, 0, kWidth - 1, kHeight - 1}}},
      {"one inner box", {{3, 4, 20, 9}}},
      {"one pixel", {{5, 5, 5, 5}}},
      // The shared pixels must not be laid over the paper twice.
      {"two overlapping boxes", {{2, 2, 20, 15}, {10, 8, 30, 20}}},
      {"the same box twice", {{2, 2, 20, 15}, {2, 2, 20, 15}}},
      {"boxes reaching beyond the bitmap", {{-5, -3, 4, 6}, {30, 18, kWidth + 9, kHeight + 4}}},
      {"an empty box", {{10, 10, 9, 12}}},
  };
  // The second paper has three different components, so a mix-up of the channels would show, which
  // white alone would hide.
  const SplashColor papers[] = {{255, 255, 255}, {250, 240, 10}};
  for (const auto& paper : papers) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + " on paper " + std::to_string(paper[0]) +
                               "," + std::to_string(paper[1]) + "," + std::to_string(paper[2]);
      SplashBitmap whole(kWidth, kHeight, 1, splashModeRGB8, true);
      SplashBitmap boxed(kWidth, kHeight, 1, splashModeRGB8, true);
      Paint(&whole);
      Paint(&boxed);
      // Must be taken before any box is laid: it is what pixels outside the boxes are held to.
      const std::vector<uint8_t> before = Rgb(&boxed);
      {
        Splash splash(&whole, true);
        splash.compositeBackground(paper);
      }
      // The boxes go one after another onto the same bitmap. The two overlapping ones share x 10
      // to 20 and y 8 to 15, 88 pixels that are visited twice.
      for (const PixelBox& box : c.boxes) {
        ASSERT_TRUE(CompositeOverPaper(&boxed, paper, box)) << name;
      }
      const std::vector<uint8_t> want = Rgb(&whole);
      const std::vector<uint8_t> got = Rgb(&boxed);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          bool inside = false;
          for (const PixelBox& b : c.boxes) {
            // Both ends belong to the box: 5,5,5,5 holds one pixel, and 10,10,9,12 none, since no
            // x is both at least 10 and at most 9.
            inside = inside || (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1);
          }
          const std::vector<uint8_t>& expected = inside ? want : before;
          for (int k = 0; k < 3; ++k) {
            const size_t i = (size_t(y) * kWidth + x) * 3 + k;
            ASSERT_EQ(got[i], expected[i])
                << name << ": pixel " << x << "," << y << " component " << k
                << (inside ? " inside" : " outside");
          }
        }
      }
    }
  }
}

TEST(CompositeOverPaper, RefusesBitmapsItCannotLay) {
  const SplashColor paper = {255, 255, 255};
  // The box fits the 4 x 4 bitmaps, so it gives no ground for refusal: one lacks alpha, the other
  // has alpha but is not RGB.
  SplashBitmap no_alpha(4, 4, 1, splashModeRGB8, false);
  SplashBitmap gray(4, 4, 1, splashModeMono8, true);
  EXPECT_FALSE(CompositeOverPaper(&no_alpha, paper, {0, 0, 3, 3}));
  EXPECT_FALSE(CompositeOverPaper(&gray, paper, {0, 0, 3, 3}));
  EXPECT_FALSE(CompositeOverPaper(nullptr, paper, {0, 0, 3, 3}));
}

}  // namespace
