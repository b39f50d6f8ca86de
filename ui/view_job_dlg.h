// CViewJobDlg: the Converted Files dialog (View > Converted Files). It lists
// the books of the history table t_jobs in the application database, newest
// first, those of the last year at first and any age through the name filter,
// and opens a book, opens its folder or copies the folder's path.
//
// The database is only read, each fill opening it anew; a missing database or
// table, or any database error, leaves the list with what it has (possibly
// nothing) without a message. Books and folders are opened with the desktop's
// default program (ShellOpen). Main thread only.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

class wxListCtrl;
class wxTextCtrl;

// One year of 365.2422 days, in seconds: the span the list shows unfiltered.
inline constexpr long kHistoryYearSeconds = 31556926;

class CViewJobDlg : public wxDialog {
 public:
  // Loads "idd_viewjobs" from the dialog resource and lists the last year's
  // books of `databasePath` (the application database unless a test gives
  // another one).
  CViewJobDlg(wxWindow* parent, const wxString& databasePath);
  explicit CViewJobDlg(wxWindow* parent);

  wxListCtrl* GetList() const { return m_list; }

 private:
  // Empties the list and fills it with the rows whose name contains `filter`
  // (the database's LIKE: ASCII letters in any case, '%' and '_' wildcards),
  // or with the last year's rows when `filter` is empty.
  void Fill(const wxString& filter);
  // The index of the selected item; -1 (and the box asking for one) when
  // none is selected.
  long SelectedItem();
  wxString ItemText(long item, int column) const;

  void OnFilterText(wxCommandEvent& event);
  void OnExit(wxCommandEvent& event);
  void OnOpenEbook(wxCommandEvent& event);
  void OnExplorePath(wxCommandEvent& event);
  void OnCopyPath(wxCommandEvent& event);

  wxString m_databasePath;
  wxListCtrl* m_list = nullptr;
  wxTextCtrl* m_filter = nullptr;
};
