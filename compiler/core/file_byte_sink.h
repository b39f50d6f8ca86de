// FileByteSink: a byte sink over an open File, through which writers that
// only need "append bytes" and "start again" (the style-sheet writer) put
// their output into a file.
//
// The sink does not own the File; the File must outlive it. Bytes pass
// through the File's filter like any other write. Not thread-safe.
#ifndef COMPILER_CORE_FILE_BYTE_SINK_H_
#define COMPILER_CORE_FILE_BYTE_SINK_H_

#include <cstdint>

class File;

class FileByteSink {
 public:
  explicit FileByteSink(File* file) : file_(file) {}
  virtual ~FileByteSink() = default;

  FileByteSink(const FileByteSink&) = delete;
  FileByteSink& operator=(const FileByteSink&) = delete;

  // Whether the File is open.
  virtual bool IsOpen();
  // Writes the bytes at the file position; the count written (short on a
  // full disk, 0 when the File is closed).
  virtual uint32_t Write(const void* bytes, uint32_t count);
  // Puts the file position back to the start; true on success. What was
  // written stays until it is overwritten.
  virtual bool Rewind();

 private:
  File* file_;
};

#endif  // COMPILER_CORE_FILE_BYTE_SINK_H_
