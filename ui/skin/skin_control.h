// wxSkinControl: what the skin kit's controls share: they paint themselves
// whole (no system background), show the label in the foreground colour
// (white in the skin; grey when disabled), redraw on a change of focus, and
// send their command events from the event queue, just after the input that
// made them, so that a handler may destroy the control. A control destroyed
// while it holds the mouse (pressed, not yet released: a page rebuilt under
// the user's finger) lets it go first.
#pragma once

#include <wx/control.h>

class wxSkinControl : public wxControl {
 public:
  wxSkinControl(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                const wxSize& size, long style, const wxString& name);
  ~wxSkinControl() override;

 protected:
  // The label's colour when the control is disabled.
  static const wxColour& DisabledTextColour();
  // Queues a command event of `type` from this control; `value` becomes its
  // integer. Dropped when the control is disabled by the time it is sent.
  void QueueCommand(wxEventType type, int value = 0);

 private:
  void OnFocus(wxFocusEvent& event);
  void SendCommand(wxEventType type, int value);
};
