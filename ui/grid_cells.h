// Cells of the program's grids that act like combo boxes.
//
// wxFastComboEditor: a choice editor that, when an edit was started by a
// click (EzGrid hands it the click point through the editor's client data),
// opens its list at once. wxGridCellDropDownRenderer: draws a choice cell with
// its drop-down button while it is not being edited (the toolkit's own
// wxGridCellChoiceRenderer draws no button).
#pragma once

#include <wx/grid.h>

class wxFastComboEditor : public wxGridCellChoiceEditor {
 public:
  wxFastComboEditor(size_t count, const wxString choices[], bool allowOthers);

  void BeginEdit(int row, int col, wxGrid* grid) override;
  wxGridCellEditor* Clone() const override;

  // The screen point of the click that starts the next edit; (-1, -1) when
  // the edit does not start from a click.
  const wxPoint& GetPendingClick() const { return m_pending; }

 private:
  wxPoint m_pending{-1, -1};  // the client data points here
};

class wxGridCellDropDownRenderer : public wxGridCellStringRenderer {
 public:
  void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
            bool isSelected) override;
  // The text's size with room for the drop-down arrow beside it.
  wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
  wxGridCellRenderer* Clone() const override { return new wxGridCellDropDownRenderer; }
};
