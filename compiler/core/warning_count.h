// The count of warnings written: a build that printed a warning is a build
// with warnings, whichever object raised it (the build's context, a
// converter, an image).
#ifndef COMPILER_CORE_WARNING_COUNT_H_
#define COMPILER_CORE_WARNING_COUNT_H_

#include <cstdint>

// Warnings formatted and written so far in this process, by any reporter
// (codes a reporter filters out are not counted). Thread-safe.
uint32_t WarningsWritten();

#endif  // COMPILER_CORE_WARNING_COUNT_H_
