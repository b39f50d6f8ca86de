#include "command_line.h"

#include <wx/msgout.h>

const wxCmdLineEntryDesc kCommandLine[] = {
    {wxCMD_LINE_SWITCH, "h", "help", "displays help on the command line parameters",
     wxCMD_LINE_VAL_NONE, wxCMD_LINE_OPTION_HELP},
    {wxCMD_LINE_OPTION, "c", "config", "path of configuration file", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};

int CheckCommandLine(int argc, char** argv) {
  // No application exists yet: the parser's usage and messages go through
  // the message output, which is standard error here.
  wxMessageOutputStderr out;
  wxMessageOutput* previous = wxMessageOutput::Set(&out);
  wxCmdLineParser parser(kCommandLine, argc, argv);
  parser.SetSwitchChars("-");
  const int result = parser.Parse(true);
  wxMessageOutput::Set(previous);
  if (result == -1) return 0;
  if (result > 0) return 1;
  return -1;
}
