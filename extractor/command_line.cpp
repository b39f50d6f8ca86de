#include "command_line.h"

#include <wx/cmdline.h>
#include <wx/msgout.h>

#include <algorithm>
#include <climits>

namespace {

// The usage text is printed from this table; keep the names in step with the
// Found() calls in ParseCommandLine.
const wxCmdLineEntryDesc kSheetmineOptions[] = {
    {wxCMD_LINE_SWITCH, "h", "help", "show this help message", wxCMD_LINE_VAL_NONE,
     wxCMD_LINE_OPTION_HELP},
    {wxCMD_LINE_SWITCH, "v", "verbose", "be verbose", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_OPTION, "d", "dir", "working directory (current working directory is default)",
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "c", "config", "specify config file", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "e", "encoding_dir", "root directory of encoding data",
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "o", "output", "output format: database(default), image",
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "r", "dpi", "DPI", wxCMD_LINE_VAL_NUMBER, 0},
    {wxCMD_LINE_OPTION, "p", "page", "all pages by default; may be repeated",
     wxCMD_LINE_VAL_NUMBER, wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_SWITCH, "i", "input-pages",
     "image mode: render the pages named on standard input, one number a line, as they come",
     wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_PARAM, nullptr, nullptr, "PDF file", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_USAGE_TEXT, nullptr, nullptr,
     "\nThe config file is accepted and ignored: the poppler renderer reads no "
     "configuration file.",
     wxCMD_LINE_VAL_NONE, 0},
    wxCMD_LINE_DESC_END,
};

void ReportError(wxCmdLineParser& parser, const wxString& message) {
  wxMessageOutput::Get()->Printf("sheetmine: %s\n", message);
  parser.Usage();
}

// Reads a number option into an int; false (with a message) when it is below
// `min_value` or does not fit an int.
bool ReadInt(wxCmdLineParser& parser, const char* name, long min_value, const char* what,
             int* out) {
  long value = 0;
  if (!parser.Found(name, &value)) return true;
  if (value < min_value) {
    ReportError(parser,
                wxString::Format("%s must be %ld or more, not %ld", what, min_value, value));
    return false;
  }
  if (value > INT_MAX) {
    ReportError(parser, wxString::Format("%s %ld is too large", what, value));
    return false;
  }
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

CommandLineResult ParseCommandLine(int argc, char** argv, RunSettings* settings) {
  wxCmdLineParser parser(kSheetmineOptions, argc, argv);
  // Only '-' introduces an option: a path such as /home/x.pdf is a parameter.
  parser.SetSwitchChars("-");
  switch (parser.Parse(true)) {
    case 0:
      break;
    case -1:
      return CommandLineResult::kHelp;
    default:
      return CommandLineResult::kError;
  }
  settings->pdf_path = parser.GetParam(0);
  settings->verbose = parser.Found("v");
  parser.Found("d", &settings->dir);
  // An empty folder would put the database at "/data.sqlite".
  if (settings->dir.empty()) settings->dir = ".";
  parser.Found("c", &settings->config);
  parser.Found("e", &settings->encoding_dir);
  parser.Found("o", &settings->output);
  if (settings->output != "database" && settings->output != "image") {
    ReportError(parser, wxString::Format("unknown output format \"%s\" (use database or image)",
                                         settings->output));
    return CommandLineResult::kError;
  }
  if (!ReadInt(parser, "r", 1, "the resolution (DPI)", &settings->dpi)) {
    return CommandLineResult::kError;
  }
  // Each -p names one more page (the engine renders the pages of a book's
  // figures in one run). Any page number below 1 means all pages, so only
  // the upper bound matters.
  bool all_pages = false;
  settings->pages.clear();
  for (const wxCmdLineArg& arg : parser.GetArguments()) {
    if (arg.GetKind() != wxCMD_LINE_OPTION || arg.GetShortName() != "p") continue;
    const long value = arg.GetLongVal();
    if (value > INT_MAX) {
      ReportError(parser, wxString::Format("the page number %ld is too large", value));
      return CommandLineResult::kError;
    }
    if (value < 1) all_pages = true;
    settings->pages.push_back(static_cast<int>(value));
  }
  std::sort(settings->pages.begin(), settings->pages.end());
  settings->pages.erase(std::unique(settings->pages.begin(), settings->pages.end()),
                        settings->pages.end());
  if (all_pages) settings->pages.clear();
  settings->input_pages = parser.Found("i");
  // The pages come one by one from a caller that keeps the run for many
  // pages; a database run takes the whole document, or its pages, at once.
  if (settings->input_pages && (settings->isDatabaseMode() || !settings->pages.empty())) {
    ReportError(parser, "-i renders in image mode only, and without -p");
    return CommandLineResult::kError;
  }
  return CommandLineResult::kRun;
}
