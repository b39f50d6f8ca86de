#include "ez_grid.h"

#include <wx/config.h>
#include <wx/dcclient.h>

// clang-format off
wxBEGIN_EVENT_TABLE(EzGrid, wxGrid)
  EVT_GRID_CELL_LEFT_CLICK(EzGrid::OnCellLeftClick)
wxEND_EVENT_TABLE()
    // clang-format on

    EzGrid::EzGrid(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                   long style, const wxString& name)
    : wxGrid(parent, id, pos, size, style, name) {
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  const int height = dc.GetTextExtent("a").y;
  SetColLabelSize(height + 6);
  SetDefaultRowSize(height + 4, true);
}

EzGrid::~EzGrid() {
  wxConfigBase* config = wxConfigBase::Get();
  if (!config) return;
  for (int col = 0; col < GetNumberCols(); ++col) {
    config->Write(wxString::Format("column%d", col), GetColSize(col));
  }
  config->Flush();
}

void EzGrid::OnCellLeftClick(wxGridEvent& event) {
  // With the clicked cell already current, the toolkit's own handling of
  // this click waits for the button's release over it and then opens the
  // editor: one click edits.
  m_waitForSlowClick = true;
  SetGridCursor(event.GetRow(), event.GetCol());
  wxGridCellEditor* editor = GetCellEditor(event.GetRow(), event.GetCol());
  if (editor) {
    if (auto* pending = static_cast<wxPoint*>(editor->GetClientData())) {
      *pending = GetGridWindow()->ClientToScreen(event.GetPosition());
    }
    editor->DecRef();
  }
  event.Skip();
}
