// CFileSink: the output stream under every book file (an HTML page, or the
// EPUB under its zip stream).
//
// It remembers the first failure of the system (for example a full disk) with
// its errno and from then on takes every byte without writing it, so that
// the streams stacked on it never see a failed write. This matters for the
// toolkit's zip and deflate streams: after a write of theirs failed, their
// destructor crashes. Whoever owns the sink asks it for the failure instead,
// after each write and at the close, and removes the file.
//
// Seekable (the zip stream goes back to fill in each entry's sizes). Not
// thread-safe; one writer uses it at a time.
#pragma once

#include <wx/stream.h>

#include <cstdio>

class CFileSink : public wxOutputStream {
 public:
  // Opens `path` for writing (created or emptied). IsOpen() tells whether that
  // worked; GetErrno() then holds the reason.
  explicit CFileSink(const char* path);
  // Closes the file when CloseFile was not called; its failure is lost then.
  ~CFileSink() override;
  CFileSink(const CFileSink&) = delete;
  CFileSink& operator=(const CFileSink&) = delete;

  bool IsOpen() const { return m_fp != nullptr; }
  // The errno of the first failure (open, write, seek, flush, close); 0 while
  // everything succeeded.
  int GetErrno() const { return m_errno; }
  // Flushes and closes the file. True when no failure happened at all.
  bool CloseFile();

 protected:
  size_t OnSysWrite(const void* buffer, size_t size) override;
  wxFileOffset OnSysSeek(wxFileOffset pos, wxSeekMode mode) override;
  wxFileOffset OnSysTell() const override;

 private:
  void Failed();

  FILE* m_fp = nullptr;
  int m_errno = 0;
};
