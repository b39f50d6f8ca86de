/*
 * Wraps a POSIX descriptor with an optional write buffer, an optional filter and a remembered
 * offset. Write gathers small pieces in buffer_ and Flush hands them to WriteNow, which encodes
 * them and writes them out. Read, Truncate and SetPosition flush first, so they act on a file that
 * already holds the earlier writes. fd_position_ follows the descriptor alone; the caller's
 * position is that plus buffered_. A failed hand-over sets failed_, which blocks writing until the
 * next successful open.
 */
#include "file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "file_filter.h"
#include "interrupt_cleanup.h"
#include "native_path.h"

namespace {

// Blocks of filtered writes: the caller's bytes are const, so they are encoded
// in a copy of this size at a time.
constexpr uint32_t kFilterBlock = 4096;

// Kept per thread, so counting needs no lock.
thread_local uint64_t files_opened = 0;
thread_local uint64_t system_seeks = 0;

int AccessFromFlags(uint32_t flags) {
  switch (flags & kFileAccessMask) {
    case kFileAccessWrite:
      return O_WRONLY;
    case kFileAccessRead | kFileAccessWrite:
      return O_RDWR;
    default:  // read, or no access at all (no caller reads nothing)
      return O_RDONLY;
  }
}

}  // namespace

File::File(const char16_t* path, uint32_t flags, uint32_t attributes) {
  Open(path, flags, attributes);
}

File::~File() { Close(); }

uint64_t File::FilesOpened() { return files_opened; }

uint64_t File::SystemSeeks() { return system_seeks; }

int File::CreationDispositionFromFlags(uint32_t flags) {
  switch (flags & kFileDispositionMask) {
    case kFileCreateNew:
      return O_CREAT | O_EXCL;
    case kFileOpenExisting:
      return 0;
    case kFileOpenAlways:
      return O_CREAT;
    case kFileTruncateExisting:
      return O_TRUNC;
    case kFileCreateAlways:
      return O_CREAT | O_TRUNC;
    default:
      // Not 0, which is the valid answer for open existing.
      return -1;
  }
}

bool File::Open(const char16_t* path, uint32_t flags, uint32_t attributes) {
  Close();
  std::string native;
  if (!NativePathFromWide(path, &native)) return false;
  return OpenNative(native, flags, attributes);
}

int OpenFileDescriptor(const std::string& path, uint32_t flags, uint32_t attributes) {
  int disposition = File::CreationDispositionFromFlags(flags);
  if (disposition < 0 || path.empty()) return -1;
  int access = AccessFromFlags(flags);
  // Truncating needs the right to write, as it does on the system the flags
  // come from; O_TRUNC with O_RDONLY would be unspecified.
  if ((disposition & O_TRUNC) && access == O_RDONLY) return -1;
  // The mode matters only when the open creates the file, and the umask is taken off it: 0666
  // under umask 022 gives 0644.
  mode_t mode = (attributes & kFileAttributeReadOnly) ? 0444 : 0666;
  int fd;
  do {
    fd = ::open(path.c_str(), access | disposition | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  ++files_opened;
  // A folder is not a file: open(2) would accept one for reading.
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool File::OpenNative(const std::string& path, uint32_t flags, uint32_t attributes) {
  Close();
  int fd = OpenFileDescriptor(path, flags, attributes);
  if (fd < 0) return false;
  fd_ = fd;
  // A newly opened descriptor stands at 0, so the position is known without an lseek.
  fd_position_ = 0;
  delete_on_close_ = (flags & kFileDeleteOnClose) != 0;
  path_ = path;
  failed_ = false;
  return true;
}

void File::Close() {
  if (fd_ < 0) return;
  Flush();  // callers that must know check Flush first
  buffered_ = 0;
  ::close(fd_);  // never retried: on Linux the descriptor is gone either way
  fd_ = -1;
  fd_position_ = -1;
  if (delete_on_close_) {
    InterruptCleanup::UnregisterAndRemove(path_.c_str());
  }
  delete_on_close_ = false;
  path_.clear();
}

uint32_t File::Read(uint32_t n, void* buffer) {
  if (fd_ < 0 || n == 0) return 0;
  Flush();
  // Taken before the loop moves the offset, because Decode needs the position of the first byte
  // read.
  int64_t start = filter_ ? GetPosition() : 0;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    ssize_t got = ::read(fd_, bytes + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  if (fd_position_ >= 0) fd_position_ += done;
  if (filter_ && done > 0) filter_->Decode(bytes, done, static_cast<uint64_t>(start));
  return done;
}

bool File::BufferWrites(uint32_t size) {
  // Waiting bytes must go out before their buffer is replaced. A closed File has none, so Flush's
  // false does not count then.
  if (!Flush() && fd_ >= 0) return false;
  buffer_.reset(size == 0 ? nullptr : new (std::nothrow) uint8_t[size]);
  bufferSize_ = buffer_ ? size : 0;
  return buffer_ != nullptr || size == 0;
}

bool File::Flush() {
  if (fd_ < 0) return false;
  if (failed_) return false;
  if (buffered_ == 0) return true;
  const uint32_t count = buffered_;
  // Cleared before WriteNow, which asks GetPosition where to encode: with the descriptor at 100
  // and 20 bytes waiting, they belong at 100, but a stale count would give 120.
  buffered_ = 0;
  if (WriteNow(count, buffer_.get()) == count) return true;
  failed_ = true;
  return false;
}

uint32_t File::Write(uint32_t n, const void* buffer) {
  if (fd_ < 0 || n == 0) return 0;
  if (bufferSize_ == 0 || failed_) return WriteNow(n, buffer);
  if (n > bufferSize_ - buffered_ && !Flush()) return 0;
  // The buffer is empty here, so writing directly keeps the bytes in order: a piece this large
  // either found it empty or was flushed for above. With size 4096 and 4000 waiting, 200 bytes
  // exceed the 96 left, so they flush and are then buffered.
  if (n >= bufferSize_) return WriteNow(n, buffer);
  std::memcpy(buffer_.get() + buffered_, buffer, n);
  buffered_ += n;
  return n;
}

uint32_t File::WriteNow(uint32_t n, const void* buffer) {
  if (failed_) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  uint8_t block[kFilterBlock];
  int64_t position = filter_ ? GetPosition() : 0;
  uint32_t done = 0;
  while (done < n) {
    uint32_t count = n - done;
    const uint8_t* source = bytes + done;
    if (filter_) {
      if (count > kFilterBlock) count = kFilterBlock;
      std::memcpy(block, source, count);
      // Each block is encoded for its own place in the file: 10000 bytes go as 4096, 4096 and
      // 1808, at position, position + 4096 and position + 8192.
      filter_->Encode(block, count, static_cast<uint64_t>(position + done));
      source = block;
    }
    uint32_t written = 0;
    while (written < count) {
      ssize_t put = ::write(fd_, source + written, count - written);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return done + written;
      written += static_cast<uint32_t>(put);
      if (fd_position_ >= 0) fd_position_ += put;
    }
    done += count;
  }
  return done;
}

bool File::Truncate(uint64_t offset) {
  // off_t is signed, so an offset above INT64_MAX would turn negative in the cast.
  if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX) || !Flush()) return false;
  // ftruncate leaves the file position alone, which is what the Windows
  // seek-set-end-seek-back sequence achieves.
  return ::ftruncate(fd_, static_cast<off_t>(offset)) == 0;
}

int64_t File::GetPosition() const {
  if (fd_ < 0) return -1;
  if (fd_position_ < 0) {
    ++system_seeks;
    const int64_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0) return position;
    fd_position_ = position;
  }
  return fd_position_ + buffered_;
}

bool File::SetPosition(uint64_t offset) {
  if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX) || !Flush()) return false;
  ++system_seeks;
  const bool moved =
      ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
  // After a failed move the offset counts as unknown, and the next GetPosition asks the system.
  fd_position_ = moved ? static_cast<int64_t>(offset) : -1;
  return moved;
}

int64_t File::GetSize() const {
  struct stat info;
  if (fd_ < 0 || fstat(fd_, &info) != 0) return -1;
  if (buffered_ == 0) return info.st_size;
  // Buffered bytes overwrite from the position on and may reach past the end.
  const int64_t end = GetPosition();
  // With 100 bytes on disk and the descriptor at 90, 20 buffered bytes give 110, while 5 leave it
  // at 100.
  return end > info.st_size ? end : info.st_size;
}
