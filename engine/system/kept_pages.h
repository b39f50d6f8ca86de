// CKeptPages: byte strings handed over by page number and read back later,
// kept in a file rather than in memory. A rule script that reads every page
// before it writes the first one keeps each page's lines here (packed by
// PackLuaValue), so that its heap holds one page at a time and not the
// whole book; the analysis keeps the text runs here that wait for t_strings
// until the script's main runs (CPageRunsFile).
//
// The file is made in the given folder (normally the job's work folder)
// without a name (O_TMPFILE, or a name removed at once where the file
// system cannot do that): it goes with the object, and no run leaves one
// behind, not even one that crashes. A page kept again overwrites its
// place when the new bytes fit, else takes a new place at the end; the
// memory held is one small record per page number.
//
// Errors: Keep and Read return false with a message naming the folder and
// what failed; the object stays usable (a failed Keep leaves the page as it
// was). Not thread-safe: one user, one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CKeptPages {
 public:
  explicit CKeptPages(std::string folder);
  ~CKeptPages();
  CKeptPages(const CKeptPages&) = delete;
  CKeptPages& operator=(const CKeptPages&) = delete;

  // Keeps `bytes` as page `page` (>= 1), in place of what it held. The file
  // is made at the first call.
  bool Keep(int page, const std::string& bytes, std::string* error);
  // Forgets page `page` (its place is taken again by a later page that fits).
  void Forget(int page);
  // *bytes = what page `page` holds. False without error (*error empty) for a
  // page that holds nothing, with a message on a read failure.
  bool Read(int page, std::string* bytes, std::string* error) const;

  // A buffer for the bytes of one page at a time, kept with the pages: a
  // page packed or read there takes no fresh memory at each call (for a
  // page of more than 128 KiB, fresh pages from the system each time).
  std::string& Buffer() { return m_buffer; }

  // The pages that hold bytes, and the bytes they hold together (for tests
  // and measurement).
  int PageCount() const;
  uint64_t KeptBytes() const;
  // The size of the file: the places of every page, used or free.
  uint64_t FileBytes() const { return m_end; }

 private:
  struct Place {
    uint64_t offset = 0;
    uint64_t size = 0;      // bytes held; 0 for a page that holds nothing
    uint64_t capacity = 0;  // bytes the place can take
  };

  bool Open(std::string* error);
  bool WriteAt(uint64_t offset, const std::string& bytes);
  // A free place of `size` bytes or more (the smallest), else a new one at
  // the file's end.
  Place TakePlace(uint64_t size);
  std::string Failure(const char* what) const;

  std::string m_folder;
  int m_fd = -1;
  std::vector<Place> m_places;  // by page - 1
  std::vector<Place> m_free;    // places of forgotten pages
  uint64_t m_end = 0;
  std::string m_buffer;
};
