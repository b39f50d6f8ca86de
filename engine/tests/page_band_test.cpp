// A band of a page image: its pixels are the ones the toolkit's reader gives
// for the whole page, wherever the band lies (edges, blocks cut in two, the
// colour of each pixel its own), so a crop saved from it is the same file.

#include "page_band.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <climits>
#include <string>
#include <vector>

#include "glyph_image.h"
#include "temp_tree.h"
#include "wx_test_support.h"

namespace {

constexpr int kWidth = 203, kHeight = 157;  // no multiple of a block

// A page of colours that change every few pixels, saved as the extractor
// saves its pages (RGB, colour sampled at half the size each way).
wxString WritePage(const fixture::TempTree& tree) {
  wxImage page(kWidth, kHeight);
  unsigned seed = 7;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (x % 3 == 0) seed = seed * 214013 + 2531011;
      page.SetRGB(x, y, (seed >> 16) & 0xff, (seed >> 8) & 0xff, (x * 7 + y * 3) & 0xff);
    }
  }
  page.SetOption(wxIMAGE_OPTION_QUALITY, 75);
  const wxString path = tree / "page1.jpg";
  EXPECT_TRUE(page.SaveFile(path, wxBITMAP_TYPE_JPEG));
  return path;
}

// The bytes of `image` saved as a crop is.
std::string Saved(wxImage image) {
  image.SetOption(wxIMAGE_OPTION_QUALITY, 90);
  wxMemoryOutputStream out;
  EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_JPEG));
  std::string bytes(out.GetLength(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

TEST(PageBandTest, BandsHoldThePixelsOfTheWholePage) {
  fixture::EnsureWx();
  EnsureImageHandlers();
  fixture::TempTree tree;
  const wxString path = WritePage(tree);
  wxImage whole;
  ASSERT_TRUE(whole.LoadFile(path, wxBITMAP_TYPE_JPEG));

  struct Case {
    long left, top, right, bottom;
    wxRect held;  // the part of the page the band must hold; empty: none
  };
  const Case cases[] = {
      {0, 0, kWidth, kHeight, wxRect(0, 0, kWidth, kHeight)},
      {37, 41, 90, 77, wxRect(37, 41, 53, 36)},
      {0, 10, 20, 30, wxRect(0, 10, 20, 20)},
      {kWidth - 5, 100, kWidth, kHeight, wxRect(kWidth - 5, 100, 5, kHeight - 100)},
      {16, 16, 32, 32, wxRect(16, 16, 16, 16)},
      {15, 0, 17, 1, wxRect(15, 0, 2, 1)},
      {100, 150, 101, 151, wxRect(100, 150, 1, 1)},
      {120, 33, 200, 34, wxRect(120, 33, 80, 1)},
      {-20, -20, kWidth + 30, kHeight + 30, wxRect(0, 0, kWidth, kHeight)},
      {kWidth + 5, 10, kWidth + 10, 20, wxRect()},
      {LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN, wxRect()},  // a page without crops
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.left << "," << c.top << " to " << c.right << "," << c.bottom);
    PageBand band;
    ASSERT_TRUE(DecodePageBand(path, c.left, c.top, c.right, c.bottom, &band));
    EXPECT_EQ(band.pageWidth, kWidth);
    EXPECT_EQ(band.pageHeight, kHeight);
    if (c.held.IsEmpty()) {
      EXPECT_FALSE(band.pixels.IsOk());
      continue;
    }
    ASSERT_TRUE(band.pixels.IsOk());
    ASSERT_TRUE(wxRect(band.left, band.top, band.pixels.GetWidth(), band.pixels.GetHeight())
                    .Contains(c.held));
    int differ = 0;
    for (int y = c.held.GetTop(); y <= c.held.GetBottom(); ++y) {
      for (int x = c.held.GetLeft(); x <= c.held.GetRight(); ++x) {
        const int bx = x - band.left, by = y - band.top;
        if (band.pixels.GetRed(bx, by) != whole.GetRed(x, y) ||
            band.pixels.GetGreen(bx, by) != whole.GetGreen(x, y) ||
            band.pixels.GetBlue(bx, by) != whole.GetBlue(x, y)) {
          ++differ;
        }
      }
    }
    EXPECT_EQ(differ, 0);
    wxRect inBand = c.held;
    inBand.Offset(-band.left, -band.top);
    EXPECT_TRUE(Saved(band.pixels.GetSubImage(inBand)) == Saved(whole.GetSubImage(c.held)))
        << "the crop saved differs";
  }
}

TEST(PageBandTest, FilesThatAreNoPageImageAreRefused) {
  fixture::EnsureWx();
  EnsureImageHandlers();
  fixture::TempTree tree;
  const std::string jpeg = fixture::ReadBytes(WritePage(tree));
  fixture::WriteBytes(tree / "text.jpg", "not a picture\n");
  fixture::WriteBytes(tree / "empty.jpg", "");
  fixture::WriteBytes(tree / "head.jpg", jpeg.substr(0, 40));
  wxLogNull quiet;
  for (const char* name : {"missing.jpg", "text.jpg", "empty.jpg", "head.jpg"}) {
    SCOPED_TRACE(name);
    PageBand band;
    EXPECT_FALSE(DecodePageBand(tree / name, 0, 0, 10, 10, &band));
    wxImage whole;
    EXPECT_FALSE(whole.LoadFile(tree / name, wxBITMAP_TYPE_JPEG)) << "the toolkit reads it";
  }
}

// A page whose file ends early (a run stopped while writing it) reads as the
// toolkit reads it: what is there, grey where its data ends.
TEST(PageBandTest, APageCutShortReadsAsTheToolkitReadsIt) {
  fixture::EnsureWx();
  EnsureImageHandlers();
  fixture::TempTree tree;
  const std::string jpeg = fixture::ReadBytes(WritePage(tree));
  const wxString path = tree / "short.jpg";
  fixture::WriteBytes(path, jpeg.substr(0, jpeg.size() / 2));
  wxLogNull quiet;
  wxImage whole;
  ASSERT_TRUE(whole.LoadFile(path, wxBITMAP_TYPE_JPEG));
  PageBand band;
  ASSERT_TRUE(DecodePageBand(path, 30, 20, 180, 150, &band));
  const wxRect held(30, 20, 150, 130);
  wxRect inBand = held;
  inBand.Offset(-band.left, -band.top);
  EXPECT_TRUE(Saved(band.pixels.GetSubImage(inBand)) == Saved(whole.GetSubImage(held)));
}

}  // namespace
