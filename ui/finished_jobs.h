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
// root and record what is opened. Main thread only: the check and the
// compile run synchronously there.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <functional>

#include "job_manager.h"

class CJob;

// The outside actions of the post-processing; each defaults to the engine's.
struct PostProcessing {
  // RunEpubcheckForJob: true when the job's EPUB passed or cannot be checked.
  std::function<bool(const CJob& job, wxArrayString* errors)> checkEpub;
  // RunEbookCompiler: compiles the job's EPUB into the same name with "tavr".
  std::function<bool(const CJob& job, wxArrayString& errors)> compile;
  // CopyEbookToDevice: the book to the reading device's "documents" folder.
  std::function<bool(const CJob& job, const wxString& bookPath)> copyToDevice;
  // ShellOpen: a file or folder with the desktop's default program.
  std::function<bool(const wxString& path)> open;

  PostProcessing();
};

// What the report shows through its owner.
struct JobReportView {
  // A message box with `text` and `caption`; returns when it was closed.
  std::function<void(const wxString& text, const wxString& caption)> show;
  // A job failed (before its box): the progress display goes back to 0.
  std::function<void()> failed;
};

// One walk over `jobs` in their order (ascending id): reports every job that
// has ended and was not reported yet, and marks it reported.
void ReportFinishedJobs(const CJobManager::JobMap& jobs, const PostProcessing& post,
                        const JobReportView& view);

// Reports `job` when it has ended and was not reported yet; false when there
// was nothing to report.
bool ReportFinishedJob(CJob& job, const PostProcessing& post, const JobReportView& view);

// Where a tavr job's intermediate EPUB goes: "<name>.epub" beside
// `tavrPath` when that is free, else the first "<name>-<n>.epub" (n from 1)
// for which neither that name nor "<name>-<n>.tavr" exists.
wxString FreeEpubPath(const wxString& tavrPath);

// The caption of the compiler's error lines (translated).
wxString CompilerCaption();
