/*
 * Pairs a read-only text field with a Browse button and keeps the chosen path in m_path. Both the
 * constructor and OnBrowse go through SetPath, which updates the member and the field together so
 * they cannot drift apart.
 */
#include "my_file_picker_ctrl.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "file_chooser.h"
#include "wizard_controls.h"

wxIMPLEMENT_CLASS(CMyFilePickerCtrl, wxPanel);

CMyFilePickerCtrl::CMyFilePickerCtrl(wxWindow* parent, wxWindowID id, const wxString& path,
                                     const wxString& message, const wxString& wildcard,
                                     const wxPoint& pos, const wxSize& size, long dialogStyle,
                                     bool skinned)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      m_parent(parent),
      m_dialogStyle(dialogStyle),
      m_message(message),
      m_id(id),
      m_wildcard(wildcard),
      m_skinned(skinned) {
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  m_text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          wxTE_READONLY, wxDefaultValidator, "text");
  sizer->Add(m_text, 1, wxEXPAND);
  m_button = MakeWizardButton(this, wxID_ANY, _("Browse"), skinned);
  sizer->Add(m_button, 0, wxLEFT, 5);
  SetSizer(sizer);
  m_button->Bind(wxEVT_BUTTON, &CMyFilePickerCtrl::OnBrowse, this);
  // Comes last because SetPath writes to m_text, which must exist by then.
  SetPath(path);
}

CMyFilePickerCtrl::~CMyFilePickerCtrl() = default;

void CMyFilePickerCtrl::SetPath(const wxString& path) {
  m_path = path;
  // ChangeValue, unlike SetValue, sends no text event.
  m_text->ChangeValue(path);
}

void CMyFilePickerCtrl::OnBrowse(wxCommandEvent&) {
  FileRequest request{this, m_message, wxEmptyString, wxEmptyString, m_wildcard, m_dialogStyle};
  if (!m_path.empty()) {
    const wxFileName name(m_path);
    // For "/books/a.pdf" the dialog opens in "/books" with "a.pdf" preset.
    request.directory = name.GetPath(wxPATH_GET_VOLUME);
    request.fileName = name.GetFullName();
  }
  const wxString chosen = ChooseFile(request);
  // A cancelled dialog gives an empty string, and the previous path stays.
  if (!chosen.empty()) SetPath(chosen);
}
