#include "page_crops.h"

#include <sys/socket.h>
#include <unistd.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "extraction_schema.h"
#include "glyph_image.h"
#include "page_band.h"
#include "shell_tools.h"
#include "sync_run.h"
#include "thread_heap.h"
#include "tool_runs.h"

namespace {

// Higher than the region images' 75: a figure's labels are thin black lines
// on white, and they are cut out of a page image that is already a JPEG.
constexpr int kCropQuality = 90;

// Extractor runs side by side at most besides the first feed, and the pages
// that make one more run worth its start (a run loads the program, the PDF
// and its fonts: as long as about four pages of a manual's text take).
constexpr size_t kMaxRuns = 3;
constexpr size_t kPagesPerRun = 6;
constexpr size_t kRunStartInPages = 4;
// A page that a feed has rendered for longer than this (a run's start, with
// room to spare) makes one more feed worth its start: a slide full of
// shading takes a third of a second, a page of text a fiftieth. The wait
// looks again this often.
constexpr std::chrono::milliseconds kSlowPage(150);
constexpr std::chrono::milliseconds kSlowPageCheck(50);

bool IsPlainFileName(const wxString& name) {
  return !name.empty() && !name.StartsWith(".") && name.find_first_of("/\\") == wxString::npos;
}

// The crop clamped to the page image; an empty rectangle when nothing is left.
wxRect ClampToPage(const PageCrop& crop, const PageBand& page) {
  const long left = std::max(0L, crop.x);
  const long top = std::max(0L, crop.y);
  const long right = std::min<long>(page.pageWidth, crop.x + crop.w);
  const long bottom = std::min<long>(page.pageHeight, crop.y + crop.h);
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
    for (FeedRun& feed : m_feeds) CloseFeed(feed);
  }
  for (std::thread& run : m_runs) run.join();
  for (FeedRun& feed : m_feeds) {
    if (feed.thread.joinable()) feed.thread.join();
  }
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
  if (m_feedsRunning == 0) {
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
  AddFeed();
}

bool CPageRenders::AddFeed() {
  // A socket, not a pipe: a write to a run that has gone fails instead of
  // raising SIGPIPE in this process. Neither end goes to other children.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  FeedRun& feed = m_feeds.emplace_back();
  try {
    feed.thread = std::thread([this, &feed, input = ends[1]] { Feed(feed, input); });
  } catch (const std::system_error&) {
    m_feeds.pop_back();
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  feed.input = ends[0];
  ++m_feedsRunning;
  ++m_runsStarted;
  return true;
}

void CPageRenders::ShareFeedBacklog() {
  // The first feed renders one page after another: what it would come to
  // last goes to feeds beside it. Each takes its next page when it has
  // answered its last, so all end at about the same time however long each
  // page takes; a feed started in vain costs its start and renders little.
  const size_t limit =
      std::min<size_t>(kMaxRuns, std::max(1u, std::thread::hardware_concurrency()));
  const auto now = std::chrono::steady_clock::now();
  const auto slow = [&] {
    return std::any_of(m_feeds.begin(), m_feeds.end(), [&](const FeedRun& feed) {
      return feed.answered && !feed.fed.empty() && now - feed.since >= kSlowPage;
    });
  };
  // (A page waiting alone is left to the feeds there are: a run would load
  // the program and the PDF for it alone.)
  while (m_feedsRunning - 1 + m_running < limit && m_queue.size() >= 2) {
    // By their number: each, the new one too, is left a run's worth besides
    // the new one's start.
    const size_t runs = m_feedsRunning + m_running + 1;
    const bool many = m_queue.size() >= runs * kPagesPerRun + kRunStartInPages;
    if (!(many || slow()) || !AddFeed()) break;
    FeedMore();
    // (A slow page is reason for one more at a time: the next look asks
    // again.)
    if (!many) break;
  }
}

void CPageRenders::FeedMore() {
  // While the script reads, two pages ahead: the run never waits for its
  // next page while it renders one. Once the script waits, one: a page
  // written to a feed is that feed's to render, and the others may be free
  // sooner.
  const size_t ahead = m_waiting ? 1 : 2;
  for (FeedRun& feed : m_feeds) {
    while (feed.input >= 0 && feed.fed.size() < ahead && !m_queue.empty()) {
      if (feed.fed.empty()) feed.since = std::chrono::steady_clock::now();
      const std::string line = std::to_string(m_queue.front()) + "\n";
      if (::send(feed.input, line.data(), line.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(line.size())) {
        // The run has gone; its end puts the pages it owes back in the queue.
        CloseFeed(feed);
        break;
      }
      feed.fed.push_back(m_queue.front());
      m_queue.pop_front();
    }
    if (m_waiting && m_queue.empty() && feed.fed.empty()) CloseFeed(feed);
  }
}

void CPageRenders::CloseFeed(FeedRun& feed) {
  if (feed.input < 0) return;
  ::close(feed.input);
  feed.input = -1;
}

void CPageRenders::Feed(FeedRun& feed, int input) {
  CSyncRunFeed lines;
  lines.input = input;
  lines.onLine = [this, &feed](const wxString& line) {
    if (!line.StartsWith("PN:")) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Answers come in the order the pages were written.
    if (!feed.fed.empty()) {
      m_done.push_back(feed.fed.front());
      feed.fed.pop_front();
    }
    feed.answered = true;
    feed.since = std::chrono::steady_clock::now();
    FeedMore();
    m_idle.notify_all();
  };
  RunSync(MakePageFeedCommand(m_import, m_dpi, m_pagesDir), kPageImageTimeoutMs, nullptr, nullptr,
          &m_stop, &lines);
  ::close(input);
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_feedsRunning;
  CloseFeed(feed);
  if (!m_stop) {
    // It could not render them (an extractor that takes no pages on its
    // input ends at once): the other feeds, or once none is left, runs of
    // their own do.
    m_queue.insert(m_queue.begin(), feed.fed.begin(), feed.fed.end());
    feed.fed.clear();
    FeedMore();
    if (m_feedsRunning == 0) StartRuns(!m_waiting);
  }
  feed.fed.clear();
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
      if (m_running == 0 && m_feedsRunning == 0) m_queue.clear();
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
  std::vector<int> pages;
  while (TakeRendered(&pages)) {
  }
}

bool CPageRenders::TakeRendered(std::vector<int>* pages) {
  pages->clear();
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_waiting) {
      m_waiting = true;
      Dispatch();
    }
    while (m_done.empty() && (m_running != 0 || m_feedsRunning != 0)) {
      m_idle.wait_for(lock, kSlowPageCheck);
      if (m_feedsRunning > 0) ShareFeedBacklog();
    }
    pages->swap(m_done);
    if (!pages->empty()) return true;
    m_waiting = false;
  }
  for (std::thread& run : m_runs) run.join();
  m_runs.clear();
  for (FeedRun& feed : m_feeds) {
    if (feed.thread.joinable()) feed.thread.join();
  }
  m_feeds.clear();
  return false;
}

void CPageRenders::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Before Wait, a few pages left over wait for more to gather.
  const auto enough = [this] { return m_feedsRunning == 0 && m_queue.size() >= kPagesPerRun; };
  while (!m_stop && !m_queue.empty() && ((m_waiting && m_feedsRunning == 0) || enough())) {
    // The waiting pages shared among the runs that wait for work, this one
    // among them.
    const size_t idle = std::max<size_t>(1, m_running - m_busy);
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
    m_done.insert(m_done.end(), share.begin(), share.end());
    m_idle.notify_all();
  }
  --m_running;
  // A feed may be waiting for the queue to empty before it ends.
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

  wxLogNull quiet;  // a page that did not come out fails its crops, no more
  EnsureImageHandlers();
  // Each page decoded takes the memory the last one freed.
  const CHeapBlocksKept pagesKept(size_t{16} << 20);
  std::set<int> done;
  const auto cutPage = [&](int page) {
    const auto of = cropsOfPage.find(page);
    if (of == cropsOfPage.end() || !done.insert(page).second) return;
    const std::vector<size_t>& indexes = of->second;
    // Only the part of the page that its crops take is decoded.
    long left = LONG_MAX, top = LONG_MAX, right = LONG_MIN, bottom = LONG_MIN;
    for (size_t i : indexes) {
      const PageCrop& crop = crops[i];
      if (crop.w <= 0 || crop.h <= 0) continue;
      left = std::min(left, crop.x);
      top = std::min(top, crop.y);
      right = std::max(right, crop.x + crop.w);
      bottom = std::max(bottom, crop.y + crop.h);
    }
    PageBand band;
    if (!DecodePageBand(PageImagePath(pagesDir, page), left, top, right, bottom, &band)) {
      if (unrendered) unrendered->push_back(page);
      return;
    }
    for (size_t i : indexes) {
      wxRect rect = ClampToPage(crops[i], band);
      if (rect.IsEmpty()) continue;
      rect.Offset(-band.left, -band.top);
      wxImage cut = band.pixels.GetSubImage(rect);
      cut.SetOption(wxIMAGE_OPTION_QUALITY, kCropQuality);
      written[i] = cut.SaveFile(imagesDir + crops[i].fileName, wxBITMAP_TYPE_JPEG);
    }
  };
  // Each page is cut as soon as it is rendered, while the others still
  // render: the pages there already first, then each as it comes, then
  // those that never came (a failed page has no image, and its crops fail).
  for (int page : needed) {
    const std::vector<int>& asked = renders->Pages();
    if (std::find(asked.begin(), asked.end(), page) == asked.end()) cutPage(page);
  }
  std::vector<int> rendered;
  while (renders->TakeRendered(&rendered)) {
    for (int page : rendered) cutPage(page);
  }
  for (int page : needed) cutPage(page);
  if (unrendered) std::sort(unrendered->begin(), unrendered->end());
  if (wxDirExists(pagesDir)) RemDirRF(pagesDir);
  return written;
}
