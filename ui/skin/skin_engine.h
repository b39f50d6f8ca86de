// wxSkinEngine: the skin kit's process-wide object. It keeps the pictures the
// skinned controls draw, each made once from its XPM data and shared by every
// control that shows it.
//
// Bitmaps belong to the windowing system, so the engine must go before the
// toolkit shuts down: the application deletes it in its exit handler (Get
// makes a new one when there is none, so deleting Get() is always safe).
// Main thread only.
#pragma once

#include <wx/bitmap.h>

#include <map>

class wxSkinEngine {
 public:
  // The engine, made on first use.
  static wxSkinEngine* Get();
  ~wxSkinEngine();
  wxSkinEngine(const wxSkinEngine&) = delete;
  wxSkinEngine& operator=(const wxSkinEngine&) = delete;

  // The bitmap of `xpm`, made on the first call with that data; an invalid
  // bitmap for null data.
  const wxBitmap& GetBitmap(const char* const* xpm);

 private:
  wxSkinEngine() = default;

  // Keyed by the data's address: the XPM arrays live for the whole process.
  std::map<const char* const*, wxBitmap> m_bitmaps;
};

// `picture` brought to `size` for a control that is wider or higher than its
// picture: the left and right 6 pixels (the rounded ends) keep their width,
// the middle is stretched, and the height is scaled, all by repeating pixels
// so that transparent edges stay sharp. The picture itself when the sizes
// match or it is invalid.
wxBitmap wxSkinStretchBitmap(const wxBitmap& picture, const wxSize& size);
