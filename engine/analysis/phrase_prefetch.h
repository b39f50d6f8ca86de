// CPhrasePrefetch: works out the smart phrases of the pages that follow the
// one a rule script asked for, on a thread of its own, while the script
// works on that page. Scripts read the pages one after the other with the
// same layout arguments, and the page analysis (the database read, the
// column search, the reading order) then no longer waits in line with the
// script.
//
// The thread reads through its own read-only connection and analyses with
// its own copy of the space-width table (a pair it misses reads as 0 there,
// as it would in the job's table). A page the thread could not do (a
// database error) is left to the caller, who then meets the error itself,
// as without the prefetch. At most a few pages wait done.
//
// Owned by the job (CJob::m_phrasePrefetch) and used by its worker thread;
// the destructor stops the thread and waits for it (at most one page).
#pragma once

#include <wx/string.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "font_analysis.h"
#include "page_row_reader.h"
#include "smart_phrases.h"

// What a page's analysis depends on besides the page.
struct PhraseArguments {
  wxString databasePath;
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
  int32_t minArea = 0;
  int32_t maxGaps = 0;
  int32_t unit = 0;

  bool operator==(const PhraseArguments& other) const {
    return databasePath == other.databasePath && pageWidth == other.pageWidth &&
           pageHeight == other.pageHeight && minArea == other.minArea && maxGaps == other.maxGaps &&
           unit == other.unit;
  }
};

class CPhrasePrefetch {
 public:
  // Starts on the pages firstPage to lastPage, in order.
  // `pageIds`: as CPageRowReader takes them.
  CPhrasePrefetch(const PhraseArguments& arguments, const SpaceWidthTable& widths,
                  PageLineIds pageIds, int32_t firstPage, int32_t lastPage);
  ~CPhrasePrefetch();
  CPhrasePrefetch(const CPhrasePrefetch&) = delete;
  CPhrasePrefetch& operator=(const CPhrasePrefetch&) = delete;

  // Whether `page` with `arguments` is the next page this prefetch gives.
  bool Serves(const PhraseArguments& arguments, int32_t page) const;
  // The next page's phrases, waiting for them when the thread is still at
  // work; false when the thread could not do the page (the caller then does
  // it, and this prefetch has ended).
  bool Take(SmartPhrases* result);

 private:
  void Run(int32_t firstPage);

  const PhraseArguments m_arguments;
  SpaceWidthTable m_widths;  // the thread's own
  PageLineIds m_pageIds;     // the thread's own
  const int32_t m_lastPage;
  int32_t m_next;  // the page Take gives next

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<SmartPhrases> m_done;  // the pages from m_next on, in order
  bool m_ended = false;             // the thread did all it will do
  bool m_stop = false;
  std::thread m_thread;  // last: starts once the rest is set up
};
