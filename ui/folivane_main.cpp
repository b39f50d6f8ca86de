// folivane's entry point. The command line is checked before the toolkit
// starts, since the toolkit needs a display to start at all.
//
// Exit codes: 0 after a normal end or -h; 1 for a rejected command line, no
// usable display, or a user-interface resource that cannot be loaded (one
// line on standard error in each case).
#include <wx/app.h>

#include "command_line.h"
#include "my_app.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
  const int early = CheckCommandLine(argc, argv);
  if (early >= 0) return early;
  return wxEntry(argc, argv) == 0 ? 0 : 1;
}
