// Page pictures and covers through the real extractor: generated PDFs are
// imported by sheetmine behind a wrapper that logs every run, then the
// step-2 preview opens, turns pages and stores its rectangle, and the cover
// choices make their pictures. The command and cover-name rules as tables.
#include "page_images.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include "app_config.h"
#include "app_paths.h"
#include "file_chooser.h"
#include "glyph_image.h"
#include "gui_harness.h"
#include "imported_job.h"
#include "job.h"
#include "page_preview.h"

namespace {

wxString Text(const wxColour& colour) { return colour.GetAsString(wxC2S_CSS_SYNTAX); }

wxString Joined(const CChildCommand& command) {
  wxString joined;
  for (const wxString& arg : command.GetArgs()) joined += (joined.empty() ? "" : "|") + arg;
  return joined;
}

TEST(PageImageRules, CommandsAndCoverNames) {
  const CChildCommand import =
      MakeImportCommand("/opt/sheetmine", 96, "/enc", "/tmp/corvadel5", "/docs/a b.pdf");
  const struct {
    const char* name;
    CChildCommand command;
    const char* args;
    const char* text;
  } commands[] = {
      {"preview page", MakePageImageCommand(import, 3, 72, true),
       "/opt/sheetmine|-p|3|-r|72|-o|image|-d=/tmp/corvadel5|/docs/a b.pdf",
       "/opt/sheetmine -p 3 -r 72 -o image  -d=\"/tmp/corvadel5\" \"/docs/a b.pdf\""},
      {"cover", MakeCoverCommand(import, 7, 96, "/tmp/corvadel5", "/docs/c.pdf"),
       "/opt/sheetmine|-p|7|-r|96|-o|image|-d=/tmp/corvadel5|/docs/c.pdf",
       "/opt/sheetmine -p 7 -r 96 -o image -d=\"/tmp/corvadel5\" \"/docs/c.pdf\""},
      {"no import", MakeCoverCommand(CChildCommand(), 1, 96, "/tmp/w", "/docs/c.pdf"), "", ""},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Joined(c.command), c.args);
    EXPECT_EQ(c.command.GetText(), c.text);
  }
  // A cover names no job folder for the extractor to clean up.
  EXPECT_TRUE(MakeCoverCommand(import, 1, 96, "/tmp/w", "/d.pdf").GetEnv().empty());

  const struct {
    const char* name;
    const char* chosen;
    const char* path;
  } covers[] = {
      {"cover", "/x/Pic.PNG", "/w/images/cover.png"},
      {"backcover", "/x/a.b.JPEG", "/w/images/backcover.jpeg"},
      {"cover", "/x/photo.gif", "/w/images/cover.gif"},
      {"cover", "/x/noext", "/w/images/cover"},
  };
  for (const auto& c : covers) {
    EXPECT_EQ(CustomCoverPath("/w/", c.name, c.chosen), c.path) << c.chosen;
  }
}

using PageImagesTest = ImportedJobTest;

TEST_F(PageImagesTest, PreviewOpensInTheMiddleAndRendersEachPageOnce) {
  Import(7);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "preview", wxPoint(20, 20), wxSize(500, 500));
  auto* panel = new wxPanel(frame);  // the preview keeps its own size
  PageInfo info;
  int page = -1;
  CPagePreview* preview = CreatePreview(panel, 6024, job, wxSize(400, 300), 96, &info, &page);
  EXPECT_EQ(preview->GetId(), 6024);
  EXPECT_EQ(FormatPageLabel(page, info.count), "Page:3/7");
  // 200 x 300 points at 96 dpi are 267 x 400 pixels; 300 pixels of height
  // allow 72 dpi: 200 x 300.
  ASSERT_TRUE(preview->GetBitmap().IsOk());
  EXPECT_EQ(preview->GetBitmap().GetSize(), wxSize(200, 300));
  EXPECT_EQ(preview->GetSize(), wxSize(200, 300));
  EXPECT_TRUE(wxFileExists(workDir + "page3.jpg"));

  const int steps[] = {1, -1, -1, 1, 1, -1};
  for (int delta : steps) EXPECT_TRUE(TurnPreviewPage(preview, job, info, 96, &page, delta));
  EXPECT_EQ(page, 3);
  EXPECT_EQ(RenderedPages(), "3,4,2");  // each page once, later visits reuse the picture

  // The text rectangle as grey bands on screen.
  panel->SetBackgroundColour(*wxBLUE);
  preview->SetTextRect({20, 180, 30, 270});
  gui::ShowAndFocus(frame);
  EXPECT_EQ(Text(gui::WaitForPixel(preview, wxPoint(3, 3), *wxLIGHT_GREY)), Text(*wxLIGHT_GREY));
  EXPECT_EQ(Text(gui::WaitForPixel(preview, wxPoint(190, 150), *wxLIGHT_GREY)),
            Text(*wxLIGHT_GREY));

  // Next stores the rectangle as fractions in main.ini and t_general.
  TextFractions fractions;
  ASSERT_TRUE(FractionsFromRect({0, 200, 0, 300}, preview->GetSize(), &fractions));
  EXPECT_TRUE(StoreTextFractions(fractions, job.m_databasePath));
  ASSERT_TRUE(FractionsFromRect({50, 150, 0, 150}, preview->GetSize(), &fractions));
  EXPECT_TRUE(StoreTextFractions(fractions, job.m_databasePath));
  const TextFractions read = ReadRecentFractions();
  EXPECT_DOUBLE_EQ(read.left, 0.25);
  EXPECT_DOUBLE_EQ(read.right, 0.75);
  EXPECT_DOUBLE_EQ(read.top, 0);
  EXPECT_DOUBLE_EQ(read.bottom, 0.5);
  EXPECT_NE(gui::ReadFile(CAppPaths::Get().GetIniPath()).find("recent_rp=0.75"), std::string::npos);
  EXPECT_EQ(StoredRect(), "0.25,0.75,0,0.5");
  gui::DestroyAndWait(frame);
}

TEST_F(PageImagesTest, OnePageLeavesThePageButtonsIdle) {
  Import(1);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "preview");
  PageInfo info;
  int page = -1;
  CPagePreview* preview = CreatePreview(frame, 6024, job, wxSize(400, 300), 96, &info, &page);
  EXPECT_EQ(FormatPageLabel(page, info.count), "Page:1/1");
  EXPECT_FALSE(TurnPreviewPage(preview, job, info, 96, &page, -1));
  EXPECT_FALSE(TurnPreviewPage(preview, job, info, 96, &page, 1));
  EXPECT_EQ(RenderedPages(), "1");
  frame->Destroy();
}

TEST_F(PageImagesTest, NoPageSizeNoPreview) {
  Import(7);
  const char* statements[] = {
      "update t_general set page_width=0,page_height=0;",  // the middle page failed
      "delete from t_general;",                            // no row at all
  };
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    UpdateDatabase(statement);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "preview");
    PageInfo info;
    int page = -1;
    CPagePreview* preview = CreatePreview(frame, 6024, job, wxSize(400, 300), 96, &info, &page);
    EXPECT_EQ(preview->GetSize(), wxSize(0, 0));
    EXPECT_FALSE(preview->GetBitmap().IsOk());
    EXPECT_EQ(FormatPageLabel(page, info.count), "Page:0/0");
    EXPECT_FALSE(TurnPreviewPage(preview, job, info, 96, &page, 1));
    TextFractions kept;
    EXPECT_FALSE(FractionsFromRect({0, 0, 0, 0}, preview->GetSize(), &kept));
    frame->Destroy();
  }
  EXPECT_EQ(RenderedPages(), "");
}

TEST_F(PageImagesTest, CoversFromPagesAndChosenFiles) {
  Import(7);
  const wxString images = workDir + "images/";
  // First and last page.
  EXPECT_EQ(ApplyCoverChoice(nullptr, job, true, 1), 1);
  EXPECT_EQ(job.m_frontCover, 1);
  EXPECT_EQ(job.m_frontCoverFile, "cover.jpg");
  EXPECT_TRUE(wxFileExists(images + "cover.jpg"));
  EXPECT_EQ(ApplyCoverChoice(nullptr, job, false, 1), 1);
  EXPECT_EQ(job.m_backCoverFile, "backcover.jpg");
  EXPECT_TRUE(wxFileExists(images + "backcover.jpg"));
  EXPECT_EQ(RenderedPages(), "1,7");
  EXPECT_FALSE(wxFileExists(workDir + "page1.jpg"));  // moved, not copied

  // A chosen picture, its extension in lower case.
  EnsureImageHandlers();
  wxImage picture(4, 4);
  ASSERT_TRUE(picture.SaveFile(gui::CasePath("Pic.PNG"), wxBITMAP_TYPE_PNG));
  {
    gui::FakeChooser chooser({gui::CasePath("Pic.PNG")});
    EXPECT_EQ(ApplyCoverChoice(nullptr, job, true, 2), 2);
    ASSERT_EQ(chooser.Requests().size(), 1u);
    EXPECT_TRUE(chooser.Requests()[0].StartsWith(
        "Choose a file|Image&PDF(*.jpg;*.jpeg;*.gif;*.png;*.pdf)|*.jpg;*.jpeg;*.gif;*.png;*.pdf|"));
  }
  EXPECT_EQ(job.m_frontCover, 2);
  EXPECT_EQ(job.m_frontCoverFile, "cover.png");
  EXPECT_EQ(gui::ReadFile(images + "cover.png"), gui::ReadFile(gui::CasePath("Pic.PNG")));

  // A chosen PDF: its page 1.
  const wxString other = MakeNumberedPdf("Other.PDF", 2);
  {
    gui::FakeChooser chooser({other});
    EXPECT_EQ(ApplyCoverChoice(nullptr, job, false, 2), 2);
  }
  EXPECT_EQ(job.m_backCoverFile, "backcover.jpg");
  EXPECT_EQ(RenderedPages(), "1,7,1");
  EXPECT_TRUE(gui::ReadFile(gui::CasePath("pdfeng.log")).find("Other.PDF") != std::string::npos);

  // Cancel: no cover.
  {
    gui::FakeChooser chooser({""});
    EXPECT_EQ(ApplyCoverChoice(nullptr, job, true, 2), 0);
  }
  EXPECT_EQ(job.m_frontCover, 0);
  // Choice 0 changes nothing else.
  EXPECT_EQ(ApplyCoverChoice(nullptr, job, false, 0), 0);
  EXPECT_EQ(job.m_backCoverFile, "backcover.jpg");
}

TEST_F(PageImagesTest, FailingExtractorGivesNoCover) {
  Import(7);
  gui::WriteFile(gui::CasePath("bin/failing"), "#!/bin/sh\nexit 2\n", true);
  ASSERT_EQ(ApplyCoverChoice(nullptr, job, true, 1), 1);  // with the real one first
  job.m_importCommand =
      MakeImportCommand(gui::CasePath("bin/failing"), 96, "", workDir.BeforeLast('/'), pdf);
  int choice = -1;
  wxTEST_DIALOG(choice = ApplyCoverChoice(nullptr, job, true, 1),
                gui::ExpectMessage("Could not create the cover image."));
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(job.m_frontCover, 0);
  // The older picture is gone: the book cannot pick it up as this cover.
  EXPECT_FALSE(wxFileExists(workDir + "images/cover.jpg"));
  // A chosen picture that cannot be copied is no cover either.
  gui::FakeChooser chooser({gui::CasePath("missing.png")});
  wxTEST_DIALOG(choice = ApplyCoverChoice(nullptr, job, false, 2),
                gui::ExpectMessage("Could not create the cover image."));
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(job.m_backCover, 0);
}

}  // namespace
