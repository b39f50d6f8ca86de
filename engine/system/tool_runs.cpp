#include "tool_runs.h"

#include <sys/stat.h>
#include <unistd.h>

#include "sync_run.h"

namespace {

// Why a run gave no verdict of its own, as one line for the user.
wxString DescribeAbnormalEnd(const wxString& what, const CChildCommand& command,
                             const CSyncRunResult& run, long timeoutMs) {
  if (!run.started) return wxString::Format("%s could not be started: %s", what, command.GetText());
  if (run.timedOut) {
    return wxString::Format("%s did not finish within %ld seconds and was stopped: %s", what,
                            timeoutMs / 1000, command.GetText());
  }
  return wxString();
}

bool IsNonEmptyFile(const wxString& path) {
  struct stat st;
  return ::stat(path.fn_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

bool RunEpubcheck(const wxString& jarPath, const wxString& epubPath, wxArrayString* errors,
                  long timeoutMs, const std::atomic<bool>* stop) {
  const CChildCommand command = MakeEpubcheckCommand(jarPath, epubPath);
  wxArrayString errLines;
  const CSyncRunResult run = RunSync(command, timeoutMs, nullptr, &errLines, stop);
  if (run.stopped) return false;
  if (errors) {
    WX_APPEND_ARRAY(*errors, errLines);
    const wxString why = DescribeAbnormalEnd("The EPUB validator", command, run, timeoutMs);
    if (!why.empty()) errors->Add(why);
  }
  return run.started && !run.timedOut && run.exitCode == 0;
}

bool RunEpubcheckForJob(bool javaInstalled, const wxString& jarPath, const wxString& epubPath,
                        wxArrayString* errors, long timeoutMs, const std::atomic<bool>* stop) {
  if (!javaInstalled || jarPath.empty()) return true;
  return RunEpubcheck(jarPath, epubPath, errors, timeoutMs, stop);
}

wxString MakeTavrPath(const wxString& epubPath) {
  // inkbind's own rule: what follows the last '.' of the file name becomes
  // "tavr"; a name without a dot gets the extension added.
  const int slash = epubPath.Find('/', true);
  const int dot = epubPath.Find('.', true);
  const wxString stem = dot != wxNOT_FOUND && dot > slash ? epubPath.Left(dot) : epubPath;
  return stem + ".tavr";
}

bool RunEbookCompiler(const wxString& compilerPath, const wxString& epubPath, wxArrayString& errors,
                      long timeoutMs, const std::atomic<bool>* stop) {
  if (compilerPath.empty()) return false;
  const wxString tavrPath = MakeTavrPath(epubPath);
  // A book left by an earlier run must not pass for the result of this one.
  ::unlink(tavrPath.fn_str());

  const CChildCommand command = MakeCompilerCommand(compilerPath, epubPath);
  wxArrayString lines;
  const CSyncRunResult run = RunSync(command, timeoutMs, &lines, &lines, stop);
  if (run.stopped) return false;
  // inkbind prints everything on standard output and exits with 0 (built),
  // 1 (built with warnings) or 2 (failed); the book on disk is the proof.
  if (run.started && !run.timedOut && (run.exitCode == 0 || run.exitCode == 1) &&
      IsNonEmptyFile(tavrPath)) {
    return true;
  }
  const size_t before = errors.size();
  for (const wxString& line : lines) {
    if (line.StartsWith("Error")) errors.Add(line);
  }
  if (errors.size() == before) {
    wxString why = DescribeAbnormalEnd("The e-book compiler", command, run, timeoutMs);
    if (why.empty()) {
      why = wxString::Format("The e-book compiler ended with exit code %d and wrote no book %s",
                             run.exitCode, tavrPath);
    }
    errors.Add(why);
  }
  return false;
}

bool ProbeJava(const wxString& javaProgram, long timeoutMs) {
  const CSyncRunResult run =
      RunSync(MakeJavaProbeCommand(javaProgram), timeoutMs, nullptr, nullptr);
  return run.started && !run.timedOut && run.exitCode == 0;
}
