/*
 * Turns mouse, key and paint events into a button drawn from pictures. The handlers change two
 * flags, hover and pressed; CurrentState combines them with the enabled state into one picture
 * slot, and OnPaint draws that slot. A press captures the mouse, so the button follows the pointer
 * outside its bounds until the release decides whether it was a click. Stretched pictures are
 * cached by state. A click only queues the command, so the input handler has finished before a
 * listener runs.
 */
#include "skin_button.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "skin_engine.h"

namespace {

// Room around the label when the button grows to fit it.
constexpr int kLabelPadding = 16;

}  // namespace

wxSkinButton::wxSkinButton(wxWindow* parent, wxWindowID id, const wxString& label,
                           const wxPoint& pos, const wxSize& size, long style, const wxString& name)
    : wxSkinControl(parent, id, label, pos, size, style, name), m_initialSize(size) {
  Bind(wxEVT_PAINT, &wxSkinButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &wxSkinButton::OnLeftDown, this);
  // A double click is a second press: two clicks, as with native buttons.
  Bind(wxEVT_LEFT_DCLICK, &wxSkinButton::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &wxSkinButton::OnLeftUp, this);
  Bind(wxEVT_MOTION, &wxSkinButton::OnMotion, this);
  Bind(wxEVT_ENTER_WINDOW, &wxSkinButton::OnEnterLeave, this);
  Bind(wxEVT_LEAVE_WINDOW, &wxSkinButton::OnEnterLeave, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &wxSkinButton::OnCaptureLost, this);
  Bind(wxEVT_KEY_DOWN, &wxSkinButton::OnKeyDown, this);
  Bind(wxEVT_SIZE, &wxSkinButton::OnSize, this);
}

void wxSkinButton::SetBitmaps(const wxBitmap& normal, const wxBitmap& hover,
                              const wxBitmap& pressed, const wxBitmap& disabled) {
  m_pictures[kNormal] = normal;
  m_pictures[kHover] = hover.IsOk() ? hover : normal;
  m_pictures[kPressed] = pressed.IsOk() ? pressed : normal;
  m_pictures[kDisabled] = disabled.IsOk() ? disabled : normal;
  // The cache is checked by state and size only, so an old picture of the same size would go on
  // being drawn if it were not emptied here.
  m_stretched.clear();
  InvalidateBestSize();
  // Applies the construction size again: a dimension given then is kept, and one left at the
  // default follows the new best size.
  SetInitialSize(m_initialSize);
  Refresh();
}

void wxSkinButton::SetSecondColour(const wxColour& colour) {
  m_secondColour = colour;
  Refresh();
}

bool wxSkinButton::Enable(bool enable) {
  if (!wxSkinControl::Enable(enable)) return false;
  if (!enable) {
    m_hover = false;
    // The mouse must be given back here, because OnLeftUp returns early once m_pressed is false
    // and would leave it captured.
    if (m_pressed && HasCapture()) ReleaseMouse();
    m_pressed = false;
  }
  Refresh();
  return true;
}

void wxSkinButton::SetLabel(const wxString& label) {
  wxSkinControl::SetLabel(label);
  InvalidateBestSize();
  Refresh();
}

wxSize wxSkinButton::DoGetBestClientSize() const {
  // The label can only enlarge this size. Without a picture, a text of 60 by 13 gives max(67, 76)
  // by max(22, 17), so 76 by 22.
  wxSize best = m_pictures[kNormal].IsOk() ? m_pictures[kNormal].GetSize() : wxSize(67, 22);
  const wxString text = GetLabelText();
  if (!text.empty()) {
    wxClientDC dc(const_cast<wxSkinButton*>(this));
    dc.SetFont(GetFont());
    const wxSize extent = dc.GetMultiLineTextExtent(text);
    best.x = std::max(best.x, extent.x + kLabelPadding);
    best.y = std::max(best.y, extent.y + 4);
  }
  return best;
}

wxSkinButton::State wxSkinButton::CurrentState() const {
  if (!IsEnabled()) return kDisabled;
  // A held button whose pointer has moved off has m_hover false and falls through to the normal
  // picture, showing that a release there will not click.
  if (m_pressed && m_hover) return kPressed;
  if (m_hover) return kHover;
  return kNormal;
}

void wxSkinButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  // The parent's colour shows through wherever the picture is transparent, such as at rounded
  // corners.
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();

  const State state = CurrentState();
  auto stretched = m_stretched.find(state);
  // A stretched picture is made again when the button's size has changed since it was cached;
  // insert_or_assign then replaces the outdated entry.
  if (stretched == m_stretched.end() || stretched->second.GetSize() != size) {
    stretched =
        m_stretched.insert_or_assign(state, wxSkinStretchBitmap(m_pictures[state], size)).first;
  }
  if (stretched->second.IsOk()) dc.DrawBitmap(stretched->second, 0, 0, true);

  wxString text;
  // Removes the mnemonic's ampersand and gives the index of the letter to underline: "&Open"
  // yields "Open" and 0.
  const int accel = FindAccelIndex(GetLabel(), &text);
  if (!text.empty()) {
    dc.SetFont(GetFont());
    dc.SetTextForeground(state == kDisabled ? DisabledTextColour()
                         : state == kHover  ? m_secondColour
                                            : GetForegroundColour());
    wxRect area(size);
    // The label moves one pixel right and down with the press.
    if (state == kPressed) area.Offset(1, 1);
    dc.DrawLabel(text, area, wxALIGN_CENTER, accel);
  }
  if (HasFocus() && m_takesFocus) {
    dc.SetPen(wxPen(GetForegroundColour(), 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxRect(size).Deflate(3));
  }
}

void wxSkinButton::OnLeftDown(wxMouseEvent&) {
  if (!IsEnabled()) return;
  if (AcceptsFocus()) SetFocus();
  m_pressed = true;
  m_hover = true;
  // Captured once per press, to match the single release in OnLeftUp.
  if (!HasCapture()) CaptureMouse();
  Refresh();
}

void wxSkinButton::OnLeftUp(wxMouseEvent& event) {
  // Ignores a release whose press did not start on this button, or was cancelled by disabling or
  // by losing the capture.
  if (!m_pressed) return;
  m_pressed = false;
  if (HasCapture()) ReleaseMouse();
  // With the mouse captured the position can lie outside the client area, even at negative
  // coordinates; such a release cancels the click.
  const bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
  SetHover(inside);
  Refresh();
  if (inside && IsEnabled()) Click();
}

void wxSkinButton::OnMotion(wxMouseEvent& event) {
  if (m_pressed) SetHover(wxRect(GetClientSize()).Contains(event.GetPosition()));
  event.Skip();
}

void wxSkinButton::OnEnterLeave(wxMouseEvent& event) {
  // While the mouse is captured, OnMotion decides.
  if (!m_pressed && IsEnabled()) SetHover(event.Entering());
  event.Skip();
}

// The capture is already gone, so there is nothing to release; clearing the flag makes the later
// button-up count for nothing.
void wxSkinButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
  m_pressed = false;
  SetHover(false);
}

void wxSkinButton::OnKeyDown(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_SPACE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    // A held key repeats the click, as the toolkit's buttons do.
    if (IsEnabled()) Click();
    // The key is consumed even when the button is disabled; other keys are skipped on to the
    // toolkit.
    return;
  }
  event.Skip();
}

void wxSkinButton::OnSize(wxSizeEvent& event) {
  // The picture is stretched over the whole area, so a resize needs a full repaint, not just the
  // newly exposed strip.
  Refresh();
  event.Skip();
}

void wxSkinButton::SetHover(bool hover) {
  // OnMotion calls this for every move during a press; returning early avoids a repaint for each
  // one.
  if (hover == m_hover) return;
  m_hover = hover;
  Refresh();
}
