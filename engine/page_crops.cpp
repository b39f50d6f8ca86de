#include "page_crops.h"

#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <map>

#include "extraction_schema.h"
#include "glyph_image.h"
#include "shell_tools.h"
#include "sync_run.h"
#include "tool_runs.h"

namespace {

// Higher than the region images' 75: a figure's labels are thin black lines
// on white, and they are cut out of a page image that is already a JPEG.
constexpr int kCropQuality = 90;

// Extractor runs side by side at most, and the pages that make one more run
// worth its start-up (a run loads the program and the PDF).
constexpr size_t kMaxRuns = 3;
constexpr size_t kPagesPerRun = 6;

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

CPageRenders::CPageRenders(const CChildCommand& import, const wxString& pagesDir,
                           const std::vector<int>& pages) {
  const int dpi = ImportDpi(import);
  if (import.IsEmpty() || dpi <= 0 || pages.empty()) return;
  {
    wxLogNull quiet;  // a folder that cannot be made renders nothing
    if (!wxDirExists(pagesDir) && !wxMkdir(pagesDir, 0700)) return;
  }
  m_pages = pages;
  const size_t runs = std::min<size_t>({kMaxRuns, std::max(1u, std::thread::hardware_concurrency()),
                                        (pages.size() + kPagesPerRun - 1) / kPagesPerRun});
  std::vector<std::vector<int>> shares(runs);
  // Dealt out in turn: a book's figures gather on a few stretches of pages.
  for (size_t i = 0; i < pages.size(); ++i) shares[i % runs].push_back(pages[i]);
  for (std::vector<int>& share : shares) {
    CChildCommand command = MakePageImagesCommand(import, share, dpi, pagesDir);
    m_runs.emplace_back([command = std::move(command)] {
      RunSync(command, kPageImageTimeoutMs, nullptr, nullptr);
    });
  }
}

CPageRenders::~CPageRenders() { Wait(); }

void CPageRenders::Wait() {
  for (std::thread& run : m_runs) run.join();
  m_runs.clear();
}

std::vector<bool> CropRenderedPages(const CChildCommand& import, const wxString& pagesDir,
                                    const wxString& imagesDir, const std::vector<PageCrop>& crops,
                                    CPageRenders* started, int* pagesRendered) {
  std::vector<bool> written(crops.size(), false);
  if (pagesRendered) *pagesRendered = 0;
  std::map<int, std::vector<size_t>> cropsOfPage;
  for (size_t i = 0; i < crops.size(); ++i) {
    if (crops[i].page >= 1 && IsPlainFileName(crops[i].fileName)) {
      cropsOfPage[crops[i].page].push_back(i);
    }
  }
  if (started) started->Wait();
  std::vector<int> missing;
  for (const auto& [page, indexes] : cropsOfPage) {
    if (!wxFileExists(PageImagePath(pagesDir, page))) missing.push_back(page);
  }
  {
    CPageRenders renders(import, pagesDir, missing);
    if (pagesRendered) *pagesRendered = static_cast<int>(renders.Pages().size());
  }

  wxLogNull quiet;  // a page that did not come out fails its crops, no more
  EnsureImageHandlers();
  for (const auto& [page, indexes] : cropsOfPage) {
    const wxString path = PageImagePath(pagesDir, page);
    wxImage image;
    if (!wxFileExists(path) || !image.LoadFile(path, wxBITMAP_TYPE_JPEG)) continue;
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
