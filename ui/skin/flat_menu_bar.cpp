/*
 * Draws a menu bar and turns clicks and Alt keys on its titles into popup menus or link commands.
 * Append measures a title and rebuilds the accelerator table of the top-level window. Mouse
 * presses and title keys both end in a deferred OpenMenu, which runs the popup or sends the link's
 * event. Painting and hit testing share GetTitleRect, and the paint code reads the hovered and
 * open indexes that the mouse handlers and OpenMenu keep up to date.
 */
#include "flat_menu_bar.h"

#include <wx/accel.h>
#include <wx/dcbuffer.h>
#include <wx/toplevel.h>

#include "fm_renderer.h"

namespace {

// Room left and right of a title's text, and above and below it.
constexpr int kTitlePadding = 9;
constexpr int kBarPadding = 5;
// The most titles the bar reserves Alt+letter commands for.
constexpr int kMaxTitleKeys = 32;

}  // namespace

wxFlatMenu::wxFlatMenu(int id, int /*number*/, const wxColour& colour)
    : m_linkId(id), m_colour(colour) {}

wxFlatMenuBar::wxFlatMenuBar(wxWindow* parent, wxWindowID id, bool skinned) : m_skinned(skinned) {
  // wxAutoBufferedPaintDC in OnPaint requires this style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator,
         "flatmenubar");
  // The font has to be set before the initial size is worked out, since the best height comes from
  // it.
  SetFont(GetRenderer()->GetFont());
  SetInitialSize();
  Bind(wxEVT_PAINT, &wxFlatMenuBar::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &wxFlatMenuBar::OnLeftDown, this);
  Bind(wxEVT_MOTION, &wxFlatMenuBar::OnMotion, this);
  Bind(wxEVT_LEAVE_WINDOW, &wxFlatMenuBar::OnLeave, this);
}

wxFlatMenuBar::~wxFlatMenuBar() {
  // The top-level window can outlive the bar, so the handler bound to it must go, with the same id
  // range as in InstallAccelerators, before the ids are given back.
  if (m_acceleratorOwner && m_titleKeyBase != wxID_NONE) {
    m_acceleratorOwner->SetAcceleratorTable(wxNullAcceleratorTable);
    m_acceleratorOwner->Unbind(wxEVT_MENU, &wxFlatMenuBar::OnTitleKey, this, m_titleKeyBase,
                               m_titleKeyBase + kMaxTitleKeys - 1);
    wxWindow::UnreserveControlId(m_titleKeyBase, kMaxTitleKeys);
  }
  for (Entry& entry : m_entries) delete entry.menu;
}

wxFMRendererBase* wxFlatMenuBar::GetRenderer() const {
  return m_skinned ? wxFMRendererMgr::Get().GetRenderer()
                   : wxFMRendererMgr::Get().GetDefaultRenderer();
}

bool wxFlatMenuBar::Append(wxMenu* menu, const wxString& title) {
  // The limit keeps each title's index inside the reserved id range. On false the bar has not
  // taken the menu, and it stays with the caller.
  if (!menu || m_entries.size() >= kMaxTitleKeys) return false;
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  // Measured without the "&", which is not drawn. A text of 40 pixels gives a box of 58.
  const int width = dc.GetTextExtent(wxControl::RemoveMnemonics(title)).x + 2 * kTitlePadding;
  m_entries.push_back({menu, title, width});
  // The shortcuts are read from the menu now, so its items should be in place before Append; later
  // ones wait for the next Append.
  InstallAccelerators();
  // wxWindow caches the best size, so a new title would otherwise not count in the layout.
  InvalidateBestSize();
  Refresh();
  return true;
}

bool wxFlatMenuBar::IsLink(size_t index) const {
  auto* flat = dynamic_cast<wxFlatMenu*>(m_entries[index].menu);
  // Checked afresh on each call: a link that is given items turns into an ordinary menu. The index
  // must be valid.
  return flat && flat->GetLinkId() != wxID_NONE && flat->GetMenuItemCount() == 0;
}

wxRect wxFlatMenuBar::GetTitleRect(size_t index) const {
  int x = 2;
  // Titles stand 2 pixels apart. Widths of 40 and 50 start at 2 and 44, and DoGetBestClientSize
  // adds up to 96 in the same way, so both must change together.
  for (size_t i = 0; i < index; ++i) x += m_entries[i].width + 2;
  return wxRect(x, 2, m_entries[index].width, GetClientSize().y - 4);
}

wxSize wxFlatMenuBar::DoGetBestClientSize() const {
  wxClientDC dc(const_cast<wxFlatMenuBar*>(this));
  dc.SetFont(GetFont());
  int width = 2;
  for (const Entry& entry : m_entries) width += entry.width + 2;
  return wxSize(width, dc.GetCharHeight() + 2 * kBarPadding);
}

void wxFlatMenuBar::InstallAccelerators() {
  wxWindow* top = wxGetTopLevelParent(this);
  if (!top) return;
  // The ids are reserved and the handler bound once; later calls only rebuild the table.
  if (m_titleKeyBase == wxID_NONE) {
    m_titleKeyBase = wxWindow::NewControlId(kMaxTitleKeys);
    top->Bind(wxEVT_MENU, &wxFlatMenuBar::OnTitleKey, this, m_titleKeyBase,
              m_titleKeyBase + kMaxTitleKeys - 1);
    m_acceleratorOwner = top;
  }
  std::vector<wxAcceleratorEntry> entries;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const wxString& title = m_entries[i].title;
    const int amp = title.Find('&');
    // An "&" at the very end has no letter after it and gives no key.
    if (amp != wxNOT_FOUND && amp + 1 < static_cast<int>(title.length())) {
      const wxUniChar letter = wxToupper(title[amp + 1]);
      // A link's key sends its own command straight away, while a menu's key goes through
      // OnTitleKey. "&File" as the first title gives Alt+F with m_titleKeyBase + 0.
      const int command = IsLink(i) ? static_cast<wxFlatMenu*>(m_entries[i].menu)->GetLinkId()
                                    : m_titleKeyBase + static_cast<int>(i);
      entries.emplace_back(wxACCEL_ALT, static_cast<int>(letter.GetValue()), command);
    }
    for (wxMenuItem* item : m_entries[i].menu->GetMenuItems()) {
      if (item->IsSeparator()) continue;
      // Create reads the part of the label after the tab and returns null when there is no
      // shortcut. The result belongs to the caller.
      std::unique_ptr<wxAcceleratorEntry> accel(wxAcceleratorEntry::Create(item->GetItemLabel()));
      if (accel) entries.emplace_back(accel->GetFlags(), accel->GetKeyCode(), item->GetId());
    }
  }
  top->SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

int wxFlatMenuBar::HitTest(const wxPoint& point) const {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if (GetTitleRect(i).Contains(point)) return static_cast<int>(i);
  }
  return -1;
}

void wxFlatMenuBar::OpenMenu(size_t index) {
  // The popup runs its own event loop, in which another deferred call can arrive; it is dropped
  // while a menu is open.
  if (index >= m_entries.size() || m_open >= 0) return;
  if (IsLink(index)) {
    wxCommandEvent link(wxEVT_MENU, static_cast<wxFlatMenu*>(m_entries[index].menu)->GetLinkId());
    link.SetEventObject(this);
    // As a command event it travels up from the bar to its parent windows until one handles it.
    ProcessWindowEvent(link);
    return;
  }
  m_open = static_cast<int>(index);
  Refresh();
  // Paints the pressed title at once, before PopupMenu blocks until the menu closes.
  Update();
  PopupMenu(m_entries[index].menu, GetTitleRect(index).GetBottomLeft());
  m_open = -1;
  // The pointer may have moved while the menu was open, so the hovered title is looked up again.
  m_hover = HitTest(ScreenToClient(wxGetMousePosition()));
  Refresh();
}

void wxFlatMenuBar::OnTitleKey(wxCommandEvent& event) {
  const int index = event.GetId() - m_titleKeyBase;
  if (index >= 0 && index < static_cast<int>(m_entries.size())) {
    // Out of the key handling first: the popup runs its own loop.
    CallAfter([this, index] { OpenMenu(index); });
  }
}

void wxFlatMenuBar::OnLeftDown(wxMouseEvent& event) {
  const int index = HitTest(event.GetPosition());
  // Deferred, as in OnTitleKey, so that the mouse press is finished before the popup starts.
  if (index >= 0) CallAfter([this, index] { OpenMenu(index); });
}

void wxFlatMenuBar::OnMotion(wxMouseEvent& event) {
  const int hover = HitTest(event.GetPosition());
  // Repaints only when the hovered title changes, not on every mouse move.
  if (hover != m_hover) {
    m_hover = hover;
    Refresh();
  }
  event.Skip();
}

void wxFlatMenuBar::OnLeave(wxMouseEvent& event) {
  if (m_hover != -1) {
    m_hover = -1;
    Refresh();
  }
  event.Skip();
}

void wxFlatMenuBar::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  wxFMRendererBase* renderer = GetRenderer();
  const wxSize size = GetClientSize();
  if (wxFMArtManager::GetMenuBarDrawsBackground()) {
    renderer->DrawMenuBarBackground(dc, size.x, size.y);
  }
  renderer->DrawBackground(dc, wxRect(size));

  dc.SetFont(GetFont());
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const wxRect rect = GetTitleRect(i);
    // Pressed comes before hover, so an open title keeps its look with the pointer over it.
    const int state = static_cast<int>(i) == m_open    ? wxFM_STATE_PRESSED
                      : static_cast<int>(i) == m_hover ? wxFM_STATE_HOVER
                                                       : wxFM_STATE_NORMAL;
    wxColour text;
    // A link's face is drawn in every state, an ordinary title's only when hovered or open.
    if (IsLink(i)) {
      renderer->DrawButtonColour(
          dc, rect, static_cast<wxFlatMenu*>(m_entries[i].menu)->GetLinkColour(), state);
      text = renderer->GetSecondTextColour();
    } else {
      if (state != wxFM_STATE_NORMAL) renderer->DrawMenuBarButton(dc, rect, state);
      text = !IsEnabled()                 ? renderer->GetDisabledTextColour()
             : state == wxFM_STATE_NORMAL ? renderer->GetTextColour()
                                          : renderer->GetHighlightTextColour();
    }
    wxString label;
    // "&File" gives the label "File" and index 0, the letter DrawLabel underlines; without an "&"
    // the index is -1 and nothing is underlined.
    const int accel = FindAccelIndex(m_entries[i].title, &label);
    dc.SetTextForeground(text);
    dc.DrawLabel(label, rect, wxALIGN_CENTER, accel);
  }
}
