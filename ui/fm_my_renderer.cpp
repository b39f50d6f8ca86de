/*
 * Paints the menu bar without keeping any state between calls. The bar's background and the titles
 * that are not open take their colours from wxFMArtManager, while the frame fill and the face
 * colour read CSettings at each call, so a changed skin colour shows at the next paint.
 */
#include "fm_my_renderer.h"

#include <wx/settings.h>

#include "settings.h"

void wxFMMyRenderer::DrawButtonColour(wxDC& dc, const wxRect& rect, const wxColour& colour,
                                      int state) {
  wxFMPenBrushSaver saver(dc);
  const int percent = state == 0 ? 60 : 75;
  DrawTwoColourButton(dc, rect, colour, wxFMArtManager::LightColour(colour, percent));
}

void wxFMMyRenderer::DrawMenuBarButton(wxDC& dc, const wxRect& rect, int state) {
  wxFMPenBrushSaver saver(dc);
  if (state == 0) {
    dc.SetPen(wxPen(wxFMArtManager::GetMenuBarColour(0)));
    dc.SetBrush(wxBrush(wxFMArtManager::GetMenuBarColour(2)));
  } else if (state == 1) {
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
  } else {
    // Every state other than 0 and 1 ends here; it shares the pen of state 0 and differs only in
    // the fill.
    dc.SetPen(wxPen(wxFMArtManager::GetMenuBarColour(0)));
    dc.SetBrush(wxBrush(wxFMArtManager::GetMenuBarColour(1)));
  }
  // The box reaches four pixels below the given rectangle: a height of 20 is painted as 24.
  const wxRect taller(rect.x, rect.y, rect.width, rect.height + 4);
  dc.DrawRectangle(taller);
  if (state == 1) {
    dc.SetPen(wxPen(wxColour(131, 132, 134)));
    // DrawLine leaves out its end point, so the + 1 is needed to paint the last pixel: x 10 and
    // width 50 give GetRight() 59.
    dc.DrawLine(taller.GetLeft(), taller.GetTop(), taller.GetRight() + 1, taller.GetTop());
    dc.SetPen(wxPen(wxColour(84, 85, 88)));
    dc.DrawLine(taller.GetLeft(), taller.GetTop() + 1, taller.GetRight() + 1, taller.GetTop() + 1);
  }
}

void wxFMMyRenderer::DrawBackground(wxDC& dc, const wxRect& rect) {
  wxFMPenBrushSaver saver(dc);
  dc.SetPen(wxPen(wxColour(167, 167, 167), 1, wxPENSTYLE_SOLID));
  dc.SetBrush(wxBrush(CSettings::Get().m_skinFrame));
  dc.DrawRectangle(rect);
}

void wxFMMyRenderer::DrawMenuBarBackground(wxDC& dc, int width, int height) {
  if (!wxFMArtManager::GetMenuBarDrawsBackground()) return;
  wxFMPenBrushSaver saver(dc);
  dc.SetPen(wxPen(wxFMArtManager::GetBackgroundColour()));
  dc.SetBrush(wxBrush(wxFMArtManager::GetBackgroundColour()));
  dc.DrawRectangle(0, 0, width, height);
}

wxColour wxFMMyRenderer::GetFaceColour() { return CSettings::Get().m_skinFrame; }

wxColour wxFMMyRenderer::GetTextColour() { return *wxWHITE; }

wxColour wxFMMyRenderer::GetHighlightTextColour() {
  return CSettings::Get().m_useSkin ? wxColour(199, 7, 7) : *wxBLACK;
}

wxColour wxFMMyRenderer::GetSecondTextColour() { return *wxWHITE; }

wxFont wxFMMyRenderer::GetFont() {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPointSize(10);
  return font;
}
