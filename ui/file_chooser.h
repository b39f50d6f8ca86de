// The program's way of asking the user for a file: the toolkit's file
// dialog, behind one function so that tests can stand in for the user. (On
// GTK a test cannot give the native dialog a path to return, so tests that
// need a chosen file replace the dialog here; the dialog itself is driven by
// hand in one picker test.)
#pragma once

#include <wx/string.h>

#include <functional>

class wxWindow;

// What the dialog is asked for.
struct FileRequest {
  wxWindow* parent = nullptr;
  wxString message;    // the dialog's title
  wxString directory;  // where it opens, "" for its default
  wxString fileName;   // the name preset, "" for none
  wxString wildcard;
  long style = 0;  // wxFD_OPEN, wxFD_SAVE | wxFD_OVERWRITE_PROMPT...
};

// Shows a modal file dialog (name "filedlg") for `request`; the chosen
// path, "" when the user cancelled.
wxString ChooseFile(const FileRequest& request);

// Makes `chooser` answer every request instead of the dialog; an empty
// function brings the dialog back. Main thread only.
void SetFileChooser(std::function<wxString(const FileRequest&)> chooser);
