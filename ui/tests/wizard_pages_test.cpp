// Wizard steps 2 and 3 and the cover choices of step 6 in the real main
// window, after a real import of a generated PDF through a logging wrapper
// around sheetmine: the preview on the middle page with its bands and red
// ruler, the page buttons, the spins stored when Next is pressed, documents
// of one page and of no page size, the character grid's views and its
// column widths, and the covers made from the choices. No page raises a GTK
// assertion.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/grid.h>
#include <wx/image.h>
#include <wx/spinctrl.h>

#include "app_config.h"
#include "app_paths.h"
#include "file_chooser.h"
#include "fix_chars_page.h"
#include "glyph_image.h"
#include "gtk_assertions.h"
#include "gui_harness.h"
#include "imported_job.h"
#include "job_wizard.h"
#include "log_counter.h"
#include "main_frame.h"
#include "settings.h"
#include "text_area_page.h"
#include "wizard_controls.h"
#include "wizard_fixture.h"

namespace {

using gui::WaitUntil;

wxString Text(const wxColour& colour) { return colour.GetAsString(wxC2S_CSS_SYNTAX); }

class WizardPagesTest : public gui::WizardTest {
 protected:
  void TearDown() override {
    for (const wxString& message : gtk.Messages()) ADD_FAILURE() << message;
    gui::WizardTest::TearDown();
  }

  // main.ini names `extractor` and a generated PDF of `pages` pages, with
  // the text rectangle of an earlier document; the main window opens on
  // step 1 and Next imports the PDF.
  void OpenStep2(int pages, const wxString& extractor) {
    wxFileConfig& config = GetAppConfig();
    config.Write(kIniPdfEng, extractor);
    config.Write(kIniRecentPdf, MakeNumberedPdf("doc.pdf", pages));
    config.Write(kIniRecentBookType, "epub");
    config.Write(kIniRecentLeft, 0.1);
    config.Write(kIniRecentRight, 0.9);
    config.Write(kIniRecentTop, 0.2);
    config.Write(kIniRecentBottom, 0.8);
    SaveAppConfig();
    Open(true);
    Press(kIdWizardNext);
    ASSERT_TRUE(WaitUntil([&] { return Preview() != nullptr; }, 60000)) << "no step 2";
  }
  void OpenStep2(int pages) { OpenStep2(pages, WriteLoggingExtractor()); }

  CPagePreview* Preview() const {
    return dynamic_cast<CPagePreview*>(wizard->FindWindow(kIdPreview));
  }
  wxSpinCtrl* Spin(int id) const { return dynamic_cast<wxSpinCtrl*>(wizard->FindWindow(id)); }
  // The user types `value` into the spin `id`.
  void SpinTo(int id, int value) {
    wxSpinCtrl* spin = Spin(id);
    ASSERT_NE(spin, nullptr) << id;
    spin->SetValue(value);
    wxSpinEvent event(wxEVT_SPINCTRL, id);
    event.SetEventObject(spin);
    event.SetPosition(value);
    spin->GetEventHandler()->ProcessEvent(event);
  }
  // The user picks entry `selection` of the choice `id`.
  void Choose(int id, int selection) {
    auto* choice = dynamic_cast<wxChoice*>(wizard->FindWindow(id));
    ASSERT_NE(choice, nullptr) << id;
    choice->SetSelection(selection);
    wxCommandEvent event(wxEVT_CHOICE, id);
    event.SetEventObject(choice);
    event.SetInt(selection);
    choice->GetEventHandler()->ProcessEvent(event);
  }
  int Selection(int id) const {
    auto* choice = dynamic_cast<wxChoice*>(wizard->FindWindow(id));
    return choice ? choice->GetSelection() : -2;
  }
  // A point of the wizard relative to the preview's top left corner.
  wxPoint Beside(int dx, int dy) const { return Preview()->GetPosition() + wxSize(dx, dy); }

  wxString StoredRect() { return StoredTextRect(Job().m_databasePath); }

  GtkAssertions gtk;
};

TEST_F(WizardPagesTest, StepTwoShowsTurnsAndStoresTheRectangle) {
  OpenStep2(7);
  CPagePreview* preview = Preview();
  EXPECT_EQ(Label(kIdPageLabel), "Page:3/7");
  const wxSize size = preview->GetSize();
  ASSERT_GT(size.x, 100);
  ASSERT_GT(size.y, 100);
  EXPECT_EQ(Spin(kIdMarginRight)->GetMax(), size.x);
  EXPECT_EQ(Spin(kIdMarginBottom)->GetMax(), size.y);
  EXPECT_EQ(Spin(kIdMarginLeft)->GetValue(), static_cast<int>(size.x * 0.1));
  EXPECT_EQ(Spin(kIdMarginBottom)->GetValue(), static_cast<int>(size.y * 0.8));

  // The earlier rectangle in grey, the ruler in red on the wizard.
  const wxColour grey = *wxLIGHT_GREY;
  const wxColour red(255, 0, 0);
  EXPECT_EQ(Text(gui::WaitForPixel(preview, wxPoint(3, 3), grey)), Text(grey));
  EXPECT_EQ(Text(gui::WaitForPixel(wizard, Beside(50, -9), red)), Text(red));
  EXPECT_EQ(Text(gui::WaitForPixel(wizard, Beside(-9, 50), red)), Text(red));

  // The page buttons, clicked: each page rendered once.
  const struct {
    int button;
    const char* label;
  } turns[] = {{kIdNextPage, "Page:4/7"},
               {kIdPreviousPage, "Page:3/7"},
               {kIdPreviousPage, "Page:2/7"},
               {kIdNextPage, "Page:3/7"}};
  for (const auto& t : turns) {
    Click(t.button);
    EXPECT_TRUE(WaitUntil([&] { return Label(kIdPageLabel) == t.label; })) << t.label;
  }
  EXPECT_EQ(RenderedPages(), "3,4,2");

  // The whole page: the spins at 0, w, 0, h leave the page unmarked.
  const int whole[4] = {0, size.x, 0, size.y};
  for (int i = 0; i < 4; ++i) SpinTo(kIdMarginLeft + i, whole[i]);
  EXPECT_EQ(Text(gui::WaitForPixel(preview, wxPoint(3, 3), *wxWHITE)), Text(*wxWHITE));

  Press(kIdWizardNext);
  ASSERT_NE(wizard->FindWindow(kIdFixGrid), nullptr);
  EXPECT_EQ(StoredRect(), "0,1,0,1");
  for (const char* line : {"recent_lp=0\n", "recent_rp=1\n", "recent_hp=0\n", "recent_fp=1\n"}) {
    EXPECT_NE(Ini().find(line), std::string::npos) << line;
  }
}

TEST_F(WizardPagesTest, OnePageLeavesThePageButtonsIdle) {
  OpenStep2(1);
  EXPECT_EQ(Label(kIdPageLabel), "Page:1/1");
  Press(kIdPreviousPage);
  Press(kIdNextPage);
  EXPECT_EQ(Label(kIdPageLabel), "Page:1/1");
  EXPECT_EQ(RenderedPages(), "1");
}

TEST_F(WizardPagesTest, NoPageSizeShowsAndStoresNothing) {
  // The extractor could not render the middle page: t_general says 0 x 0.
  const wxString bin = wxGetenv("FOLIVANE_BIN");
  const wxString extractor = gui::CasePath("bin/zero-size");
  gui::WriteFile(extractor,
                 "#!/bin/sh\n\"" + bin.ToStdString() +
                     "/sheetmine\" \"$@\" || exit $?\n"
                     "for a; do case \"$a\" in -d=*) dir=\"${a#-d=}\";; esac; done\n"
                     "exec python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                     "c.execute(\"update t_general set page_width=0,page_height=0\"); c.commit()' "
                     "\"$dir/data.sqlite\"\n",
                 true);
  OpenStep2(7, extractor);
  EXPECT_EQ(Preview()->GetSize(), wxSize(0, 0));
  EXPECT_EQ(Label(kIdPageLabel), "Page:0/0");
  for (int id = kIdMarginLeft; id <= kIdMarginBottom; ++id) EXPECT_EQ(Spin(id)->GetMax(), 0) << id;
  Press(kIdNextPage);
  EXPECT_EQ(Label(kIdPageLabel), "Page:0/0");
  const std::string before = Ini();
  Press(kIdWizardNext);
  ASSERT_NE(wizard->FindWindow(kIdFixGrid), nullptr);
  EXPECT_NE(Ini().find("recent_rp=0.9\n"), std::string::npos);
  EXPECT_EQ(StoredRect(), "0,1,0,1");
}

TEST_F(WizardPagesTest, StepThreeViewsFlagAndColumnWidths) {
  GetAppConfig().Write(kIniChangeSimilarFonts, true);
  OpenStep2(3);
  Press(kIdWizardNext);
  auto* grid = dynamic_cast<wxGrid*>(wizard->FindWindow(kIdFixGrid));
  ASSERT_NE(grid, nullptr);
  EXPECT_GT(grid->GetNumberRows(), 0);
  EXPECT_TRUE(IsRadioSelected(wizard->FindWindow(kIdViewAllFonts)));
  auto* similar = dynamic_cast<wxCheckBox*>(wizard->FindWindow(kIdSimilarFonts));
  ASSERT_NE(similar, nullptr);
  EXPECT_TRUE(similar->GetValue());
  EXPECT_TRUE(CSettings::Get().m_changeSimilarFonts);
  Click(kIdSimilarFonts);
  EXPECT_TRUE(WaitUntil([&] { return !CSettings::Get().m_changeSimilarFonts; }));

  auto* choice = dynamic_cast<wxChoice*>(wizard->FindWindow(kIdFontChoice));
  ASSERT_NE(choice, nullptr);
  EXPECT_FALSE(choice->IsEnabled());
  Click(kIdViewFontGroup);
  EXPECT_TRUE(WaitUntil([&] { return choice->IsEnabled(); }));
  Click(kIdViewAllFonts);
  EXPECT_TRUE(WaitUntil([&] { return !choice->IsEnabled(); }));

  // Leaving the step: the flag in main.ini, the grid's column widths in
  // the toolkit's file, and nothing logged as an error.
  LogCounter log;
  Press(kIdWizardNext);
  EXPECT_EQ(log.Count(), 0);
  EXPECT_EQ(wizard->FindWindow(kIdFixGrid), nullptr);
  EXPECT_NE(Ini().find("change_similar_fonts=0\n"), std::string::npos);
  const std::string toolkit =
      gui::ReadFile(wxFileName(CAppPaths::Get().GetDataDir(), "toolkit.ini").GetFullPath());
  for (int col = 0; col < 4; ++col) {
    EXPECT_NE(toolkit.find("column" + std::to_string(col) + "="), std::string::npos) << toolkit;
  }
}

TEST_F(WizardPagesTest, CoverChoicesMakeTheirPictures) {
  OpenStep2(7);
  CJobWizard::GoToStep(frame, 6);
  const wxString images = Job().GetWorkDir() + "images/";
  Choose(kIdFrontCover, 1);
  EXPECT_EQ(Job().m_frontCover, 1);
  EXPECT_EQ(Job().m_frontCoverFile, "cover.jpg");
  EXPECT_TRUE(wxFileExists(images + "cover.jpg"));
  Choose(kIdBackCover, 1);
  EXPECT_EQ(Job().m_backCoverFile, "backcover.jpg");
  EXPECT_EQ(RenderedPages(), "3,1,7");

  // A chosen picture; then Cancel: no cover, the choice shows it.
  EnsureImageHandlers();
  ASSERT_TRUE(wxImage(4, 4).SaveFile(gui::CasePath("Pic.PNG"), wxBITMAP_TYPE_PNG));
  {
    gui::FakeChooser chooser({gui::CasePath("Pic.PNG"), ""});
    Choose(kIdFrontCover, 2);
    EXPECT_EQ(Job().m_frontCoverFile, "cover.png");
    EXPECT_EQ(Selection(kIdFrontCover), 2);
    Choose(kIdBackCover, 2);
  }
  EXPECT_EQ(Job().m_backCover, 0);
  EXPECT_EQ(Selection(kIdBackCover), 0);

  // An extractor that makes no picture: the message, and no cover.
  gui::WriteFile(gui::CasePath("bin/failing"), "#!/bin/sh\nexit 2\n", true);
  Job().m_importCommand = MakeImportCommand(gui::CasePath("bin/failing"), 96, "",
                                            Job().GetWorkDir().BeforeLast('/'), Job().m_pdfPath);
  wxTEST_DIALOG(Choose(kIdFrontCover, 1), gui::ExpectMessage("Could not create the cover image."));
  EXPECT_EQ(Job().m_frontCover, 0);
  EXPECT_EQ(Selection(kIdFrontCover), 0);
}

}  // namespace
