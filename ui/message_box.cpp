#include "message_box.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

void ShowMessage(wxWindow* parent, const wxString& text, const wxString& caption) {
  wxMessageDialog box(parent, text, caption, wxOK | wxICON_INFORMATION);
#ifdef __WXGTK__
  // The toolkit leaves the GTK box untitled when the caption is its own
  // default one, which is "Message", and GTK gives a box no title of its
  // own. The title is set once the native box exists, inside ShowModal.
  // The call goes with the box when the box is answered without being shown
  // (a test's expectation) or closed first.
  box.CallAfter([&box, caption] {
    if (box.GetHandle()) box.wxTopLevelWindow::SetTitle(caption);
  });
#endif
  box.ShowModal();
}

wxString EpubcheckCaption() { return _("Check result of Epubcheck"); }
