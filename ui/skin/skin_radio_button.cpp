/*
 * Draws a radio button with its label and keeps one choice per group. There is no group object:
 * GetGroup works out the members from the parent's children each time. A mouse release or Space
 * goes through Choose, which changes the selection by SetValue and then queues the event. SetValue
 * called by the program sends nothing.
 */
#include "skin_radio_button.h"

#include <wx/dcbuffer.h>

namespace {

// Between the picture and the label.
constexpr int kGap = 5;
// The picture's size when none was given.
constexpr int kDefaultPicture = 16;

}  // namespace

wxSkinRadioButton::wxSkinRadioButton(wxWindow* parent, wxWindowID id, const wxString& label,
                                     const wxPoint& pos, const wxSize& size, long style,
                                     const wxString& name)
    : wxSkinControl(parent, id, label, pos, size, style,
                    name) {  // The first button of a group starts selected, as the toolkit's do.
  if (style & wxRB_GROUP) m_value = true;

  Bind(wxEVT_PAINT, &wxSkinRadioButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &wxSkinRadioButton::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &wxSkinRadioButton::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &wxSkinRadioButton::OnLeftUp, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &wxSkinRadioButton::OnCaptureLost, this);
  Bind(wxEVT_KEY_DOWN, &wxSkinRadioButton::OnKeyDown, this);
}

void wxSkinRadioButton::SetBitmaps(const wxBitmap& selected, const wxBitmap& unselected) {
  m_selected = selected;
  m_unselected = unselected;
  InvalidateBestSize();
  // Drops any size given at construction and fits the button to its new pictures and label.
  SetInitialSize(wxDefaultSize);
  Refresh();
}

// Membership follows the order of the parent's children, so creation order matters. Take A
// (wxRB_GROUP), B, C (wxRB_GROUP), D. For D, the list A, B is cleared at C and becomes C, D; for
// A, the loop stops at C with A, B. Other kinds of control and wxRB_SINGLE buttons in between are
// passed over without ending the group.
std::vector<wxSkinRadioButton*> wxSkinRadioButton::GetGroup() {
  if (HasFlag(wxRB_SINGLE) || !GetParent()) return {this};
  std::vector<wxSkinRadioButton*> group;
  bool mine = false;
  for (wxWindow* sibling : GetParent()->GetChildren()) {
    auto* radio = dynamic_cast<wxSkinRadioButton*>(sibling);
    if (!radio || radio->HasFlag(wxRB_SINGLE)) continue;
    if (radio->HasFlag(wxRB_GROUP)) {
      if (mine) break;  // the next group begins
      group.clear();
    }
    group.push_back(radio);
    if (radio == this) mine = true;
  }
  return group;
}

void wxSkinRadioButton::SetValue(bool value) {
  // Selecting clears the rest of the group first. Passing false clears this button alone and can
  // leave the group with no selection.
  if (value) {
    for (wxSkinRadioButton* other : GetGroup()) {
      if (other != this && other->m_value) {
        other->m_value = false;
        other->Refresh();
      }
    }
  }
  if (m_value != value) {
    m_value = value;
    Refresh();
  }
}

bool wxSkinRadioButton::Enable(bool enable) {
  if (!wxSkinControl::Enable(enable)) return false;
  if (!enable && m_pressed) {
    // Released here because OnLeftUp does nothing once m_pressed is false.
    if (HasCapture()) ReleaseMouse();
    m_pressed = false;
  }
  Refresh();
  return true;
}

void wxSkinRadioButton::SetLabel(const wxString& label) {
  wxSkinControl::SetLabel(label);
  InvalidateBestSize();
  Refresh();
}

// Measured with the unselected picture only, so a larger selected one gets no extra room. Without
// pictures, a text of 40 by 15 gives 16 + 5 + 40 + 4 = 65 by max(16, 19) = 19.
wxSize wxSkinRadioButton::DoGetBestClientSize() const {
  const wxSize picture =
      m_unselected.IsOk() ? m_unselected.GetSize() : wxSize(kDefaultPicture, kDefaultPicture);
  wxClientDC dc(const_cast<wxSkinRadioButton*>(this));
  dc.SetFont(GetFont());
  const wxSize text = dc.GetTextExtent(GetLabelText());
  // Two pixels to spare around the label for the focus frame.
  return wxSize(picture.x + kGap + text.x + 4, std::max(picture.y, text.y + 4));
}

void wxSkinRadioButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();

  const wxBitmap& picture = m_value ? m_selected : m_unselected;
  int x = 0;
  if (picture.IsOk()) {
    dc.DrawBitmap(picture, 0, (size.y - picture.GetHeight()) / 2, true);
    x = picture.GetWidth() + kGap;
  } else {
    // No pictures given: a plain circle keeps the control usable.
    const int r = kDefaultPicture / 2 - 1;
    dc.SetPen(wxPen(GetForegroundColour()));
    dc.SetBrush(m_value ? wxBrush(GetForegroundColour()) : *wxTRANSPARENT_BRUSH);
    dc.DrawCircle(r + 1, size.y / 2, r);
    x = kDefaultPicture + kGap;
  }

  wxString text;
  const int accel = FindAccelIndex(GetLabel(), &text);
  dc.SetFont(GetFont());
  dc.SetTextForeground(IsEnabled() ? GetForegroundColour() : DisabledTextColour());
  // Leaves two pixels on each side of the text for the focus frame. At the best width of 65 with x
  // = 21, the text starts at 23 and has exactly its 40 pixels.
  const wxRect area(x + 2, 0, size.x - x - 4, size.y);
  dc.DrawLabel(text, area, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL, accel);
  if (HasFocus()) {
    const wxSize extent = dc.GetTextExtent(text);
    dc.SetPen(wxPen(GetForegroundColour(), 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // The frame follows the text, not the control's width: for that 40 by 15 text in a height of
    // 19 it starts at (21, 0) and measures 44 by 19.
    dc.DrawRectangle(x, (size.y - extent.y) / 2 - 2, extent.x + 4, extent.y + 4);
  }
}

void wxSkinRadioButton::OnLeftDown(wxMouseEvent&) {
  if (!IsEnabled()) return;
  SetFocus();
  m_pressed = true;
  // With the capture, a release outside the button still arrives here and can cancel the press.
  if (!HasCapture()) CaptureMouse();
}

void wxSkinRadioButton::OnLeftUp(wxMouseEvent& event) {
  if (!m_pressed) return;
  m_pressed = false;
  if (HasCapture()) ReleaseMouse();
  if (wxRect(GetClientSize()).Contains(event.GetPosition())) Choose();
}

void wxSkinRadioButton::OnCaptureLost(wxMouseCaptureLostEvent&) { m_pressed = false; }

void wxSkinRadioButton::OnKeyDown(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_SPACE) {
    // Space is consumed even if Choose then does nothing because the button is disabled or already
    // selected.
    Choose();
    return;
  }
  event.Skip();
}

void wxSkinRadioButton::Choose() {
  // Choosing the selected button again sends no second event.
  if (m_value || !IsEnabled()) return;
  SetValue(true);
  // The group is already updated when this is queued, so a handler sees the new selection.
  QueueCommand(wxEVT_RADIOBUTTON, 1);
}
