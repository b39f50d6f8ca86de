// Drawn regions of the extraction device: t_images rows and the region JPEGs,
// on axis-aligned geometry at 72 dpi where the bounds are exact.
#include <gtest/gtest.h>

#include <filesystem>

#include "device_fixtures.h"
#include "device_harness.h"

namespace {

struct RegionCase {
  const char* name;
  std::vector<FixturePage> pages;
  const char* expected;  // filename,x,y,w,h,page,type rows joined by ';'
};

const char* kImage = "q 100 0 0 50 200 300 cm /Im1 Do Q ";

TEST(PDFParserDevRegions, RegionsTable) {
  const std::string image = kImage;
  const RegionCase cases[] = {
      {"one filled rectangle", {{"0 0 1 rg 72 72 144 36 re f"}}, "p1_0.jpg,72,684,144,36,1,1"},
      {"even-odd fill", {{"72 72 144 36 re f*"}}, "p1_0.jpg,72,684,144,36,1,1"},
      {"raster image", {{image}}, "p1_0.jpg,200,442,100,50,1,2"},
      {"numbering runs over the pages",
       {{image + "BT /F1 12 Tf 72 700 Td (a) Tj ET q 10 0 0 10 20 20 cm /Im1 Do Q"}, {image}},
       "p1_0.jpg,200,442,100,50,1,2;p1_1.jpg,20,762,10,10,1,2;p2_2.jpg,200,442,100,50,2,2"},
      {"a stroke after a fill belongs to it",
       {{"72 72 144 36 re f 2 w 300 300 m 400 300 l S"}},
       "p1_0.jpg,72,491,328,229,1,1"},
      {"a lone stroke gives no region", {{"2 w 300 300 m 400 300 l S"}}, ""},
      {"a lone thick rule gives no region", {{"6 w 100 300 m 400 300 l S"}}, ""},
      {"a lone frame gives no region", {{"1 w 100 100 200 150 re S"}}, ""},
      {"a lone arrow's shaft gives no region", {{"1 w 100 100 m 140 120 l S"}}, ""},
      // A stroke that draws a shape is a drawing by itself, text before and
      // after it (a grid's dashed lines under its title, a curve).
      {"a lone curve is a region",
       {{"BT /F1 12 Tf 72 700 Td (a) Tj ET 2 w 100 100 m 100 300 300 300 300 100 c S "
         "BT /F1 12 Tf 72 50 Td (b) Tj ET"}},
       "p1_0.jpg,99,540,202,153,1,1"},
      {"a lone slanted line is a region",
       {{"1 w 100 100 m 200 200 l S"}},
       "p1_0.jpg,99,591,102,102,1,1"},
      {"a grid of dashed lines drawn as one path is a region",
       {{"[3 3] 0 d 6 w 100 100 m 300 100 l 100 120 m 300 120 l S"}},
       "p1_0.jpg,100,669,200,26,1,1"},
      {"a lone band is a region", {{"30 w 100 300 m 200 300 l S"}}, "p1_0.jpg,100,477,100,30,1,1"},
      {"a shading fills its clip",
       {{"q 100 100 200 50 re W n /Sh1 sh Q"}},
       "p1_0.jpg,100,642,200,50,1,1"},
      {"a shading between texts is a region of its own",
       {{"BT /F1 12 Tf 72 700 Td (a) Tj ET q 100 100 200 50 re W n /Sh1 sh Q "
         "BT /F1 12 Tf 72 50 Td (b) Tj ET 2 w 300 300 m 400 300 l S"}},
       "p1_0.jpg,100,642,200,50,1,1"},
      {"strokes after the first one count",
       {{"2 w 300 300 m 400 300 l S 300 200 m 400 200 l S"}},
       "p1_0.jpg,300,591,100,2,1,1"},
      {"drawing beyond the page is cut", {{"500 -50 200 100 re f"}}, "p1_0.jpg,500,742,112,50,1,1"},
      {"text splits two fills",
       {{"72 72 100 20 re f BT /F1 12 Tf 72 400 Td (a) Tj ET 300 72 100 20 re f"}},
       "p1_0.jpg,72,700,100,20,1,1;p1_1.jpg,300,700,100,20,1,1"},
      {"two fills without text are one region",
       {{"72 72 100 20 re f 300 72 100 20 re f"}},
       "p1_0.jpg,72,700,328,20,1,1"},
      {"a fill is limited to the clip",
       {{"100 100 50 50 re W n 0 0 612 792 re f"}},
       "p1_0.jpg,100,642,50,50,1,1"},
      {"a soft-masked image keeps its region before a fill",
       {{"q 100 0 0 50 200 300 cm /Im2 Do Q 72 72 144 36 re f"}},
       "p1_0.jpg,200,442,100,50,1,2;p1_1.jpg,72,684,144,36,1,1"},
      {"a stencil-masked image keeps its region before a fill",
       {{"q 100 0 0 50 200 300 cm /Im3 Do Q 72 72 144 36 re f"}},
       "p1_0.jpg,200,442,100,50,1,2;p1_1.jpg,72,684,144,36,1,1"},
      {"a soft-masked image keeps its region before strokes",
       {{"q 100 0 0 50 200 300 cm /Im2 Do Q 2 w 300 300 m 400 300 l S 300 200 m 400 200 l S"}},
       "p1_0.jpg,200,442,100,50,1,2;p1_1.jpg,300,591,100,2,1,1"},
      {"an image then a fill",
       {{image + "72 72 144 36 re f"}},
       "p1_0.jpg,200,442,100,50,1,2;p1_1.jpg,72,684,144,36,1,1"},
      {"only the top row is dropped", {{"0 791 612 1 re f"}}, ""},
      // Controls at y 300 pull the arch up to y 250 only: top row 792 - 250.
      {"a curve's box is the curve's, not its controls'",
       {{"100 100 m 100 300 300 300 300 100 c f"}},
       "p1_0.jpg,100,542,200,150,1,1"},
      // Horizontal lines 2 wide, drawn with a CTM that scales y by 4: each
      // reaches 4 pixels above and below its centre line (butt caps: none
      // beyond its ends).
      {"stroke width under non-uniform scaling",
       {{"1 0 0 4 0 0 cm 2 w 300 75 m 400 75 l S 300 50 m 400 50 l S"}},
       "p1_0.jpg,300,588,100,8,1,1"},
      {"Type 3 glyphs are not drawings", {{"BT /F3 30 Tf 72 700 Td (AB) Tj ET"}}, ""},
      // A framed line's edges, the text inside the frame between them, and
      // the footnote rule drawn next, far under the frame's bottom edge:
      // the two rules are no one drawing.
      {"a rule far under another one is a region of its own",
       {{"2 w 100 420 m 300 420 l S 100 420 m 100 380 l S BT /F1 12 Tf 110 395 Td (a) Tj ET "
         "300 420 m 300 380 l S 100 380 m 300 380 l S 72 200 m 216 200 l S "
         "BT /F1 8 Tf 72 185 Td (b) Tj ET"}},
       "p1_0.jpg,99,372,2,40,1,1;p1_1.jpg,100,411,200,2,1,1;p1_2.jpg,72,591,144,2,1,1"},
      {"rules a line apart stay one region",
       {{"2 w 100 420 m 300 420 l S 100 380 m 300 380 l S 100 365 m 300 365 l S"}},
       "p1_0.jpg,100,411,200,17,1,1"},
      {"short rules far apart stay one region",
       {{"2 w 100 420 m 130 420 l S 100 380 m 130 380 l S 100 200 m 130 200 l S"}},
       "p1_0.jpg,100,411,30,182,1,1"},
      {"a rule far under a filled drawing stays with it",
       {{"100 380 200 40 re f 2 w 72 200 m 216 200 l S"}},
       "p1_0.jpg,72,372,228,221,1,1"},
  };
  for (const RegionCase& c : cases) {
    TestDir dir;
    std::string pdf = PathIn(dir, "case.pdf");
    ASSERT_TRUE(WriteFixture(pdf, c.pages)) << c.name;
    DeviceRun run = RunDevice(pdf, dir.path());
    ASSERT_TRUE(run.end_ok) << c.name;
    EXPECT_EQ(QueryText(run.db_path, "select * from t_images order by rowid"), c.expected)
        << c.name;
    for (const auto& row : QueryRows(run.db_path, "select filename,w,h from t_images")) {
      auto [w, h] = JpegSize(PathIn(dir, "images/" + row[0]));
      EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), row[1] + "x" + row[2])
          << c.name << " " << row[0];
    }
  }
}

// Only the regions' pixels are laid over the paper at the end of a page in
// database mode, not the whole page as the base class does. Inside every
// region the pixels must be the base class's own: the page of drawings alone
// rendered in image mode (whole page laid over the paper) is the reference.
TEST(PDFParserDevRegions, RegionPixelsAreThoseOfTheWholePage) {
  const struct {
    const char* name;
    const char* content;
  } cases[] = {
      {"slanted edges", "0.2 0.4 0.6 rg 72 100 m 216 100 l 236 137 l 92 137 l h f"},
      {"a curve", "100 100 m 100 300 300 300 300 100 c f"},
      {"an image", "q 100 0 0 50 200.5 300.25 cm /Im1 Do Q"},
      {"a soft-masked image over a fill",
       "72 280 300 100 re f q 100 0 0 50 200.5 300.25 cm /Im2 Do Q"},
      {"strokes", "0 0 m 0 0 l S 1 J 6 w 120 300 m 260 360 l S 300 200 m 400 230 l S"},
  };
  using Pixels = std::vector<uint8_t>;
  auto copy = [](PDFParserDev& dev) {
    SplashBitmap* bm = dev.getBitmap();
    Pixels rgb;
    for (int y = 0; y < bm->getHeight(); ++y) {
      const uint8_t* row = bm->getDataPtr() + static_cast<size_t>(y) * bm->getRowSize();
      rgb.insert(rgb.end(), row, row + bm->getWidth() * 3);
    }
    return std::make_pair(bm->getWidth(), rgb);
  };
  for (const auto& c : cases) {
    TestDir dir;
    std::string pdf = PathIn(dir, "case.pdf");
    ASSERT_TRUE(WriteFixture(pdf, {{c.content}})) << c.name;
    std::pair<int, Pixels> regions, whole;
    DeviceRun run = RunDevice(pdf, dir.path(), "database",
                              [&](int, PDFParserDev& dev) { regions = copy(dev); });
    ASSERT_TRUE(run.end_ok) << c.name;
    RunDevice(pdf, dir.path(), "image", [&](int, PDFParserDev& dev) { whole = copy(dev); });
    ASSERT_EQ(regions.second.size(), whole.second.size()) << c.name;
    const int width = whole.first;
    const auto boxes = QueryRows(run.db_path, "select x, y, w, h from t_images");
    ASSERT_FALSE(boxes.empty()) << c.name;
    int partial = 0;  // pixels neither paper nor fully painted: the edges
    for (const auto& box : boxes) {
      const int x0 = std::stoi(box[0]), y0 = std::stoi(box[1]);
      for (int y = y0; y < y0 + std::stoi(box[3]); ++y) {
        for (int x = x0; x < x0 + std::stoi(box[2]); ++x) {
          for (int k = 0; k < 3; ++k) {
            const size_t i = (static_cast<size_t>(y) * width + x) * 3 + k;
            ASSERT_EQ(regions.second[i], whole.second[i])
                << c.name << ": pixel " << x << "," << y << " component " << k;
          }
          const uint8_t g = whole.second[(static_cast<size_t>(y) * width + x) * 3 + 1];
          partial += g > 0 && g < 255;
        }
      }
    }
    EXPECT_GT(partial, 0) << c.name << ": no edge pixels to lay over the paper";
  }
}

TEST(PDFParserDevRegions, ImageModeMakesNoRegions) {
  TestDir dir;
  std::string pdf = PathIn(dir, "regions.pdf");
  ASSERT_TRUE(WriteFixture(pdf, {{std::string(kImage) + "72 72 144 36 re f"}}));
  DeviceRun run = RunDevice(pdf, dir.path(), "image");
  ASSERT_TRUE(run.end_ok);
  EXPECT_FALSE(std::filesystem::exists(run.db_path));
  EXPECT_TRUE(std::filesystem::is_empty(PathIn(dir, "images")));
}

// A region batch whose JPEG cannot be written fails the run's result and
// leaves no t_images row for it.
TEST(PDFParserDevRegions, UnwritableImagesFolderFailsTheRun) {
  TestDir dir;
  std::string pdf = PathIn(dir, "regions.pdf");
  ASSERT_TRUE(WriteFixture(pdf, {{"72 72 144 36 re f"}}));
  // A file where the "images" folder should be.
  ASSERT_TRUE(PdfBuilder::WriteFile(PathIn(dir, "images"), "x"));
  DeviceRun run = RunDevice(pdf, dir.path());
  EXPECT_FALSE(run.end_ok);
  EXPECT_EQ(QueryText(run.db_path, "select count(*) from t_images"), "0");
}

}  // namespace

namespace {

// The region of a page that holds one drawing, against the pixels that the
// rasteriser really painted there (the non-white box of the page bitmap): the
// bounds are computed from the geometry, outside the rasteriser, and may be
// off by one pixel at most on any side.
TEST(PDFParserDevRegions, BoundsMatchThePaintedPixels) {
  const struct {
    const char* name;
    const char* content;
  } cases[] = {
      {"fractional rectangle", "0.3 0.5 0.7 rg 72.3 100.6 144.5 36.2 re f"},
      {"curve", "100 100 m 100 300 300 300 300 100 c f"},
      {"S curve", "100 400 m 400 600 0 600 300 400 c 300 380 l 100 380 l h f"},
      {"rotated rectangle", "q 0.8 0.6 -0.6 0.8 300 300 cm 0 0 100 50 re f Q"},
      {"image at a fractional place", "q 100 0 0 50 200.5 300.25 cm /Im1 Do Q"},
      {"rotated image", "q 80 60 -30 40 300 300 cm /Im1 Do Q"},
      // The first stroke only starts the record (a lone zero-length stroke
      // paints nothing); every side of the strokes after it is compared.
      {"round caps", "0 0 m 0 0 l S 1 J 6 w 120 300 m 260 360 l S"},
      {"butt caps", "0 0 m 0 0 l S 0 J 3 w 120 300 m 260 300 l S"},
      {"square caps on a diagonal", "0 0 m 0 0 l S 2 J 6 w 120 300 m 260 360 l S"},
      {"a sharp mitred corner", "0 0 m 0 0 l S 0 j 10 M 8 w 200 300 m 300 340 l 200 380 l S"},
      {"a corner beyond the miter limit",
       "0 0 m 0 0 l S 0 j 2 M 8 w 200 300 m 300 340 l 200 380 l S"},
      {"round joins", "0 0 m 0 0 l S 1 j 8 w 200 300 m 300 340 l 200 380 l S"},
      {"a bevel join", "0 0 m 0 0 l S 2 j 8 w 200 300 m 300 340 l 200 380 l S"},
      {"a closed mitred frame", "0 0 m 0 0 l S 0 j 7 w 200 300 150 80 re S"},
      {"a thin curve", "0 0 m 0 0 l S 0.2 w 100 400 m 100 600 300 600 300 400 c S"},
      {"a thick butt-capped arch", "0 0 m 0 0 l S 0 J 9 w 200 400 m 200 600 400 600 400 400 c S"},
      {"a thick round-capped S curve", "0 0 m 0 0 l S 1 J 9 w 100 400 m 400 600 0 600 300 400 c S"},
      {"round-capped dashes", "0 0 m 0 0 l S 1 J [20 10] 0 d 6 w 200 300 m 300 300 l 300 400 l S"},
      {"a stroke under a rotating CTM",
       "0 0 m 0 0 l S q 0.8 0.6 -0.6 0.8 300 300 cm 2 J 5 w 0 0 m 100 0 l 100 60 l S Q"},
      {"a stroke under non-uniform scaling",
       "0 0 m 0 0 l S q 1 0 0 3 0 0 cm 0 J 4 w 150 100 m 300 130 l S Q"},
  };
  for (const auto& c : cases) {
    TestDir dir;
    std::string pdf = PathIn(dir, "case.pdf");
    ASSERT_TRUE(WriteFixture(pdf, {{c.content}})) << c.name;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    DeviceRun run = RunDevice(pdf, dir.path(), "database", [&](int, PDFParserDev& dev) {
      SplashBitmap* bm = dev.getBitmap();
      for (int y = 0; y < bm->getHeight(); ++y) {
        const uint8_t* row = bm->getDataPtr() + static_cast<size_t>(y) * bm->getRowSize();
        for (int x = 0; x < bm->getWidth(); ++x) {
          if (row[3 * x] != 255 || row[3 * x + 1] != 255 || row[3 * x + 2] != 255) {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
          }
        }
      }
    });
    ASSERT_TRUE(run.end_ok) << c.name;
    auto rows = QueryRows(run.db_path, "select x, y, x + w - 1, y + h - 1 from t_images");
    ASSERT_EQ(rows.size(), 1u) << c.name;
    const int got[4] = {std::stoi(rows[0][0]), std::stoi(rows[0][1]), std::stoi(rows[0][2]),
                        std::stoi(rows[0][3])};
    const int painted[4] = {x0, y0, x1, y1};
    for (int i = 0; i < 4; ++i) {
      EXPECT_LE(std::abs(got[i] - painted[i]), 1)
          << c.name << ": region " << got[0] << "," << got[1] << "-" << got[2] << "," << got[3]
          << ", painted " << x0 << "," << y0 << "-" << x1 << "," << y1;
    }
  }
}

}  // namespace
