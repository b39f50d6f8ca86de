#include "addon_dlg.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filepicker.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <climits>
#include <cstdlib>

#include "app_config.h"
#include "settings.h"
#include "wizard_controls.h"

// clang-format off
wxBEGIN_EVENT_TABLE(CAddonDlg, wxDialog)
  EVT_BUTTON(wxID_OK, CAddonDlg::OnOk)
  EVT_BUTTON(wxID_CANCEL, CAddonDlg::OnCancel)
  EVT_BUTTON(wxID_APPLY, CAddonDlg::OnApply)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
  // The path the user sees: the picker's text field, which may hold a path
  // that names no file yet (the native button only keeps existing ones).
  wxString PickerPath(wxFilePickerCtrl * picker) {
    if (!picker) return wxString();
    if (const wxTextCtrl* text = picker->GetTextCtrl()) return text->GetValue();
    return picker->GetPath();
  }

  void ShowPath(wxFilePickerCtrl * picker, const wxString& path) {
    if (!picker) return;
    picker->SetPath(path);
    // SetPath leaves the field alone for a path the native button refuses.
    if (wxTextCtrl* text = picker->GetTextCtrl()) text->ChangeValue(path);
  }

  // Selects `index` when the list has it; otherwise nothing is selected.
  void Select(wxChoice * list, int index) {
    if (!list) return;
    list->SetSelection(index >= 0 && static_cast<unsigned>(index) < list->GetCount() ? index
                                                                                     : wxNOT_FOUND);
  }

  int Selection(const wxChoice* list) {
    const int index = list ? list->GetSelection() : wxNOT_FOUND;
    return index == wxNOT_FOUND ? 0 : index;
  }

}  // namespace

int ParseDpiText(const wxString& text) {
  const std::string bytes = text.utf8_string();
  const long long value = std::strtoll(bytes.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

CAddonDlg::CAddonDlg(wxWindow* parent) {
  wxXmlResource::Get()->LoadDialog(this, parent, "idd_options");
  m_pdfEngine = XRCCTRL(*this, "idc_options_pdfeng", wxFilePickerCtrl);
  m_epubScript = XRCCTRL(*this, "idc_scripts_epub", wxFilePickerCtrl);
  m_htmlScript = XRCCTRL(*this, "idc_scripts_html", wxFilePickerCtrl);
  m_dpi = XRCCTRL(*this, "idc_options_dpi", wxComboBox);
  m_minSize = XRCCTRL(*this, "idc_options_minsize", wxChoice);
  m_minSpace = XRCCTRL(*this, "idc_options_minspace", wxChoice);
  // These texts are not translated.
  if (m_dpi) {
    for (const char* dpi : {"72", "96", "120", "144"}) m_dpi->Append(dpi);
  }
  if (m_minSize) {
    for (const char* size : {"600X480", "800X600", "1024X768"}) m_minSize->Append(size);
  }
  if (m_minSpace) {
    for (const char* width : {"30% of average character width", "40% of average character width",
                              "50% of average character width"}) {
      m_minSpace->Append(width);
    }
    // Its texts arrived after the dialog was laid out. Its page keeps its
    // size, so only a new layout of the page gives the choice its width.
    FitChoiceToTexts(m_minSpace);
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    m_minSpace->GetParent()->Layout();
  }
}

bool CAddonDlg::TransferDataToWindow() {
  wxFileConfig& config = GetAppConfig();
  CSettings& settings = CSettings::Get();
  ShowPath(m_pdfEngine, config.Read(kIniPdfEng, wxEmptyString));
  if (auto* skin = XRCCTRL(*this, "idc_options_skin", wxCheckBox)) {
    skin->SetValue(config.Read(kIniUseSkin, wxEmptyString) == "1");
  }
  ShowPath(m_epubScript, config.Read(kIniScriptsEpub, wxEmptyString));
  ShowPath(m_htmlScript, config.Read(kIniScriptsHtml, wxEmptyString));
  if (m_dpi) m_dpi->SetValue(wxString::Format("%d", settings.GetDpi()));
  Select(m_minSize, settings.GetMinWinSize());
  Select(m_minSpace, settings.GetMinSpaceWidth());
  return wxDialog::TransferDataToWindow();
}

void CAddonDlg::Apply() {
  wxFileConfig& config = GetAppConfig();
  CSettings& settings = CSettings::Get();
  config.Write(kIniPdfEng, PickerPath(m_pdfEngine));
  const auto* skin = XRCCTRL(*this, "idc_options_skin", wxCheckBox);
  config.Write(kIniUseSkin, skin && skin->GetValue() ? "1" : "0");
  config.Write(kIniScriptsEpub, PickerPath(m_epubScript));
  config.Write(kIniScriptsHtml, PickerPath(m_htmlScript));
  settings.SetDpi(m_dpi ? ParseDpiText(m_dpi->GetValue()) : 0);
  settings.SetMinWinSize(Selection(m_minSize));
  settings.SetMinSpaceWidth(Selection(m_minSpace));
  SetSpaceWidthFactor(settings.GetMinSpaceWidth());
  SaveAppConfig();
}

void CAddonDlg::OnOk(wxCommandEvent&) {
  Apply();
  EndModal(wxID_OK);
}

void CAddonDlg::OnCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

void CAddonDlg::OnApply(wxCommandEvent&) { Apply(); }
