// The pieces of wizard step 3 below its page layout: the character grid
// with its table and renderers, the font choice, and reloading the table
// for the font filter. The wizard lays them out and owns nothing of them
// (the grid owns its table, the page owns grid and choice).
#pragma once

#include <wx/string.h>

class CFixCharsTable;
class CFixFontGrid;
class wxChoice;
class wxGrid;
class wxSize;
class wxWindow;

// Window ids of the step-3 controls.
enum {
  kIdFontChoice = 6030,
  kIdViewAllFonts = 6034,
  kIdViewFontGroup = 6035,
  kIdSimilarFonts = 6041,
  kIdFixGrid = 6999,
};

// A new grid (id 6999) of `parent`'s client size less 20 by 120, and in
// *table a new table for it, which edits with the similar-fonts flag
// `similarFonts` (read at every edit). The table goes to the grid in
// SetUpFixGrid.
CFixFontGrid* CreateFixFontGrid(wxWindow* parent, const bool* similarFonts, CFixCharsTable** table);

// Makes the font choice (id 6030, disabled, first entry selected) from the
// fonts of the database, loads all characters into `table`, gives it to
// `grid` and sets up the grid's columns, renderers and editors, sized to
// their contents.
wxChoice* SetUpFixGrid(wxWindow* parent, CFixFontGrid* grid, CFixCharsTable* table,
                       const wxString& databasePath);

// Reloads `table` with the font of `choice`'s entry `selection` (all fonts
// without a choice, or for a selection the choice does not have), selecting
// it, and makes the grid's row count follow when the grid has its table.
void ReloadFixTable(wxGrid* grid, CFixCharsTable* table, wxChoice* choice, int selection,
                    const wxString& databasePath);
