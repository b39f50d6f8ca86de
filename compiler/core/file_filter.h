// FileFilter: a transformation that a File applies to every byte it reads and
// writes, so that a caller can keep a file's stored form different from the
// bytes it works with (the XML parser's owner object supplies one for the
// files it reads).
//
// Both operations work in place on a block that lies at `position` in the
// file, so a filter may depend on where a byte is stored; a block read back
// from the middle of a file therefore decodes exactly as it did when the whole
// file was read. The File never owns its filter.
#ifndef COMPILER_CORE_FILE_FILTER_H_
#define COMPILER_CORE_FILE_FILTER_H_

#include <cstdint>

class FileFilter {
 public:
  virtual ~FileFilter() = default;
  // Stored bytes -> plain bytes, after they were read from `position`.
  virtual void Decode(uint8_t* bytes, uint32_t count, uint64_t position) = 0;
  // Plain bytes -> stored bytes, before they are written at `position`.
  virtual void Encode(uint8_t* bytes, uint32_t count, uint64_t position) = 0;
};

#endif  // COMPILER_CORE_FILE_FILTER_H_
