// The Palm OS 8-bit system palette and the search for the entry nearest to a
// colour, used to map GIF palettes of image records onto device colours.
#pragma once

#include <array>
#include <cstdint>

// One palette entry as the device stores it: red, green, blue, and the index
// byte, which equals the entry's position.
struct PaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t index;
};

// The 256 entries: the 6x6x6 colour cube without black (0-214), ten greys
// (215-224), five extra colours (225-229), then black (230-255).
extern const std::array<PaletteEntry, 256> kPalmSystemPalette;

// The index of the palette entry nearest to `colour` (0x00BBGGRR) by squared
// distance. Of equally near entries the later wins, but an exact match ends
// the search at once, so black gives 230 (the first black) and white 0.
uint8_t FindNearestPaletteColor(uint32_t colour);
