// wxFMMyRenderer: the flat menu bar in the skin's colours: the titles in
// white on the skin's grey face (CSettings' third colour), a highlighted
// title in dark red, an open title on black with a two-line bevel. Made and
// made current by the main window only when skinning is on; the renderer
// manager owns it.
#pragma once

#include "skin/fm_renderer.h"

class wxFMMyRenderer : public wxFMRendererBase {
 public:
  void DrawButtonColour(wxDC& dc, const wxRect& rect, const wxColour& colour, int state) override;
  void DrawMenuBarButton(wxDC& dc, const wxRect& rect, int state) override;
  void DrawBackground(wxDC& dc, const wxRect& rect) override;
  void DrawMenuBarBackground(wxDC& dc, int width, int height) override;
  wxColour GetFaceColour() override;
  wxColour GetTextColour() override;
  wxColour GetHighlightTextColour() override;
  wxColour GetSecondTextColour() override;
  wxFont GetFont() override;
};
