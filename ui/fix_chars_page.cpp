#include "fix_chars_page.h"

#include <wx/choice.h>

#include "ez_grid.h"
#include "fix_chars_table.h"
#include "glyph_renderer.h"
#include "grid_cells.h"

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

  ReloadFixTable(grid, table, nullptr, 0, databasePath);
  grid->SetTable(table, true, wxGrid::wxGridSelectCells);
  for (int col : {0, 3}) {
    auto* readOnly = new wxGridCellAttr;
    readOnly->SetReadOnly();
    grid->SetColAttr(col, readOnly);
  }
  // ORDER FIX COLUMNS: the type names of CFixCharsTable's columns.
  wxString actions[3];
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
  return choice;
}

void ReloadFixTable(wxGrid* grid, CFixCharsTable* table, wxChoice* choice, int selection,
                    const wxString& databasePath) {
  int filter = -1;
  if (choice && selection >= 0 && selection < static_cast<int>(choice->GetCount())) {
    choice->SetSelection(selection);
    filter = FontNumberOfChoice(choice->GetString(selection));
  }
  if (table) table->LoadChars(filter, databasePath);
  if (!table || !grid->GetTable()) return;
  const int have = grid->GetNumberRows();
  const int want = table->GetNumberRows();
  if (have > want) grid->DeleteRows(want, have - want, false);
  if (want > have) grid->AppendRows(want - have, false);
  grid->ForceRefresh();
}
