#include "palette.h"

#include <gtest/gtest.h>

namespace {

TEST(PaletteTest, EntriesFollowTheDeviceOrder) {
  struct Case {
    int index;
    uint8_t red, green, blue;
  } cases[] = {
      {0, 255, 255, 255},   {1, 255, 204, 255}, {6, 255, 255, 204}, {107, 0, 0, 153},
      {108, 255, 255, 102}, {214, 0, 51, 0},    {215, 17, 17, 17},  {224, 238, 238, 238},
      {225, 192, 192, 192}, {226, 128, 0, 0},   {229, 0, 128, 128}, {230, 0, 0, 0},
      {255, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const PaletteEntry& e = kPalmSystemPalette[c.index];
    EXPECT_EQ(e.red, c.red);
    EXPECT_EQ(e.green, c.green);
    EXPECT_EQ(e.blue, c.blue);
    EXPECT_EQ(e.index, c.index);
  }
}

TEST(PaletteTest, NearestColour) {
  struct Case {
    uint32_t colour;  // 0x00BBGGRR
    int index;
  } cases[] = {
      {0x000000, 230},  // the first black; the search stops there
      {0xFFFFFF, 0},
      {0x00FF00, 210},  // green
      {0xFF0000, 95},   // blue
      {0x0000FF, 125},  // red
      {0x808080, 220},  // grey 136
      {0xC0C0C0, 225},
      {0x000073, 226},  // red 115 lies 13 from both 102 (179) and 128 (226): the later wins
      {0x000008, 255},  // near black: all the black entries tie, the last wins
      {0xFF000000 | 0x33FF66, FindNearestPaletteColor(0x33FF66)},  // the top byte is ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "colour 0x" << c.colour);
    EXPECT_EQ(FindNearestPaletteColor(c.colour), c.index);
  }
}

TEST(PaletteTest, EveryPaletteColourMapsToItselfOrAnEarlierTwin) {
  for (int i = 0; i < 230; ++i) {
    const PaletteEntry& e = kPalmSystemPalette[i];
    uint32_t colour = e.red | e.green << 8 | e.blue << 16;
    EXPECT_EQ(FindNearestPaletteColor(colour), i) << i;
  }
}

}  // namespace
