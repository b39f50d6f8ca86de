#include "message_box.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

void ShowMessage(wxWindow* parent, const wxString& text, const wxString& caption) {
  wxMessageDialog box(parent, text, caption, wxOK | wxICON_INFORMATION);
  box.ShowModal();
}

wxString EpubcheckCaption() { return _("Check result of Epubcheck"); }
