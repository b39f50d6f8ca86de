/*
 * Fills and refreshes the character grid of a wizard page. Build makes grid and table together,
 * has SetUpFixGrid load and join them, and keeps the table pointer and the database path for later
 * reloads; the controls are looked up by id on each call. The view handlers go through
 * ReloadFixTable, which turns an entry of the font choice into a filter, lets the table read its
 * rows and then tells the grid how the row count changed. CreateFixFontGrid has to run before
 * SetUpFixGrid, where the grid takes the table over.
 */
#include "fix_chars_page.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>

#include "ez_grid.h"
#include "fix_chars_table.h"
#include "glyph_renderer.h"
#include "grid_cells.h"
#include "wizard_controls.h"

CFixFontGrid* CreateFixFontGrid(wxWindow* parent, const bool* similarFonts,
                                CFixCharsTable** table) {
  const wxSize client = parent->GetClientSize();
  auto* grid = new CFixFontGrid(parent, kIdFixGrid, wxDefaultPosition,
                                wxSize(client.x - 20, client.y - 120), wxWANTS_CHARS, "panel");
  *table = new CFixCharsTable(similarFonts);
  return grid;
}

wxChoice* SetUpFixGrid(wxWindow* parent, CFixFontGrid* grid, CFixCharsTable* table,
                       const wxString& databasePath) {
  const wxArrayString fonts = ReadFontChoices(databasePath);
  auto* choice = new wxChoice(parent, kIdFontChoice, wxDefaultPosition, wxDefaultSize, fonts, 0,
                              wxDefaultValidator, "choice");
  choice->Disable();
  if (!fonts.empty()) choice->SetSelection(0);

  // The grid has no table yet, so this call only loads the rows. SetTable then takes the row count
  // from the filled table and, with true, its ownership.
  ReloadFixTable(grid, table, nullptr, 0, databasePath);
  grid->SetTable(table, true, wxGrid::wxGridSelectCells);
  for (int col : {0, 3}) {
    // SetColAttr takes over one reference, hence a new attribute for each column. It has to follow
    // SetTable, because wxGrid keeps the attributes with its table.
    auto* readOnly = new wxGridCellAttr;
    readOnly->SetReadOnly();
    grid->SetColAttr(col, readOnly);
  }
  // ORDER FIX COLUMNS: the type names of CFixCharsTable's columns.
  wxString actions[3];
  // The index is the flag value, so a text picked in the combo editor maps back through
  // ActionFlag.
  for (int flag = 0; flag < 3; ++flag) actions[flag] = ActionText(flag);
  grid->RegisterDataType("G", new wxGlyphRenderer, new wxGridCellTextEditor);
  grid->RegisterDataType("E", new wxGridCellStringRenderer, new wxGridCellTextEditor);
  grid->RegisterDataType("W", new wxGridCellDropDownRenderer,
                         new wxFastComboEditor(3, actions, true));
  grid->RegisterDataType("F", new wxFontRender, new wxGridCellTextEditor);
  // Sized to their contents (the renderers' best sizes), the grid's own
  // size left to the page.
  grid->AutoSizeColumns(false);
  grid->AutoSizeRows(false);
  // The action column may be switched to any of the actions: room for the
  // longest, with its arrow, whatever the rows hold now.
  const int actionColumn = 2;
  // Starting from the fitted width, the column can only grow: a longest text of 200 pixels asks
  // for 224.
  int widest = grid->GetColSize(actionColumn);
  wxClientDC dc(grid);
  dc.SetFont(grid->GetDefaultCellFont());
  for (const wxString& action : actions) {
    widest = std::max(widest, dc.GetTextExtent(action).x + 24);
  }
  grid->SetColSize(actionColumn, widest);
  return choice;
}

void ReloadFixTable(wxGrid* grid, CFixCharsTable* table, wxChoice* choice, int selection,
                    const wxString& databasePath) {
  int filter = -1;
  // A selection of wxNOT_FOUND (-1) or past the last entry leaves the filter at -1, which loads
  // all fonts. The entry "Arial(12)" gives the filter 12.
  if (choice && selection >= 0 && selection < static_cast<int>(choice->GetCount())) {
    choice->SetSelection(selection);
    filter = FontNumberOfChoice(choice->GetString(selection));
  }
  if (table) table->LoadChars(filter, databasePath);
  if (!table || !grid->GetTable()) return;
  // The table already holds the new rows while the grid still counts the old ones. With 120 before
  // and 45 now, DeleteRows(45, 75) drops the tail; the other way round, 75 rows are appended.
  const int have = grid->GetNumberRows();
  const int want = table->GetNumberRows();
  if (have > want) grid->DeleteRows(want, have - want, false);
  if (want > have) grid->AppendRows(want - have, false);
  grid->ForceRefresh();
}

void CFixCharsPage::Build(wxWindow* wizard, wxSizer* sizer, const wxString& databasePath,
                          const bool* similarFonts, const RadioButtonMaker& makeRadio) {
  m_wizard = wizard;
  m_databasePath = databasePath;
  // For native radio buttons wxRB_GROUP opens a group and the next button made without it joins,
  // so these two are made one right after the other.
  sizer->Add(makeRadio(kIdViewAllFonts, _("View all fonts from PDF"), wxRB_GROUP), 0, wxALL, 10);
  wxWindow* fontGroup = makeRadio(kIdViewFontGroup, _("View all fonts from PDF by font group"), 0);
  // The grid is made first: the font choice is made with its table.
  CFixFontGrid* grid = CreateFixFontGrid(wizard, similarFonts, &m_table);
  wxChoice* choice = SetUpFixGrid(wizard, grid, m_table, databasePath);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(fontGroup, 0, wxALIGN_CENTER_VERTICAL);
  row->Add(choice, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 4);
  sizer->Add(row, 0, wxLEFT | wxBOTTOM, 10);
  sizer->Add(new wxCheckBox(wizard, kIdSimilarFonts,
                            _("Apply changes to all fonts with similar font name")),
             0, wxLEFT | wxBOTTOM, 10);
  sizer->Add(grid, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
}

wxWindow* CFixCharsPage::Find(int id) const {
  return m_wizard ? m_wizard->FindWindow(id) : nullptr;
}

void CFixCharsPage::TransferToWindow(bool similarFonts) {
  if (wxWindow* all = Find(kIdViewAllFonts)) SelectRadio(all);
  if (auto* box = dynamic_cast<wxCheckBox*>(Find(kIdSimilarFonts))) box->SetValue(similarFonts);
}

bool CFixCharsPage::GetSimilarFonts(bool fallback) const {
  auto* box = dynamic_cast<wxCheckBox*>(Find(kIdSimilarFonts));
  return box ? box->GetValue() : fallback;
}

void CFixCharsPage::OnViewAllFonts() {
  auto* grid = dynamic_cast<wxGrid*>(Find(kIdFixGrid));
  auto* choice = dynamic_cast<wxChoice*>(Find(kIdFontChoice));
  if (!grid || !choice) return;
  // The choice keeps its selection while disabled, so OnViewFontGroup comes back to the same font.
  choice->Disable();
  ReloadFixTable(grid, m_table, nullptr, 0, m_databasePath);
  m_wizard->Refresh(true);
}

void CFixCharsPage::OnViewFontGroup() {
  auto* choice = dynamic_cast<wxChoice*>(Find(kIdFontChoice));
  if (!choice) return;
  choice->Enable();
  OnFontChoice();
}

void CFixCharsPage::OnFontChoice() {
  auto* grid = dynamic_cast<wxGrid*>(Find(kIdFixGrid));
  auto* choice = dynamic_cast<wxChoice*>(Find(kIdFontChoice));
  if (!grid || !choice) return;
  ReloadFixTable(grid, m_table, choice, choice->GetSelection(), m_databasePath);
  m_wizard->Refresh(true);
}
