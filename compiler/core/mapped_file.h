// MappedFile: a whole file mapped into memory (mmap), read-only or writable.
//
// The record-database reader maps the books and databases it reads, and the
// build maps its finished text file. The open flags are File's (file.h):
// access bit 1 (write) makes a writable shared mapping, so writes through
// data() reach the file; otherwise the mapping is read-only.
//
// An empty file opens with no mapping: IsOpen() is true, data() null and
// size() 0, and it is for the caller to reject it. A MappedFile that could not
// be mapped is closed. Close (and the destructor) unmap and close; with
// delete-on-close (flags bit 7) the file is then removed. Nothing reports
// messages. Not thread-safe.
#ifndef COMPILER_CORE_MAPPED_FILE_H_
#define COMPILER_CORE_MAPPED_FILE_H_

#include <cstdint>
#include <string>

class MappedFile {
 public:
  MappedFile() = default;
  // Clears every field and opens with the attribute word 0x80; test IsOpen.
  MappedFile(const char16_t* path, uint32_t flags);
  virtual ~MappedFile();

  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Always true; the record-database reader asks it before trusting a file
  // (the first virtual operation, kept for its callers).
  virtual bool CheckFile() { return true; }
  // Unmaps and closes everything (without deleting the file), reopens the
  // stored path with the stored flags and attributes and maps the stored
  // offset and length again. False when closed or on any failure (the
  // MappedFile is then closed).
  virtual bool Remap();

  // Opens the file as File::Open does, then maps it whole. On failure the
  // file is closed again. True when the file was kept open (an empty file
  // included).
  bool Open(const char16_t* path, uint32_t flags, uint32_t attributes = 0x80);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // The view (null for an empty file or when closed) and its size in bytes.
  uint8_t* data() const { return view_; }
  uint64_t size() const { return mapped_size_; }
  const std::string& path() const { return path_; }

 private:
  bool OpenNative(const std::string& path, uint32_t flags, uint32_t attributes);
  // Maps requested_length_ bytes (-1: to the end) at view_offset_ of fd_.
  bool Map();
  // Unmaps and closes the descriptor, keeping the file on disk.
  void Release();

  uint32_t flags_ = 0;
  int fd_ = -1;
  uint8_t* view_ = nullptr;
  uint64_t mapped_size_ = 0;
  uint64_t view_offset_ = 0;
  int64_t requested_length_ = -1;  // -1: from the offset to the end
  uint32_t attributes_ = 0;
  bool delete_on_close_ = false;
  std::string path_;  // UTF-8
};

#endif  // COMPILER_CORE_MAPPED_FILE_H_
