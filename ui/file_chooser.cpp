/*
 * Answers file requests through a replaceable function, falling back to the toolkit's modal dialog
 * while none is set.
 */
#include "file_chooser.h"

#include <wx/filedlg.h>

namespace {

std::function<wxString(const FileRequest&)>& Chooser() {
  // Built empty on first use, and an empty function tests false, which is what selects the dialog.
  static std::function<wxString(const FileRequest&)> chooser;
  return chooser;
}

}  // namespace

wxString ChooseFile(const FileRequest& request) {
  if (Chooser()) return Chooser()(request);
  wxFileDialog dialog(request.parent, request.message, request.directory, request.fileName,
                      request.wildcard, request.style, wxDefaultPosition, wxDefaultSize, "filedlg");
  return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

void SetFileChooser(std::function<wxString(const FileRequest&)> chooser) {
  Chooser() = std::move(chooser);
}
