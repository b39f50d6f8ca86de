// The fix-characters grid on screen: the font choice, reloading for a font
// and back, one click editing a cell (or only moving the cursor on a
// read-only one, or dropping a combo's list), glyphs drawn in black in the
// middle of their cells, and the column widths written when the grid goes.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>

#include "app_paths.h"
#include "ez_grid.h"
#include "fix_chars_fixture.h"
#include "fix_chars_page.h"
#include "fix_chars_table.h"
#include "grid_cells.h"
#include "gtk_assertions.h"
#include "log_counter.h"
#include "skin/skin_radio_button.h"

namespace {

using gui::WaitUntil;

wxString Text(const wxColour& colour) { return colour.GetAsString(wxC2S_CSS_SYNTAX); }

class FixCharsGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = MakeFixCharsDatabase();
    frame = new wxFrame(nullptr, wxID_ANY, "grid", wxPoint(20, 20), wxSize(760, 460));
    panel = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(740, 440));
    grid = CreateFixFontGrid(panel, &similar, &table);
    choice = SetUpFixGrid(panel, grid, table, path);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(choice, 0, wxALL, 4);
    sizer->Add(grid, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    panel->SetSizer(sizer);
    gui::ShowAndFocus(frame);
    panel->Layout();
  }
  void TearDown() override { gui::DestroyAndWait(frame); }

  // The middle of a cell in the grid window's client coordinates.
  wxPoint CellCentre(int row, int col) const {
    const wxRect rect = grid->CellToRect(row, col);
    return grid->CalcScrolledPosition(rect.GetPosition()) + wxSize(rect.width / 2, rect.height / 2);
  }

  void Click(int row, int col) { gui::ClickAt(grid->GetGridWindow(), CellCentre(row, col)); }

  wxString path;
  bool similar = false;
  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
  CFixFontGrid* grid = nullptr;
  CFixCharsTable* table = nullptr;
  wxChoice* choice = nullptr;
};

TEST_F(FixCharsGridTest, FontChoiceAndReload) {
  EXPECT_EQ(grid->GetId(), 6999);
  EXPECT_EQ(choice->GetId(), 6030);
  EXPECT_FALSE(choice->IsEnabled());
  ASSERT_EQ(choice->GetCount(), 4u);
  EXPECT_EQ(choice->GetString(0), "ABCDEF+Times-Roman(1)");
  EXPECT_EQ(choice->GetString(3), "BoldItalic(4)");
  EXPECT_EQ(choice->GetSelection(), 0);
  EXPECT_EQ(grid->GetTable(), table);
  EXPECT_EQ(grid->GetNumberRows(), 6);
  EXPECT_EQ(grid->GetColLabelValue(2), "Action on extracted character?");
  EXPECT_TRUE(grid->IsReadOnly(0, 0));
  EXPECT_TRUE(grid->IsReadOnly(0, 3));
  EXPECT_FALSE(grid->IsReadOnly(0, 1));

  ReloadFixTable(grid, table, choice, 2, path);  // Arial
  EXPECT_EQ(choice->GetSelection(), 2);
  EXPECT_EQ(grid->GetNumberRows(), 1);
  EXPECT_EQ(grid->GetCellValue(0, 3), "Arial(3)");
  ReloadFixTable(grid, table, choice, 0, path);
  EXPECT_EQ(grid->GetNumberRows(), 3);
  ReloadFixTable(grid, table, nullptr, 0, path);  // all fonts again
  EXPECT_EQ(grid->GetNumberRows(), 6);
  ReloadFixTable(grid, table, choice, 9, path);  // no such entry: all fonts
  EXPECT_EQ(grid->GetNumberRows(), 6);
}

TEST_F(FixCharsGridTest, OneClickEditsEditableCellsOnly) {
  grid->SetGridCursor(5, 3);
  Click(1, 1);
  ASSERT_TRUE(WaitUntil([&] { return grid->IsCellEditControlShown(); }));
  EXPECT_EQ(grid->GetGridCursorRow(), 1);
  EXPECT_EQ(grid->GetGridCursorCol(), 1);
  grid->DisableCellEditControl();

  Click(3, 0);  // read-only: the cursor moves, no editor
  ASSERT_TRUE(WaitUntil([&] { return grid->GetGridCursorRow() == 3; }));
  EXPECT_EQ(grid->GetGridCursorCol(), 0);
  EXPECT_FALSE(WaitUntil([&] { return grid->IsCellEditControlShown(); }, 500));
}

// Also a regression: the list was opened from an idle call, after the
// click's event had been handled, and GTK warned "no trigger event for menu
// popup" on every click of an action cell.
TEST_F(FixCharsGridTest, OneClickDropsTheActionList) {
  GtkAssertions gtk;
  ASSERT_TRUE(gtk.Watching());
  int dropped = 0;
  panel->Bind(wxEVT_COMBOBOX_DROPDOWN, [&](wxCommandEvent& event) {
    ++dropped;
    event.Skip();
  });
  Click(0, 2);
  ASSERT_TRUE(WaitUntil([&] { return grid->IsCellEditControlShown() && dropped > 0; }));
  wxGridCellEditor* editor = grid->GetCellEditor(0, 2);
  auto* combo = dynamic_cast<wxComboBox*>(editor->GetControl());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetCount(), 3u);
  EXPECT_EQ(combo->GetValue(), "Use extracted character");
  // Used once: an edit started without a click opens no list.
  EXPECT_EQ(static_cast<wxFastComboEditor*>(editor)->GetPendingClick(), wxPoint(-1, -1));
  editor->DecRef();
  EXPECT_EQ(gtk.Messages(), std::vector<wxString>{});
  combo->Dismiss();
  WaitUntil([&] { return !grid->IsCellEditControlShown(); }, 3000);
  if (grid->IsCellEditControlShown()) grid->DisableCellEditControl();
  const int before = dropped;
  grid->SetGridCursor(1, 2);
  grid->EnableCellEditControl();
  ASSERT_TRUE(WaitUntil([&] { return grid->IsCellEditControlShown(); }));
  EXPECT_FALSE(WaitUntil([&] { return dropped > before; }, 500));
  grid->DisableCellEditControl();
}

TEST_F(FixCharsGridTest, GlyphsAreBlackInTheMiddleOfTheirCells) {
  // Row 1 holds 'A' of font 1 at size 10: an 8 x 10 block.
  grid->SetGridCursor(5, 1);  // the cursor's frame away from the glyph
  const wxRect cell = grid->CellToRect(1, 0);
  EXPECT_GE(cell.width, 8 + 5);
  EXPECT_GE(cell.height, 10 + 1);
  const wxPoint origin = grid->CalcScrolledPosition(cell.GetPosition());
  const wxPoint glyph(origin.x + (cell.width - 8) / 2, origin.y + (cell.height - 10) / 2);
  wxWindow* window = grid->GetGridWindow();
  const wxString black = Text(*wxBLACK);
  EXPECT_EQ(Text(gui::WaitForPixel(window, glyph, *wxBLACK)), black);
  EXPECT_EQ(Text(gui::WaitForPixel(window, glyph + wxSize(7, 9), *wxBLACK)), black);
  EXPECT_NE(Text(gui::ScreenPixel(window->ClientToScreen(glyph - wxSize(1, 0)))), black);
  EXPECT_NE(Text(gui::ScreenPixel(window->ClientToScreen(glyph + wxSize(8, 0)))), black);
  EXPECT_NE(Text(gui::ScreenPixel(window->ClientToScreen(glyph - wxSize(0, 1)))), black);
}

TEST_F(FixCharsGridTest, ColumnWidthsGoToTheToolkitFile) {
  grid->SetColSize(2, 123);
  LogCounter log;
  gui::DestroyAndWait(frame);
  frame = nullptr;
  EXPECT_EQ(log.Count(), 0);
  const wxString file = wxFileName(CAppPaths::Get().GetDataDir(), "toolkit.ini").GetFullPath();
  const std::string text = gui::ReadFile(file);
  for (int col = 0; col < 4; ++col) {
    EXPECT_NE(text.find("column" + std::to_string(col) + "="), std::string::npos) << text;
  }
  EXPECT_NE(text.find("column2=123"), std::string::npos) << text;
  EXPECT_EQ(text.find("column4"), std::string::npos);
}

// The whole body of the step: radio buttons of either kind, the font
// choice they enable, the check box, and the grid following the view.
TEST(FixCharsPage, ViewsFollowTheRadioButtonsAndTheChoice) {
  const wxString path = MakeFixCharsDatabase();
  for (bool skinned : {false, true}) {
    SCOPED_TRACE(skinned ? "skinned" : "plain");
    auto* frame = new wxFrame(nullptr, wxID_ANY, "step 3", wxPoint(20, 20), wxSize(760, 560));
    auto* wizard = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(740, 540));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    bool similar = false;
    CFixCharsPage page;
    page.Build(wizard, sizer, path, &similar, [&](int id, const wxString& label, long style) {
      return skinned
                 ? static_cast<wxWindow*>(new wxSkinRadioButton(
                       wizard, id, label, wxDefaultPosition, wxDefaultSize, style))
                 : new wxRadioButton(wizard, id, label, wxDefaultPosition, wxDefaultSize, style);
    });
    wizard->SetSizer(sizer);
    page.TransferToWindow(true);
    auto* grid = dynamic_cast<CFixFontGrid*>(wizard->FindWindow(6999));
    auto* choice = dynamic_cast<wxChoice*>(wizard->FindWindow(6030));
    auto* box = dynamic_cast<wxCheckBox*>(wizard->FindWindow(6041));
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(choice, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(grid->GetTable(), page.GetTable());
    EXPECT_EQ(box->GetLabel(), "Apply changes to all fonts with similar font name");
    EXPECT_TRUE(box->GetValue());
    EXPECT_TRUE(page.GetSimilarFonts(false));
    box->SetValue(false);
    EXPECT_FALSE(page.GetSimilarFonts(true));
    wxWindow* all = wizard->FindWindow(6034);
    wxWindow* group = wizard->FindWindow(6035);
    EXPECT_EQ(all->GetLabel(), "View all fonts from PDF");
    EXPECT_EQ(group->GetLabel(), "View all fonts from PDF by font group");
    if (skinned) {
      EXPECT_TRUE(static_cast<wxSkinRadioButton*>(all)->GetValue());
    } else {
      EXPECT_TRUE(static_cast<wxRadioButton*>(all)->GetValue());
    }

    const struct {
      std::function<void()> act;
      bool choiceEnabled;
      int rows;
    } steps[] = {
        {[] {}, false, 6},
        {[&] { page.OnViewFontGroup(); }, true, 3},  // the first entry: font 1
        {[&] {
           choice->SetSelection(2);
           page.OnFontChoice();
         },
         true, 1},  // Arial
        {[&] { page.OnViewAllFonts(); }, false, 6},
    };
    for (const auto& step : steps) {
      step.act();
      EXPECT_EQ(choice->IsEnabled(), step.choiceEnabled);
      EXPECT_EQ(grid->GetNumberRows(), step.rows);
      EXPECT_EQ(page.GetTable()->GetNumberRows(), step.rows);
    }
    page.Leave();
    EXPECT_EQ(page.GetTable(), nullptr);
    // Another step's page: nothing of step 3 is touched.
    wizard->DestroyChildren();
    page.OnViewAllFonts();
    page.OnViewFontGroup();
    page.OnFontChoice();
    page.TransferToWindow(false);
    EXPECT_TRUE(page.GetSimilarFonts(true));
    gui::DestroyAndWait(frame);
  }
}

}  // namespace
