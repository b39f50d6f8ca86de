#include "editor_launch.h"

#include <wx/intl.h>
#include <wx/utils.h>

#include "child_command.h"
#include "message_box.h"
#include "settings.h"
#include "shell_tools.h"

bool OpenInEditor(wxWindow* parent, const wxString& file) {
  const wxString editor = CSettings::Get().GetEditor();
  wxString path;
  wxGetEnv("PATH", &path);
  // The launch itself cannot tell a program that fails to start (that
  // happens in the detached child), so it is looked for first.
  if (editor.empty() || FindProgram(editor, path).empty() ||
      !LaunchDetached(MakeEditorCommand(editor, file))) {
    ShowMessage(parent, _("No text editor was found. Please set the key editor in main.ini."));
    return false;
  }
  return true;
}
