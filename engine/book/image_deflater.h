// CImageDeflater: the book's images deflated ahead, beside the rule script's
// main, for the EPUB writer's CopyImages.
//
// CopyImages runs after main, on the job's critical path, and level-9
// deflate of a book's pictures was the longest step there (the import's
// region images and the cut figures of a manual of drawings, about a MiB).
// Most of those images lie in the work folder long before main ends: the
// import's regions and the covers from the start, the cut figures once the
// script has cut them. This deflates them one at a time on a thread of its
// own while main runs, into files of a folder of its own (so that the memory
// held does not grow with the book), and CopyImages takes the deflated bytes
// of each image it finds unchanged instead of deflating it again. The same
// deflater with the same settings (CBookZipStream::DeflateAhead) gives the
// same bytes, so the book does not change.
//
// An image is taken only when it is still exactly the bytes that were
// deflated (same size and CRC-32): a file rewritten meanwhile, or one that
// was being written while it was read, is deflated by the zip stream as
// before. Images below `minBytes` are left to the zip stream.
//
// Rescan and Take are for one thread (the job's worker); the deflating runs
// on the object's own thread. The destructor stops it and removes the
// folder of deflated files.
#pragma once

#include <wx/string.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// The whole file at `path` into *bytes; false when it cannot be opened,
// with *readWhole false when a read failed on the way.
bool ReadWholeFile(const wxString& path, std::string* bytes, bool* readWhole);

class CImageDeflater {
 public:
  // Deflates at `level` the regular files of `imagesDir` of at least
  // `minBytes` bytes into `deflatedDir` (both with a trailing separator;
  // `deflatedDir` is made here), starting at once.
  CImageDeflater(const wxString& imagesDir, const wxString& deflatedDir, int level,
                 size_t minBytes);
  ~CImageDeflater();
  CImageDeflater(const CImageDeflater&) = delete;
  CImageDeflater& operator=(const CImageDeflater&) = delete;

  // Looks at the images folder again once the images in hand are done:
  // files added since are deflated too.
  void Rescan();
  // Stops once the image in hand is done; nothing more is deflated.
  void Stop();
  // The deflated bytes of image `name` into *deflated when they were
  // deflated from exactly `bytes`; false otherwise (not deflated, or the
  // file changed). Call after Stop.
  bool Take(const wxString& name, const std::string& bytes, std::string* deflated);
  // How many images have been deflated so far.
  size_t Deflated() const;

 private:
  void Run();

  struct Done {
    size_t size = 0;
    uint32_t crc = 0;
  };

  const wxString m_imagesDir;
  const wxString m_deflatedDir;
  const int m_level;
  const size_t m_minBytes;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_rescan = true;  // look at the folder again
  bool m_stop = false;
  std::map<wxString, Done> m_done;  // deflated, by file name
  std::set<wxString> m_seen;        // looked at (the thread's own)
  std::thread m_thread;             // last: starts once the rest is set up
};
