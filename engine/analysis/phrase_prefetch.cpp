/*
 * A second thread reads and analyses pages in order and queues the results, while the owner asks
 * Serves and then collects them with Take. The queue, m_ended and m_stop are shared under m_mutex,
 * and m_changed wakes whichever side is waiting.
 */
#include "phrase_prefetch.h"

#include <utility>

#include "page_row_reader.h"

namespace {

// How many pages may wait done: enough to stay ahead of a script, little
// memory.
constexpr size_t kPagesAhead = 4;

}  // namespace

CPhrasePrefetch::CPhrasePrefetch(const PhraseArguments& arguments, const SpaceWidthTable& widths,
                                 PageLineIds pageIds, int32_t firstPage, int32_t lastPage)
    : m_arguments(arguments),
      m_widths(widths),
      m_pageIds(std::move(pageIds)),
      m_lastPage(lastPage),
      m_next(firstPage),
      m_thread([this, firstPage] { Run(firstPage); }) {}

CPhrasePrefetch::~CPhrasePrefetch() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

bool CPhrasePrefetch::Serves(const PhraseArguments& arguments, int32_t page) const {
  // Read without the lock: the thread never touches m_next, so Serves and Take belong on one
  // thread.
  return page == m_next && page <= m_lastPage && arguments == m_arguments;
}

bool CPhrasePrefetch::Take(SmartPhrases* result) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_done.empty() || m_ended; });
  // Pages finished before a failure are still handed out first.
  if (m_done.empty()) return false;
  *result = std::move(m_done.front());
  m_done.pop_front();
  ++m_next;
  m_changed.notify_all();
  return true;
}

void CPhrasePrefetch::Run(int32_t firstPage) {
  int32_t page = firstPage;
  try {
    CPageRowReader reader(m_arguments.databasePath, std::move(m_pageIds));
    for (; page <= m_lastPage; ++page) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        // With four pages waiting, the fifth is not begun until Take removes one.
        m_changed.wait(lock, [this] { return m_stop || m_done.size() < kPagesAhead; });
        if (m_stop) break;
      }
      // Done without the lock, so Take can collect finished pages meanwhile.
      SmartPhrases phrases =
          AnalysePagePhrases(reader.Read(page), m_arguments.pageWidth, m_arguments.pageHeight,
                             m_widths, m_arguments.minArea, m_arguments.maxGaps, m_arguments.unit);
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done.push_back(std::move(phrases));
      m_changed.notify_all();
    }
  } catch (...) {
    // The page is left to the caller, who meets the error itself.
  }
  // Reached after the last page, a stop or an exception alike; otherwise Take could wait forever.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ended = true;
  m_changed.notify_all();
}
