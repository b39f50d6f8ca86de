/*
 * Paints a flat menu bar in colours taken from the system. The manager owns a list of renderers
 * and the index of the current one; a caller asks it for a renderer and calls that object's
 * virtual drawing operations. These get their colours from the art manager or from the renderer's
 * own colour getters. No colour is kept between calls, so a changed system colour shows at the
 * next paint.
 */
#include "fm_renderer.h"

#include <wx/settings.h>

// Each channel covers `percent` of its distance to 255, rounded down: 100 at 40 percent gives 100
// + 155 * 40 / 100 = 162. `percent` must stay within 0 to 100, or the cast to a byte can wrap.
// Alpha is not carried over.
wxColour wxFMArtManager::LightColour(const wxColour& colour, int percent) {
  auto toWhite = [percent](unsigned char c) {
    return static_cast<unsigned char>(c + (255 - c) * percent / 100);
  };
  return wxColour(toWhite(colour.Red()), toWhite(colour.Green()), toWhite(colour.Blue()));
}

wxColour wxFMArtManager::GetMenuBarColour(int index) {
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  switch (index) {
    case 0:
      return highlight;
    case 1:
      return LightColour(highlight, 40);
    default:
      // Every index other than 0 and 1 ends here. A highlight channel of 0 becomes 102 for index 1
      // and 178 here.
      return LightColour(highlight, 70);
  }
}

wxColour wxFMArtManager::GetBackgroundColour() {
  return wxSystemSettings::GetColour(wxSYS_COLOUR_MENUBAR);
}

void wxFMRendererBase::DrawButtonColour(wxDC& dc, const wxRect& rect, const wxColour& colour,
                                        int state) {
  // Pressed and normal share the 60 percent shade. For a channel of 50 the light end is 132 under
  // the pointer and 173 otherwise.
  const int percent = state == wxFM_STATE_HOVER ? 40 : 60;
  DrawTwoColourButton(dc, rect, colour, wxFMArtManager::LightColour(colour, percent));
}

void wxFMRendererBase::DrawMenuBarButton(wxDC& dc, const wxRect& rect, int state) {
  // A title in the normal state draws nothing, so the bar's face shows through.
  if (state != wxFM_STATE_HOVER && state != wxFM_STATE_PRESSED) return;
  wxFMPenBrushSaver saver(dc);
  dc.SetPen(wxPen(wxFMArtManager::GetMenuBarColour(0)));
  dc.SetBrush(wxBrush(wxFMArtManager::GetMenuBarColour(state == wxFM_STATE_PRESSED ? 1 : 2)));
  dc.DrawRectangle(rect);
}

void wxFMRendererBase::DrawBackground(wxDC& dc, const wxRect& rect) {
  wxFMPenBrushSaver saver(dc);
  // DrawRectangle outlines with the pen, so the pen takes the face colour too; otherwise the
  // context's old pen would leave a frame. The getter is virtual: a renderer that overrides only
  // GetFaceColour changes this fill as well.
  dc.SetPen(wxPen(GetFaceColour()));
  dc.SetBrush(wxBrush(GetFaceColour()));
  dc.DrawRectangle(rect);
}

void wxFMRendererBase::DrawMenuBarBackground(wxDC& dc, int width, int height) {
  wxFMPenBrushSaver saver(dc);
  dc.SetPen(wxPen(wxFMArtManager::GetBackgroundColour()));
  dc.SetBrush(wxBrush(wxFMArtManager::GetBackgroundColour()));
  dc.DrawRectangle(0, 0, width, height);
}

wxColour wxFMRendererBase::GetFaceColour() {
  return wxSystemSettings::GetColour(wxSYS_COLOUR_MENUBAR);
}

wxColour wxFMRendererBase::GetTextColour() {
  return wxSystemSettings::GetColour(wxSYS_COLOUR_MENUTEXT);
}

wxColour wxFMRendererBase::GetHighlightTextColour() {
  return wxSystemSettings::GetColour(wxSYS_COLOUR_MENUTEXT);
}

wxColour wxFMRendererBase::GetSecondTextColour() { return *wxWHITE; }

wxColour wxFMRendererBase::GetDisabledTextColour() {
  return wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
}

wxFont wxFMRendererBase::GetFont() { return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT); }

void wxFMRendererBase::DrawTwoColourButton(wxDC& dc, const wxRect& rect, const wxColour& colour,
                                           const wxColour& light) {
  wxFMPenBrushSaver saver(dc);
  dc.GradientFillLinear(rect, colour, light, wxUP);
  dc.SetPen(wxPen(colour));
  // Without the transparent brush the frame's rectangle would be filled and cover the gradient.
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(rect);
}

wxFMRendererMgr& wxFMRendererMgr::Get() {
  static wxFMRendererMgr manager;
  return manager;
}

// The plain renderer takes slot 0 before anyone can add another, so the list is never empty and
// the initial index 0 is valid.
wxFMRendererMgr::wxFMRendererMgr() { m_renderers.emplace_back(new wxFMRendererBase); }

int wxFMRendererMgr::AddRenderer(wxFMRendererBase* renderer) {
  m_renderers.emplace_back(renderer);
  // The number is the slot just filled: the first added renderer gets 1. Adding does not select
  // it; that takes SetTheme.
  return static_cast<int>(m_renderers.size()) - 1;
}

void wxFMRendererMgr::SetTheme(int theme) {
  if (theme >= 0 && theme < static_cast<int>(m_renderers.size())) m_current = theme;
}
