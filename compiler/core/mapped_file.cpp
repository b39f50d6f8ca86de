/*
 * Maps a file into memory and keeps the descriptor open for as long as the view exists. Open
 * converts the path and passes it to OpenNative, which gets the descriptor and calls Map. Release
 * undoes both and serves the failed open, Close and Remap alike. A descriptor of 0 or more is the
 * sole sign of an open file, because an empty file is open with a null view.
 */
#include "mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file.h"
#include "interrupt_cleanup.h"
#include "native_path.h"

// 0x80 is also the default attribute word of Open. A failure can't be returned from here and shows
// only in IsOpen.
MappedFile::MappedFile(const char16_t* path, uint32_t flags) { Open(path, flags, 0x80); }

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const char16_t* path, uint32_t flags, uint32_t attributes) {
  // Gives up the current file first, so it is closed even when the new path can't be converted or
  // opened.
  Close();
  std::string native;
  if (!NativePathFromWide(path, &native)) return false;
  return OpenNative(native, flags, attributes);
}

bool MappedFile::OpenNative(const std::string& path, uint32_t flags, uint32_t attributes) {
  fd_ = OpenFileDescriptor(path, flags, attributes);
  if (fd_ < 0) return false;
  // Must be set before Map, which reads the write bit from it to choose the page protection.
  flags_ = flags;
  if (!Map()) {
    Release();
    return false;
  }
  // The remaining fields are stored only after the mapping succeeded. A failed open therefore does
  // not mark its file for removal.
  attributes_ = attributes;
  delete_on_close_ = (flags & kFileDeleteOnClose) != 0;
  path_ = path;
  return true;
}

bool MappedFile::Map() {
  struct stat info;
  if (fd_ < 0 || fstat(fd_, &info) != 0) return false;
  uint64_t file_size = static_cast<uint64_t>(info.st_size);
  // Rejecting an offset past the end keeps the subtractions below from wrapping round, as all
  // these values are unsigned.
  if (view_offset_ > file_size) return false;
  uint64_t length =
      requested_length_ < 0 ? file_size - view_offset_ : static_cast<uint64_t>(requested_length_);
  if (length > file_size - view_offset_) return false;  // the view must lie in the file
  // mmap refuses a length of 0, so an empty view succeeds without a mapping. The null view_ later
  // tells Release that there is nothing to unmap.
  if (length == 0) {
    view_ = nullptr;
    mapped_size_ = 0;
    return true;
  }
  // mmap wants a page-aligned offset; the view starts inside the first page.
  uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, an offset of 5000 and a length of 100, aligned is 4096, the span is 1004
  // bytes and the view starts 904 bytes into the mapping.
  uint64_t aligned = view_offset_ - view_offset_ % page;
  uint64_t span = length + (view_offset_ - aligned);
  if (span > SIZE_MAX) return false;
  bool writable = (flags_ & 0x02) != 0;
  void* base =
      mmap(nullptr, static_cast<size_t>(span), writable ? PROT_READ | PROT_WRITE : PROT_READ,
           MAP_SHARED, fd_, static_cast<off_t>(aligned));
  if (base == MAP_FAILED) return false;
  view_ = static_cast<uint8_t*>(base) + (view_offset_ - aligned);
  mapped_size_ = length;
  return true;
}

// Recomputes the distance from the page start to the view, because munmap needs the address that
// mmap returned and only view_ is stored. view_offset_ must therefore not change while a view
// exists. Path, flags and attributes are left alone, since Remap opens the file again with them.
void MappedFile::Release() {
  if (view_ != nullptr) {
    uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    uint64_t lead = view_offset_ % page;
    munmap(view_ - lead, static_cast<size_t>(mapped_size_ + lead));
  }
  view_ = nullptr;
  mapped_size_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void MappedFile::Close() {
  if (fd_ < 0) return;
  Release();
  // Removal comes after the unmapping and closing, and before path_ is cleared, since it needs the
  // name.
  if (delete_on_close_) {
    InterruptCleanup::UnregisterAndRemove(path_.c_str());
  }
  flags_ = 0;
  view_offset_ = 0;
  requested_length_ = -1;
  attributes_ = 0;
  delete_on_close_ = false;
  path_.clear();
}

bool MappedFile::Remap() {
  if (fd_ < 0) return false;
  // Uses Release rather than Close: Close would remove a delete-on-close file and clear the path
  // and flags needed on the next line.
  Release();
  fd_ = OpenFileDescriptor(path_, flags_, attributes_);
  if (fd_ >= 0 && Map()) return true;
  Close();
  return false;
}
