// The pieces of wizard step 3 below its page layout: the character grid
// with its table and renderers, the font choice, and reloading the table
// for the font filter. The wizard lays them out and owns nothing of them
// (the grid owns its table, the page owns grid and choice).
#pragma once

#include <wx/string.h>

#include <functional>

class CFixCharsTable;
class CFixFontGrid;
class wxChoice;
class wxGrid;
class wxSize;
class wxSizer;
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

// Makes a radio button (skinned or plain, as the wizard makes them) with
// this id, label and style (wxRB_GROUP), a child of the wizard.
using RadioButtonMaker = std::function<wxWindow*(int id, const wxString& label, long style)>;

// The body of wizard step 3 between the wizard's title and bottom rows: the
// two view radio buttons, the font choice, the similar-fonts check box and
// the grid. The wizard keeps one for the life of the program and builds it
// into every step-3 page; the controls are found by their ids each time, so
// a page destroyed by a step change is never touched, and away from step 3
// every call does nothing.
class CFixCharsPage {
 public:
  // Adds the rows to `sizer`, children of `wizard`, over the database at
  // `databasePath`. Edits reach similar fonts while *similarFonts is true
  // (read at every edit; it must outlive the page).
  void Build(wxWindow* wizard, wxSizer* sizer, const wxString& databasePath,
             const bool* similarFonts, const RadioButtonMaker& makeRadio);
  // The table of the step-3 page; null once the page was left (Leave).
  CFixCharsTable* GetTable() const { return m_table; }
  // Forgets the table when the wizard leaves step 3 (the grid deletes it).
  void Leave() { m_table = nullptr; }

  // "View all fonts from PDF" selected, and the check box showing
  // `similarFonts`.
  void TransferToWindow(bool similarFonts);
  // The check box's value; `fallback` away from step 3.
  bool GetSimilarFonts(bool fallback) const;

  // All fonts: the font choice disabled, the grid reloaded.
  void OnViewAllFonts();
  // One font: the font choice enabled, the grid reloaded for its entry.
  void OnViewFontGroup();
  void OnFontChoice();

 private:
  wxWindow* Find(int id) const;

  wxWindow* m_wizard = nullptr;
  CFixCharsTable* m_table = nullptr;
  wxString m_databasePath;
};
