#include "page_crops.h"

#include <sys/socket.h>
#include <unistd.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

#include "extraction_schema.h"
#include "glyph_image.h"
#include "shell_tools.h"
#include "sync_run.h"
#include "thread_heap.h"
#include "tool_runs.h"

namespace {

// Higher than the region images' 75: a figure's labels are thin black lines
// on white, and they are cut out of a page image that is already a JPEG.
constexpr int kCropQuality = 90;

// Extractor runs side by side at most, and the pages that make one more run
// worth its start-up (a run loads the program and the PDF).
constexpr size_t kMaxRuns = 3;
constexpr size_t kPagesPerRun = 6;
// A run's start (the program, the PDF and its fonts) takes about as long as
// the feed, already going, takes for this many pages: when the script wants
// its pages, the runs that share the feed's backlog each take this many
// fewer than the feed keeps, so that all end at about the same time.
constexpr size_t kRunStartInPages = 4;

bool IsPlainFileName(const wxString& name) {
  return !name.empty() && !name.StartsWith(".") && name.find_first_of("/\\") == wxString::npos;
}

// The crop clamped to the page image; an empty rectangle when nothing is left.
wxRect ClampToPage(const PageCrop& crop, const wxImage& page) {
  const long left = std::max(0L, crop.x);
  const long top = std::max(0L, crop.y);
  const long right = std::min<long>(page.GetWidth(), crop.x + crop.w);
  const long bottom = std::min<long>(page.GetHeight(), crop.y + crop.h);
  if (right <= left || bottom <= top) return wxRect();
  return wxRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                static_cast<int>(bottom - top));
}

wxString PageImagePath(const wxString& pagesDir, int page) {
  return pagesDir + "/" + MakePageImageName(page);
}

}  // namespace

CPageRenders::CPageRenders(const CChildCommand& import, const wxString& pagesDir)
    : m_import(import), m_pagesDir(pagesDir), m_dpi(ImportDpi(import)) {
  if (import.IsEmpty() || m_dpi <= 0) return;
  wxLogNull quiet;  // a folder that cannot be made renders nothing
  m_usable = wxDirExists(pagesDir) || wxMkdir(pagesDir, 0700);
}

CPageRenders::CPageRenders(const CChildCommand& import, const wxString& pagesDir,
                           const std::vector<int>& pages)
    : CPageRenders(import, pagesDir) {
  Add(pages);
}

CPageRenders::~CPageRenders() {
  m_stop = true;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
    CloseFeed();
  }
  for (std::thread& run : m_runs) run.join();
  if (m_feedThread.joinable()) m_feedThread.join();
  if (m_usable && wxDirExists(m_pagesDir)) RemDirRF(m_pagesDir);
}

bool CPageRenders::Add(const std::vector<int>& pages) {
  if (!m_usable) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (int page : pages) {
    if (page < 1 || std::find(m_pages.begin(), m_pages.end(), page) != m_pages.end()) continue;
    m_pages.push_back(page);
    m_queue.push_back(page);
  }
  Dispatch();
  return true;
}

bool CPageRenders::Start() {
  if (!m_usable) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  StartFeed();
  return true;
}

void CPageRenders::Dispatch() {
  if (!m_queue.empty()) StartFeed();
  FeedMore();
  if (!m_feedRunning) {
    // Pages asked one by one wait until a run's worth has gathered (a run
    // costs a program start and a reading of the PDF); Wait starts on the
    // rest.
    StartRuns(!m_waiting);
  } else if (m_waiting) {
    ShareFeedBacklog();
  }
}

void CPageRenders::StartFeed() {
  if (m_feedStarted || m_waiting || m_stop) return;
  m_feedStarted = true;
  // A socket, not a pipe: a write to a run that has gone fails instead of
  // raising SIGPIPE in this process. Neither end goes to other children.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
    try {
      m_feedThread = std::thread([this, input = ends[1]] { Feed(input); });
      m_feedRunning = true;
      m_feedInput = ends[0];
      ++m_runsStarted;
    } catch (const std::system_error&) {
      ::close(ends[0]);
      ::close(ends[1]);
    }
  }
}

void CPageRenders::ShareFeedBacklog() {
  // The feed renders one page after another: what it would come to last is
  // dealt to runs of their own at once, as many as leave each a run's worth
  // (the wait then ends when the feed is through its own part, not its whole
  // backlog). A run that would take fewer costs more than it saves.
  const size_t limit =
      std::min<size_t>(kMaxRuns, std::max(1u, std::thread::hardware_concurrency()));
  const size_t queued = m_queue.size();
  size_t runs = 0, share = 0;
  for (size_t k = limit > m_running ? limit - m_running : 0; k > 0 && runs == 0; --k) {
    const size_t each =
        queued > kRunStartInPages ? (queued - kRunStartInPages + (k + 1) / 2) / (k + 1) : 0;
    if (each >= kPagesPerRun) runs = k, share = each;
  }
  for (size_t i = 0; i < runs; ++i) {
    std::vector<int> pages(m_queue.end() - static_cast<long>(share), m_queue.end());
    m_queue.erase(m_queue.end() - static_cast<long>(share), m_queue.end());
    ++m_running;
    ++m_busy;
    try {
      m_runs.emplace_back([this, pages] { Run(pages); });
      ++m_runsStarted;
    } catch (const std::system_error&) {
      // The feed takes them back.
      --m_running;
      --m_busy;
      m_queue.insert(m_queue.end(), pages.begin(), pages.end());
      break;
    }
  }
}

void CPageRenders::FeedMore() {
  // Two pages ahead: the run never waits for its next page while it renders
  // one, and the rest stay here for other runs to share should Wait come.
  constexpr size_t kAhead = 2;
  while (m_feedInput >= 0 && m_fed.size() < kAhead && !m_queue.empty()) {
    const std::string line = std::to_string(m_queue.front()) + "\n";
    if (::send(m_feedInput, line.data(), line.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(line.size())) {
      // The run has gone; its end puts the pages it owes back in the queue.
      CloseFeed();
      return;
    }
    m_fed.push_back(m_queue.front());
    m_queue.pop_front();
  }
  if (m_waiting && m_queue.empty() && m_fed.empty()) CloseFeed();
}

void CPageRenders::CloseFeed() {
  if (m_feedInput < 0) return;
  ::close(m_feedInput);
  m_feedInput = -1;
}

void CPageRenders::Feed(int input) {
  CSyncRunFeed feed;
  feed.input = input;
  feed.onLine = [this](const wxString& line) {
    if (!line.StartsWith("PN:")) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Answers come in the order the pages were written.
    if (!m_fed.empty()) m_fed.pop_front();
    FeedMore();
  };
  RunSync(MakePageFeedCommand(m_import, m_dpi, m_pagesDir), kPageImageTimeoutMs, nullptr, nullptr,
          &m_stop, &feed);
  ::close(input);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_feedRunning = false;
  CloseFeed();
  if (!m_stop && !m_fed.empty()) {
    // It could not render them (an extractor that takes no pages on its
    // input ends at once): runs of their own do.
    m_queue.insert(m_queue.begin(), m_fed.begin(), m_fed.end());
    StartRuns(!m_waiting);
  }
  m_fed.clear();
  m_idle.notify_all();
}

void CPageRenders::StartRuns(bool gather) {
  const size_t limit =
      std::min<size_t>(kMaxRuns, std::max(1u, std::thread::hardware_concurrency()));
  // A run for every few pages that wait and no idle run will take, up to the
  // limit: while pages gather, for every whole few only; once they are
  // wanted, for what is left over too.
  while (m_running < limit && !m_queue.empty()) {
    const size_t wanted =
        gather ? m_queue.size() / kPagesPerRun : (m_queue.size() + kPagesPerRun - 1) / kPagesPerRun;
    if (m_running - m_busy >= wanted) break;
    ++m_running;
    try {
      m_runs.emplace_back([this] { Run(); });
      ++m_runsStarted;
    } catch (const std::system_error&) {
      --m_running;  // the runs there are take the pages
      if (m_running == 0 && !m_feedRunning) m_queue.clear();
      break;
    }
  }
}

void CPageRenders::Keep(const std::vector<int>& pages) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto unwanted = [&](int page) {
    return !std::binary_search(pages.begin(), pages.end(), page);
  };
  std::vector<int> dropped;
  for (int page : m_queue) {
    if (unwanted(page)) dropped.push_back(page);
  }
  m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), unwanted), m_queue.end());
  m_pages.erase(std::remove_if(m_pages.begin(), m_pages.end(),
                               [&](int page) {
                                 return std::find(dropped.begin(), dropped.end(), page) !=
                                        dropped.end();
                               }),
                m_pages.end());
}

void CPageRenders::Wait() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting = true;
    Dispatch();
    m_idle.wait(lock, [this] { return m_running == 0 && !m_feedRunning; });
    m_waiting = false;
  }
  for (std::thread& run : m_runs) run.join();
  m_runs.clear();
  if (m_feedThread.joinable()) m_feedThread.join();
}

void CPageRenders::Run(std::vector<int> share) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!share.empty()) {
    // Dealt beforehand, and counted busy already.
    std::sort(share.begin(), share.end());
    lock.unlock();
    RunSync(MakePageImagesCommand(m_import, share, m_dpi, m_pagesDir), kPageImageTimeoutMs, nullptr,
            nullptr, &m_stop);
    lock.lock();
    --m_busy;
  }
  // Before Wait, a few pages left over wait for more to gather; the feed,
  // while it runs, keeps what was not dealt out.
  const auto enough = [this] { return !m_feedRunning && m_queue.size() >= kPagesPerRun; };
  while (!m_stop && !m_queue.empty() && ((m_waiting && !m_feedRunning) || enough())) {
    // The waiting pages shared among the runs that wait for work, this one
    // among them, and the feed.
    const size_t idle = std::max<size_t>(1, m_running - m_busy) + (m_feedRunning ? 1 : 0);
    const size_t take = (m_queue.size() + idle - 1) / idle;
    std::vector<int> share(m_queue.begin(), m_queue.begin() + static_cast<long>(take));
    m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<long>(take));
    // The extractor goes through the document once.
    std::sort(share.begin(), share.end());
    ++m_busy;
    lock.unlock();
    RunSync(MakePageImagesCommand(m_import, share, m_dpi, m_pagesDir), kPageImageTimeoutMs, nullptr,
            nullptr, &m_stop);
    lock.lock();
    --m_busy;
  }
  --m_running;
  // The feed may be waiting for the queue to empty before it ends.
  FeedMore();
  m_idle.notify_all();
}

std::vector<bool> CropRenderedPages(const CChildCommand& import, const wxString& pagesDir,
                                    const wxString& imagesDir, const std::vector<PageCrop>& crops,
                                    CPageRenders* started, int* pagesRendered,
                                    std::vector<int>* unrendered) {
  std::vector<bool> written(crops.size(), false);
  if (pagesRendered) *pagesRendered = 0;
  if (unrendered) unrendered->clear();
  std::map<int, std::vector<size_t>> cropsOfPage;
  for (size_t i = 0; i < crops.size(); ++i) {
    if (crops[i].page >= 1 && IsPlainFileName(crops[i].fileName)) {
      cropsOfPage[crops[i].page].push_back(i);
    }
  }
  // Without pages rendering beforehand, the crops' own (removed with the
  // folder below, once cut).
  std::optional<CPageRenders> own;
  CPageRenders* renders = started ? started : &own.emplace(import, pagesDir);
  std::vector<int> needed;
  for (const auto& [page, indexes] : cropsOfPage) needed.push_back(page);
  renders->Keep(needed);
  std::vector<int> missing;
  for (int page : needed) {
    const std::vector<int>& asked = renders->Pages();
    if (std::find(asked.begin(), asked.end(), page) == asked.end() &&
        !wxFileExists(PageImagePath(pagesDir, page))) {
      missing.push_back(page);
    }
  }
  const size_t askedBefore = renders->Pages().size();
  renders->Add(missing);
  if (pagesRendered) *pagesRendered = static_cast<int>(renders->Pages().size() - askedBefore);
  renders->Wait();

  wxLogNull quiet;  // a page that did not come out fails its crops, no more
  EnsureImageHandlers();
  // Each page decoded takes the memory the last one freed.
  const CHeapBlocksKept pagesKept(size_t{16} << 20);
  for (const auto& [page, indexes] : cropsOfPage) {
    const wxString path = PageImagePath(pagesDir, page);
    wxImage image;
    if (!wxFileExists(path) || !image.LoadFile(path, wxBITMAP_TYPE_JPEG)) {
      if (unrendered) unrendered->push_back(page);
      continue;
    }
    for (size_t i : indexes) {
      const wxRect rect = ClampToPage(crops[i], image);
      if (rect.IsEmpty()) continue;
      wxImage cut = image.GetSubImage(rect);
      cut.SetOption(wxIMAGE_OPTION_QUALITY, kCropQuality);
      written[i] = cut.SaveFile(imagesDir + crops[i].fileName, wxBITMAP_TYPE_JPEG);
    }
  }
  if (wxDirExists(pagesDir)) RemDirRF(pagesDir);
  return written;
}
