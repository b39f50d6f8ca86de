// CJob: the record of one conversion — which PDF, which rule script, which
// output, which options, and where the run stands.
//
// Ownership: always held through CSharedPtr<CJob> (the wizard, the job
// manager's queue and map, the worker thread); destroyed with the last handle.
// The job owns its writer (which owns the work folder), its log and its script
// state; it does not own its worker thread.
//
// Threads: the wizard (main thread) fills the setup fields before queueing;
// during a run only the worker writes m_state, m_progress, m_result,
// m_analysed, m_spaceWidths, the log and the writer's output, while the main
// thread's timer reads m_state, m_progress and m_result (atomic, relaxed: a
// reader may see an old value for one tick). Nothing else is locked.
//
// Work folder: "corvadel<N>" in the temporary folder ($TMPDIR or /tmp), N =
// seconds since 1970 x 100 + milliseconds of the second (the seconds are
// multiplied by 100, not 1000: the milliseconds overlap the last digit). Made
// atomically with mode 0700; a name already taken moves on to N + 1. Inside:
// "images" and "fonts" (made by the writer), "rule.lua", "data.sqlite",
// "page%d.jpg", debug drawings; "images" holds the cover images, the regions
// "p%d_%d.jpg" and the glyph images "g%d-%d-%d.png". Only an EPUB writer
// removes the folder, when it is replaced or the job goes.
//
// Log: the output path with the extension "log", UTF-8 without byte-order
// mark, every line feed written as CR LF. Opened (created or emptied) by the
// first write of a run, so a run that logs nothing leaves no log file.
#pragma once

#include <wx/string.h>
#include <wx/txtstrm.h>
#include <wx/wfstream.h>

#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "child_command.h"
#include "ebook_impl.h"
#include "shared_ptr.h"

class CJobThread;
class CPageRowReader;
class CScriptReadConnection;
class CPhrasePrefetch;
class CPageRenders;
class CKeptPages;
class CLuaState;
class CPipedProcess;

// Output types (m_outputType). A tavr job writes an EPUB that the e-book
// compiler turns into a tavr book afterwards.
enum { OUTPUT_EPUB = 0, OUTPUT_HTML = 1, OUTPUT_TAVR = 2 };

// Job states (m_state).
enum {
  JOB_IMPORTING = 0,       // the extractor import of the PDF runs
  JOB_LOADING_SCRIPT = 1,  // queued; the worker loads the rule script
  JOB_FONTS = 2,           // fonts are analysed
  JOB_STRINGS = 3,         // text runs are built, page by page (m_progress = page)
  JOB_LINES = 4,           // lines are built (m_progress = page)
  JOB_SCRIPT_MAIN = 5,     // the rule script's main runs (m_progress set by the script)
  JOB_IDLE = 6,            // nothing runs: new, failed or cancelled
  JOB_DONE = 7,            // the book is written
};

// Results of the last run (m_result), as the worker leaves them.
enum {
  JOB_RESULT_DONE = 0,  // also the value while queued and running
  JOB_RESULT_CANCELLED = 1,
  JOB_RESULT_SCRIPT_LOAD = -1,  // the rule script could not be loaded or its chunk failed
  JOB_RESULT_ANALYSIS = -2,     // font analysis or text runs failed
  JOB_RESULT_LINES = -3,        // line analysis failed
  JOB_RESULT_SCRIPT_MAIN = -4,  // main failed or returned a non-zero number
  JOB_RESULT_NO_HISTORY = 2,    // the book is done, the history row could not be written
};

class CJob {
 public:
  CJob();
  // Deletes the script state, closes the log and releases the writer (an EPUB
  // writer then removes the work folder).
  ~CJob();
  CJob(const CJob&) = delete;
  CJob& operator=(const CJob&) = delete;

  // Result 0, progress 0, state 1, warning 0, not reported, no stop
  // request. Called just before queueing.
  void ResetForRun();
  // m_id = the current time in seconds since 1970 (low 32 bits): two jobs
  // queued within one second get the same id.
  void SetIdToNow();
  // Sets the state and restarts its progress at 0.
  void SetState(int state);
  // Stores the type; the EPUB check is on for EPUB and tavr, off otherwise.
  void SetOutputType(int type);
  // A new CEbook for EPUB and tavr, a new CPdf2Html for HTML; any other type
  // keeps the old writer. The type is stored in every case. The old writer
  // goes when no one else holds it (an EPUB writer takes its folder along).
  void CreateWriter(int type);

  // The writer's work folder, with trailing '/'. Made on first call (see the
  // top of this file) and handed to the writer, which makes "images" and
  // "fonts"; m_rulePath and m_databasePath then point into it. When it cannot
  // be made the writer keeps no folder, both paths are cleared and the result
  // is "": nothing of the job may then be written anywhere. "" without a writer.
  wxString GetWorkDir();

  // Starts the extractor import asynchronously: state 0, progress 0, deletes
  // the old database, appends the import arguments (resolution, encoding-data
  // folder, database folder, PDF) to m_extractorCommand, keeps the command in
  // m_importCommand and the process id in m_extractorPid. Returns the process
  // id, 0 when it could not start (also without a work folder). The first form
  // takes the resolution and folder from CSettings.
  long RunExtractor(CPipedProcess& process);
  long RunExtractor(CPipedProcess& process, int dpi, const wxString& encodingDir);

  // Copies page_count, page_width and page_height of the t_general row into
  // the writer. A missing database or a database error leaves the writer's
  // values unchanged (the database is opened read-only, never created here).
  void LoadPageInfo();

  // True when m_outputPath can be written: an existing regular file is opened
  // for appending (its content stays as it is), a missing one is created and
  // removed again. False for "", a folder, a missing folder, no permission, a
  // read-only file system; *reason (when given) then says so: "Cannot write
  // <path>: <the system's reason>".
  bool CanWriteOutput(wxString* reason = nullptr) const;

  // m_outputPath with the extension "log"; "" when there is no output path.
  wxString GetLogPath() const;
  // Opens the log (created or emptied). True when it is open.
  bool OpenLog();
  // Closes the log; does nothing when it is closed. A log opened but never
  // written is removed, so that only runs that logged something leave one.
  void CloseLog();
  // Writes `text` to the log, opening it first when it is closed; line feeds
  // and CR LF become CR LF. False when the log cannot be opened or written;
  // the text then goes to the debugger output (standard error), so that no
  // failure goes without its reason.
  bool WriteLog(const wxString& text);

  // Writes the glyph images of the characters marked "use the glyph image"
  // into the work images folder. The number written; -1 when there is no
  // work folder, the database could not be read or an image could not be
  // written (*writeError, when given, then names the image and the reason).
  int ExportGlyphImages(wxString* writeError = nullptr);

  // page_count / 32 + 4 x page_count, with the writer's page count.
  int GetProgressRange() const;
  // State 3: page_count / 32 + progress; 4: ... + page_count; 5: ... +
  // 2 x page_count; 7: the whole range; any other state: 0.
  int GetProgressPos() const;

  wxString m_pdfPath;
  wxString m_outputPath;        // the writer's file; for tavr jobs the intermediate EPUB
  wxString m_rulePath;          // work folder + "rule.lua"
  wxString m_customRulePath;    // the custom rule script of wizard step 4
  wxString m_databasePath;      // work folder + "data.sqlite"
  wxString m_extractorCommand;  // the extractor path, then the import command's text
  CSharedPtr<IEbookImpl> m_writer;
  int m_outputType = OUTPUT_EPUB;
  int m_frontCover = 0;  // index of the wizard's front-cover choice
  int m_backCover = 0;   // index of the wizard's back-cover choice
  wxString m_frontCoverFile;
  wxString m_backCoverFile;
  bool m_openFolder = true;    // open the output folder when done
  bool m_openBook = true;      // open the book when done
  bool m_copyToDevice = true;  // copy a tavr book to a reading device when done
  bool m_checkEpub = false;    // run the EPUB validator (set by SetOutputType)
  bool m_editRule = true;      // edit the rule script in wizard step 5
  bool m_analysed = false;     // the page-text analysis was done for this database
  long m_extractorPid = 0;     // the running import, 0 when none
  int m_id = 0;                // queueing time in seconds
  bool m_reported = false;     // the wizard reported this run's end
  std::atomic<int> m_result{JOB_RESULT_DONE};
  int m_warning = 0;                         // 1 when the validator reported problems
  CSharedPtr<wxFileOutputStream> m_logFile;  // empty while the log is closed
  CSharedPtr<wxTextOutputStream> m_logText;  // over m_logFile
  // Average character width per (font_num, font_size), from the font analysis.
  std::map<std::pair<int, int>, double> m_spaceWidths;
  // The first and last id of each page's processed strings (element
  // page - 1), as the line building of the analysis wrote them; empty until
  // an analysis in this process built them (worker thread only).
  std::vector<std::pair<long long, long long>> m_pageLineIds;
  std::atomic<int> m_progress{0};
  std::atomic<int> m_state{JOB_IDLE};
  // Set (from any thread) to ask the run to stop; read by the worker's stop
  // tests and the script's need_shutdown. Cleared by ResetForRun.
  std::atomic<bool> m_stopRequested{false};
  CJobThread* m_thread = nullptr;  // set by the job manager, not owned
  CLuaState* m_lua = nullptr;      // owned; made by the job manager per run
  // The phrase reading's connection and the pages it works out ahead, while
  // main runs (worker thread only).
  std::unique_ptr<CPageRowReader> m_pageRows;
  std::unique_ptr<CPhrasePrefetch> m_phrasePrefetch;
  // The connection of the script's other read methods (read_fonts,
  // read_popular_margin, ...), kept while main runs (worker thread only).
  std::unique_ptr<CScriptReadConnection> m_scriptReads;
  // The argument vector of the last import; the page-image commands are made
  // from it.
  CChildCommand m_importCommand;
  // Pages the script asked to have rendered for its figures, rendering in
  // the background while main runs (worker thread only).
  std::unique_ptr<CPageRenders> m_pageRenders;
  // m_pageRenders, made at the first call; nullptr when the job has no work
  // folder to render into (worker thread only).
  CPageRenders* PageRenders();
  // The pages the script keeps outside its heap (keep_page), while main
  // runs (worker thread only).
  std::unique_ptr<CKeptPages> m_keptPages;
  // m_keptPages, made at the first call, its file in the work folder (the
  // system's temporary folder for a job without one).
  CKeptPages& KeptPages();
  // The pages the script asked rendered ahead of cutting its figures in
  // the last run, and of those the ones no figure was cut from (each
  // rendered for nothing unless the cut came before its turn). Counted by
  // the worker as it cuts, or at the end of a run that cut nothing.
  int m_figurePagesAhead = 0;
  int m_figurePagesUncut = 0;
  // Counts `asked` into the two above; `cut` (sorted) holds the pages cut.
  void CountFigurePagesAhead(const std::vector<int>& asked, const std::vector<int>& cut);
  // Stops m_pageRenders, if any, when the run has cut nothing from them.
  void EndPageRenders();

 private:
  int PageCount() const;

  bool m_logWritten = false;  // something went into the open log
};

// Makes a new work folder "corvadel<N>" in `tempDir` (see the top of this
// file) from the time `msSinceEpoch`; a taken name moves on to N + 1. Returns
// the folder without trailing separator, "" when none could be made.
wxString MakeJobWorkDir(const wxString& tempDir, long long msSinceEpoch);
// The system's temporary folder: $TMPDIR when set (also when it is no
// folder: the job then cannot be made there, and says so), else /tmp. No
// trailing separator.
wxString GetJobTempDir();
// The same in the system's temporary folder at the current time.
wxString MakeJobWorkDir();
