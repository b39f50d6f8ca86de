// The page preview's geometry as tables (resolution, start page, page
// steps, stored fractions, marks, ruler ticks), its drawing in pixels, and
// the preview window painting itself on screen.
#include "page_preview.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "gui_harness.h"

namespace {

// The tests cover the preview from the inside out: geometry functions get plain numbers and need
// no window, drawing goes into bitmaps whose pixels are then counted, and the last test reads a
// real window's pixels from the screen. A TextRect lists left, right, top, bottom, while a wxRect
// lists x, y, width, height, so the same area looks different in each: {10, 90, 20, 180} is
// wxRect(10, 20, 80, 160). Colours are compared as CSS text where a failure should print something
// readable.
wxString Text(const wxColour& colour) { return colour.GetAsString(wxC2S_CSS_SYNTAX); }

// The expected value is the smaller of dpi x area / page for the two directions, cut to a whole
// number. In the first row the width alone would allow 96 x 400 / 200 = 192, so the height's 96
// wins. Nothing caps the result at the dpi passed in: the last row goes from 30000 to 900000000,
// which still fits a 32-bit int. A zero in the page or the area gives 0, not a division by zero.
TEST(PagePreview, ResolutionFitsThePageIntoTheArea) {
  const struct {
    int dpi;
    wxSize area;
    PageInfo page;
    int expected;
  } cases[] = {
      {96, {400, 300}, {200, 300, 7}, 96},            // height limits: 96 x 300 / 300
      {96, {400, 300}, {800, 300, 7}, 48},            // width limits: 96 x 400 / 800
      {96, {399, 600}, {800, 300, 7}, 47},            // truncated: 38304 / 800 = 47.88
      {72, {0, 0}, {200, 300, 1}, 0},                 // no area
      {96, {400, 300}, {0, 0, 7}, 0},                 // the middle page was not rendered
      {96, {400, 300}, {200, 0, 7}, 0},               // no height
      {96, {400, 300}, {0, 300, 7}, 0},               // no width
      {96, {400, 300}, {}, 0},                        // t_general had no row
      {30000, {30000, 30000}, {1, 1, 1}, 900000000},  // no overflow on the way
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " " << c.area.x << "x" << c.area.y << " page "
                                    << c.page.width << "x" << c.page.height);
    EXPECT_EQ(ComputePreviewDpi(c.dpi, c.area, c.page), c.expected);
  }
}

// The start page is half the count rounded down, but at least 1 as soon as there is a page: 7
// gives 3, and 1 gives 1 where plain halving would give 0.
TEST(PagePreview, StartPageAndSteps) {
  const struct {
    int count;
    int start;
  } starts[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {7, 3}, {300, 150}};
  for (const auto& s : starts) {
    EXPECT_EQ(PreviewStartPage(s.count), s.start) << s.count << " pages";
  }
  // A step stops at the first and last page instead of wrapping round. With no pages the result
  // stays 0 in both directions, so a step can't invent a page 1.
  const struct {
    int page, delta, count, expected;
  } steps[] = {
      {3, -1, 7, 2}, {3, 1, 7, 4},  {1, -1, 7, 1}, {7, 1, 7, 7},
      {1, 1, 1, 1},  {1, -1, 1, 1}, {0, 1, 0, 0},  {0, -1, 0, 0},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(StepPreviewPage(s.page, s.delta, s.count), s.expected)
        << s.page << " " << s.delta << " of " << s.count;
  }
  EXPECT_EQ(FormatPageLabel(3, 7), "Page:3/7");
  EXPECT_EQ(FormatPageLabel(0, 0), "Page:0/0");
}

// Each fraction is an edge divided by the preview's size: 360 / 400 = 0.9. Going back must land on
// the same whole pixel even where the fraction has no exact binary form, as with 20 / 267; cutting
// off the product instead of rounding it could lose a pixel.
TEST(PagePreview, FractionsRoundTrip) {
  const wxSize preview(267, 400);
  TextFractions fractions;
  ASSERT_TRUE(FractionsFromRect({0, 267, 0, 400}, preview, &fractions));
  EXPECT_EQ(fractions.left, 0);
  EXPECT_EQ(fractions.right, 1);
  EXPECT_EQ(fractions.top, 0);
  EXPECT_EQ(fractions.bottom, 1);
  ASSERT_TRUE(FractionsFromRect({20, 200, 40, 360}, preview, &fractions));
  EXPECT_DOUBLE_EQ(fractions.bottom, 0.9);
  const TextRect back = RectFromFractions(fractions, preview);
  EXPECT_EQ(back.left, 20);
  EXPECT_EQ(back.right, 200);
  EXPECT_EQ(back.top, 40);
  EXPECT_EQ(back.bottom, 360);

  // A preview without size keeps what was stored: no infinities, no NaN.
  for (const wxSize& none : {wxSize(0, 0), wxSize(267, 0), wxSize(0, 400)}) {
    // The four values differ from each other and from 0 and 1, so an overwritten field would show.
    // One horizontal and one vertical field are looked at.
    TextFractions kept{0.1, 0.9, 0.2, 0.8};
    EXPECT_FALSE(FractionsFromRect({0, 0, 0, 0}, none, &kept));
    EXPECT_EQ(kept.left, 0.1);
    EXPECT_EQ(kept.bottom, 0.8);
  }
  const TextRect empty = RectFromFractions(TextFractions(), wxSize(0, 0));
  EXPECT_EQ(empty.right, 0);
  EXPECT_EQ(empty.bottom, 0);
}

// Marks are needed as soon as any edge cuts into the page or the edges are swapped or equal. A
// rectangle reaching past the page on all sides cuts nothing off and counts as the whole page.
TEST(PagePreview, MarksOfTheRectangle) {
  const wxSize page(100, 200);
  const struct {
    const char* name;
    TextRect rect;
    bool marked;
  } cases[] = {
      {"whole page", {0, 100, 0, 200}, false},        {"left == right", {50, 50, 10, 190}, true},
      {"left > right", {60, 40, 10, 190}, true},      {"top > bottom", {10, 90, 150, 20}, true},
      {"beyond the page", {-5, 120, -1, 300}, false}, {"normal", {10, 90, 20, 180}, true},
      {"only the top cut", {0, 100, 30, 200}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComputePreviewMarks(page, c.rect).marked, c.marked);
  }
  // An upside-down area (it would take no text) greys the whole page and is
  // framed between its corners as set.
  const PreviewMarks upsideDown = ComputePreviewMarks(page, {10, 90, 150, 20});
  // The frame takes the smaller edge as its start: top 150 and bottom 20 give y = 20 and a height
  // of 130.
  EXPECT_EQ(upsideDown.frame, wxRect(10, 20, 80, 130));
  EXPECT_EQ(upsideDown.bands[0], wxRect(0, 0, 100, 200));
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(upsideDown.bands[i].IsEmpty()) << i;
  // The upper and lower bands span the full width, and the side bands fill just the 160 rows
  // between them, so no pixel belongs to two bands.
  const PreviewMarks marks = ComputePreviewMarks(page, {10, 90, 20, 180});
  EXPECT_EQ(marks.frame, wxRect(10, 20, 80, 160));
  EXPECT_EQ(marks.bands[0], wxRect(0, 0, 100, 20));    // above
  EXPECT_EQ(marks.bands[1], wxRect(0, 180, 100, 20));  // below
  EXPECT_EQ(marks.bands[2], wxRect(0, 20, 10, 160));   // left
  EXPECT_EQ(marks.bands[3], wxRect(90, 20, 10, 160));  // right
}

// The length is exclusive: 101 still has a tick at 100, whereas 100 ends at 98. Multiples of 50
// are 9 long and carry a number, other multiples of 10 are 6 long, and the remaining even
// positions 3.
TEST(PagePreview, RulerTicks) {
  const std::vector<RulerTick> ticks = RulerTicks(101);
  ASSERT_EQ(ticks.size(), 51u);  // 0, 2, ..., 100
  const struct {
    int position;
    int length;
    bool labelled;
  } expected[] = {{0, 9, true},   {2, 3, false}, {10, 6, false}, {20, 6, false},
                  {48, 3, false}, {50, 9, true}, {60, 6, false}, {100, 9, true}};
  for (const auto& e : expected) {
    // With a tick on every second pixel, position 48 sits at index 24.
    const RulerTick& tick = ticks[e.position / 2];
    EXPECT_EQ(tick.position, e.position);
    EXPECT_EQ(tick.length, e.length) << e.position;
    EXPECT_EQ(tick.labelled, e.labelled) << e.position;
  }
  int labels = 0;
  for (const RulerTick& tick : ticks) labels += tick.labelled;
  EXPECT_EQ(labels, 3);  // 0, 50, 100
  EXPECT_TRUE(RulerTicks(0).empty());
  EXPECT_EQ(RulerTicks(100).back().position, 98);
}

// A white picture of `size` with DrawPagePreview of `rect` drawn on it.
wxImage Drawn(const wxSize& size, const TextRect& rect) {
  wxBitmap page(size, 24);
  {
    // The inner scope releases the page from this DC before it is drawn into another one; a bitmap
    // should not be selected in one DC while a second uses it.
    wxMemoryDC dc(page);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
  }
  wxBitmap target(size, 24);
  wxMemoryDC dc(target);
  // Blue is neither page, band nor frame colour, so a spot the drawing misses is counted as
  // neither white nor grey.
  dc.SetBackground(*wxBLUE_BRUSH);
  dc.Clear();
  DrawPagePreview(dc, page, rect);
  // The bitmap has to leave the DC before its pixels are read.
  dc.SelectObject(wxNullBitmap);
  return target.ConvertToImage();
}

// Counts exact matches only. GetBottom() and GetRight() name the last pixel inside, hence the + 1:
// wxRect(10, 20, 40, 1) visits row 20 and columns 10 to 49. The area must lie within the image.
int CountColour(const wxImage& image, const wxRect& area, const wxColour& colour) {
  int count = 0;
  for (int y = area.y; y < area.GetBottom() + 1; ++y) {
    for (int x = area.x; x < area.GetRight() + 1; ++x) {
      count += wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) == colour;
    }
  }
  return count;
}

TEST(PagePreview, DrawsBandsAndFrameOnACopy) {
  const wxSize size(60, 80);
  const wxRect all(0, 0, 60, 80);
  // Unmarked: the page as it is.
  EXPECT_EQ(CountColour(Drawn(size, {0, 60, 0, 80}), all, *wxWHITE), 60 * 80);
  // An empty area (left == right) takes no text: all grey but its frame.
  const wxImage none = Drawn(size, {30, 30, 0, 80});
  EXPECT_EQ(CountColour(none, all, *wxWHITE), 0);
  // The frame has no width here and may hide at most two columns of 80 pixels, which leaves more
  // than 4800 - 160 = 4640 grey ones.
  EXPECT_GT(CountColour(none, all, *wxLIGHT_GREY), 60 * 80 - 2 * 80);
  const wxImage image = Drawn(size, {10, 50, 20, 70});
  const wxColour grey = *wxLIGHT_GREY;
  EXPECT_EQ(CountColour(image, wxRect(0, 0, 60, 20), grey), 60 * 20);    // above
  EXPECT_EQ(CountColour(image, wxRect(0, 70, 60, 10), grey), 60 * 10);   // below
  EXPECT_EQ(CountColour(image, wxRect(0, 20, 10, 50), grey), 10 * 50);   // left
  EXPECT_EQ(CountColour(image, wxRect(50, 20, 10, 50), grey), 10 * 50);  // right
  // Inside the dotted frame the page stays white.
  EXPECT_EQ(CountColour(image, wxRect(11, 21, 38, 48), *wxWHITE), 38 * 48);
  // This is the frame's top edge, one row of 40 pixels. The limits are loose because the dot
  // pattern is up to the toolkit.
  const int frameBlack = CountColour(image, wxRect(10, 20, 40, 1), *wxBLACK);
  EXPECT_GT(frameBlack, 5);
  EXPECT_LT(frameBlack, 40);  // dotted, not solid
  // An invalid bitmap draws nothing.
  wxBitmap target(wxSize(10, 10), 24);
  wxMemoryDC dc(target);
  dc.SetBackground(*wxBLUE_BRUSH);
  dc.Clear();
  DrawPagePreview(dc, wxBitmap(), {1, 5, 1, 5});
  dc.SelectObject(wxNullBitmap);
  EXPECT_EQ(CountColour(target.ConvertToImage(), wxRect(0, 0, 10, 10), *wxBLUE), 100);
}

TEST(PagePreview, RulerInRed) {
  wxBitmap target(wxSize(200, 200), 24);
  wxMemoryDC dc(target);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  // The ruler lies outside the page, at negative offsets from the origin, so 40 pixels are left
  // free for ticks and numbers.
  const wxPoint origin(40, 40);
  DrawPreviewRuler(dc, origin, wxSize(120, 100), true);
  // The ruler draws in red, yet the DC must come back with the black pen it started with.
  EXPECT_EQ(dc.GetPen().GetColour(), *wxBLACK);
  dc.SelectObject(wxNullBitmap);
  const wxImage image = target.ConvertToImage();
  const wxColour red(255, 0, 0);
  auto at = [&](int x, int y) {
    return Text(wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)));
  };
  // Offsets count from the page's corner, so a tick of length 6 fills -1 to -6 and -7 is white
  // again.
  const struct {
    int dx, dy;
    bool red;
  } pixels[] = {
      {50, -1, true}, {50, -9, true},                     // long tick at 50
      {10, -6, true}, {10, -7, false},                    // middle tick at 10
      {2, -3, true},  {2, -4, false},  {1, -1, false},    // short tick, odd pixel
      {-1, 50, true}, {-9, 50, true},                     // left ruler
      {-6, 10, true}, {-7, 10, false}, {120, -1, false},  // nothing at the width
  };
  for (const auto& p : pixels) {
    EXPECT_EQ(at(origin.x + p.dx, origin.y + p.dy), p.red ? Text(red) : Text(*wxWHITE))
        << p.dx << "," << p.dy;
  }
  // The numbers 50 (top) and 50 (left) are written in red beyond the ticks.
  EXPECT_GT(CountColour(image, wxRect(origin.x + 40, 0, 20, origin.y - 9), red), 5);
  EXPECT_GT(CountColour(image, wxRect(0, origin.y + 40, origin.x - 9, 20), red), 5);
}

TEST(PagePreview, WindowPaintsItsPageWithBands) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "preview", wxPoint(30, 30), wxSize(300, 300));
  wxBitmap page(wxSize(120, 160), 24);
  {
    wxMemoryDC dc(page);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
  }
  // The blue panel shows through wherever a preview leaves its area unpainted.
  auto* panel = new wxPanel(frame);
  panel->SetBackgroundColour(*wxBLUE);
  // Side by side: a marked page and a whole-page rectangle.
  auto* marked = new CPagePreview(panel, 6024, page.GetSize());
  marked->SetBitmap(page);
  marked->SetTextRect({20, 100, 30, 130});
  auto* whole = new CPagePreview(panel, wxID_ANY, page.GetSize());
  whole->Move(140, 0);
  whole->SetBitmap(page);
  whole->SetTextRect({0, 120, 0, 160});
  EXPECT_EQ(marked->GetSize(), wxSize(120, 160));
  gui::ShowAndFocus(frame);
  // With the rectangle {20, 100, 30, 130}, (5, 5) lies in the upper band, (110, 80) in the right
  // one and (60, 80) inside the frame.
  EXPECT_EQ(Text(gui::WaitForPixel(marked, wxPoint(5, 5), *wxLIGHT_GREY)), Text(*wxLIGHT_GREY));
  EXPECT_EQ(Text(gui::WaitForPixel(marked, wxPoint(110, 80), *wxLIGHT_GREY)), Text(*wxLIGHT_GREY));
  EXPECT_EQ(Text(gui::WaitForPixel(marked, wxPoint(60, 80), *wxWHITE)), Text(*wxWHITE));
  EXPECT_EQ(Text(gui::WaitForPixel(whole, wxPoint(5, 5), *wxWHITE)), Text(*wxWHITE));
  // The far corner, 119 and 159 being the last column and row, shows that the page is painted to
  // its full size.
  EXPECT_EQ(Text(gui::WaitForPixel(whole, wxPoint(119, 159), *wxWHITE)), Text(*wxWHITE));
  gui::DestroyAndWait(frame);
}

}  // namespace
