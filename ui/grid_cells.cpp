#include "grid_cells.h"

#include <wx/combobox.h>
#include <wx/dc.h>
#include <wx/settings.h>

wxFastComboEditor::wxFastComboEditor(size_t count, const wxString choices[], bool allowOthers)
    : wxGridCellChoiceEditor(count, choices, allowOthers) {
  SetClientData(&m_pending);
}

wxGridCellEditor* wxFastComboEditor::Clone() const {
  // A copy must point its client data at its own point, not at ours.
  return new wxFastComboEditor(m_choices.size(), m_choices.empty() ? nullptr : &m_choices[0],
                               m_allowOthers);
}

void wxFastComboEditor::BeginEdit(int row, int col, wxGrid* grid) {
  wxGridCellChoiceEditor::BeginEdit(row, col, grid);
  if (m_pending.x < 0 || m_pending.y < 0) return;
  // Used once: an edit started later from the keyboard must not open the
  // list at an old point.
  m_pending = wxPoint(-1, -1);
  // GTK lets no program post a click into a widget; opening the list is
  // what the click would have done. Opened now, while the click's release
  // is still the event being handled (the grid starts the edit on it): a
  // list opened later, from an idle call, has no event to open it by, and
  // GTK warns "no trigger event for menu popup". The grid shows the combo
  // before it begins the edit.
  wxComboBox* combo = Combo();
  if (combo->IsShownOnScreen()) combo->Popup();
}

namespace {

// The drop-down arrow's room at the cell's right edge, and the text's
// margin (Draw).
constexpr int kArrowRoom = 18;
constexpr int kTextMargin = 2;

}  // namespace

wxSize wxGridCellDropDownRenderer::GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc,
                                               int row, int col) {
  const wxSize text = wxGridCellStringRenderer::GetBestSize(grid, attr, dc, row, col);
  return wxSize(text.x + kArrowRoom + kTextMargin, text.y);
}

void wxGridCellDropDownRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc,
                                      const wxRect& rect, int row, int col, bool isSelected) {
  wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
  SetTextColoursAndFont(grid, attr, dc, isSelected);
  int hAlign, vAlign;
  attr.GetAlignment(&hAlign, &vAlign);
  wxRect text = rect;
  text.width -= kArrowRoom;
  text.Deflate(kTextMargin / 2);
  grid.DrawTextRectangle(dc, grid.GetCellValue(row, col), text, hAlign, vAlign);

  const int bx = rect.x + rect.width - kArrowRoom;
  const int by = rect.y + 1;
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  const wxColour textColour = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
  dc.SetPen(wxPen(face, 1, wxPENSTYLE_SOLID));
  dc.SetBrush(wxBrush(face, wxBRUSHSTYLE_SOLID));
  dc.DrawRectangle(bx, by, 16, 16);
  dc.SetPen(wxPen(textColour, 1, wxPENSTYLE_SOLID));
  dc.DrawLine(bx, by + 15, bx + 15, by + 15);
  dc.DrawLine(bx + 15, by + 15, bx + 15, by - 1);
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW), 1, wxPENSTYLE_SOLID));
  dc.DrawLine(bx + 1, by + 14, bx + 14, by + 14);
  dc.DrawLine(bx + 14, by + 14, bx + 14, by);
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT), 1, wxPENSTYLE_SOLID));
  dc.DrawLine(bx + 13, by + 1, bx + 1, by + 1);
  dc.DrawLine(bx + 1, by + 1, bx + 1, by + 14);
  dc.SetBrush(wxBrush(textColour, wxBRUSHSTYLE_SOLID));
  dc.SetPen(wxPen(textColour, 1, wxPENSTYLE_SOLID));
  const wxPoint arrow[3] = {{bx + 4, by + 6}, {bx + 10, by + 6}, {bx + 7, by + 9}};
  dc.DrawPolygon(3, arrow, 0, 0, wxODDEVEN_RULE);
}
