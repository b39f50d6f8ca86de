// CJobWizard: the panel that fills the main window below the menu bar and
// leads the user through one conversion in six steps. It holds the job being
// prepared from the step-1 page on and, once the job is queued, its id in the
// job manager.
//
// Pages are rebuilt from scratch on every step change: the wizard asks the
// main window (GoToStep), which destroys the wizard's children and calls the
// page builder of the step. Main thread only.
#pragma once

#include <wx/event.h>
#include <wx/panel.h>

#include "job.h"
#include "shared_ptr.h"

// The program's own command event: a step change, the step in the event's
// integer, command id kWizardStepId. The main window handles it at once.
wxDECLARE_EVENT(EVT_WIZARD_STEP, wxCommandEvent);
inline constexpr int kWizardStepId = 6000;

class CJobWizard : public wxPanel {
 public:
  explicit CJobWizard(wxWindow* parent);
  ~CJobWizard() override;

  // Has `window`'s event handler process a step change to `step` at once.
  static void GoToStep(wxWindow* window, int step);

  // The page builders, called by the main window only. Each sets the step,
  // builds the page and lays it out. The step-1 page makes a new job when the
  // wizard holds none.
  void CreateStep1Page();
  void CreateStep2Page();
  void CreateStep3Page();
  void CreateStep4Page();
  void CreateStep5Page();
  void CreateStep6Page();

  // 1..6; 0 before the first page is built.
  int GetStep() const { return m_step; }
  // The job being prepared; empty before the step-1 page.
  const CSharedPtr<CJob>& GetJob() const { return m_job; }
  // A job is queued or running (its id is kept).
  bool IsConverting() const { return m_queuedJobId >= 0; }

  // The log of the queued job when converting (false when the job manager no
  // longer knows it), else of the current job: its output path with the
  // extension "log", in `path`. True when that file exists.
  bool GetLogPath(wxString& path) const;
  // The rule script of the same job, in `path`, when it names an existing
  // file; else false.
  bool GetRulePath(wxString& path) const;

 private:
  // The job the menu commands speak of (see GetLogPath); empty when none.
  CSharedPtr<CJob> CommandJob() const;
  void SetStep(int step);

  int m_step = 0;
  CSharedPtr<CJob> m_job;
  int m_queuedJobId = -1;
};
