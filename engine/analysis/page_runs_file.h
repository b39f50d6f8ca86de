// CPageRunsFile: pages of text runs kept in a file (CKeptPages) in the order
// they come, and read back in that order. The text runs wait here between
// the analysis, which reads them while data.sqlite may take no row from a
// second writer, and their copy into t_strings beside the script's main:
// a page's runs cost a few bytes more than their texts here, where a table
// of SQLite's temporary database took them apart into records and pages
// and the copy made them again.
//
// The bytes never leave the process that wrote them, so numbers go as the
// host stores them. Errors: Append and Read return false with the message
// of the file's failure (Read also for bytes that do not hold a page). Not
// thread-safe: one thread at a time.
#pragma once

#include <cstddef>
#include <string>

#include "kept_pages.h"
#include "text_runs.h"

// One run's bytes as a CPageRunsFile keeps them (its numbers, then its
// text), appended to `out`; kept runs of other records are written so too.
void AppendRunBytes(std::string& out, const TextRun& run);
// Reads the run whose bytes AppendRunBytes wrote at *at (reading no byte at
// or past `end`) into *run, and moves *at past them; false when they do not
// hold a run.
bool ReadRunBytes(const char** at, const char* end, TextRun* run);

class CPageRunsFile {
 public:
  // The file is made in `folder` at the first Append.
  explicit CPageRunsFile(std::string folder);

  // Keeps `page` as the next page (numbered from 0 in the order appended).
  bool Append(const PageRuns& page, std::string* error);
  // *page = the page appended as number `index`, runs and all.
  bool Read(size_t index, PageRuns* page, std::string* error);
  // Lets go of page `index`'s place in the file.
  void Forget(size_t index);
  size_t Count() const { return m_count; }

 private:
  CKeptPages m_pages;
  size_t m_count = 0;
  std::string m_bytes;  // one page's bytes at a time
};
