// CMyFilePickerCtrl: the wizard's file picker (the PDF, a custom rule script,
// the output file): a text field showing the path and a "Browse" button that
// opens the file dialog (ChooseFile, so tests can answer it).
//
// The picker keeps its path in a member of its own: it changes only through
// Browse and SetPath. The text field is read-only, because text typed there
// would never become the path: the field would show one file while another
// is used. The wizard still writes the field when it renames the output
// (SetPath). Main thread only.
#pragma once

#include <wx/panel.h>

class wxTextCtrl;

class CMyFilePickerCtrl : public wxPanel {
 public:
  // `dialogStyle` is the file dialog's (wxFD_OPEN, or wxFD_SAVE |
  // wxFD_OVERWRITE_PROMPT); `message` its title. With `skinned` the Browse
  // button is a skin button.
  CMyFilePickerCtrl(wxWindow* parent, wxWindowID id, const wxString& path, const wxString& message,
                    const wxString& wildcard, const wxPoint& pos, const wxSize& size,
                    long dialogStyle, bool skinned);
  ~CMyFilePickerCtrl() override;
  CMyFilePickerCtrl(const CMyFilePickerCtrl&) = delete;
  CMyFilePickerCtrl& operator=(const CMyFilePickerCtrl&) = delete;

  // Stores the path and shows it.
  void SetPath(const wxString& path);
  // The last path set or browsed.
  const wxString& GetPath() const { return m_path; }
  wxTextCtrl* GetTextCtrl() const { return m_text; }
  wxWindow* GetBrowseButton() const { return m_button; }

 private:
  // Opens the dialog in the path's folder with its name preset (the
  // dialog's defaults for an empty path); OK takes the chosen path over.
  void OnBrowse(wxCommandEvent& event);

  wxWindow* m_button = nullptr;
  wxTextCtrl* m_text = nullptr;
  wxWindow* m_parent;
  wxString m_path;
  long m_dialogStyle;
  wxString m_message;
  int m_id;
  wxString m_wildcard;
  bool m_skinned;

  wxDECLARE_CLASS(CMyFilePickerCtrl);
};
