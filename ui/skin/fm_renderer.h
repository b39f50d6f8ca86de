// The flat-menu kit's drawing: the renderer interface wxFMRendererBase (whose
// base behaviour is the kit's plain look), the art manager's colours it
// starts from, and the renderer manager that holds the renderers and knows
// the current one.
//
// A renderer has no state; every drawing operation leaves the context's pen
// and brush as it found them. Main thread only.
#pragma once

#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>

#include <memory>
#include <vector>

// The states a title of the bar is drawn in.
enum wxFMState {
  wxFM_STATE_HOVER = 0,    // the pointer is over it
  wxFM_STATE_PRESSED = 1,  // its menu is open
  wxFM_STATE_NORMAL = 2,
};

// Colours of the kit's plain look, from the system's colours.
class wxFMArtManager {
 public:
  // `colour` moved `percent` percent of the way to white.
  static wxColour LightColour(const wxColour& colour, int percent);
  // The menu bar's highlight colours: 0 the frame of a highlighted title,
  // 1 the face of a title whose menu is open, 2 the face under the pointer.
  static wxColour GetMenuBarColour(int index);
  // The bar's background behind its face.
  static wxColour GetBackgroundColour();
  // Whether the bar paints its background before its face.
  static bool GetMenuBarDrawsBackground() { return false; }
};

class wxFMRendererBase {
 public:
  virtual ~wxFMRendererBase() = default;

  // The overridable operations, in slot order.
  // 1: a link title's face: `colour` and a lighter one (40 percent in the
  // hover state, 60 otherwise), through DrawTwoColourButton.
  virtual void DrawButtonColour(wxDC& dc, const wxRect& rect, const wxColour& colour, int state);
  // 2: the highlight behind a title in the hover or pressed state.
  virtual void DrawMenuBarButton(wxDC& dc, const wxRect& rect, int state);
  // 3: the bar's face.
  virtual void DrawBackground(wxDC& dc, const wxRect& rect);
  // 4: the bar's background (asked for by the art manager).
  virtual void DrawMenuBarBackground(wxDC& dc, int width, int height);
  // 5: the face colour.
  virtual wxColour GetFaceColour();
  // 6: a title's text.
  virtual wxColour GetTextColour();
  // 7: the text of a highlighted title.
  virtual wxColour GetHighlightTextColour();
  // 8: the text of a link title.
  virtual wxColour GetSecondTextColour();
  // 9: the text of a disabled title.
  virtual wxColour GetDisabledTextColour();
  // 10: the titles' font.
  virtual wxFont GetFont();

 protected:
  // A face shaded from `light` at the top to `colour` at the bottom, framed
  // in `colour`.
  static void DrawTwoColourButton(wxDC& dc, const wxRect& rect, const wxColour& colour,
                                  const wxColour& light);
};

// Restores a context's pen and brush when it goes.
class wxFMPenBrushSaver {
 public:
  explicit wxFMPenBrushSaver(wxDC& dc) : m_dc(dc), m_pen(dc.GetPen()), m_brush(dc.GetBrush()) {}
  ~wxFMPenBrushSaver() {
    m_dc.SetPen(m_pen);
    m_dc.SetBrush(m_brush);
  }
  wxFMPenBrushSaver(const wxFMPenBrushSaver&) = delete;
  wxFMPenBrushSaver& operator=(const wxFMPenBrushSaver&) = delete;

 private:
  wxDC& m_dc;
  wxPen m_pen;
  wxBrush m_brush;
};

// The renderers of the process; theme 0 is the kit's plain renderer.
class wxFMRendererMgr {
 public:
  static wxFMRendererMgr& Get();

  // Takes `renderer` over and returns its theme number.
  int AddRenderer(wxFMRendererBase* renderer);
  // An unknown theme keeps the current one.
  void SetTheme(int theme);
  int GetTheme() const { return m_current; }
  wxFMRendererBase* GetRenderer() const { return m_renderers[m_current].get(); }
  // The plain renderer, whatever the current theme.
  wxFMRendererBase* GetDefaultRenderer() const { return m_renderers[0].get(); }

 private:
  wxFMRendererMgr();

  std::vector<std::unique_ptr<wxFMRendererBase>> m_renderers;
  int m_current = 0;
};
