// Opening a file in the user's text editor (the job log, the rule script).
#pragma once

#include <wx/string.h>

class wxWindow;

// Starts the editor (CSettings::GetEditor) on `file` without waiting, the
// editor and the file each one whole argument. When no editor is set or
// found, or the one set cannot be started (neither an executable file nor a
// program on the PATH), the user is told "No text editor was found. Please
// set the key editor in main.ini." and the result is false.
bool OpenInEditor(wxWindow* parent, const wxString& file);
