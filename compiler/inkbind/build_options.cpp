/*
 * Turns the command-line arguments into a CommandLine: the build settings, the source path, and
 * whether the run has already ended and with which exit code. One static table drives both the
 * matching of arguments and the usage text, so an option's spelling, help and confirmation line
 * stand together. ReadCommandLine walks the arguments from left to right, looks each one up and
 * applies a match at once, which may print, change the thread's priority or register a type
 * library. An option that finishes the run only marks the result as ended; the loop then stops and
 * the caller gets the code.
 */
#include "build_options.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "com/type_library.h"
#include "console_output.h"
#include "console_reporter.h"

namespace {

// Ties a row of kOptions to its case in ApplyOption. The switch there has no default, so a value
// added here without a case would at most print its line and change nothing.
enum class OptionAction {
  kCompressionNone,
  kCompressionPalmDoc,
  kCompressionHuffdic,
  kVerbose,
  kNoMinimise,
  kRebuild,
  kOnlyDeps,
  kNoDeps,
  kUnicode,
  kLowPriority,
  kRegisterTypeLibrary,
  kUnregisterTypeLibrary,
  kReleaseNotes,
  kGif,
  kPreserveImages,
  kAllScript,
};

struct CommandOption {
  const char16_t* name;
  const char16_t* slash_name;  // the same option written with '/', or null
  // The usage line's text after "   <name>: "; null for options the usage
  // does not list.
  const char* help;
  // Printed when the option is met; null for the options that end the run
  // (they print their own result).
  const char* line;
  OptionAction action;
};

// ORDER USAGE: the usage block lists the options in this order; the options
// without help text come last. Matching does not depend on the order, since
// every name is compared whole.
const CommandOption kOptions[] = {
    {u"-c0", nullptr, "no compression", "opt compression: no compression\n",
     OptionAction::kCompressionNone},
    {u"-c1", nullptr, "standard DOC compression", "opt compression: standard DOC compression\n",
     OptionAction::kCompressionPalmDoc},
    {u"-c2", nullptr, "Tavrel huffdic compression", "opt compression: Tavrel huffdic compression\n",
     OptionAction::kCompressionHuffdic},
    {u"-verbose", nullptr, "verbose output", "opt verbose: verbose output\n",
     OptionAction::kVerbose},
    {u"-nomin", nullptr, "do not minimize version", "opt version: not minimizing\n",
     OptionAction::kNoMinimise},
    {u"-rebuild", nullptr, "rebuilds all dependencies", "opt rebuild: will remove dynamic files\n",
     OptionAction::kRebuild},
    {u"-onlydeps", nullptr, "build only needed dependencies",
     "opt onlydeps: won't build actual book, only dependencies\n", OptionAction::kOnlyDeps},
    {u"-nodeps", nullptr, "do not check/build dependencies",
     "opt nodeps: dependencies won't be built, even if necessary, built book will probably be "
     "bad\n",
     OptionAction::kNoDeps},
    {u"-unicode", nullptr, "force build of Unicode book", "opt unicode: forces UTF8 output\n",
     OptionAction::kUnicode},
    {u"-lowpriority", nullptr, "set the QUIREBUILD thread priority to low (background build)",
     "opt: quirebuild main thread priority set to 'below normal'\n", OptionAction::kLowPriority},
    {u"-regserver", u"/regserver", "register the ZAZODavado Type Library", nullptr,
     OptionAction::kRegisterTypeLibrary},
    {u"-unregserver", u"/unregserver", "unregister the ZAZODavado Type Library", nullptr,
     OptionAction::kUnregisterTypeLibrary},
    {u"-releasenotes", nullptr, "display release notes", nullptr, OptionAction::kReleaseNotes},
    {u"-gif", nullptr, "images are converted to GIF format (no JPEG in the book)",
     "opt: gif image conversion (no jpeg)\n", OptionAction::kGif},
    {u"-preserve_img", nullptr, nullptr, "opt: original Image size will be preserved\n",
     OptionAction::kPreserveImages},
    {u"-allscript", nullptr, nullptr, "opt allscript : authorize all scripting\n",
     OptionAction::kAllScript},
};

// Returns a pointer into the static table, so it stays valid for the whole run, or null when no
// spelling matches. Null is not yet an error: ReadCommandLine decides whether the argument is a
// path or an unsupported option. "-c10" gives null, as it equals neither "-c1" nor any other name.
const CommandOption* FindOption(const String& argument) {
  for (const CommandOption& option : kOptions) {
    if (argument.EqualsWide(option.name)) return &option;
    if (option.slash_name != nullptr && argument.EqualsWide(option.slash_name)) return &option;
  }
  return nullptr;
}

// One step below the thread's present priority (a higher nice value).
void LowerThreadPriority() {
  const id_t thread = static_cast<id_t>(gettid());
  // getpriority can return -1 as a real nice value, so only errno tells that from a failure, and
  // it must be cleared before the call.
  errno = 0;
  int nice_value = getpriority(PRIO_PROCESS, thread);
  if (nice_value == -1 && errno != 0) return;
  // A nice value of 0 becomes 1. On Linux, PRIO_PROCESS with a thread id changes that one thread
  // and not the whole process.
  setpriority(PRIO_PROCESS, thread, nice_value + 1);
}

// Only records the end and does not exit the process. ReadCommandLine tests the flag before the
// next argument, so whatever follows on the command line is not read.
void EndRun(CommandLine& result, int exit_code) {
  result.ended = true;
  result.exit_code = exit_code;
}

// Applies one option to the run; may end it.
void ApplyOption(const CommandOption& option, CommandLine& result) {
  BuildOptions& o = result.options;
  if (option.action != OptionAction::kLowPriority && option.line != nullptr) {
    PrintText(option.line);
  }
  switch (option.action) {
    case OptionAction::kCompressionNone:
      // The three compression options write the same field, so the last one given wins: "-c1 -c2"
      // leaves huffdic.
      o.compression = kCompressionNone;
      break;
    case OptionAction::kCompressionPalmDoc:
      o.compression = kCompressionPalmDoc;
      break;
    case OptionAction::kCompressionHuffdic:
      o.compression = kCompressionHuffdic;
      break;
    case OptionAction::kVerbose:
      // Goes straight to the console reporter and not into BuildOptions, so the returned
      // CommandLine carries no trace of it.
      TheConsoleReporter().SetVerbose(true);
      break;
    case OptionAction::kNoMinimise:
      o.minimiseVersion = false;
      break;
    case OptionAction::kRebuild:
      o.rebuild = true;
      break;
    case OptionAction::kOnlyDeps:
      o.onlyDeps = true;
      break;
    case OptionAction::kNoDeps:
      // Independent of onlyDeps. With both set, the package build loads the package, skips the
      // item build and returns 0 without writing a book.
      o.noDeps = true;
      break;
    case OptionAction::kUnicode:
      // Makes the builders choose UTF-8 even where the page or package would give Windows-1252.
      o.forceUnicode = true;
      break;
    case OptionAction::kLowPriority:
      // The line tells what was done, so it follows the change.
      LowerThreadPriority();
      PrintText(option.line);
      break;
    case OptionAction::kRegisterTypeLibrary:
      if (Succeeded(RegisterTypeLibrary())) {
        PrintText("OK: the ZAZODavado type library has been registered.\n");
        EndRun(result, 0);
      } else {
        PrintText(
            "Error: Failed to register the ZAZODavado type library. You need administrator "
            "rights to perform this action.\n");
        EndRun(result, 2);
      }
      break;
    case OptionAction::kUnregisterTypeLibrary:
      if (Succeeded(UnregisterTypeLibrary())) {
        PrintText("OK: the ZAZODavado type library has been unregistered.\n");
        EndRun(result, 0);
      } else {
        PrintText(
            "Error: Failed to un register the ZAZODavado type library. You need administrator "
            "rights to perform this action.\n");
        EndRun(result, 2);
      }
      break;
    case OptionAction::kReleaseNotes:
      PrintReleaseNotes();
      EndRun(result, 0);
      break;
    case OptionAction::kGif:
      o.jpegAllowed = false;
      break;
    case OptionAction::kPreserveImages:
      o.resizeImages = false;
      break;
    case OptionAction::kAllScript:
      o.allScript = true;
      break;
  }
}

}  // namespace

// Expects the arguments without the program name, since args[0] is treated like the others.
// Effects of earlier options stay when a later argument fails: "-c2 book.opf -foo" prints the
// huffdic line, stores the path, then reports "-foo" and ends with 2.
CommandLine ReadCommandLine(const String* args, int count) {
  CommandLine result;
  for (int i = 0; i < count && !result.ended; ++i) {
    const String& argument = args[i];
    if (const CommandOption* option = FindOption(argument)) {
      ApplyOption(*option, result);
      continue;
    }
    // Only '-' marks an option here: an argument that starts with '/' and
    // is not one of the two slash options is an absolute path (the PDF
    // converter passes its book that way).
    if (argument.StartsWithWide(u"-")) {
      PrintText("Error: unsupported argument ");
      PrintString(argument);
      EndRun(result, 2);
      break;
    }
    // A later path replaces an earlier one: "a.opf b.opf" leaves b.opf. Having no path at all is
    // not reported here, so the caller must check the source.
    result.source.Assign(argument);
  }
  return result;
}

void PrintUsage() {
  PrintText(
      "Usage : inkbind filename.opf/.htm/.html/.epub [-lowpriority] [-nomin] [-c0 or -c1 or c2]"
      " [-verbose] [-rebuild] [-onlydeps or -nodeps] [-unicode]\n"
      "Options:\n");
  for (const CommandOption& option : kOptions) {
    // Rows without help still work as options but stay out of the list. The slash spellings are
    // not printed either.
    if (option.help == nullptr) continue;
    PrintText("   ");
    PrintString(String(option.name));
    PrintText(": ");
    PrintText(option.help);
    PrintText("\n");
  }
}

void PrintReleaseNotes() {
  PrintText(
      "Release Notes:\n"
      "\n"
      "V6.2 build 43\n"
      "  - Books are written on Linux; file names are UTF-8 and '/' separates folders.\n"
      "  - Source files named with '*' or '?' take the first match in name order.\n"
      "  - Outside plug-ins are found through the program's own class registry.\n");
}
