// wxSkinButton: the skin kit's push button, drawn from pictures: one for the
// normal state, one while the pointer is over it, one while it is held down,
// and optionally one when disabled (else the normal picture is used). The
// label is drawn centred on the picture in the foreground colour (white in
// the skin), in the second colour while the pointer is over the button, and
// grey when the button is disabled; focus is a dotted frame.
//
// A click (press and release over the button), Space or Enter send exactly
// one wxEVT_BUTTON with the button's id (queued, see wxSkinControl); a
// disabled button sends nothing.
// A button larger than its picture stretches it (wxSkinStretchBitmap).
#pragma once

#include <wx/bitmap.h>

#include <map>

#include "skin_control.h"

class wxSkinButton : public wxSkinControl {
 public:
  wxSkinButton(wxWindow* parent, wxWindowID id, const wxString& label,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = 0, const wxString& name = "skinbutton");

  // The state pictures. The best size becomes the normal picture's size,
  // widened when the label needs more room.
  void SetBitmaps(const wxBitmap& normal, const wxBitmap& hover, const wxBitmap& pressed,
                  const wxBitmap& disabled = wxNullBitmap);
  // The label's colour while the pointer is over the button.
  void SetSecondColour(const wxColour& colour);
  // Caption buttons of a skinned frame never take the keyboard focus.
  void SetTakesFocus(bool takesFocus) { m_takesFocus = takesFocus; }

  bool AcceptsFocus() const override { return m_takesFocus && wxSkinControl::AcceptsFocus(); }
  bool Enable(bool enable = true) override;
  void SetLabel(const wxString& label) override;

 protected:
  wxSize DoGetBestClientSize() const override;

 private:
  enum State { kNormal, kHover, kPressed, kDisabled };

  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnEnterLeave(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnSize(wxSizeEvent& event);

  State CurrentState() const;
  void SetHover(bool hover);
  void Click() { QueueCommand(wxEVT_BUTTON); }

  wxSize m_initialSize;  // as given at construction
  wxBitmap m_pictures[4];
  // The pictures stretched to the current size, made when first drawn.
  std::map<int, wxBitmap> m_stretched;
  wxColour m_secondColour{255, 0, 0};
  bool m_hover = false;
  bool m_pressed = false;  // held down by the mouse (captured)
  bool m_takesFocus = true;
};
