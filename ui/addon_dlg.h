// CAddonDlg: the Options dialog (Tools > Options). It edits the extractor's
// path, the default rule scripts, the skin flag, the resolution, the window
// size and the minimum width of a space, all kept in main.ini.
//
// The controls show main.ini's values when the dialog is shown; Apply and OK
// write them back and save the whole file at once, Cancel writes nothing (what
// an earlier Apply saved stays). Paths are stored as typed, never checked:
// a wrong extractor shows up at the next import. The skin and the window size
// take effect at the next start, the space width at the next analysis, the
// resolution at the next import or page picture. Main thread only.
#pragma once

#include <wx/dialog.h>

class wxChoice;
class wxComboBox;
class wxFilePickerCtrl;

class CAddonDlg : public wxDialog {
 public:
  // Loads "idd_options" from the dialog resource and fills the three lists.
  explicit CAddonDlg(wxWindow* parent);

  // Controls <- main.ini and CSettings.
  bool TransferDataToWindow() override;
  // main.ini and CSettings <- controls, then main.ini saved.
  void Apply();

 private:
  void OnOk(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnApply(wxCommandEvent& event);

  wxFilePickerCtrl* m_pdfEngine = nullptr;
  wxFilePickerCtrl* m_epubScript = nullptr;
  wxFilePickerCtrl* m_htmlScript = nullptr;
  wxComboBox* m_dpi = nullptr;
  wxChoice* m_minSize = nullptr;
  wxChoice* m_minSpace = nullptr;

  wxDECLARE_EVENT_TABLE();
};

// The resolution as the options dialog reads its box: the decimal digits at
// the start of `text` (after blanks and an optional sign), 0 when there are
// none; beyond the range of int it is cut to the nearest end.
int ParseDpiText(const wxString& text);
