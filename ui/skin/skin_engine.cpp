/*
 * Caches bitmaps by the address of their XPM data and stretches pictures to a control's size in
 * three vertical slices.
 */
#include "skin_engine.h"

#include <wx/image.h>

#include <algorithm>

namespace {

wxSkinEngine* g_engine = nullptr;

}  // namespace

wxSkinEngine* wxSkinEngine::Get() {
  if (!g_engine) g_engine = new wxSkinEngine;
  return g_engine;
}

wxSkinEngine::~wxSkinEngine() {
  // Clearing the pointer lets the next Get make a new engine.
  if (g_engine == this) g_engine = nullptr;
}

const wxBitmap& wxSkinEngine::GetBitmap(const char* const* xpm) {
  if (!xpm) return wxNullBitmap;
  auto found = m_bitmaps.find(xpm);
  if (found == m_bitmaps.end()) found = m_bitmaps.emplace(xpm, wxBitmap(xpm)).first;
  // Map entries do not move, so this reference survives later additions, until the engine is
  // deleted.
  return found->second;
}

wxBitmap wxSkinStretchBitmap(const wxBitmap& picture, const wxSize& size) {
  if (!picture.IsOk() || picture.GetSize() == size || size.x <= 0 || size.y <= 0) {
    return picture;
  }
  wxImage source = picture.ConvertToImage();
  if (!source.HasAlpha()) source.InitAlpha();  // a mask becomes alpha
  source.Rescale(source.GetWidth(), size.y, wxIMAGE_QUALITY_NEAREST);

  // Narrow sizes shrink the ends. A 67 pixel picture drawn 100 wide has ends of 6 and a middle
  // stretched from 55 to 88; drawn 8 wide, it has ends of 4 and no middle.
  const int cap = std::min(6, std::min(source.GetWidth(), size.x) / 2);
  const int middle = size.x - 2 * cap;
  wxImage result(size.x, size.y);
  result.InitAlpha();
  std::fill_n(result.GetAlpha(), size.x * size.y, 0);
  result.Paste(source.GetSubImage(wxRect(0, 0, cap, size.y)), 0, 0);
  const int sourceMiddle = source.GetWidth() - 2 * cap;
  if (middle > 0 && sourceMiddle > 0) {
    wxImage centre = source.GetSubImage(wxRect(cap, 0, sourceMiddle, size.y));
    centre.Rescale(middle, size.y, wxIMAGE_QUALITY_NEAREST);
    result.Paste(centre, cap, 0);
  }
  result.Paste(source.GetSubImage(wxRect(source.GetWidth() - cap, 0, cap, size.y)), size.x - cap,
               0);
  return wxBitmap(result);
}
