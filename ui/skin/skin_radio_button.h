// wxSkinRadioButton: the skin kit's radio button: a picture for the selected
// and one for the unselected state, the label beside it in the foreground
// colour (white in the skin) on the button's background colour, and a dotted
// frame around the label while it has the focus.
//
// Groups: a button with the style wxRB_GROUP starts a group, which takes in
// the following wxSkinRadioButton siblings (other windows in between do not
// end it) up to the next wxRB_GROUP; wxRB_SINGLE stands alone. Selecting one
// button of a group clears the others. A click or Space on an unselected,
// enabled button selects it and sends one wxEVT_RADIOBUTTON (queued, see
// wxSkinControl); SetValue sends nothing.
#pragma once

#include <wx/bitmap.h>
#include <wx/radiobut.h>

#include <vector>

#include "skin_control.h"

class wxSkinRadioButton : public wxSkinControl {
 public:
  wxSkinRadioButton(wxWindow* parent, wxWindowID id, const wxString& label,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = 0, const wxString& name = "skinradio");

  void SetBitmaps(const wxBitmap& selected, const wxBitmap& unselected);

  bool GetValue() const { return m_value; }
  // Selecting clears the rest of the group; clearing touches nobody else.
  void SetValue(bool value);

  bool Enable(bool enable = true) override;
  void SetLabel(const wxString& label) override;

  // The buttons of this button's group, in sibling order (itself included).
  std::vector<wxSkinRadioButton*> GetGroup();

 protected:
  wxSize DoGetBestClientSize() const override;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnKeyDown(wxKeyEvent& event);

  // Selects this button when it is not selected yet and queues the event.
  void Choose();

  wxBitmap m_selected;
  wxBitmap m_unselected;
  bool m_value = false;
  bool m_pressed = false;
};
