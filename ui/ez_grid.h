// EzGrid: the program's grid window, a toolkit grid that feels like a form:
// one click on a cell that is not read-only opens its editor (the toolkit
// wants a second, slower click), and the click position is handed to the
// cell's editor, so that a combo editor can open its list at once. Rows are
// as high as the grid's font needs.
//
// When it goes, the grid writes its column widths as "column0".."column<n-1>"
// into the toolkit's global configuration (folivane installs toolkit.ini
// beside main.ini). Nothing reads them back. Main thread only.
#pragma once

#include <wx/grid.h>

class EzGrid : public wxGrid {
 public:
  EzGrid(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
         const wxSize& size = wxDefaultSize, long style = wxWANTS_CHARS,
         const wxString& name = wxGridNameStr);
  ~EzGrid() override;

 protected:
  // Small, so that a sizer may shrink the grid and let it grow.
  wxSize DoGetBestSize() const override { return wxSize(100, 80); }

 private:
  void OnCellLeftClick(wxGridEvent& event);

  wxDECLARE_EVENT_TABLE();
};

// The grid of the fix-characters step.
class CFixFontGrid : public EzGrid {
 public:
  using EzGrid::EzGrid;
};
