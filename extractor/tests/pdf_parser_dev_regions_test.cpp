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
       "p1_0.jpg,72,491,329,229,1,1"},
      {"a lone stroke gives no region", {{"2 w 300 300 m 400 300 l S"}}, ""},
      {"strokes after the first one count",
       {{"2 w 300 300 m 400 300 l S 300 200 m 400 200 l S"}},
       "p1_0.jpg,299,591,102,2,1,1"},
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
       "p1_0.jpg,200,442,100,50,1,2;p1_1.jpg,299,591,102,2,1,1"},
      {"an image then a fill",
       {{image + "72 72 144 36 re f"}},
       "p1_0.jpg,200,442,100,50,1,2;p1_1.jpg,72,684,144,36,1,1"},
      {"only the top row is dropped", {{"0 791 612 1 re f"}}, ""},
      // Controls at y 300 pull the arch up to y 250 only: top row 792 - 250.
      {"a curve's box is the curve's, not its controls'",
       {{"100 100 m 100 300 300 300 300 100 c f"}},
       "p1_0.jpg,100,542,200,150,1,1"},
      // Horizontal lines 2 wide, drawn with a CTM that scales y by 4: each
      // reaches 4 pixels above and below its centre line, 1 left and right.
      {"stroke width under non-uniform scaling",
       {{"1 0 0 4 0 0 cm 2 w 300 75 m 400 75 l S 300 50 m 400 50 l S"}},
       "p1_0.jpg,299,588,102,8,1,1"},
      {"Type 3 glyphs are not drawings", {{"BT /F3 30 Tf 72 700 Td (AB) Tj ET"}}, ""},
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
