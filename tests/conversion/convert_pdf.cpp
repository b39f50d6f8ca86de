// convert_pdf: a test tool that runs one conversion the way folivane does,
// without the GUI: the real extractor imports the PDF into a new job work
// folder, a rule script (the default one unless told otherwise) is copied in
// as "rule.lua", and the job is queued through CJobManager and run by its
// worker thread. The end-to-end tests and the bench use it; it can be pointed
// at any PDF.
//
//   convert_pdf PDF OUTPUT epub|html [--script FILE] [--dpi N]
//               [--cancel-after-ms N] [--cancel-in-main] [--keep-work]
//               [--front-cover] [--back-cover] [--glyph-char CODE]
//               [--imported DIR]
//
// --cancel-after-ms asks the worker to stop N ms after the job was started;
// --cancel-in-main as soon as the script's main runs (state 5). The last
// three do what the wizard's steps 3 and 6 would: covers made from the first
// and the last page, and the characters of Unicode value CODE shown as their
// glyph images. --imported takes the import from DIR (its "data.sqlite" and
// "images" folder, as the extractor left them) instead of running the
// extractor, so that the job alone can be timed or profiled again and again;
// import_ms is then 0.
// Prints one line "result=R state=S import_ms=A job_ms=B main_ms=C fonts_ms=F
// runs_ms=U lines_ms=L pages=P peak_rss_kb=K job_cpu_ms=J figure_pages_ahead=A
// figure_pages_uncut=N history_rows=H"
// (job_ms from queueing to the end, main_ms the script's main alone, F, U and
// L the font, text-run and line analysis, as polled; J the CPU time, user and
// system, of the job's threads and of the programs it ran, without this
// tool's own thread; A the pages the script asked rendered ahead of cutting
// its figures, N of those the ones it cut nothing from; H the rows of
// finished books the worker recorded, 1 or 0)
// and, when the job wrote a log, the log's lines. Exit codes: 0 the book was
// written (state 7, result 0); 1 the job failed or was cancelled; 2 a usage
// error; 3 the set-up failed (work folder, rule script copy, import, covers
// or glyph choices).
#include <sys/resource.h>
#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/wxsqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app_paths.h"
#include "child_command.h"
#include "extraction_schema.h"
#include "job.h"
#include "job_manager.h"
#include "job_thread.h"
#include "shell_tools.h"
#include "sqlite_initializer.h"
#include "sync_run.h"

namespace {

struct Options {
  wxString pdf;
  wxString output;
  int type = OUTPUT_EPUB;
  wxString script;
  int dpi = 96;  // folivane's first-run resolution
  long cancelAfterMs = -1;
  bool cancelInMain = false;
  bool keepWork = false;
  bool frontCover = false;
  bool backCover = false;
  long glyphChar = -1;
  wxString imported;
};

int Usage() {
  std::fprintf(stderr,
               "usage: convert_pdf PDF OUTPUT epub|html [--script FILE] [--dpi N] "
               "[--cancel-after-ms N] [--cancel-in-main] [--keep-work] [--front-cover] "
               "[--back-cover] [--glyph-char CODE] [--imported DIR]\n");
  return 2;
}

wxString Absolute(const wxString& path) {
  wxFileName name(path);
  name.MakeAbsolute();
  return name.GetFullPath();
}

// The programs and the default script lie where the build tree mirrors an
// installed one: <root>/bin/sheetmine and <root>/scripts/tohtml.lua, this
// tool in <root>/tests or <root>/bin.
wxString BuildRoot() { return CAppPaths::FindExecutableDir() + "/.."; }

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ParseOptions(int argc, char** argv, Options* options) {
  if (argc < 4) return false;
  options->pdf = Absolute(wxString::FromUTF8(argv[1]));
  options->output = Absolute(wxString::FromUTF8(argv[2]));
  const wxString type = wxString::FromUTF8(argv[3]);
  if (type == "epub") {
    options->type = OUTPUT_EPUB;
  } else if (type == "html") {
    options->type = OUTPUT_HTML;
  } else {
    return false;
  }
  for (int i = 4; i < argc; ++i) {
    const wxString arg = wxString::FromUTF8(argv[i]);
    const bool hasValue = i + 1 < argc;
    if (arg == "--script" && hasValue) {
      options->script = Absolute(wxString::FromUTF8(argv[++i]));
    } else if (arg == "--dpi" && hasValue) {
      options->dpi = std::atoi(argv[++i]);
    } else if (arg == "--cancel-after-ms" && hasValue) {
      options->cancelAfterMs = std::atol(argv[++i]);
    } else if (arg == "--cancel-in-main") {
      options->cancelInMain = true;
    } else if (arg == "--front-cover") {
      options->frontCover = true;
    } else if (arg == "--back-cover") {
      options->backCover = true;
    } else if (arg == "--glyph-char" && hasValue) {
      options->glyphChar = std::atol(argv[++i]);
    } else if (arg == "--imported" && hasValue) {
      options->imported = Absolute(wxString::FromUTF8(argv[++i]));
    } else if (arg == "--keep-work") {
      options->keepWork = true;
    } else {
      return false;
    }
  }
  return options->dpi > 0;
}

// The history table the worker adds its row to, in the work folder, so that
// a test run leaves the user's own history alone.
bool MakeHistoryDatabase(const wxString& path) {
  try {
    wxSQLite3Database db;
    db.Open(path);
    db.ExecuteUpdate(kCreateJobsTable);
    db.Close();
    return true;
  } catch (const wxSQLite3Exception&) {
    return false;
  }
}

// A cover from a page, as the wizard makes it: the page rendered by the
// extractor into the work folder, copied into the images folder as `name`.
bool MakeCover(CJob& job, const CChildCommand& import, int page, int dpi, const wxString& name) {
  const CSyncRunResult rendered =
      RunSync(MakePageImageCommand(import, page, dpi, true), 5 * 60 * 1000, nullptr, nullptr);
  if (!rendered.started || rendered.exitCode != 0) return false;
  const wxString work = job.GetWorkDir();
  return wxCopyFile(work + MakePageImageName(page), job.m_writer->GetImagesDir() + name, true);
}

// The fix-characters step's choice "use the glyph image" for every
// character whose Unicode value is `code`.
bool UseGlyphImages(const CJob& job, long code) {
  try {
    wxSQLite3Database db;
    db.Open(job.m_databasePath);
    db.ExecuteUpdate(wxString::Format("update t_chars set flag=2 where unicode=%ld;", code));
    db.Close();
    return true;
  } catch (const wxSQLite3Exception&) {
    return false;
  }
}

// An earlier import's database and region images copied into the job's work
// folder.
bool CopyImport(const wxString& dir, CJob& job) {
  if (!wxCopyFile(dir + "/data.sqlite", job.m_databasePath, true)) return false;
  const wxString images = job.m_writer->GetImagesDir();
  for (const wxString& name : ListRegularFiles(dir + "/images/")) {
    if (!wxCopyFile(dir + "/images/" + name, images + name, true)) return false;
  }
  return true;
}

void PrintLog(const CJob& job) {
  const wxString log = job.GetLogPath();
  FILE* file = std::fopen(log.utf8_str(), "rb");
  if (!file) return;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) std::fwrite(buffer, 1, n, stdout);
  std::fclose(file);
}

// The rows of the history table: the worker adds one for a finished book.
int HistoryRows(const wxString& path) {
  try {
    wxSQLite3Database db;
    db.Open(path);
    const int rows = db.ExecuteScalar("select count(*) from t_jobs;");
    db.Close();
    return rows;
  } catch (const wxSQLite3Exception&) {
    return -1;
  }
}

long PeakRssKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// CPU milliseconds, user and system, of `who` (RUSAGE_SELF, RUSAGE_THREAD or
// RUSAGE_CHILDREN).
long long CpuMs(int who) {
  struct rusage usage {};
  getrusage(who, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// The CPU time of what runs from here on, but this thread's: the job's
// threads (those that ended too) and the programs it waited for.
class CJobCpu {
 public:
  CJobCpu()
      : m_self(CpuMs(RUSAGE_SELF)),
        m_own(CpuMs(RUSAGE_THREAD)),
        m_children(CpuMs(RUSAGE_CHILDREN)) {}
  long long Ms() const {
    return CpuMs(RUSAGE_SELF) - m_self - (CpuMs(RUSAGE_THREAD) - m_own) +
           (CpuMs(RUSAGE_CHILDREN) - m_children);
  }

 private:
  long long m_self;
  long long m_own;
  long long m_children;
};

int Run(const Options& options, const wxString& root) {
  CSQLiteInitializer::Get();
  CSharedPtr<CJob> job(new CJob);
  job->m_pdfPath = options.pdf;
  job->m_outputPath = options.output;
  job->SetOutputType(options.type);
  job->CreateWriter(options.type);
  const wxString work = job->GetWorkDir();
  if (work.empty()) {
    std::fprintf(stderr, "convert_pdf: no work folder could be made\n");
    return 3;
  }
  const wxString script = options.script.empty() ? root + "/scripts/tohtml.lua" : options.script;
  if (!wxCopyFile(script, job->m_rulePath, true)) {
    std::fprintf(stderr, "convert_pdf: cannot copy %s\n",
                 static_cast<const char*>(script.utf8_str()));
    return 3;
  }

  // The import, as the wizard starts it, but waited for here.
  const long long importStart = NowMs();
  const CChildCommand import =
      MakeImportCommand(root + "/bin/sheetmine", options.dpi, wxString(),
                        wxFileName(job->m_databasePath).GetPath(), options.pdf);
  wxArrayString err;
  CSyncRunResult imported;
  if (options.imported.empty()) {
    imported = RunSync(import, 30 * 60 * 1000, nullptr, &err);
  } else {
    imported.started = CopyImport(options.imported, *job);
    imported.exitCode = imported.started ? 0 : 1;
  }
  const long long importMs = options.imported.empty() ? NowMs() - importStart : 0;
  if (!imported.started || imported.exitCode != 0) {
    std::fprintf(stderr, "convert_pdf: import failed (exit %d)\n", imported.exitCode);
    for (const wxString& line : err)
      std::fprintf(stderr, "%s\n", static_cast<const char*>(line.utf8_str()));
    return 3;
  }
  // As the wizard keeps it: the job renders pages from it (figures, covers).
  job->m_importCommand = import;
  job->LoadPageInfo();
  const int pages = job->m_writer->GetPageCount();
  bool prepared = true;
  if (options.frontCover) {
    job->m_frontCover = 1;
    prepared = prepared && MakeCover(*job, import, 1, options.dpi, "cover.jpg");
  }
  if (options.backCover) {
    job->m_backCover = 1;
    prepared = prepared && MakeCover(*job, import, pages, options.dpi, "backcover.jpg");
  }
  if (options.glyphChar >= 0) prepared = prepared && UseGlyphImages(*job, options.glyphChar);
  if (!prepared) {
    std::fprintf(stderr, "convert_pdf: the covers or glyph choices could not be made\n");
    return 3;
  }

  CJobManager manager;
  const wxString history = work + "history.sqlite";
  MakeHistoryDatabase(history);
  manager.SetHistoryDatabasePath(history);

  // What the main window's timer does on its next tick.
  const long long jobStart = NowMs();
  const CJobCpu jobCpu;
  job->ResetForRun();
  manager.AddJob(job);
  CSharedPtr<CJob> next = manager.QueueFront();
  manager.PopQueueFront();
  if (!manager.StartJob(next)) {
    std::fprintf(stderr, "convert_pdf: the job could not be started\n");
    return 1;
  }
  bool cancelled = false;
  long long mainStart = -1;  // when the script's main began
  // Time spent in each analysis state (fonts, runs, lines), as polled.
  long long stageMs[JOB_SCRIPT_MAIN] = {};
  int polledState = job->m_state;
  long long polledAt = jobStart;
  while (job->m_state != JOB_IDLE && job->m_state != JOB_DONE) {
    const int state = job->m_state;
    if (state != polledState) {
      const long long now = NowMs();
      if (polledState >= JOB_FONTS && polledState < JOB_SCRIPT_MAIN) {
        stageMs[polledState] += now - polledAt;
      }
      polledState = state;
      polledAt = now;
    }
    if (mainStart < 0 && state == JOB_SCRIPT_MAIN) mainStart = NowMs();
    const bool due = (options.cancelAfterMs >= 0 && NowMs() - jobStart >= options.cancelAfterMs) ||
                     (options.cancelInMain && job->m_state == JOB_SCRIPT_MAIN);
    if (!cancelled && due) {
      CJobThread::RequestStop(*job);
      cancelled = true;
    }
    // The worker's end wakes the wait at once, so job_ms carries no polling
    // delay; the states are looked at every millisecond meanwhile.
    if (CJobThread::WaitForEnd(*job, 1)) break;
  }
  CJobThread::WaitForEnd(*job, -1);
  const long long jobEnd = NowMs();
  const long long jobCpuMs = jobCpu.Ms();
  const long long jobMs = jobEnd - jobStart;
  const long long mainMs = mainStart < 0 ? 0 : jobEnd - mainStart;

  const int state = job->m_state;
  const int result = job->m_result;
  std::printf(
      "result=%d state=%d import_ms=%lld job_ms=%lld main_ms=%lld fonts_ms=%lld runs_ms=%lld "
      "lines_ms=%lld pages=%d peak_rss_kb=%ld job_cpu_ms=%lld figure_pages_ahead=%d "
      "figure_pages_uncut=%d history_rows=%d\n",
      result, state, importMs, jobMs, mainMs, stageMs[JOB_FONTS], stageMs[JOB_STRINGS],
      stageMs[JOB_LINES], job->m_writer ? job->m_writer->GetPageCount() : 0, PeakRssKb(), jobCpuMs,
      job->m_figurePagesAhead, job->m_figurePagesUncut, HistoryRows(history));
  PrintLog(*job);
  std::fflush(stdout);
  // An HTML job's writer leaves its work folder; a test tool cleans up.
  if (!options.keepWork && options.type == OUTPUT_HTML) RemDirRF(work);
  return state == JOB_DONE && result == JOB_RESULT_DONE ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();
  wxInitializer initializer;
  if (!initializer.IsOk()) {
    std::fprintf(stderr, "convert_pdf: the toolkit could not start\n");
    return 3;
  }
  const char* bin = std::getenv("FOLIVANE_BIN");
  const wxString root = bin ? wxString::FromUTF8(bin) + "/.." : BuildRoot();
  return Run(options, root);
}
