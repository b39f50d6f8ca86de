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
// own. Exit codes are not looked at: a page that could not be rendered has no
// image, and the others serve. The destructor waits for the runs.
class CPageRenders {
 public:
  // Starts rendering `pages` (each page number once) with `import`'s program,
  // resolution and PDF into `pagesDir`, made here when missing. Nothing is
  // run when the import command is empty or names no resolution, or when the
  // folder cannot be made.
  CPageRenders(const CChildCommand& import, const wxString& pagesDir,
               const std::vector<int>& pages);
  ~CPageRenders();
  CPageRenders(const CPageRenders&) = delete;
  CPageRenders& operator=(const CPageRenders&) = delete;

  // Waits until every run has ended.
  void Wait();
  // The pages asked of the extractor (none when nothing could be run).
  const std::vector<int>& Pages() const { return m_pages; }

 private:
  std::vector<int> m_pages;
  std::vector<std::thread> m_runs;
};

// Cuts each crop out of its page rendered with its text and saves it as JPEG
// into `imagesDir` (with trailing '/') under its name, replacing an older
// file; then removes `pagesDir` with what is in it. The pages come from
// `started` (rendering in the background; waited for) and, for those it does
// not hold, from runs made here. The result tells per crop whether it was
// written: a crop is clamped to its page, and one that leaves nothing, whose
// name is not a plain file name, or whose page could not be rendered is not.
// `pagesRendered`, when given, receives the number of pages asked of the
// extractor here (not counting `started`'s).
std::vector<bool> CropRenderedPages(const CChildCommand& import, const wxString& pagesDir,
                                    const wxString& imagesDir, const std::vector<PageCrop>& crops,
                                    CPageRenders* started = nullptr, int* pagesRendered = nullptr);
