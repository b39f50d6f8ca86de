// inkbind's version, printed in the banner and written into every book as
// its creator-software version.
#ifndef COMPILER_INKBIND_INKBIND_VERSION_H_
#define COMPILER_INKBIND_INKBIND_VERSION_H_

#include <cstdint>

constexpr uint32_t kInkbindVersionMajor = 6;
constexpr uint32_t kInkbindVersionMinor = 2;
constexpr uint32_t kInkbindBuild = 43;

#endif  // COMPILER_INKBIND_INKBIND_VERSION_H_
