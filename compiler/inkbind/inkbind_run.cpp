/*
 * Takes the arguments after the program name through one compile run to an exit code. RunInkbind
 * prints the banner, starts the class module, reads the options, finds the source and derives the
 * book's path, then hands source, path and options to the driver that FindBuildDriver picks by
 * extension. A step that fails returns 2 at once, so a driver sees only a source that was found.
 */
#include "inkbind_run.h"

#include <cstdio>

#include "build_from_epub.h"
#include "build_from_html.h"
#include "build_from_opf.h"
#include "com/com_module.h"
#include "com/plugin_libraries.h"
#include "console_output.h"
#include "dump_css_file.h"
#include "inkbind_version.h"
#include "source_lookup.h"

namespace {

struct DriverEntry {
  const char16_t* extension;
  BuildDriver driver;
};

// ORDER DRIVERS: extensions are tried in this order.
const DriverEntry kDrivers[] = {
    {u"html", BuildFromHtml}, {u"htm", BuildFromHtml}, {u"opf", BuildFromOpf},
    {u"epub", BuildFromEpub}, {u"css", DumpCssDriver},
};

}  // namespace

// Takes the first entry that matches, so "book.htm" ends up at BuildFromHtml.
BuildDriver FindBuildDriver(const String& extension, bool* known) {
  for (const DriverEntry& entry : kDrivers) {
    if (extension.EqualsWide(entry.extension)) {
      *known = true;
      return entry.driver;
    }
  }
  *known = false;
  return nullptr;
}

void PrintBanner() {
  char version[64];
  std::snprintf(version, sizeof version, "* Tavrel inkbind.exe V%u.%.1u build %u  *\n",
                kInkbindVersionMajor, kInkbindVersionMinor, kInkbindBuild);
  PrintText("\n*****************************************\n");
  PrintText(version);
  PrintText("* A command line e-book compiler        *\n");
  PrintText("*****************************************\n\n");
}

int RunInkbind(const String* args, int count) {
  PrintBanner();
  if (count <= 0) {
    PrintUsage();
    return 0;
  }
  ComModule module;
  if (!module.Start()) {
    PrintText("Failed to start COM objects handling.\n");
    return 2;
  }
  module.AddPluginLibraries(PluginFolders());
  CommandLine line = ReadCommandLine(args, count);
  // Options that are a whole run in themselves, such as showing the release notes, end here with
  // their own exit code, before a source is asked for.
  if (line.ended) return line.exit_code;
  BuildOptions& options = line.options;
  if (line.source.length() == 0) {
    PrintText("Error: Source file not specified\n");
    return 2;
  }
  if (options.minimiseVersion) PrintText("opt version: try to minimize (default)\n");
  // The two options contradict each other, so with both set both are dropped and the run is a full
  // build.
  if (options.onlyDeps && options.noDeps) {
    options.onlyDeps = options.noDeps = false;
    PrintText("opt onlydeps & nodeps: conflict, building normally\n");
  }
  String source;
  if (!FindSourceFile(line.source, &source)) {
    PrintText("Error: Could not find file \"");
    PrintString(line.source);
    PrintText("\"\n");
    return 2;
  }
  // Derived from the path that was found, not from the name as typed.
  String output;
  MakeOutputPath(source, &output);
  const String extension = SourceExtension(source);
  bool known = false;
  BuildDriver driver = FindBuildDriver(extension, &known);
  if (!known || driver == nullptr) return 2;
  const int result = driver(source, output, options);
  module.Stop();
  return result;
}
