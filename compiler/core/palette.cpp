#include "palette.h"

#include <array>

namespace {

// Built in the device's own order: within each half of the cube red is the
// outermost loop, then blue, then green, all descending; the first half holds
// the blue values 255, 204, 153 and the second 102, 51, 0. Black, which would
// close the cube as entry 215, is left out; the unused tail is black.
constexpr std::array<PaletteEntry, 256> BuildPalette() {
  constexpr uint8_t kLevels[6] = {255, 204, 153, 102, 51, 0};
  constexpr uint8_t kGreys[10] = {17, 34, 68, 85, 119, 136, 170, 187, 221, 238};
  constexpr uint8_t kExtras[5][3] = {
      {192, 192, 192}, {128, 0, 0}, {128, 0, 128}, {0, 128, 0}, {0, 128, 128}};
  std::array<PaletteEntry, 256> palette{};
  int n = 0;
  for (int half = 0; half < 2; ++half) {
    for (uint8_t red : kLevels) {
      for (int b = half * 3; b < half * 3 + 3; ++b) {
        for (uint8_t green : kLevels) {
          if (red == 0 && green == 0 && kLevels[b] == 0) continue;
          palette[n] = {red, green, kLevels[b], 0};
          ++n;
        }
      }
    }
  }
  for (uint8_t grey : kGreys) palette[n++] = {grey, grey, grey, 0};
  for (const auto& extra : kExtras) palette[n++] = {extra[0], extra[1], extra[2], 0};
  for (int i = 0; i < 256; ++i) palette[i].index = static_cast<uint8_t>(i);
  return palette;
}

}  // namespace

// External linkage through the declaration in the header.
constexpr std::array<PaletteEntry, 256> kPalmSystemPalette = BuildPalette();
static_assert(kPalmSystemPalette[215].red == 17 && kPalmSystemPalette[229].green == 128 &&
              kPalmSystemPalette[230].red == 0);

uint8_t FindNearestPaletteColor(uint32_t colour) {
  const int red = colour & 0xFF;
  const int green = (colour >> 8) & 0xFF;
  const int blue = (colour >> 16) & 0xFF;
  int best = 0;
  int bestDistance = 3 * 255 * 255 + 1;
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& e = kPalmSystemPalette[i];
    int dr = e.red - red, dg = e.green - green, db = e.blue - blue;
    int distance = dr * dr + dg * dg + db * db;
    if (distance <= bestDistance) {
      best = i;
      bestDistance = distance;
      if (distance == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}
