// Figures cut out of pages rendered with their text: the real sheetmine
// renders the pages of a generated PDF, and the crops must hold what the
// page shows there (its text too), clamped to the page.

#include "page_crops.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/image.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../../extractor/tests/sheetmine_runner.h"
#include "extraction_schema.h"
#include "glyph_image.h"
#include "temp_tree.h"
#include "wx_test_support.h"

namespace {

// Pixels darker than mid-grey: the text's black ink.
int DarkPixels(const wxImage& image) {
  int dark = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 100) ++dark;
    }
  }
  return dark;
}

// The import command of a generated PDF of three pages of 612 x 400 points:
// "Drawing page N" in black at the top left, a green rectangle at
// (50, 100)-(250, 200) from the top left; at 72 dpi a pixel is a point. The
// tree gets an empty "images" folder.
// `extractor` stands in for sheetmine when given.
CChildCommand DrawingImport(const fixture::TempTree& tree, int pages = 3,
                            const wxString& extractor = wxString()) {
  const std::string pdf = MakeFixture(tree.path(), "drawing", "drawing.pdf",
                                      {"--pages", std::to_string(pages), "--sizes", "612x400"});
  wxMkdir(tree / "images", 0700);
  return MakeImportCommand(extractor.empty() ? wxString::FromUTF8(SheetminePath()) : extractor, 72,
                           wxString(), wxString::FromUTF8(tree.path()), wxString::FromUTF8(pdf));
}

// Crops of the rectangle on each of `pages`, cut from the renders `started`.
std::vector<bool> CropRectangles(const fixture::TempTree& tree, const CChildCommand& import,
                                 const std::vector<int>& pages, CPageRenders* started) {
  std::vector<PageCrop> crops;
  for (int page : pages) {
    crops.push_back({page, 100, 120, 100, 60, wxString::Format("p%d.jpg", page)});
  }
  return CropRenderedPages(import, tree / "pages", tree / "images/", crops, started);
}

TEST(PageCropsTest, RegionsOfSeveralPagesComeFromOneRunWithTheirText) {
  fixture::EnsureWx();
  EnsureImageHandlers();
  fixture::TempTree tree;
  const CChildCommand import = DrawingImport(tree);
  const wxString images = tree / "images/";

  struct Case {
    PageCrop crop;
    bool written;
    int width, height;  // of the written picture
    const char* holds;  // "green", "text" or ""
  };
  const Case cases[] = {
      {{1, 100, 120, 100, 60, "green.jpg"}, true, 100, 60, "green"},
      {{2, 10, 10, 150, 30, "title.jpg"}, true, 150, 30, "text"},
      {{1, 580, 350, 100, 100, "edge.jpg"}, true, 32, 50, ""},
      {{1, -20, -20, 30, 40, "corner.jpg"}, true, 10, 20, ""},
      {{1, 700, 500, 10, 10, "outside.jpg"}, false, 0, 0, ""},
      {{1, 100, 120, 0, 60, "empty.jpg"}, false, 0, 0, ""},
      {{3, 0, 0, 10, 10, "../escape.jpg"}, false, 0, 0, ""},
      {{3, 0, 0, 10, 10, ".hidden.jpg"}, false, 0, 0, ""},
      {{9, 0, 0, 10, 10, "nopage.jpg"}, false, 0, 0, ""},
      {{0, 0, 0, 10, 10, "pagezero.jpg"}, false, 0, 0, ""},
  };
  std::vector<PageCrop> crops;
  for (const Case& c : cases) crops.push_back(c.crop);
  int rendered = 0;
  const std::vector<bool> written =
      CropRenderedPages(import, tree / "pages", images, crops, nullptr, &rendered);
  ASSERT_EQ(written.size(), crops.size());
  // Pages 1, 2 and 9 asked once each (page 3's crops have no usable name).
  EXPECT_EQ(rendered, 3);
  EXPECT_FALSE(wxDirExists(tree / "pages")) << "the page images are removed";
  EXPECT_FALSE(wxFileExists(tree / "escape.jpg"));
  for (size_t i = 0; i < crops.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.crop.fileName.utf8_string());
    EXPECT_EQ(written[i], c.written);
    if (!c.written) continue;
    wxImage image;
    ASSERT_TRUE(image.LoadFile(images + c.crop.fileName, wxBITMAP_TYPE_JPEG));
    EXPECT_EQ(image.GetWidth(), c.width);
    EXPECT_EQ(image.GetHeight(), c.height);
    if (std::string(c.holds) == "green") {
      // Fill colour (0.2, 0.6, 0.2) = (51, 153, 51).
      EXPECT_NEAR(image.GetRed(50, 30), 51, 16);
      EXPECT_NEAR(image.GetGreen(50, 30), 153, 16);
      EXPECT_NEAR(image.GetBlue(50, 30), 51, 16);
    } else if (std::string(c.holds) == "text") {
      // The import's region images have no text; these pages have it.
      EXPECT_GT(DarkPixels(image), 40);
    }
  }
}

TEST(PageCropsTest, NothingRunsWithoutAnImportCommand) {
  fixture::EnsureWx();
  fixture::TempTree tree;
  const std::vector<PageCrop> crops = {{1, 0, 0, 10, 10, "a.jpg"}};
  int rendered = -1;
  // An import command that names no resolution cannot say how to render.
  CChildCommand noDpi("sheetmine");
  noDpi.Add(" x.pdf", "x.pdf");
  for (const CChildCommand& import : {CChildCommand(), noDpi}) {
    EXPECT_EQ(CropRenderedPages(import, tree / "pages", tree / "", crops, nullptr, &rendered),
              std::vector<bool>{false});
    EXPECT_EQ(rendered, 0);
    EXPECT_FALSE(wxDirExists(tree / "pages"));
  }
}

// Pages rendered in the background are waited for and not rendered again;
// only a page they lack is asked of the extractor.
TEST(PageCropsTest, PagesRenderedBeforehandServeTheCrops) {
  fixture::EnsureWx();
  fixture::TempTree tree;
  const CChildCommand import = DrawingImport(tree);
  const wxString images = tree / "images/";
  CPageRenders started(import, tree / "pages", {1, 3});
  EXPECT_EQ(started.Pages(), (std::vector<int>{1, 3}));
  const std::vector<PageCrop> crops = {{1, 100, 120, 100, 60, "one.jpg"},
                                       {2, 100, 120, 100, 60, "two.jpg"},
                                       {3, 100, 120, 100, 60, "three.jpg"}};
  int rendered = 0;
  EXPECT_EQ(CropRenderedPages(import, tree / "pages", images, crops, &started, &rendered),
            (std::vector<bool>{true, true, true}));
  EXPECT_EQ(rendered, 1);
  EXPECT_FALSE(wxDirExists(tree / "pages"));
}

// A script asks for pages one at a time as it reads them, and again: each
// page is asked of the extractor once, and the cut asks only for the page
// that was not asked before.
TEST(PageCropsTest, PagesAskedOneByOneAreAskedOnceAndTheCutAddsTheRest) {
  fixture::EnsureWx();
  fixture::TempTree tree;
  const CChildCommand import = DrawingImport(tree);
  const wxString images = tree / "images/";
  CPageRenders started(import, tree / "pages");
  for (const std::vector<int>& asked : std::vector<std::vector<int>>{{2}, {3, 2}, {0, -1}, {3}}) {
    EXPECT_TRUE(started.Add(asked));
  }
  EXPECT_EQ(started.Pages(), (std::vector<int>{2, 3}));
  const std::vector<PageCrop> crops = {{3, 100, 120, 100, 60, "three.jpg"},
                                       {1, 100, 120, 100, 60, "one.jpg"}};
  int rendered = 0;
  EXPECT_EQ(CropRenderedPages(import, tree / "pages", images, crops, &started, &rendered),
            (std::vector<bool>{true, true}));
  EXPECT_EQ(rendered, 1) << "page 1 added by the cut";
  // The run that takes the pages as they come had pages 2 and 3 at once.
  EXPECT_EQ(started.Pages(), (std::vector<int>{2, 3, 1}));
  EXPECT_FALSE(wxDirExists(tree / "pages"));
}

// A script learns of its figure pages one at a time while it reads the
// book: one extractor run takes them all as they come (before, every few
// pages started a run of their own, each loading the program, the PDF and
// its fonts again). The cut comes once they are rendered, as it does after
// a script has read on meanwhile (pages still waiting then may be shared
// among more runs: see below).
TEST(PageCropsTest, PagesAskedOneByOneAreRenderedByOneRun) {
  fixture::EnsureWx();
  fixture::TempTree tree;
  const CChildCommand import = DrawingImport(tree, 14);
  const std::vector<int> pages = {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1};
  CPageRenders started(import, tree / "pages");
  for (int page : pages) EXPECT_TRUE(started.Add({page}));
  const auto rendered = [&] {
    return std::all_of(pages.begin(), pages.end(), [&](int page) {
      return wxFileExists(tree / "pages/" + MakePageImageName(page));
    });
  };
  const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!rendered() && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(CropRectangles(tree, import, pages, &started), std::vector<bool>(pages.size(), true));
  EXPECT_EQ(started.Runs(), 1);
  EXPECT_FALSE(wxDirExists(tree / "pages"));
}

// The job starts the feed before its script asks for any page, so that the
// program and the PDF are loaded meanwhile: the pages asked later go to that
// run, and no other is started.
TEST(PageCropsTest, AFeedStartedBeforeAnyPageTakesThePagesAskedLater) {
  fixture::EnsureWx();
  fixture::TempTree tree;
  const CChildCommand import = DrawingImport(tree);
  CPageRenders started(import, tree / "pages");
  EXPECT_TRUE(started.Start());
  EXPECT_TRUE(started.Start()) << "a second start starts nothing more";
  EXPECT_EQ(started.Runs(), 1);
  EXPECT_TRUE(started.Add({3}));
  EXPECT_EQ(CropRectangles(tree, import, {3, 1}, &started), (std::vector<bool>{true, true}));
  EXPECT_EQ(started.Runs(), 1);
  EXPECT_FALSE(wxDirExists(tree / "pages"));
}

// An extractor that takes no pages on its input ends at once: the pages it
// was handed are rendered by runs of their own, and none is lost.
TEST(PageCropsTest, PagesOfAFeedThatCannotRunGoToRunsOfTheirOwn) {
  fixture::EnsureWx();
  fixture::TempTree tree;
  const wxString oldExtractor = tree / "old-sheetmine";
  fixture::WriteBytes(oldExtractor,
                      "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -i ] && exit 1; done\nexec '" +
                          SheetminePath() + "' \"$@\"\n",
                      true);
  const CChildCommand import = DrawingImport(tree, 8, oldExtractor);
  const std::vector<int> pages = {1, 2, 3, 4, 5, 6, 7, 8};
  CPageRenders started(import, tree / "pages");
  for (int page : pages) EXPECT_TRUE(started.Add({page}));
  EXPECT_EQ(CropRectangles(tree, import, pages, &started), std::vector<bool>(pages.size(), true));
  EXPECT_GE(started.Runs(), 2) << "the feed and at least one run of its own";
}

// A stand-in for sheetmine whose runs that take their pages on their input
// hold page `gate` back until `files` (paths in the tree) are there, or two
// minutes have passed: then it marks "gate-timed-out" in the tree.
wxString GatedExtractor(const fixture::TempTree& tree, int gate,
                        const std::vector<std::string>& files) {
  std::string list;
  for (const std::string& file : files) list += " " + file;
  const wxString extractor = tree / "gated-sheetmine";
  fixture::WriteBytes(extractor,
                      "#!/bin/sh\ngate=" + std::to_string(gate) + "\nfiles='" + list +
                          R"('
dir=$(dirname "$0")
there() { for f in $files; do [ -e "$dir/$f" ] || return 1; done; }
case " $* " in
*" -i "*)
  while read p; do
    if [ "$p" = "$gate" ]; then
      i=0
      until there || [ $i -ge 2400 ]; do sleep 0.05; i=$((i+1)); done
      there || : > "$dir/gate-timed-out"
    fi
    echo "$p"
  done | ')" + SheetminePath() +
                          R"(' "$@" ;;
*) exec ')" + SheetminePath() +
                          "' \"$@\" ;;\nesac\n",
                      true);
  return extractor;
}

// The images of pages `from` to `to`, as GatedExtractor names them.
std::vector<std::string> PageImages(int from, int to) {
  std::vector<std::string> files;
  for (int page = from; page <= to; ++page) {
    files.push_back("pages/" + MakePageImageName(page).utf8_string());
  }
  return files;
}

// When the script wants its pages and the feed is far behind, more runs
// that take their pages one at a time join it, so that no page waits for
// one that takes long to render: at once when many pages wait, and once the
// feed has spent long on one page when a few do. Before, the feed kept the
// first part of its backlog to render alone (all of it when too short to
// share), and a run of its own was dealt the rest beforehand: a slide set
// whose pages take a third of a second each waited for a dozen of them one
// after another. In each case one page the feed holds does not render
// until the pages after it are there.
TEST(PageCropsTest, TheFeedsBacklogIsSharedWhenTheCutWaits) {
  fixture::EnsureWx();
  struct Case {
    int pages;
    int gate, from, to;  // page `gate` waits for pages `from` to `to`
  };
  const Case cases[] = {
      {20, 1, 3, 20},  // the feed's first page; its second is behind it
      {10, 2, 4, 10},  // its second, once it has answered the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages, page " << c.gate << " held back");
    fixture::TempTree tree;
    const CChildCommand import =
        DrawingImport(tree, c.pages, GatedExtractor(tree, c.gate, PageImages(c.from, c.to)));
    std::vector<int> pages;
    for (int page = 1; page <= c.pages; ++page) pages.push_back(page);
    CPageRenders started(import, tree / "pages");
    for (int page : pages) EXPECT_TRUE(started.Add({page}));
    EXPECT_EQ(CropRectangles(tree, import, pages, &started), std::vector<bool>(pages.size(), true));
    EXPECT_FALSE(wxFileExists(tree / "gate-timed-out")) << "the other pages waited for it";
    EXPECT_GE(started.Runs(), 2);
  }
}

// The cut takes each page as soon as it is rendered, while the others
// render: here the feed's second page does not render until the first
// page's figure is cut (before, the cut began once every page was there).
TEST(PageCropsTest, APageIsCutWhileTheNextRenders) {
  fixture::EnsureWx();
  fixture::TempTree tree;
  const CChildCommand import = DrawingImport(tree, 2, GatedExtractor(tree, 2, {"images/p1.jpg"}));
  CPageRenders started(import, tree / "pages");
  EXPECT_TRUE(started.Add({1, 2}));
  EXPECT_EQ(CropRectangles(tree, import, {1, 2}, &started), (std::vector<bool>{true, true}));
  EXPECT_FALSE(wxFileExists(tree / "gate-timed-out")) << "page 1 was cut after page 2 rendered";
  EXPECT_EQ(started.Runs(), 1);
}

// A job that ends before its script cuts anything stops the renders it
// started and leaves no page images behind.
TEST(PageCropsTest, RendersNotWaitedForEndWithTheirFolder) {
  fixture::EnsureWx();
  fixture::TempTree tree;
  const CChildCommand import = DrawingImport(tree);
  {
    CPageRenders started(import, tree / "pages", {1, 2, 3});
    EXPECT_TRUE(wxDirExists(tree / "pages"));
  }
  EXPECT_FALSE(wxDirExists(tree / "pages"));
  // Without an import command nothing can be asked.
  CPageRenders none(CChildCommand(), tree / "pages");
  EXPECT_FALSE(none.Start());
  EXPECT_FALSE(none.Add({1}));
  EXPECT_TRUE(none.Pages().empty());
  EXPECT_FALSE(wxDirExists(tree / "pages"));
}

}  // namespace
