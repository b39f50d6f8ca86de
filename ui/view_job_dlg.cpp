#include "view_job_dlg.h"

#include <wx/clipbrd.h>
#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/wxsqlite3.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <ctime>

#include "app_paths.h"
#include "message_box.h"
#include "shell_tools.h"
#include "sqlite_initializer.h"

namespace {

enum { kColumnName = 0, kColumnPath = 1, kColumnTime = 2 };

}  // namespace

CViewJobDlg::CViewJobDlg(wxWindow* parent)
    : CViewJobDlg(parent, CAppPaths::Get().GetDatabasePath()) {}

CViewJobDlg::CViewJobDlg(wxWindow* parent, const wxString& databasePath)
    : m_databasePath(databasePath) {
  wxXmlResource::Get()->LoadDialog(this, parent, "idd_viewjobs");
  m_list = XRCCTRL(*this, "ID_JOB_LIST", wxListCtrl);
  m_filter = XRCCTRL(*this, "ID_EBOOK_FILTER", wxTextCtrl);
  if (!m_list) return;
  m_list->InsertColumn(kColumnName, _("Name"), wxLIST_FORMAT_LEFT, 160);
  m_list->InsertColumn(kColumnPath, _("Path"), wxLIST_FORMAT_LEFT, 210);
  m_list->InsertColumn(kColumnTime, _("Created Time"), wxLIST_FORMAT_LEFT, 110);
  // The time column as wide as its heading and a time of this locale, with
  // room for the column's margins; the list shows all three columns whole.
  const int margin = 24;
  const int timeWidth = std::max(
      {110, GetTextExtent(_("Created Time")).x + margin,
       GetTextExtent(wxDateTime::Now().Format("%c", wxDateTime::Local)).x + margin});
  m_list->SetColumnWidth(kColumnTime, timeWidth);
  m_list->SetMinSize(wxSize(160 + 210 + timeWidth + margin, -1));
  if (GetSizer()) {
    GetSizer()->SetSizeHints(this);
    wxSize size = GetSize();
    size.IncTo(GetBestSize());
    SetSize(size);
  }
  Fill(wxEmptyString);

  Bind(wxEVT_TEXT, &CViewJobDlg::OnFilterText, this, XRCID("ID_EBOOK_FILTER"));
  Bind(wxEVT_BUTTON, &CViewJobDlg::OnExit, this, wxID_EXIT);
  // The dialog has no Cancel button, and without one Escape would do
  // nothing: it is Exit's key, as is the title bar's close box.
  SetEscapeId(wxID_EXIT);
  Bind(wxEVT_BUTTON, &CViewJobDlg::OnOpenEbook, this, XRCID("ID_OPEN_EBOOK"));
  Bind(wxEVT_BUTTON, &CViewJobDlg::OnExplorePath, this, XRCID("ID_EXPLORE_PATH"));
  Bind(wxEVT_BUTTON, &CViewJobDlg::OnCopyPath, this, XRCID("ID_COPY_PATH"));
}

void CViewJobDlg::Fill(const wxString& filter) {
  m_list->DeleteAllItems();
  // Every row goes in at the top, so the newest ends up first.
  const long top = m_list->GetItemCount();
  try {
    CSQLiteInitializer::Get();
    if (!wxFileName::FileExists(m_databasePath)) return;
    wxSQLite3Database db;
    db.Open(m_databasePath, wxEmptyString, WXSQLITE_OPEN_READONLY);
    db.SetBusyTimeout(2000);  // a worker may be adding its row
    wxSQLite3Statement query;
    if (filter.empty()) {
      query = db.PrepareStatement("select * from t_jobs where timestamp>? order by timestamp");
      query.Bind(1, wxLongLong(static_cast<long long>(std::time(nullptr)) - kHistoryYearSeconds));
    } else {
      query = db.PrepareStatement("select * from t_jobs where name like ? order by timestamp");
      query.Bind(1, "%" + filter + "%");
    }
    wxSQLite3ResultSet rows = query.ExecuteQuery();
    while (rows.NextRow()) {
      const long long stamp = rows.GetInt64("timestamp").GetValue();
      const long item = m_list->InsertItem(top, rows.GetString("name"));
      m_list->SetItem(item, kColumnPath, rows.GetString("path"));
      m_list->SetItem(item, kColumnTime,
                      wxDateTime(static_cast<time_t>(stamp)).Format("%c", wxDateTime::Local));
      m_list->SetItemData(item, static_cast<long>(stamp));
    }
  } catch (const wxSQLite3Exception&) {
    // The rows read so far stay.
  }
}

long CViewJobDlg::SelectedItem() {
  const long item = m_list ? m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1;
  if (item < 0) ShowMessage(this, _("Please select an ebook in the list."));
  return item;
}

wxString CViewJobDlg::ItemText(long item, int column) const {
  return m_list->GetItemText(item, column);
}

void CViewJobDlg::OnFilterText(wxCommandEvent& event) {
  if (m_filter) Fill(m_filter->GetValue());
  event.Skip();
}

void CViewJobDlg::OnExit(wxCommandEvent&) { EndModal(wxID_EXIT); }

void CViewJobDlg::OnOpenEbook(wxCommandEvent&) {
  const long item = SelectedItem();
  if (item < 0) return;
  const wxFileName book(ItemText(item, kColumnPath), ItemText(item, kColumnName));
  if (!book.FileExists()) {
    ShowMessage(this, _("This ebook does't exist."));
    return;
  }
  // No wait for the opener's verdict here: the dialog must not freeze.
  ShellOpen(book.GetFullPath(), 0);
}

void CViewJobDlg::OnExplorePath(wxCommandEvent&) {
  const long item = SelectedItem();
  if (item >= 0) ShellOpen(ItemText(item, kColumnPath), 0);
}

void CViewJobDlg::OnCopyPath(wxCommandEvent&) {
  const long item = SelectedItem();
  if (item < 0 || !wxTheClipboard->Open()) return;
  wxTheClipboard->SetData(new wxTextDataObject(ItemText(item, kColumnPath)));
  wxTheClipboard->Close();
}
