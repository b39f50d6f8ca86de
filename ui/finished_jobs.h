// The report of finished conversion jobs: once a second the wizard walks every
// job the job manager knows and reports each end exactly once. A failed job
// gets the conversion-failed box; a done one is post-processed: the EPUB
// check, the tavr compile with inkbind (the EPUB writer wrote the book under
// the tavr name; it is moved to an EPUB name first and deleted once the
// compile worked), the copy to a reading device, and opening the folder and
// the book. A cancelled job, a job whose start failed and a job still queued
// or running are never reported.
//
// A tavr job never overwrites a file of the user's: when "<name>.epub"
// already stands beside "<name>.tavr", the intermediate EPUB takes the first
// free "<name>-<n>.epub" (with "<name>-<n>.tavr" free as well, the compiler's
// output) and the compiled book is then moved to "<name>.tavr".
//
// The outside actions go through PostProcessing, so tests can name a media
// root and record what is opened. The check and the compile are slow (half
// a minute on a large book): PostProcessing::runAside runs each away from
// the GUI thread, and the report goes on once it has ended, the next job's
// only after this one's. A report whose stop flag is set while a tool runs
// ends that tool and says nothing more of the job. Everything but the tool
// runs themselves happens on the GUI thread.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <atomic>
#include <functional>
#include <memory>

#include "job_manager.h"
#include "job_runs.h"

class CJob;

// The outside actions of the post-processing; each defaults to the engine's.
struct PostProcessing {
  // PrepareEpubcheck: the run is true when the job's EPUB passed or cannot
  // be checked.
  std::function<JobToolRun(const CJob& job)> checkEpub;
  // PrepareCompile: compiles the job's EPUB into the same name with "tavr".
  std::function<JobToolRun(const CJob& job)> compile;
  // CopyEbookToDevice: the book to the reading device's "documents" folder.
  std::function<bool(const CJob& job, const wxString& bookPath)> copyToDevice;
  // ShellOpen: a file or folder with the desktop's default program; false
  // when it could not be opened. Runs aside (runAside): it may wait a few
  // seconds for the opener's verdict.
  std::function<bool(const wxString& path)> open;
  // Runs `work` (a tool run), then `then` on the GUI thread once `work` has
  // ended. The default runs both at once on the calling thread.
  std::function<void(std::function<void()> work, std::function<void()> then)> runAside;
  // Set to stop the tool running now; cleared when a job's post-processing
  // starts.
  std::shared_ptr<std::atomic<bool>> stop;

  PostProcessing();
};

// What the report shows through its owner.
struct JobReportView {
  // A message box with `text` and `caption`; returns when it was closed.
  std::function<void(const wxString& text, const wxString& caption)> show;
  // A job failed (before its box): the progress display goes back to 0.
  std::function<void()> failed;
  // A tool starts on a done job: what it does, for the user ("Checking the
  // book with epubcheck...").
  std::function<void(const CJob& job, const wxString& step)> step;
  // The post-processing of a done job has ended: `stopped` when it was
  // stopped, else its book is in the job's output path unless a box said
  // otherwise (the job's warning flag).
  std::function<void(const CJob& job, bool stopped)> ended;
  // After `ended`: an open asked for failed, `path` being the book or its
  // folder (the book's when both failed). The book itself is in place.
  std::function<void(const CJob& job, const wxString& path)> unopened;
};

// One walk over `jobs` in their order (ascending id): reports every job that
// has ended and was not reported yet, and marks it reported; `done` is
// called once the last report has ended (at once without any tool run aside).
void ReportFinishedJobs(const CJobManager::JobMap& jobs, const PostProcessing& post,
                        const JobReportView& view, std::function<void()> done = {});

// Reports `job` when it has ended and was not reported yet; false when there
// was nothing to report. `done` is called when the report has ended, also
// when there was nothing to report; `job` must live until then.
bool ReportFinishedJob(CJob& job, const PostProcessing& post, const JobReportView& view,
                       std::function<void()> done = {});

// The words of the progress label while a tool runs on a done job.
wxString CheckingStep();
wxString CompilingStep();
wxString OpeningStep();

// Where a tavr job's intermediate EPUB goes: "<name>.epub" beside
// `tavrPath` when that is free, else the first "<name>-<n>.epub" (n from 1)
// for which neither that name nor "<name>-<n>.tavr" exists.
wxString FreeEpubPath(const wxString& tavrPath);

// The caption of the compiler's error lines (translated).
wxString CompilerCaption();
