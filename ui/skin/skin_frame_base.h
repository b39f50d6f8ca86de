// wxSkinFrameBase: the skin kit's top-level frame. Plain, it is an ordinary
// framed window. Skinned (SetSkinned before Create), it has no system frame
// and title bar: the window draws its own (the derived class paints it),
// shapes itself with SetShape, is dragged by its title-bar rectangle, and
// carries three caption buttons of its own (close, maximise or restore,
// minimise) once their pictures are given.
//
// The caption buttons are wxSkinButtons that never take the focus; placing
// them is the derived class's business (MoveCaptionButton), as the title bar's
// look is. Main thread only.
#pragma once

#include <wx/frame.h>

class wxSkinButton;

class wxSkinFrameBase : public wxFrame {
 public:
  enum CaptionButton { kCloseButton, kMaximizeButton, kMinimizeButton, kCaptionButtons };

  wxSkinFrameBase() = default;
  // Skinned, the style loses the system frame's parts (caption, border,
  // resize border, system menu and its boxes) and gains wxFRAME_SHAPED.
  bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxDEFAULT_FRAME_STYLE, const wxString& name = wxFrameNameStr);

  // Only before Create: later calls do nothing.
  void SetSkinned(bool skinned);
  bool IsSkinned() const { return m_skinned; }

  // Where a press of the left button starts dragging the window (client
  // coordinates). Empty: the window is not dragged.
  void SetTitleBarRect(const wxRect& rect) { m_titleBar = rect; }
  const wxRect& GetTitleBarRect() const { return m_titleBar; }

  // Makes the caption button (on first call) with its pictures. Close closes
  // the window (not forced), maximise toggles between maximised and restored,
  // minimise iconizes.
  void SetCaptionButton(CaptionButton which, const wxBitmap& normal, const wxBitmap& hover,
                        const wxBitmap& pressed);
  void MoveCaptionButton(CaptionButton which, const wxPoint& position);
  // Null until SetCaptionButton made it.
  wxSkinButton* GetCaptionButton(CaptionButton which) const { return m_captions[which]; }

 protected:
  // The caption buttons belong to the title bar, not to the client area: the
  // frame's automatic layout (one child filling the frame) leaves them alone.
  bool IsOneOfBars(const wxWindow* window) const override;

 private:
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnCaption(wxCommandEvent& event);

  bool m_skinned = false;
  wxRect m_titleBar;
  wxSkinButton* m_captions[kCaptionButtons] = {};
  // While dragging: the pointer's offset from the window's top-left corner.
  bool m_dragging = false;
  wxPoint m_dragOffset;
};
