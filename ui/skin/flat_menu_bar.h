// wxFlatMenuBar: the flat-menu kit's menu bar, a control drawn by the current
// flat-menu renderer. Each title pops up its menu (a toolkit wxMenu) under it
// when clicked or typed with Alt and its underlined letter; a wxFlatMenu
// without items is a link instead: its title is drawn on a face of its own
// colour and sends wxEVT_MENU with the menu's id.
//
// Accelerators come from the item texts: "Save...\tCtrl+S" makes Ctrl+S send
// the item's command. The bar installs them, with the Alt+letter keys of its
// titles, as the accelerator table of its top-level window whenever a menu is
// appended (that table is the bar's alone). Commands reach the window's event
// handlers as ordinary wxEVT_MENU events.
//
// The bar owns its menus. Main thread only.
#pragma once

#include <wx/control.h>
#include <wx/menu.h>

#include <vector>

class wxFMRendererBase;

// A menu of the flat menu bar. Made with an id and a colour, and left without
// items, it is a link entry (see above).
class wxFlatMenu : public wxMenu {
 public:
  wxFlatMenu() = default;
  // `id`: the command a click on the link sends; `number`: not used (kept so
  // the menus of the bar are made alike); `colour`: the link's face.
  wxFlatMenu(int id, int number, const wxColour& colour);

  int GetLinkId() const { return m_linkId; }
  const wxColour& GetLinkColour() const { return m_colour; }

 private:
  int m_linkId = wxID_NONE;
  wxColour m_colour;
};

class wxFlatMenuBar : public wxControl {
 public:
  // `skinned`: drawn by the renderer manager's current renderer; otherwise by
  // the kit's plain renderer.
  wxFlatMenuBar(wxWindow* parent, wxWindowID id = wxID_ANY, bool skinned = false);
  ~wxFlatMenuBar() override;

  // Appends `menu` (taken over) under `title`, "&" marking the Alt letter.
  bool Append(wxMenu* menu, const wxString& title);

  size_t GetMenuCount() const { return m_entries.size(); }
  wxMenu* GetMenu(size_t index) const { return m_entries[index].menu; }
  // The title as given, with its "&".
  const wxString& GetMenuLabel(size_t index) const { return m_entries[index].title; }
  // True for an item-less wxFlatMenu made with an id.
  bool IsLink(size_t index) const;
  // Where the title is drawn (client coordinates).
  wxRect GetTitleRect(size_t index) const;
  // The title whose menu is open, -1 when none.
  int GetOpenMenu() const { return m_open; }

  // What a click on the title does: pops the menu up under it (returning
  // when it closes) or sends the link's command.
  void OpenMenu(size_t index);

  wxFMRendererBase* GetRenderer() const;

 protected:
  wxSize DoGetBestClientSize() const override;

 private:
  struct Entry {
    wxMenu* menu;
    wxString title;
    int width;  // of the title's box
  };

  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnTitleKey(wxCommandEvent& event);

  int HitTest(const wxPoint& point) const;
  // Builds and installs the accelerator table of the top-level window.
  void InstallAccelerators();

  std::vector<Entry> m_entries;
  bool m_skinned;
  int m_hover = -1;
  int m_open = -1;
  // The commands of the Alt+letter keys: m_titleKeyBase + the title's index.
  wxWindowID m_titleKeyBase = wxID_NONE;
  int m_titleKeyCount = 0;
  wxWindow* m_acceleratorOwner = nullptr;
};
