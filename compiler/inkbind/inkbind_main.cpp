// inkbind: the console e-book compiler. Reads an OPF package, an HTML file or
// an EPUB (or a style sheet to normalise) named on its command line and
// writes a "tavr" book beside it. See inkbind_run.h for the run and its exit
// codes.
//
// Arguments arrive as UTF-8 and become the compiler's UTF-16 Strings (bytes
// that are not UTF-8 read as U+FFFD). An exception that escapes the run (an
// allocation failure in code that allocates with new) is reported as error
// 222 and ends the run with 2; the stack is unwound first, so every build
// object deletes its temporary files on the way.
#include <cstring>
#include <exception>
#include <vector>

#include "core_string.h"
#include "inkbind_run.h"
#include "interrupt_cleanup.h"
#include "native_path.h"
#include "reporter.h"

int main(int argc, char** argv) {
  // Interrupted (SIGTERM, SIGINT, SIGHUP), the run removes its temporary
  // files and folders and ends by the signal.
  InterruptCleanup::InstallHandlers();
  try {
    std::vector<String> args;
    args.reserve(argc > 1 ? argc - 1 : 0);
    for (int i = 1; i < argc; ++i) {
      String& argument = args.emplace_back(u"");
      AppendNativeName(&argument, argv[i], std::strlen(argv[i]));
    }
    return RunInkbind(args.data(), static_cast<int>(args.size()));
  } catch (...) {
    Reportable run;
    Reporter::ReportError(222, &run);
    return 2;
  }
}
