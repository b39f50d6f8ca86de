// The compression codes of a book's text, as record 0 stores them and as
// inkbind's options choose them.
#ifndef COMPILER_OUTPUT_COMPRESSION_CODES_H_
#define COMPILER_OUTPUT_COMPRESSION_CODES_H_

#include <cstdint>

constexpr uint32_t kCompressionNone = 1;
constexpr uint32_t kCompressionPalmDoc = 2;
constexpr uint32_t kCompressionHuffdic = 17480;  // 0x4448

#endif  // COMPILER_OUTPUT_COMPRESSION_CODES_H_
