// Pictures cut out of pages rendered with their text, for the rule script's
// render_pages and crop_page_regions.
//
// The import cuts its region images out of pages rendered without text, so a
// chart comes out without its numbers and names, and a drawing made of single
// strokes between its labels gives no region at all. For such a figure the
// script asks for its page region whole: the extractor renders the pages in
// image mode, at the import's resolution, and the regions are cut out of those
// page images. A book's figures may stand on dozens of pages, so the pages
// are dealt out to a few extractor runs side by side, and the script may have
// them rendered in the background while it reads the pages.
//
// Not thread-safe with itself on one pages folder. The page images go into a
// folder of their own, removed once the regions are cut.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "child_command.h"

struct PageCrop {
  int page = 0;
  // Pixels of the page at the import's resolution, as t_images gives them.
  long x = 0, y = 0, w = 0, h = 0;
  wxString fileName;  // a plain file name (no folder), saved in the images folder
};

// Pages being rendered into a folder by extractor runs on threads of their
// own. Pages are queued as the script learns of them (Add may be called
// again and again while earlier pages render). One run, the feed, is started
// with the first page (or before it, by Start) and takes the pages one at a
// time on its input, in the order they came, for as long as the script
// works: the program, the PDF and its fonts are loaded once for the book,
// and a page asked early is ready early. When the script wants its pages
// (Wait) and many still wait, up to a few more runs of the same kind join
// the feed, and each takes the next page whenever it has answered its last:
// a page that takes long to render (a slide full of shading may take
// fifteen times as long as a page of text) holds up only its own run. A
// feed that cannot be started, or ends before it has answered its pages,
// leaves its pages to the other feeds or to runs of their own, started for
// every few pages. Exit codes are not looked at: a page that could not be
// rendered has no image, and the others serve. The destructor stops the
// runs that are still going (their pages are then missing), waits for them
// and removes the folder with what is in it. Start, Add, Keep, Wait,
// TakeRendered, Pages and Runs are for one thread (the job's worker).
class CPageRenders {
 public:
  // Renders with `import`'s program, resolution and PDF into `pagesDir`,
  // made here when missing. Nothing is ever run when the import command is
  // empty or names no resolution, or when the folder cannot be made.
  CPageRenders(const CChildCommand& import, const wxString& pagesDir);
  // The same, starting on `pages` at once.
  CPageRenders(const CChildCommand& import, const wxString& pagesDir,
               const std::vector<int>& pages);
  ~CPageRenders();
  CPageRenders(const CPageRenders&) = delete;
  CPageRenders& operator=(const CPageRenders&) = delete;

  // Starts the feed before any page is asked, so that the program and the
  // PDF are loaded by the time the first one is. Returns false when nothing
  // can be run (see the constructor).
  bool Start();
  // Queues the pages not asked before (page numbers below 1 are ignored).
  // Returns false when nothing can be run (see the constructor).
  bool Add(const std::vector<int>& pages);
  // Takes the pages not yet handed to a run out of the queue unless they are
  // in `pages` (sorted): pages asked on a guess and no longer wanted.
  void Keep(const std::vector<int>& pages);
  // Waits until every queued page is rendered (or failed).
  void Wait();
  // Waits as Wait does, but only until pages are rendered that no call
  // before has given (or failed: not told apart), and gives those, in the
  // order they came; false, with none, once every page is through. A call
  // after that starts waiting anew for pages added since.
  bool TakeRendered(std::vector<int>* pages);
  // The pages asked of the extractor so far, in the order asked (a page
  // taken out by Keep is not among them).
  const std::vector<int>& Pages() const { return m_pages; }
  // The extractor runs started so far, the feed among them.
  int Runs() const { return m_runsStarted; }

 private:
  // A run that takes its pages on its input, one line a page.
  struct FeedRun {
    int input = -1;       // our end of its input; -1 once closed
    std::deque<int> fed;  // written to it, not yet answered, in order
    std::thread thread;   // joined by Wait and the destructor
    // Whether it has answered a page (its start is behind it), and since
    // when it renders the first page of `fed`.
    bool answered = false;
    std::chrono::steady_clock::time_point since;
  };

  // Hands the queued pages to the feeds (starting the first with the first
  // page) or, without one, to runs of their own; while Wait waits, more
  // feeds join the first when many pages are left. Called with the lock
  // held.
  void Dispatch();
  // Starts the first feed, once. Called with the lock held.
  void StartFeed();
  // Starts one more feed; false when it could not be started. Called with
  // the lock held.
  bool AddFeed();
  // Starts feeds beside the first once Wait waits, up to the limit: as many
  // as leave each a run's worth of the pages that wait, and one more
  // whenever a feed has rendered one page longer than a run takes to start.
  // Called with the lock held.
  void ShareFeedBacklog();
  // Starts runs for the queued pages, one for every few of them that no
  // idle run will take, up to the limit; with `gather` only for whole few
  // (pages asked one by one wait for the next). Called with the lock held.
  void StartRuns(bool gather);
  // Renders pages it takes from the queue, as long as the queue asks for it.
  void Run();
  // Writes queued pages to the feeds, keeping a few ahead of each, and ends
  // a feed's input once Wait waits and none is left. Called with the lock
  // held.
  void FeedMore();
  // A feed's thread: the run, its answers, and its pages back to the queue
  // should it end without having answered them.
  void Feed(FeedRun& feed, int input);
  // Ends a feed's input; it then ends once it has answered what it has.
  // Called with the lock held.
  static void CloseFeed(FeedRun& feed);

  CChildCommand m_import;
  wxString m_pagesDir;
  int m_dpi = 0;
  bool m_usable = false;
  std::vector<int> m_pages;

  std::mutex m_mutex;
  std::condition_variable m_idle;
  std::deque<int> m_queue;  // asked, not yet handed to a run
  std::vector<int> m_done;  // through a run, not yet given by TakeRendered
  size_t m_running = 0;     // runs of their own started and not yet ended
  size_t m_busy = 0;        // of those, the ones rendering now
  bool m_waiting = false;   // Wait has begun: every queued page is wanted now
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_runs;  // joined by Wait and the destructor
  int m_runsStarted = 0;

  // The first feed is started once, with the first page; after Wait or a
  // failure other runs take the pages. A list: each feed's thread holds its
  // own element, which never moves.
  bool m_feedStarted = false;
  size_t m_feedsRunning = 0;
  std::list<FeedRun> m_feeds;
};

// Cuts each crop out of its page rendered with its text and saves it as JPEG
// into `imagesDir` (with trailing '/') under its name, replacing an older
// file; then removes `pagesDir` with what is in it. The pages come from
// `started` (rendering in the background into `pagesDir`: the pages it was
// asked for that no crop needs and that no run has taken yet are dropped,
// the ones missing are added, and all are waited for) or, without it, from
// runs made here; a page is cut as soon as it is rendered, while the others
// still render. The result tells per crop whether it was
// written: a crop is clamped to its page, and one that leaves nothing, whose
// name is not a plain file name, or whose page could not be rendered is not.
// `pagesRendered`, when given, receives the number of pages asked of the
// extractor here (not counting those `started` was asked for before);
// `unrendered`, when given, the pages of crops that did not come out of the
// extractor (in ascending order), so that the caller can say which.
std::vector<bool> CropRenderedPages(const CChildCommand& import, const wxString& pagesDir,
                                    const wxString& imagesDir, const std::vector<PageCrop>& crops,
                                    CPageRenders* started = nullptr, int* pagesRendered = nullptr,
                                    std::vector<int>* unrendered = nullptr);
