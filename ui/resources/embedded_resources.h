// The pictures and the user-interface resource compiled into folivane.
//
// The data is generated at build time by make_resources.py (pictures drawn
// there, main_frame.xrc copied byte for byte), so nothing is read from disk
// at start-up. The tables live for the whole process and are never freed.
#pragma once

#include <cstddef>

// One picture as XPM data, under the name the program asks for it by.
struct EmbeddedXpm {
  const char* name;
  const char* const* data;
};

extern const EmbeddedXpm kEmbeddedXpms[];
extern const size_t kEmbeddedXpmCount;

// main_frame.xrc as it is in the source tree (UTF-8, no terminating zero).
extern const unsigned char* const kMainFrameXrc;
extern const size_t kMainFrameXrcSize;

// The XPM data of `name` (for example "skin_logo.xpm"); null when there is
// no such picture.
const char* const* FindEmbeddedXpm(const char* name);
