/*
 * Lets a frame do without the system's title bar. The skinned flag has to be set before Create,
 * which turns it into window styles and binds the mouse handlers. From then on a press in the
 * title-bar rectangle starts a drag, motion moves the window, and a release or a lost capture ends
 * it. The caption buttons all report to OnCaption, which tells them apart by the event's object.
 */
#include "skin_frame_base.h"

#include "skin_button.h"

bool wxSkinFrameBase::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name) {
  if (m_skinned) {
    // wxRESIZE_BORDER stays: without it the system would not let the window
    // be resized or maximised at all.
    style &= ~(wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX |
               wxBORDER_MASK);
    style |= wxFRAME_SHAPED | wxBORDER_NONE;
  }
  if (!wxFrame::Create(parent, id, title, pos, size, style, name)) return false;
  Bind(wxEVT_LEFT_DOWN, &wxSkinFrameBase::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &wxSkinFrameBase::OnLeftUp, this);
  Bind(wxEVT_MOTION, &wxSkinFrameBase::OnMotion, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &wxSkinFrameBase::OnCaptureLost, this);
  return true;
}

void wxSkinFrameBase::SetSkinned(bool skinned) {
  // There is no handle until Create has made the window, and the styles are chosen there.
  if (!GetHandle()) m_skinned = skinned;
}

void wxSkinFrameBase::SetCaptionButton(CaptionButton which, const wxBitmap& normal,
                                       const wxBitmap& hover, const wxBitmap& pressed) {
  if (!m_captions[which]) {
    // The frame is the parent and destroys the button; the array only points to it. Later calls
    // reuse the button and change its pictures.
    m_captions[which] = new wxSkinButton(this, wxID_ANY, wxEmptyString);
    m_captions[which]->SetTakesFocus(false);
    m_captions[which]->Bind(wxEVT_BUTTON, &wxSkinFrameBase::OnCaption, this);
  }
  m_captions[which]->SetBitmaps(normal, hover, pressed);
  m_captions[which]->SetSize(normal.GetSize());
}

void wxSkinFrameBase::MoveCaptionButton(CaptionButton which, const wxPoint& position) {
  if (m_captions[which]) m_captions[which]->Move(position);
}

bool wxSkinFrameBase::IsOneOfBars(const wxWindow* window) const {
  // Slots without a button are null and match no real window.
  for (const wxSkinButton* caption : m_captions) {
    if (window == caption) return true;
  }
  return wxFrame::IsOneOfBars(window);
}

void wxSkinFrameBase::OnCaption(wxCommandEvent& event) {
  if (event.GetEventObject() == m_captions[kCloseButton]) {
    // An unforced close, so a close handler can still veto it.
    Close();
  } else if (event.GetEventObject() == m_captions[kMaximizeButton]) {
    Maximize(!IsMaximized());
  } else if (event.GetEventObject() == m_captions[kMinimizeButton]) {
    Iconize();
  }
}

void wxSkinFrameBase::OnLeftDown(wxMouseEvent& event) {
  event.Skip();
  if (!m_skinned || !m_titleBar.Contains(event.GetPosition())) return;
  m_dragging = true;
  // Kept in screen coordinates, because client coordinates shift as the window moves. A press at
  // (500, 320) on a window at (400, 300) gives (100, 20); a pointer at (510, 330) then puts the
  // window at (410, 310).
  m_dragOffset = ClientToScreen(event.GetPosition()) - GetPosition();
  if (!HasCapture()) CaptureMouse();
}

void wxSkinFrameBase::OnMotion(wxMouseEvent& event) {
  event.Skip();
  // The button is checked as well, so the window does not follow the pointer if the release never
  // arrived.
  if (m_dragging && event.LeftIsDown()) Move(ClientToScreen(event.GetPosition()) - m_dragOffset);
}

void wxSkinFrameBase::OnLeftUp(wxMouseEvent& event) {
  event.Skip();
  if (!m_dragging) return;
  m_dragging = false;
  if (HasCapture()) ReleaseMouse();
}

void wxSkinFrameBase::OnCaptureLost(wxMouseCaptureLostEvent&) { m_dragging = false; }
