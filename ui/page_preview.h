// The page preview of wizard step 2: a rendered PDF page with the text
// rectangle marked on it, the pixel ruler around it, and the rules that turn
// the page size, the page count and the stored rectangle into what is shown.
//
// The rectangle is kept in pixels of the preview while the page is shown and
// stored as fractions 0..1 of the preview's width and height (main.ini and
// t_general). A page whose size is unknown (t_general without a row, or 0 x 0
// when the extractor could not render the middle page) gets no preview at
// all: a 0 x 0 window, "Page:0/0", nothing to store.
//
// The geometry is free functions, so it can be checked without a window.
// Main thread only (the drawing functions use the toolkit's contexts).
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>
#include <wx/window.h>

#include <vector>

class wxDC;

// The text rectangle in pixels of the preview.
struct TextRect {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// The text rectangle as fractions of the preview's width (left, right) and
// height (top, bottom); the whole page when nothing was chosen yet.
struct TextFractions {
  double left = 0;
  double right = 1;
  double top = 0;
  double bottom = 1;
};

// What t_general says of the document: the pixel size of its middle page and
// its number of pages.
struct PageInfo {
  int width = 0;
  int height = 0;
  int count = 0;

  // A page of this size can be shown.
  bool HasSize() const { return width > 0 && height > 0; }
};

// Reads the first row of t_general of the database at `databasePath`
// (opened read-only). A missing file, a database error or a missing row
// leave *info empty (all 0) and give false.
bool ReadPageInfo(const wxString& databasePath, PageInfo* info);

// The resolution at which a page of `page` size fits into `area`: the smaller
// of dpi x area width / page width and dpi x area height / page height, each
// truncated. 0 when the page has no size (nothing can be rendered).
int ComputePreviewDpi(int dpi, const wxSize& area, const PageInfo& page);

// The page the preview opens on: 1 for fewer than two pages, else the middle
// (count / 2). 0 when there are no pages.
int PreviewStartPage(int count);

// The page after stepping `delta` (-1 back, +1 forward) from `page`: a step
// that would leave 1..count keeps `page`.
int StepPreviewPage(int page, int delta, int count);

// "Page:%d/%d" (translated) with the page and the page count.
wxString FormatPageLabel(int page, int count);

// The preview's pixels of the stored fractions: each side the fraction times
// the width or height, truncated.
TextRect RectFromFractions(const TextFractions& fractions, const wxSize& preview);
// The fractions of a rectangle on a preview of `preview` size; false (and
// *fractions unchanged) when the preview has no width or no height.
bool FractionsFromRect(const TextRect& rect, const wxSize& preview, TextFractions* fractions);

// Reads recent_lp, recent_rp, recent_hp, recent_fp from main.ini (missing
// keys give the whole page).
TextFractions ReadRecentFractions();
// Writes the four keys and saves main.ini, then stores the fractions in
// t_general of the database at `databasePath` in one transaction. A database
// error is ignored (the wizard goes on); false when it happened.
bool StoreTextFractions(const TextFractions& fractions, const wxString& databasePath);

// How a rectangle is marked on a page of `page` size: nothing when it covers
// the whole page; otherwise a dotted frame and four grey bands outside it
// (above, below, left, right). An empty or upside-down rectangle (left >=
// right or top >= bottom) takes no text: the first band is the whole page,
// the others are empty, and the frame joins the corners as set.
struct PreviewMarks {
  bool marked = false;
  wxRect frame;
  wxRect bands[4];
};
PreviewMarks ComputePreviewMarks(const wxSize& page, const TextRect& rect);

// Draws a copy of `bitmap` with the marks of `rect` at (0, 0) of `dc`. An
// invalid bitmap draws nothing.
void DrawPagePreview(wxDC& dc, const wxBitmap& bitmap, const TextRect& rect);

// One tick of the ruler: its position from the ruler's start, its length,
// and whether its number is written beside it.
struct RulerTick {
  int position;
  int length;
  bool labelled;
};
// A tick at every even pixel below `extent`: 9 long (and numbered) every 50,
// 6 every 10, 3 otherwise.
std::vector<RulerTick> RulerTicks(int extent);

// Draws the top and left rulers of a preview at `origin` (in `dc`) with the
// given size: ticks ending at the preview's edge, numbers 9 pixels out. With
// `skinned` the pen and the text are red; the previous pen and text colour
// are restored afterwards.
void DrawPreviewRuler(wxDC& dc, const wxPoint& origin, const wxSize& size, bool skinned);

// The preview window (id 6024): shows its page bitmap with the text
// rectangle marked, painting itself (a paint context on another window would
// fail on GTK). It owns its bitmap; an invalid bitmap shows nothing.
class CPagePreview : public wxWindow {
 public:
  CPagePreview(wxWindow* parent, wxWindowID id, const wxSize& size);

  void SetBitmap(const wxBitmap& bitmap);
  const wxBitmap& GetBitmap() const { return m_bitmap; }
  void SetTextRect(const TextRect& rect);
  const TextRect& GetTextRect() const { return m_rect; }

 private:
  void OnPaint(wxPaintEvent& event);

  wxBitmap m_bitmap;
  TextRect m_rect;
};
