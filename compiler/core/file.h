// File: the compiler's handle on one open file.
//
// Every file the compiler writes or reads piece by piece goes through it: the
// book's temporary text files, record databases, XML output, the reporter's
// log. It is opened with the flags word below, shared by MappedFile and the
// record database:
//
//   bits 0-1  access: 1 read, 2 write, 3 read and write, 0 none (opened for
//             reading here)
//   bits 2-4  creation disposition (mask 0x1C): 0x04 create new, 0x08 open
//             existing, 0x0C open always, 0x10 truncate existing (needs write
//             access), 0x14 create always; 0x00, 0x18 and 0x1C are invalid
//             and make the open fail
//   bit 5, 6  share read, share write: Linux has no share modes, so these
//             are accepted and have no effect
//   bit 7     delete the file when it is closed
//   bit 8     hidden attribute for a created file: Linux marks hidden files
//             by a leading '.' in their name, so this has no effect
//
// So 0x37 is read and write, create always, share read; 0x29 (41) is read,
// open existing, share read. The attribute word's bit 8 (0x100) makes a file
// that the open creates read-only; the compiler passes 0x80, which sets
// nothing.
//
// A File is closed (no descriptor) or open; Close returns it to closed and
// removes the file from disk when it was opened with bit 7. Reads and writes
// pass through an optional FileFilter (not owned). Nothing here reports
// messages: failures are a false result or a short count, and callers report.
//
// A File written in many small pieces (the book text) may gather its writes
// in a buffer (BufferWrites): they reach the disk when the buffer is full and
// before any read, move, truncation, size query or close, so the file reads
// back as if every write had gone out at once. A write the disk refuses then
// shows at the Write, SetPosition or Flush that hands the bytes over: that
// call gives a short count or false, the bytes still buffered are dropped,
// and every later write is refused too, so the first failure is the one
// reported.
// Not thread-safe. Paths are UTF-16 (or, for OpenNative, already UTF-8).
#ifndef COMPILER_CORE_FILE_H_
#define COMPILER_CORE_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

class FileFilter;

// Bits of the open-flags word.
enum : uint32_t {
  kFileAccessRead = 0x01,
  kFileAccessWrite = 0x02,
  kFileAccessMask = 0x03,
  kFileCreateNew = 0x04,
  kFileOpenExisting = 0x08,
  kFileOpenAlways = 0x0C,
  kFileTruncateExisting = 0x10,
  kFileCreateAlways = 0x14,
  kFileDispositionMask = 0x1C,
  kFileShareRead = 0x20,
  kFileShareWrite = 0x40,
  kFileDeleteOnClose = 0x80,
  kFileHidden = 0x100,
};

// Bits of the attribute word.
enum : uint32_t {
  kFileAttributeNormal = 0x80,     // what the compiler passes: nothing set
  kFileAttributeReadOnly = 0x100,  // a created file becomes read-only
};

class File {
 public:
  File() = default;
  // Opens at once; test IsOpen.
  File(const char16_t* path, uint32_t flags, uint32_t attributes = kFileAttributeNormal);
  // Close.
  ~File();

  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens the path with the access and creation disposition of the flags and
  // the attribute word; an open File is closed first. On success remembers
  // delete-on-close and a copy of the path. True when the file is open.
  bool Open(const char16_t* path, uint32_t flags, uint32_t attributes = kFileAttributeNormal);
  bool OpenNative(const std::string& path, uint32_t flags,
                  uint32_t attributes = kFileAttributeNormal);
  // Closes the descriptor, deletes the file when delete-on-close was asked,
  // forgets the path. Nothing when closed.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Reads up to n bytes at the file position (fewer only at the end of the
  // file or on an error) and returns the count read, decoded by the filter.
  uint32_t Read(uint32_t n, void* buffer);
  // Writes n bytes at the file position, encoded by the filter, and returns
  // the count written (short on a full disk or an error, 0 after a failed
  // hand-over of buffered bytes).
  uint32_t Write(uint32_t n, const void* buffer);
  // From now on (this open and later ones) gathers writes in a buffer of
  // `size` bytes. False when the buffer cannot be had: writes go straight to
  // the disk then.
  bool BufferWrites(uint32_t size);
  // Hands the buffered bytes to the disk; false when they could not all be
  // written (or an earlier hand-over failed) or the File is closed.
  bool Flush();
  // Sets the end of the file at `offset` (extending it with zeros when the
  // offset lies beyond the end) and keeps the file position. False when
  // closed or when the size cannot be set.
  bool Truncate(uint64_t offset);

  // The file position (buffered bytes counted), which callers take as text
  // positions; -1 when closed.
  int64_t GetPosition() const;
  // Moves the file position to `offset` from the start; false when closed or
  // the move fails.
  bool SetPosition(uint64_t offset);
  // The file's size in bytes (buffered bytes counted); -1 when closed or
  // unreadable.
  int64_t GetSize() const;

  // Decodes reads and encodes writes from now on; null removes the filter.
  void SetFilter(FileFilter* filter) { filter_ = filter; }
  FileFilter* filter() const { return filter_; }

  // The creation disposition of the flags as open(2) flags; -1 for the
  // invalid values 0x00, 0x18 and 0x1C.
  static int CreationDispositionFromFlags(uint32_t flags);

  // Files opened so far on this thread (by File and by OpenFileDescriptor's
  // other callers), and the system calls made to move or to learn a file
  // position: the measures of a build's file work that tests bound per
  // document.
  static uint64_t FilesOpened();
  static uint64_t SystemSeeks();

  // The UTF-8 path the file was opened with (empty when closed).
  const std::string& path() const { return path_; }
  bool delete_on_close() const { return delete_on_close_; }

 private:
  // Writes straight to the descriptor, through the filter.
  uint32_t WriteNow(uint32_t n, const void* buffer);

  FileFilter* filter_ = nullptr;
  int fd_ = -1;
  // The descriptor's offset, followed through every read, write and move so
  // that asking for the position costs no system call (the build asks for
  // the text position several times per document); -1 when not known.
  mutable int64_t fd_position_ = -1;
  bool delete_on_close_ = false;
  std::string path_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t bufferSize_ = 0;
  uint32_t buffered_ = 0;  // bytes waiting in buffer_
  bool failed_ = false;    // a hand-over failed: writes are refused until reopened
};

// The open(2) underneath File::OpenNative and MappedFile: a descriptor opened
// under the rules of the flags and attribute words (folders refused), or -1.
// Bit 7 is not acted on here; deleting at close is the owner's job.
int OpenFileDescriptor(const std::string& path, uint32_t flags, uint32_t attributes);

#endif  // COMPILER_CORE_FILE_H_
