// CJobWizard: the panel that fills the main window below the menu bar and
// leads the user through one conversion in six steps: the PDF and the output
// type (1), the text area (2), the characters (3), the rule set (4), editing
// it (5), the output file, its options and Convert (6).
//
// Pages are rebuilt from scratch on every step change: the wizard asks the
// main window (GoToStep), which destroys the wizard's children and calls the
// page builder of the step. Every builder ends with TransferDataToWindow and
// every step change starts with TransferDataFromWindow; between them values
// move between the controls, the job and main.ini.
//
// Ownership: the wizard holds the job being prepared (from the step-1 page
// to New Job; the job manager keeps its own handle of a queued job) and the
// one process object of every PDF import. The import runs from Next on
// step 1 until its end arrives (OnImportTerminated); only an import that
// ends with status 0 leads to step 2. When the wizard goes during an import,
// the extractor is killed and the process object left to collect its end on
// its own. Main thread only.
#pragma once

#include <wx/event.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <functional>
#include <thread>

#include "finished_jobs.h"
#include "fix_chars_page.h"
#include "job.h"
#include "piped_process.h"
#include "shared_ptr.h"
#include "text_area_page.h"

class CMyFilePickerCtrl;
class wxBoxSizer;
class wxSpinEvent;
class wxTipWindow;

// The program's own command event: a step change, the step in the event's
// integer, command id kWizardStepId. The main window handles it at once.
wxDECLARE_EVENT(EVT_WIZARD_STEP, wxCommandEvent);
inline constexpr int kWizardStepId = 6000;

// Window ids of the wizard's pages (all other windows have none).
enum {
  kIdWizardNewJob = 5002,
  kIdWizardExit = 5006,
  kIdWizardHelp = 5009,
  kIdWizardNext = 5100,
  kIdWizardPrevious = 5101,
  kIdPdfPicker = 6001,
  kIdOutputPicker = 6002,
  kIdTypeEpub = 6003,
  kIdTypeHtml = 6004,
  kIdDefaultRule = 6007,
  kIdCustomRule = 6008,
  kIdRulePicker = 6009,
  kIdOpenFolder = 6010,
  kIdEditRule = 6011,
  kIdConvertGauge = 6012,
  kIdConvertLabel = 6013,
  kIdImportLabel = 6014,
  kIdImportGauge = 6015,
  kIdRenameCheck = 6016,
  kIdRenameText = 6017,
  kIdEditButton = 6018,
  kIdOpenBook = 6031,
  kIdJobsTimer = 6032,
  kIdStepHelp = 6033,
  kIdFrontCover = 6038,
  kIdBackCover = 6039,
  kIdUploadToDevice = 6040,
  kIdTypeTavr = 6042,
  kIdImportPoll = 6043,
  kIdProgressThrottle = 6044,
};

class CJobWizard : public wxPanel, public IImportListener {
 public:
  explicit CJobWizard(wxWindow* parent);
  // A running import is killed and its process object detached (see top).
  ~CJobWizard() override;
  CJobWizard(const CJobWizard&) = delete;
  CJobWizard& operator=(const CJobWizard&) = delete;

  // Has `window`'s event handler process a step change to `step` at once.
  static void GoToStep(wxWindow* window, int step);

  // The page builders, called by the main window only. Each sets the step,
  // builds the page, lays it out and calls TransferDataToWindow. The step-1
  // page makes a new job when the wizard holds none.
  void CreateStep1Page();
  void CreateStep2Page();
  void CreateStep3Page();
  void CreateStep4Page();
  void CreateStep5Page();
  void CreateStep6Page();

  // Controls <- job and main.ini for the current step; false without a job.
  bool TransferDataToWindow() override;
  // Job and main.ini <- controls for the current step; false without a job.
  bool TransferDataFromWindow() override;

  // 1..6; 0 before the first page is built.
  int GetStep() const { return m_step; }
  // The job being prepared; empty before the step-1 page.
  const CSharedPtr<CJob>& GetJob() const { return m_job; }
  // A job is queued or running (its id is kept).
  bool IsConverting() const { return m_queuedJobId >= 0; }
  // The import's process object (its child's id while an import runs).
  const CPipedProcess& GetImportProcess() const { return *m_process; }

  // IImportListener: true while no import runs.
  bool IsImportIdle() const override { return m_importIdle; }
  // "PN:<done>/<total>": the import gauge and "Importing PDF: %d/%d". A line
  // that is no progress (see ParseImportProgress) changes nothing.
  void OnImportProgress(const wxString& line) override;
  // The import ended: controls back to idle; status 0 goes to `step`, any
  // other tells the user the import failed and stays on step 1. An import
  // the user cancelled stays on step 1 with "Import cancelled." under the
  // choices, and no box.
  void OnImportTerminated(int status, int step) override;

  // The forward button reads "Next" when idle, "Cancel" while importing; the
  // status label is emptied; the PDF picker and the type radios are enabled
  // only when idle.
  void SetImportIdle(bool idle);
  // New Job, Exit and Previous are enabled only when not running; the
  // forward button reads "Cancel" when running, "Convert" when not.
  void SetConverting(bool running);
  // Forgets the queued job (it goes on in the job manager).
  void ForgetConversion();
  // Gives the keyboard focus to the forward button, or when that is
  // disabled to the first enabled of New Job, Previous and Exit. A page
  // built anew, or a disabled button, leaves the window without a focused
  // control, and then no key reaches it: not even the menus' shortcuts
  // (Ctrl+Q, F2, F3, F12) work until a control is clicked.
  void FocusPageButton();

  // Step 6 while converting, at most once a second: the progress label and
  // gauge of the queued job. False when the watching ends: the job is gone,
  // failed, or done (the forward button then stays disabled until the page
  // is rebuilt).
  bool UpdateConversionProgress();
  // "Conversion Progress (<percent with two decimals>%):", translated; the
  // hundredths by integer division. A range of 0 or less reads as 0%.
  static wxString FormatProgressLabel(int position, int range);
  // The outside actions of the finished-jobs report (tests record them);
  // the tool runs still go aside on a thread of the wizard's.
  void SetPostProcessing(const PostProcessing& post);

  // Called when the main window is asked to close. True while an import
  // still has to end: the window must stay for now. The import is then
  // killed, and once its end has arrived the wizard closes the window again
  // (no failure box). False when nothing runs.
  bool HoldCloseForImport();

  // The log of the queued job when converting (false when the job manager no
  // longer knows it), else of the current job: its output path with the
  // extension "log", in `path`. True when that file exists.
  bool GetLogPath(wxString& path) const;
  // The rule script of the same job, in `path`, when it names an existing
  // file; else false.
  bool GetRulePath(wxString& path) const;

 private:
  // The common page frame: the wizard's sizers and the title row (title,
  // "(?)"). Returns the column the page's rows go into.
  wxBoxSizer* BeginPage(const wxString& title);
  // A bottom-row button: id and label.
  struct PageButton {
    int id;
    wxString label;
  };
  // Ends the page: the bottom row ("E&xit", the help button labelled
  // `helpLabel`, a stretching space, then `buttons` in order with the
  // forward button last), the minimum size, the layout and
  // TransferDataToWindow.
  void EndPage(wxBoxSizer* column, const wxString& helpLabel,
               std::initializer_list<PageButton> buttons);
  CMyFilePickerCtrl* Picker(int id) const;
  // Checks the PDF and starts its import (Next on step 1).
  void StartImport();
  // The job the menu commands speak of (see GetLogPath); empty when none.
  CSharedPtr<CJob> CommandJob() const;
  // Convert on step 6: queues the job, or, while converting, cancels it.
  void Convert();
  void CancelConversion();

  void OnNext(wxCommandEvent& event);
  void OnPrevious(wxCommandEvent& event);
  void OnNewJob(wxCommandEvent& event);
  void OnExitButton(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnEditRule(wxCommandEvent& event);
  void OnRenameText(wxCommandEvent& event);
  void OnRenameEnter(wxCommandEvent& event);
  void OnRenameCheck(wxCommandEvent& event);
  void OnStepHelp(wxCommandEvent& event);
  void ShowStepHelp();
  // Closes the tip when one is shown.
  void CloseStepHelp();
  void OnIdle(wxIdleEvent& event);
  void OnImportPoll(wxTimerEvent& event);
  // Every second: the report of finished jobs (finished_jobs.h).
  void OnTimer(wxTimerEvent& event);
  void OnProgressThrottle(wxTimerEvent& event);
  void OnSize(wxSizeEvent& event);
  // Step 2: the page buttons, the spins of the text rectangle, the ruler.
  void OnPreviousPage(wxCommandEvent& event);
  void OnNextPage(wxCommandEvent& event);
  void OnMarginSpin(wxSpinEvent& event);
  void OnPaint(wxPaintEvent& event);
  // Step 3: the views of the grid and the similar-fonts flag.
  void OnViewAllFonts(wxCommandEvent& event);
  void OnViewFontGroup(wxCommandEvent& event);
  void OnFontChoice(wxCommandEvent& event);
  void OnSimilarFontsCheck(wxCommandEvent& event);
  // Step 6: a cover choice makes its picture (or returns to "no cover").
  void OnFrontCoverChoice(wxCommandEvent& event);
  void OnBackCoverChoice(wxCommandEvent& event);
  void OnCoverChoice(wxCommandEvent& event, bool front);

  // Sizer flags of the bottom-row buttons: left, right, top borders, and
  // the bottom one too when not skinned.
  int m_buttonFlags;
  int m_step = 0;
  CSharedPtr<CJob> m_job;
  CSharedPtr<CPipedProcess> m_process;
  bool m_importIdle = true;
  int m_queuedJobId = -1;
  // The PDF the job's output path was made from at its last import; "" for
  // a job not imported yet.
  wxString m_outputPdf;
  // Drives the finished-jobs report; started at construction, never stopped.
  wxTimer m_jobsTimer;
  // The report is running (its boxes and tools run loops of their own).
  bool m_timerBusy = false;
  // One-shot: the progress of a conversion is read at most once a second.
  // Its end wakes the idle handler, which reads the progress again.
  wxTimer m_progressThrottle;
  PostProcessing m_postProcessing;
  // Runs a tool of the report (the EPUB check, the compile) so that the
  // window stays alive meanwhile; its end comes back as a call after.
  void RunAside(std::function<void()> work, std::function<void()> then);
  std::thread m_postThread;
  // The done job whose post-processing runs; -1 when none.
  int m_postJobId = -1;
  // The "(?)" tip while it is shown; the tip clears it when it closes. A
  // child of the main window, closed when the page changes.
  wxTipWindow* m_tipWindow = nullptr;
  bool m_skinned;
  // The extractor's output arrives without any event of the toolkit: while
  // an import runs this timer wakes the idle handler that reads it.
  wxTimer m_importPoll;
  // The main window waits for the import's end to close.
  bool m_closeAfterImport = false;
  // The user pressed Cancel during the running import.
  bool m_importCancelled = false;
  // The bodies of the step-2 and step-3 pages (they find their controls
  // by id, so they outlive every page they are built into).
  CTextAreaPage m_textArea;
  CFixCharsPage m_fixChars;

  wxDECLARE_EVENT_TABLE();
};
