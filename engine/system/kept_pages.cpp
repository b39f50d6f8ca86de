/*
 * Stores each page's bytes at an offset in one nameless file and finds them again through
 * m_places, a record per page number. Keep opens the file on first use, writes in place when the
 * bytes fit and otherwise moves the page to a place from TakePlace. Places given up by a move or
 * by Forget go to m_free for later pages. Read needs no open check: a record has a size above 0
 * only after a successful write.
 */
#include "kept_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

CKeptPages::CKeptPages(std::string folder) : m_folder(std::move(folder)) {}

CKeptPages::~CKeptPages() {
  if (m_fd >= 0) close(m_fd);
}

std::string CKeptPages::Failure(const char* what) const {
  // Reads errno, so it must run before any other call that could change it.
  return std::string(what) + " the kept pages in " + m_folder + ": " + std::strerror(errno);
}

bool CKeptPages::Open(std::string* error) {
  if (m_fd >= 0) return true;
  const std::string folder = m_folder.empty() ? std::string(".") : m_folder;
#ifdef O_TMPFILE
  m_fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (m_fd < 0) {
    // A file system without unnamed files: a unique name, removed at once.
    std::string name = folder + (folder.back() == '/' ? "" : "/") + "kept_pages.XXXXXX";
    // mkostemp puts the chosen name into `name` itself, which is what unlink then needs.
    m_fd = mkostemp(name.data(), O_CLOEXEC);
    if (m_fd >= 0) unlink(name.c_str());
  }
  if (m_fd < 0) {
    *error = Failure("could not make the file for");
    return false;
  }
  return true;
}

bool CKeptPages::WriteAt(uint64_t offset, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = pwrite(m_fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, and Failure would report a stale one.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

CKeptPages::Place CKeptPages::TakePlace(uint64_t size) {
  auto best = m_free.end();
  for (auto it = m_free.begin(); it != m_free.end(); ++it) {
    // Best fit: for 600 bytes and free places of 500, 900 and 700 this picks 700, handed over
    // whole.
    if (it->capacity >= size && (best == m_free.end() || it->capacity < best->capacity)) best = it;
  }
  if (best != m_free.end()) {
    const Place place = *best;
    m_free.erase(best);
    return place;
  }
  // A page kept again after more work on it mostly grows a little: the
  // slack lets it stay where it is.
  Place place;
  place.offset = m_end;
  // 800 bytes get a capacity of 900; below 8 bytes there is no slack.
  place.capacity = size + size / 8;
  m_end += place.capacity;
  return place;
}

bool CKeptPages::Keep(int page, const std::string& bytes, std::string* error) {
  if (page < 1) {
    *error = "a kept page needs a number from 1";
    return false;
  }
  if (!Open(error)) return false;
  if (static_cast<size_t>(page) > m_places.size()) m_places.resize(page);
  Place& current = m_places[page - 1];
  const bool moves = current.capacity < bytes.size();
  Place target = moves ? TakePlace(bytes.size()) : current;
  // The record still describes the old place here, so a failed write to a new place leaves the
  // page readable as before.
  if (!WriteAt(target.offset, bytes)) {
    *error = Failure("could not write");
    if (moves) {
      m_free.push_back(target);
    } else {
      current.size = 0;  // partly overwritten: it holds nothing now
    }
    return false;
  }
  // Freed only after the write succeeded: earlier, a failure would leave the place both free and
  // in use.
  if (moves && current.capacity > 0) m_free.push_back({current.offset, 0, current.capacity});
  target.size = bytes.size();
  current = target;
  return true;
}

void CKeptPages::Forget(int page) {
  if (page < 1 || static_cast<size_t>(page) > m_places.size()) return;
  Place& place = m_places[page - 1];
  if (place.capacity > 0) m_free.push_back({place.offset, 0, place.capacity});
  place = Place();
}

bool CKeptPages::Read(int page, std::string* bytes, std::string* error) const {
  error->clear();
  bytes->clear();
  if (page < 1 || static_cast<size_t>(page) > m_places.size()) return false;
  const Place& place = m_places[page - 1];
  if (place.size == 0) return false;
  bytes->resize(place.size);
  for (size_t done = 0; done < place.size;) {
    const ssize_t n = pread(m_fd, bytes->data() + done, place.size - done,
                            static_cast<off_t>(place.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The file ended before the recorded size was reached; pread sets no errno for that.
      if (n == 0) errno = EIO;
      *error = Failure("could not read");
      bytes->clear();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

int CKeptPages::PageCount() const {
  return static_cast<int>(
      std::count_if(m_places.begin(), m_places.end(), [](const Place& p) { return p.size > 0; }));
}

uint64_t CKeptPages::KeptBytes() const {
  uint64_t total = 0;
  for (const Place& place : m_places) total += place.size;
  return total;
}
