/*
 * Reads a document's page data, works out resolution, page steps and text area, and paints the
 * marked page and its rulers. A text area travels as fractions from the settings through
 * RectFromFractions into pixels, and back through FractionsFromRect to StoreTextFractions, which
 * writes both the settings and the database. For painting, ComputePreviewMarks turns the pixel
 * rectangle into a frame and grey bands, which DrawPagePreview lays over a copy of the bitmap.
 * CPagePreview only holds the bitmap and rectangle and repaints when either is set.
 */
#include "page_preview.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/intl.h>
#include <wx/wxsqlite3.h>

#include <algorithm>

#include "app_config.h"
#include "sqlite_initializer.h"
#include "sqlite_rollback.h"

namespace {

// Whole pixels: an antialiased 1-pixel line would be smeared over two rows
// in a lighter colour.
void Crisp(wxDC& dc) {
  // A dc without a graphics context returns null here and needs no switch. The mode stays set on
  // the context after the return.
  if (wxGraphicsContext* gc = dc.GetGraphicsContext()) gc->SetAntialiasMode(wxANTIALIAS_NONE);
}

}  // namespace

bool ReadPageInfo(const wxString& databasePath, PageInfo* info) {
  *info = PageInfo();
  CSQLiteInitializer::Get();
  try {
    wxSQLite3Database db;
    // Read-only mode also keeps SQLite from creating an empty database when the file is missing;
    // Open throws instead.
    db.Open(databasePath, wxEmptyString, WXSQLITE_OPEN_READONLY);
    // The values are taken by position, so the order of the first four columns of t_general
    // matters here.
    wxSQLite3ResultSet rows = db.ExecuteQuery("select * from t_general;");
    if (!rows.NextRow()) return false;
    // Column 0 is the PDF path.
    info->width = rows.GetInt(1);
    info->height = rows.GetInt(2);
    info->count = rows.GetInt(3);
    return true;
  } catch (const wxSQLite3Exception&) {
    *info = PageInfo();
    // The reset above drops a width or height that was read before the error.
    return false;
  }
}

int ComputePreviewDpi(int dpi, const wxSize& area, const PageInfo& page) {
  if (!page.HasSize()) return 0;
  // In 64 bits: a large resolution times a large area must not wrap.
  const long long byWidth = static_cast<long long>(dpi) * area.x / page.width;
  const long long byHeight = static_cast<long long>(dpi) * area.y / page.height;
  // The smaller value makes both sides fit. With dpi 300, an area of 600 x 800 and a page of 2480
  // x 3508, the width allows 72 and the height 68, so 68 is used and the page comes out about 562
  // x 795.
  return static_cast<int>(std::min(byWidth, byHeight));
}

int PreviewStartPage(int count) {
  if (count <= 0) return 0;
  // A single page needs its own case, since 1 / 2 truncates to 0, which means no page. Five pages
  // open on page 2.
  return count < 2 ? 1 : count / 2;
}

int StepPreviewPage(int page, int delta, int count) {
  const int next = page + delta;
  // A step too far is refused, not shortened: from page 9 of 10 a delta of 5 stays on 9.
  return next >= 1 && next <= count ? next : page;
}

wxString FormatPageLabel(int page, int count) {
  return wxString::Format(_("Page:%d/%d"), page, count);
}

TextRect RectFromFractions(const TextFractions& fractions, const wxSize& preview) {
  TextRect rect;
  // The cast drops the fraction: half of a 401-pixel width is 200.5 and becomes 200.
  rect.left = static_cast<int>(preview.x * fractions.left);
  rect.right = static_cast<int>(preview.x * fractions.right);
  rect.top = static_cast<int>(preview.y * fractions.top);
  rect.bottom = static_cast<int>(preview.y * fractions.bottom);
  return rect;
}

bool FractionsFromRect(const TextRect& rect, const wxSize& preview, TextFractions* fractions) {
  // Without a preview there is no rectangle to store: dividing by its size
  // would give infinities or NaN, and the fractions chosen last stay.
  if (preview.x <= 0 || preview.y <= 0) return false;
  // The cast comes before the division, as whole numbers would give 0 for 150 / 600 instead of
  // 0.25. Nothing is clamped, so a side outside the preview gives a fraction outside 0..1.
  fractions->left = static_cast<double>(rect.left) / preview.x;
  fractions->right = static_cast<double>(rect.right) / preview.x;
  fractions->top = static_cast<double>(rect.top) / preview.y;
  fractions->bottom = static_cast<double>(rect.bottom) / preview.y;
  return true;
}

TextFractions ReadRecentFractions() {
  wxConfigBase& config = GetAppConfig();
  TextFractions fractions;
  fractions.left = config.ReadDouble(kIniRecentLeft, 0);
  fractions.right = config.ReadDouble(kIniRecentRight, 1);
  fractions.top = config.ReadDouble(kIniRecentTop, 0);
  fractions.bottom = config.ReadDouble(kIniRecentBottom, 1);
  return fractions;
}

bool StoreTextFractions(const TextFractions& fractions, const wxString& databasePath) {
  wxConfigBase& config = GetAppConfig();
  // The settings are saved before the database is touched, so the recent area is kept even when
  // the update below fails.
  config.Write(kIniRecentLeft, fractions.left);
  config.Write(kIniRecentRight, fractions.right);
  config.Write(kIniRecentTop, fractions.top);
  config.Write(kIniRecentBottom, fractions.bottom);
  SaveAppConfig();

  CSQLiteInitializer::Get();
  // Declared outside the try block so that the handler can still reach the connection and roll
  // back.
  wxSQLite3Database db;
  try {
    // Never created here: a job without its database has nothing to update.
    db.Open(databasePath, wxEmptyString, WXSQLITE_OPEN_READWRITE);
    db.Begin();
    // Without a where clause this sets every row of t_general. A table without rows is not an
    // error: nothing changes and the result is still true.
    wxSQLite3Statement update = db.PrepareStatement(
        "update t_general set text_rect_left=?,text_rect_right=?,text_rect_top=?,"
        "text_rect_bottom=?");
    update.Bind(1, fractions.left);
    update.Bind(2, fractions.right);
    update.Bind(3, fractions.top);
    update.Bind(4, fractions.bottom);
    update.ExecuteUpdate();
    update.Finalize();
    db.Commit();
    return true;
  } catch (const wxSQLite3Exception&) {
    // When Open itself failed there is no transaction to undo.
    if (db.IsOpen()) RollBackQuietly(db);
    return false;
  }
}

PreviewMarks ComputePreviewMarks(const wxSize& page, const TextRect& rect) {
  PreviewMarks marks;
  const int w = page.x;
  const int h = page.y;
  // A rectangle reaching past the edges also counts as the whole page. One with all sides 0 does
  // not: on a page with a size it falls into the empty case below.
  const bool wholePage = rect.left <= 0 && rect.right >= w && rect.top <= 0 && rect.bottom >= h;
  if (wholePage) return marks;
  marks.marked = true;
  if (rect.left >= rect.right || rect.top >= rect.bottom) {
    // An empty or upside-down area takes no text: the whole page is greyed,
    // the frame drawn between the corners as they were set.
    const int left = std::min(rect.left, rect.right);
    const int top = std::min(rect.top, rect.bottom);
    // With left 80 and right 30 the frame starts at 30 and is 50 wide, so wxRect never gets a
    // negative size.
    marks.frame = wxRect(left, top, std::max(rect.left, rect.right) - left,
                         std::max(rect.top, rect.bottom) - top);
    marks.bands[0] = wxRect(0, 0, w, h);
    return marks;
  }
  // The bands meet without overlapping: the upper and lower ones span the full width, the side
  // ones only the height between them. On a 100 x 200 page with left 10, right 90, top 20 and
  // bottom 180 they are 100 x 20 twice and 10 x 160 twice.
  marks.frame = wxRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  marks.bands[0] = wxRect(0, 0, w, rect.top);
  marks.bands[1] = wxRect(0, rect.bottom, w, h - rect.bottom);
  marks.bands[2] = wxRect(0, rect.top, rect.left, rect.bottom - rect.top);
  marks.bands[3] = wxRect(rect.right, rect.top, w - rect.right, rect.bottom - rect.top);
  return marks;
}

void DrawPagePreview(wxDC& dc, const wxBitmap& bitmap, const TextRect& rect) {
  if (!bitmap.IsOk()) return;
  // Marked on a copy: the page picture itself stays clean for the next
  // rectangle.
  wxBitmap copy(bitmap.ConvertToImage());
  // The copy goes through wxImage to get pixels of its own; a plain wxBitmap copy shares its data
  // with the original.
  const PreviewMarks marks = ComputePreviewMarks(copy.GetSize(), rect);
  if (marks.marked) {
    wxMemoryDC memory(copy);
    Crisp(memory);
    memory.SetPen(wxPen(*wxLIGHT_GREY, 1, wxPENSTYLE_SOLID));
    memory.SetBrush(wxBrush(*wxLIGHT_GREY, wxBRUSHSTYLE_SOLID));
    for (const wxRect& band : marks.bands) {
      // Skips unused bands and those of negative size, which arise when a side lies outside the
      // page.
      if (band.width > 0 && band.height > 0) memory.DrawRectangle(band);
    }
    // After the bands: over an empty area's grey page the frame still shows
    // (the bands of a proper area never reach the frame).
    memory.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
    memory.SetBrush(*wxTRANSPARENT_BRUSH);
    memory.DrawRectangle(marks.frame);
    // The bitmap must be released from the memory dc before another dc draws it.
    memory.SelectObject(wxNullBitmap);
  }
  dc.DrawBitmap(copy, 0, 0);
}

std::vector<RulerTick> RulerTicks(int extent) {
  std::vector<RulerTick> ticks;
  // The end is exclusive: an extent of 100 has its last tick at 98, so 100 gets no number. An
  // extent of 0 gives no ticks.
  for (int i = 0; i < extent; i += 2) {
    // With even positions, multiples of 25 and 5 are multiples of 50 and 10.
    const int length = i % 25 == 0 ? 9 : i % 5 == 0 ? 6 : 3;
    ticks.push_back({i, length, length == 9});
  }
  return ticks;
}

void DrawPreviewRuler(wxDC& dc, const wxPoint& origin, const wxSize& size, bool skinned) {
  const wxColour oldText = dc.GetTextForeground();
  Crisp(dc);
  // Without `skinned` the ticks and numbers use the pen and text colour the dc came with.
  if (skinned) {
    dc.SetPen(wxPen(wxColour(255, 0, 0), 1, wxPENSTYLE_SOLID));
    dc.SetTextForeground(wxColour(255, 0, 0));
  }
  const int x0 = origin.x;
  const int y0 = origin.y;
  for (const RulerTick& tick : RulerTicks(size.x)) {
    dc.DrawLine(x0 + tick.position, y0 - tick.length, x0 + tick.position, y0);
    if (!tick.labelled) continue;
    const wxString number = wxString::Format("%d", tick.position);
    const wxSize text = dc.GetTextExtent(number);
    // Centred over the tick, with the bottom of the text at the tip of a 9-pixel tick: a number 14
    // wide at position 50 starts at x0 + 43.
    dc.DrawText(number, x0 + tick.position - text.x / 2, y0 - 9 - text.y);
  }
  for (const RulerTick& tick : RulerTicks(size.y)) {
    dc.DrawLine(x0 - tick.length, y0 + tick.position, x0, y0 + tick.position);
    if (!tick.labelled) continue;
    const wxString number = wxString::Format("%d", tick.position);
    const wxSize text = dc.GetTextExtent(number);
    // Right-aligned to the tick's tip and centred on its height, so the caller needs free room
    // left of the origin.
    dc.DrawText(number, x0 - 9 - text.x, y0 + tick.position - text.y / 2);
  }
  dc.SetPen(*wxBLACK_PEN);
  dc.SetTextForeground(oldText);
}

CPagePreview::CPagePreview(wxWindow* parent, wxWindowID id, const wxSize& size)
    : wxWindow(parent, id, wxDefaultPosition, size) {
  // Keeps a sizer from making the window smaller than the page picture.
  SetMinSize(size);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CPagePreview::OnPaint, this);
}

// The window keeps its size when the bitmap changes; a larger picture is cut off at the edge.
void CPagePreview::SetBitmap(const wxBitmap& bitmap) {
  m_bitmap = bitmap;
  Refresh();
}

// Until this is called the rectangle is all 0, which marks a shown page as wholly grey.
void CPagePreview::SetTextRect(const TextRect& rect) {
  m_rect = rect;
  Refresh();
}

void CPagePreview::OnPaint(wxPaintEvent&) {
  // The paint dc is made even when there is no bitmap, because a paint handler must create one to
  // mark the area as painted.
  wxPaintDC dc(this);
  DrawPagePreview(dc, m_bitmap, m_rect);
}
