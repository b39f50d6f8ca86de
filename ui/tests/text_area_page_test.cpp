// The body of wizard step 2 in a real window over a PDF imported by the real
// extractor: the preview opens on the middle page, the stored rectangle
// shows as grey bands and spin values, the ruler is painted in red around
// the preview, the page buttons turn pages, and leaving the step stores the
// spins as fractions; a document without a page size shows and stores
// nothing.
#include "text_area_page.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>

#include "app_config.h"
#include "app_paths.h"
#include "gtk_assertions.h"
#include "gui_harness.h"
#include "imported_job.h"

namespace {

wxString Text(const wxColour& colour) { return colour.GetAsString(wxC2S_CSS_SYNTAX); }

const wxColour kSkinBackground(92, 93, 96);
const wxColour kRed(255, 0, 0);

class TextAreaPageTest : public ImportedJobTest {
 protected:
  // Stores the fractions of an earlier document, then builds the page into
  // a panel standing in for the wizard and shows it.
  void Show(const TextFractions& stored) {
    GetAppConfig().Write(kIniRecentLeft, stored.left);
    GetAppConfig().Write(kIniRecentRight, stored.right);
    GetAppConfig().Write(kIniRecentTop, stored.top);
    GetAppConfig().Write(kIniRecentBottom, stored.bottom);
    SaveAppConfig();
    frame = new wxFrame(nullptr, wxID_ANY, "step 2", wxPoint(20, 20), wxSize(520, 520));
    wizard = new wxPanel(frame);
    wizard->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(wizard);
      page.Paint(dc, true, kSkinBackground);
    });
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    page.Build(wizard, sizer, job, wxSize(400, 300), 96,
               [this](int id, const wxString& label) { return new wxButton(wizard, id, label); });
    wizard->SetSizer(sizer);
    page.TransferToWindow();
    gui::ShowAndFocus(frame);
    wizard->Layout();
  }
  void TearDown() override {
    // The page raised none of GTK's assertions (a spin control narrower
    // than GTK draws one does).
    EXPECT_TRUE(gtk.Watching());
    for (const wxString& message : gtk.Messages()) ADD_FAILURE() << message;
    gui::DestroyAndWait(frame);
  }

  wxSpinCtrl* Spin(int id) const { return dynamic_cast<wxSpinCtrl*>(wizard->FindWindow(id)); }
  wxString Label() const { return wizard->FindWindow(kIdPageLabel)->GetLabel(); }
  // A point of the wizard, relative to the preview's top left corner.
  wxPoint Beside(const wxPoint& offset) const {
    return page.GetPreview()->GetPosition() + wxSize(offset.x, offset.y);
  }

  GtkAssertions gtk;
  wxFrame* frame = nullptr;
  wxPanel* wizard = nullptr;
  CTextAreaPage page;
};

TEST_F(TextAreaPageTest, StoredRectangleInGreyRulerInRed) {
  Import(7);
  Show({0.1, 0.9, 0.2, 0.8});
  CPagePreview* preview = page.GetPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetId(), 6024);
  // 200 x 300 points fit 400 x 300 pixels at 72 dpi.
  EXPECT_EQ(preview->GetSize(), wxSize(200, 300));
  EXPECT_EQ(Label(), "Page:3/7");
  const struct {
    int id, max, value;
  } spins[] = {{6020, 200, 20}, {6021, 200, 180}, {6022, 300, 60}, {6023, 300, 240}};
  for (const auto& s : spins) {
    ASSERT_NE(Spin(s.id), nullptr) << s.id;
    EXPECT_EQ(Spin(s.id)->GetMin(), 0) << s.id;
    EXPECT_EQ(Spin(s.id)->GetMax(), s.max) << s.id;
    EXPECT_EQ(Spin(s.id)->GetValue(), s.value) << s.id;
  }
  const TextRect shown = preview->GetTextRect();
  EXPECT_EQ(wxString::Format("%d,%d,%d,%d", shown.left, shown.right, shown.top, shown.bottom),
            "20,180,60,240");

  const wxColour grey = *wxLIGHT_GREY;
  EXPECT_EQ(Text(gui::WaitForPixel(preview, wxPoint(3, 3), grey)), Text(grey));
  EXPECT_EQ(Text(gui::WaitForPixel(preview, wxPoint(190, 150), grey)), Text(grey));
  EXPECT_NE(Text(gui::ScreenPixel(preview->ClientToScreen(wxPoint(100, 150)))), Text(grey));
  const struct {
    wxPoint at;
    wxColour colour;
  } ruler[] = {
      {{50, -9}, kRed},
      {{50, -1}, kRed},
      {{-6, 10}, kRed},
      {{-9, 100}, kRed},
      {{51, -1}, kSkinBackground},  // odd pixels have no tick
      {{-7, 10}, kSkinBackground},  // the tick at 10 is 6 long
  };
  for (const auto& r : ruler) {
    EXPECT_EQ(Text(gui::WaitForPixel(wizard, Beside(r.at), r.colour)), Text(r.colour))
        << r.at.x << "," << r.at.y;
  }
}

TEST_F(TextAreaPageTest, WholePagePagesAndStoredFractions) {
  Import(7);
  Show({0, 1, 0, 1});
  CPagePreview* preview = page.GetPreview();
  ASSERT_NE(preview, nullptr);
  // The whole page: no bands, no frame.
  EXPECT_EQ(Text(gui::WaitForPixel(preview, wxPoint(3, 3), *wxWHITE)), Text(*wxWHITE));
  EXPECT_EQ(Text(gui::WaitForPixel(preview, wxPoint(199, 299), *wxWHITE)), Text(*wxWHITE));

  // Back and forth: each page rendered once.
  const struct {
    int delta;
    const char* label;
  } turns[] = {{1, "Page:4/7"}, {-1, "Page:3/7"}, {-1, "Page:2/7"}, {1, "Page:3/7"}};
  for (const auto& t : turns) {
    EXPECT_TRUE(page.TurnPage(job, 96, t.delta));
    EXPECT_EQ(Label(), t.label);
  }
  EXPECT_EQ(RenderedPages(), "3,4,2");
  EXPECT_EQ(preview->GetBitmap().GetSize(), wxSize(200, 300));

  const struct {
    int spins[4];
    const char* stored;
    const char* ini[4];
  } cases[] = {
      {{50, 150, 0, 150},
       "0.25,0.75,0,0.5",
       {"recent_lp=0.25", "recent_rp=0.75", "recent_hp=0", "recent_fp=0.5"}},
      {{0, 200, 0, 300}, "0,1,0,1", {"recent_lp=0", "recent_rp=1", "recent_hp=0", "recent_fp=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    for (int i = 0; i < 4; ++i) Spin(6020 + i)->SetValue(c.spins[i]);
    page.OnMarginSpin();
    const TextRect shown = preview->GetTextRect();
    EXPECT_EQ(wxString::Format("%d,%d,%d,%d", shown.left, shown.right, shown.top, shown.bottom),
              wxString::Format("%d,%d,%d,%d", c.spins[0], c.spins[1], c.spins[2], c.spins[3]));
    // The spins' rectangle on screen: a band left of it, or none.
    const wxColour corner = c.spins[0] > 0 ? *wxLIGHT_GREY : *wxWHITE;
    EXPECT_EQ(Text(gui::WaitForPixel(preview, wxPoint(3, 3), corner)), Text(corner));
    EXPECT_TRUE(page.TransferFromWindow(job.m_databasePath));
    EXPECT_EQ(StoredRect(), c.stored);
    const std::string ini = gui::ReadFile(CAppPaths::Get().GetIniPath());
    for (const char* line : c.ini) {
      EXPECT_NE(ini.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << ini;
    }
  }
}

TEST_F(TextAreaPageTest, NoPageSizeShowsAndStoresNothing) {
  Import(7);
  UpdateDatabase("update t_general set page_width=0,page_height=0;");
  Show({0.1, 0.9, 0.2, 0.8});
  CPagePreview* preview = page.GetPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetSize(), wxSize(0, 0));
  EXPECT_EQ(Label(), "Page:0/0");
  for (int id = 6020; id <= 6023; ++id) {
    EXPECT_EQ(Spin(id)->GetMax(), 0) << id;
    EXPECT_EQ(Spin(id)->GetValue(), 0) << id;
  }
  EXPECT_FALSE(page.TurnPage(job, 96, 1));
  EXPECT_FALSE(page.TurnPage(job, 96, -1));
  // The wizard is painted, without a ruler.
  EXPECT_EQ(Text(gui::WaitForPixel(wizard, Beside({0, -1}), kSkinBackground)),
            Text(kSkinBackground));
  const wxImage around = gui::ScreenImage(wizard, wxRect(Beside({-30, -24}), wxSize(90, 60)));
  int red = 0;
  for (int y = 0; y < around.GetHeight(); ++y) {
    for (int x = 0; x < around.GetWidth(); ++x) {
      red += wxColour(around.GetRed(x, y), around.GetGreen(x, y), around.GetBlue(x, y)) == kRed;
    }
  }
  EXPECT_EQ(red, 0);

  const std::string before = gui::ReadFile(CAppPaths::Get().GetIniPath());
  EXPECT_FALSE(page.TransferFromWindow(job.m_databasePath));
  EXPECT_EQ(gui::ReadFile(CAppPaths::Get().GetIniPath()), before);
  EXPECT_NE(before.find("recent_rp=0.9"), std::string::npos);
  EXPECT_EQ(StoredRect(), "0,1,0,1");  // as the extractor wrote it
  EXPECT_EQ(RenderedPages(), "");
}

}  // namespace
