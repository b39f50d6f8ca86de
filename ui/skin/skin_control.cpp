/*
 * Sets up the window for controls that paint themselves, repaints it when the focus changes, and
 * delivers command events through a deferred call.
 */
#include "skin_control.h"

wxSkinControl::wxSkinControl(wxWindow* parent, wxWindowID id, const wxString& label,
                             const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name) {
  // The derived controls paint through wxAutoBufferedPaintDC, which requires this style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, pos, size, style | wxBORDER_NONE, wxDefaultValidator, name);
  wxControl::SetLabel(label);
  SetForegroundColour(*wxWHITE);
  SetInitialSize(size);
  Bind(wxEVT_SET_FOCUS, &wxSkinControl::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &wxSkinControl::OnFocus, this);
}

wxSkinControl::~wxSkinControl() {
  // The toolkit would keep the capture for a window that no longer exists
  // and stop delivering the mouse to every other one.
  if (HasCapture()) ReleaseMouse();
}

const wxColour& wxSkinControl::DisabledTextColour() {
  static const wxColour grey(160, 160, 160);
  return grey;
}

void wxSkinControl::QueueCommand(wxEventType type, int value) {
  // A call still pending when the control is destroyed is discarded with it.
  CallAfter(&wxSkinControl::SendCommand, type, value);
}

void wxSkinControl::SendCommand(wxEventType type, int value) {
  if (!IsEnabled()) return;
  wxCommandEvent event(type, GetId());
  event.SetEventObject(this);
  event.SetInt(value);
  // Must stay the last step: the handler may destroy this control.
  ProcessWindowEvent(event);
}

void wxSkinControl::OnFocus(wxFocusEvent& event) {
  Refresh();
  event.Skip();
}
