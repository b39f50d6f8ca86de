#include "finished_jobs.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "job.h"
#include "job_runs.h"
#include "message_box.h"
#include "shell_tools.h"
#include "tool_runs.h"

PostProcessing::PostProcessing()
    : checkEpub([](const CJob& job) { return PrepareEpubcheck(job); }),
      compile([](const CJob& job) { return PrepareCompile(job); }),
      copyToDevice([](const CJob& job, const wxString& bookPath) {
        return CopyEbookToDevice(job, bookPath);
      }),
      open([](const wxString& path) { return ShellOpen(path); }),
      runAside([](std::function<void()> work, std::function<void()> then) {
        work();
        then();
      }),
      stop(std::make_shared<std::atomic<bool>>(false)) {}

wxString CheckingStep() { return _("Checking the book with epubcheck..."); }
wxString CompilingStep() { return _("Compiling the tavr book with inkbind..."); }
wxString OpeningStep() { return _("Opening the book..."); }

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

using Then = std::function<void()>;

// What a tool run aside hands back.
struct ToolOutcome {
  bool passed = false;
  wxArrayString errors;
};

// Runs `run` aside, telling the view `step` first; `then` gets the outcome
// on the GUI thread, or is not called when the report was stopped meanwhile
// (`stopped` is then called instead).
void RunTool(const CJob& job, const JobToolRun& run, const wxString& step,
             const PostProcessing& post, const JobReportView& view,
             std::function<void(const ToolOutcome&)> then, Then stopped) {
  if (view.step) view.step(job, step);
  auto outcome = std::make_shared<ToolOutcome>();
  std::shared_ptr<std::atomic<bool>> stop = post.stop;
  post.runAside([run, outcome, stop] { outcome->passed = run(outcome->errors, *stop); },
                [outcome, stop, then, stopped] {
                  if (stop->load()) {
                    stopped();
                  } else {
                    then(*outcome);
                  }
                });
}

// The end of a done job's post-processing: the opens asked for when all
// went well, aside (an opener may take seconds to fail); then the view
// hears of it, of a failed open too, and the report goes on.
void EndPostProcess(CJob& job, const PostProcessing& post, const JobReportView& view, bool stopped,
                    const Then& done) {
  wxArrayString paths;
  if (!stopped && !job.m_warning) {
    if (job.m_openFolder) paths.Add(wxFileName(job.m_outputPath).GetPath(wxPATH_GET_VOLUME));
    if (job.m_openBook) paths.Add(job.m_outputPath);
  }
  const auto end = [&job, view, stopped, done](const wxString& unopened) {
    if (view.ended) view.ended(job, stopped);
    if (!unopened.empty() && view.unopened) view.unopened(job, unopened);
    if (done) done();
  };
  if (paths.empty()) return end(wxString());
  // The wizard keeps its Cancel and says what happens meanwhile.
  if (view.step) view.step(job, OpeningStep());
  auto unopened = std::make_shared<wxString>();
  const auto open = post.open;
  post.runAside(
      [open, paths, unopened] {
        // The book's failure is the one told when both failed.
        for (const wxString& path : paths) {
          if (!open(path)) *unopened = path;
        }
      },
      [end, unopened] { end(*unopened); });
}

// A tavr job after its check: the compile, the book put in place, the copy
// to the device.
void Compile(CJob& job, const wxString& tavrPath, const PostProcessing& post,
             const JobReportView& view, const Then& done) {
  const Then stopped = [&job, post, view, done] { EndPostProcess(job, post, view, true, done); };
  RunTool(
      job, post.compile(job), CompilingStep(), post, view,
      [&job, tavrPath, post, view, done](const ToolOutcome& outcome) {
        wxArrayString errors = outcome.errors;
        const auto fail = [&] {
          job.m_warning = 1;
          view.show(Lines(errors), CompilerCaption());
          EndPostProcess(job, post, view, false, done);
        };
        if (!outcome.passed) return fail();
        const wxString epub = job.m_outputPath;
        const wxString compiled = MakeTavrPath(epub);
        if (compiled != tavrPath && !Move(compiled, tavrPath, errors)) return fail();
        std::error_code ignored;
        std::filesystem::remove(FsPath(epub), ignored);
        job.m_outputPath = tavrPath;
        // No device is no failure: nothing is said.
        if (job.m_copyToDevice) post.copyToDevice(job, job.m_outputPath);
        EndPostProcess(job, post, view, false, done);
      },
      stopped);
}

// A done job: the tavr move, the check, the compile, the device and the
// opens, `done` once it has all ended. The job's reported flag is set by the
// caller.
void PostProcess(CJob& job, const PostProcessing& post, const JobReportView& view,
                 const Then& done) {
  post.stop->store(false);
  const bool tavr = job.m_outputType == OUTPUT_TAVR;
  const wxString tavrPath = job.m_outputPath;
  if (tavr) {
    const wxString epub = FreeEpubPath(tavrPath);
    wxArrayString errors;
    if (!Move(tavrPath, epub, errors)) {
      job.m_warning = 1;
      view.show(Lines(errors), CompilerCaption());
      return EndPostProcess(job, post, view, false, done);
    }
    job.m_outputPath = epub;
  }
  // After the check, or at once without one.
  const Then afterCheck = [&job, tavr, tavrPath, post, view, done] {
    if (job.m_warning || !tavr) return EndPostProcess(job, post, view, false, done);
    Compile(job, tavrPath, post, view, done);
  };
  if (!job.m_checkEpub) return afterCheck();
  RunTool(
      job, post.checkEpub(job), CheckingStep(), post, view,
      [&job, post, view, done, afterCheck](const ToolOutcome& outcome) {
        if (outcome.passed) return afterCheck();
        job.m_warning = 1;
        view.show(Lines(outcome.errors), EpubcheckCaption());
        EndPostProcess(job, post, view, false, done);
      },
      [&job, post, view, done] { EndPostProcess(job, post, view, true, done); });
}

// Reports the jobs of `handles` from `next` on, one after the other.
void ReportFrom(std::shared_ptr<std::vector<CSharedPtr<CJob>>> handles, size_t next,
                const PostProcessing& post, const JobReportView& view, const Then& done) {
  for (; next < handles->size(); ++next) {
    CJob& job = *(*handles)[next];
    if (job.m_reported || job.m_state != JOB_DONE || job.m_result < 0) {
      // Nothing to report, or a failure said at once.
      ReportFinishedJob(job, post, view);
      continue;
    }
    // The rest goes on once this job's post-processing has ended (the
    // handles live on in the continuation).
    ReportFinishedJob(job, post, view, [handles, next, post, view, done] {
      ReportFrom(handles, next + 1, post, view, done);
    });
    return;
  }
  if (done) done();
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

bool ReportFinishedJob(CJob& job, const PostProcessing& post, const JobReportView& view,
                       std::function<void()> done) {
  const auto finish = [&] {
    if (done) done();
  };
  if (job.m_reported) {
    finish();
    return false;
  }
  // The worker writes the result before the final state: read them the
  // other way round.
  const int state = job.m_state;
  const int result = job.m_result;
  if (state != JOB_DONE) {
    // Queued, running, cancelled (1) or never started (state 1, result 0).
    if (result >= 0) {
      finish();
      return false;
    }
    // Marked first: the box runs a loop of its own.
    job.m_reported = true;
    if (view.failed) view.failed();
    view.show(_("Conversion failed.\nYou can select menu 'View' -> 'Log File' to see the error "
                "message."),
              kMessageCaption);
    finish();
    return true;
  }
  if (result < 0) {
    finish();
    return false;
  }
  job.m_reported = true;
  PostProcess(job, post, view, done);
  return true;
}

void ReportFinishedJobs(const CJobManager::JobMap& jobs, const PostProcessing& post,
                        const JobReportView& view, std::function<void()> done) {
  // Handles, so that each job outlives its report whatever happens to the
  // map meanwhile.
  auto handles = std::make_shared<std::vector<CSharedPtr<CJob>>>();
  for (const auto& [id, job] : jobs) {
    if (job) handles->push_back(job);
  }
  ReportFrom(handles, 0, post, view, done);
}
