#include "finished_jobs.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "job.h"
#include "job_runs.h"
#include "message_box.h"
#include "shell_tools.h"
#include "tool_runs.h"

PostProcessing::PostProcessing()
    : checkEpub(
          [](const CJob& job, wxArrayString* errors) { return RunEpubcheckForJob(job, errors); }),
      compile([](const CJob& job, wxArrayString& errors) { return RunEbookCompiler(job, errors); }),
      copyToDevice([](const CJob& job, const wxString& bookPath) {
        return CopyEbookToDevice(job, bookPath);
      }),
      open([](const wxString& path) { return ShellOpen(path); }) {}

wxString CompilerCaption() { return _("Conversion result of inkbind"); }

namespace {

std::filesystem::path FsPath(const wxString& path) {
  return std::filesystem::path(path.utf8_string());
}

bool Exists(const wxString& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(FsPath(path), error));
}

// Moves `from` to `to` (replacing a file there); on failure `errors` gets the
// reason.
bool Move(const wxString& from, const wxString& to, wxArrayString& errors) {
  std::error_code error;
  std::filesystem::rename(FsPath(from), FsPath(to), error);
  if (!error) return true;
  errors.Add(
      wxString::Format("Cannot move %s to %s: %s", from, to, wxString::FromUTF8(error.message())));
  return false;
}

wxString Lines(const wxArrayString& lines) {
  wxString text;
  for (const wxString& line : lines) text += line + "\n";
  return text;
}

// A done job: the tavr compile, the checks, the device and the opens. The
// job's reported flag is set by the caller.
void PostProcess(CJob& job, const PostProcessing& post, const JobReportView& view) {
  const bool tavr = job.m_outputType == OUTPUT_TAVR;
  const wxString tavrPath = job.m_outputPath;
  if (tavr) {
    const wxString epub = FreeEpubPath(tavrPath);
    wxArrayString errors;
    if (!Move(tavrPath, epub, errors)) {
      job.m_warning = 1;
      view.show(Lines(errors), CompilerCaption());
      return;
    }
    job.m_outputPath = epub;
  }
  if (job.m_checkEpub) {
    wxArrayString errors;
    if (!post.checkEpub(job, &errors)) {
      job.m_warning = 1;
      view.show(Lines(errors), EpubcheckCaption());
      return;
    }
  }
  if (job.m_warning) return;
  if (tavr) {
    wxArrayString errors;
    if (!post.compile(job, errors)) {
      job.m_warning = 1;
      view.show(Lines(errors), CompilerCaption());
      return;
    }
    const wxString epub = job.m_outputPath;
    const wxString compiled = MakeTavrPath(epub);
    if (compiled != tavrPath && !Move(compiled, tavrPath, errors)) {
      job.m_warning = 1;
      view.show(Lines(errors), CompilerCaption());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove(FsPath(epub), ignored);
    job.m_outputPath = tavrPath;
    // No device is no failure: nothing is said.
    if (job.m_copyToDevice) post.copyToDevice(job, job.m_outputPath);
  }
  if (job.m_openFolder) {
    post.open(wxFileName(job.m_outputPath).GetPath(wxPATH_GET_VOLUME));
  }
  if (job.m_openBook) post.open(job.m_outputPath);
}

}  // namespace

wxString FreeEpubPath(const wxString& tavrPath) {
  const wxFileName tavr(tavrPath);
  wxFileName epub(tavr);
  epub.SetExt("epub");
  if (!Exists(epub.GetFullPath())) return epub.GetFullPath();
  for (int n = 1;; ++n) {
    wxFileName numbered(tavr);
    numbered.SetName(wxString::Format("%s-%d", tavr.GetName(), n));
    numbered.SetExt("tavr");
    const wxString compiled = numbered.GetFullPath();
    numbered.SetExt("epub");
    if (!Exists(numbered.GetFullPath()) && !Exists(compiled)) return numbered.GetFullPath();
  }
}

bool ReportFinishedJob(CJob& job, const PostProcessing& post, const JobReportView& view) {
  if (job.m_reported) return false;
  // The worker writes the result before the final state: read them the
  // other way round.
  const int state = job.m_state;
  const int result = job.m_result;
  if (state != JOB_DONE) {
    // Queued, running, cancelled (1) or never started (state 1, result 0).
    if (result >= 0) return false;
    // Marked first: the box runs a loop of its own.
    job.m_reported = true;
    if (view.failed) view.failed();
    view.show(_("Conversion failed.\nYou can select menu 'View' -> 'Log File' to see the error "
                "message."),
              kMessageCaption);
    return true;
  }
  if (result < 0) return false;
  job.m_reported = true;
  PostProcess(job, post, view);
  return true;
}

void ReportFinishedJobs(const CJobManager::JobMap& jobs, const PostProcessing& post,
                        const JobReportView& view) {
  // Handles, so that each job outlives its report whatever happens to the
  // map meanwhile.
  std::vector<CSharedPtr<CJob>> handles;
  for (const auto& [id, job] : jobs) {
    if (job) handles.push_back(job);
  }
  for (const CSharedPtr<CJob>& job : handles) ReportFinishedJob(*job, post, view);
}
