#include "job_wizard.h"

#include <wx/filename.h>

#include "job_manager.h"

wxDEFINE_EVENT(EVT_WIZARD_STEP, wxCommandEvent);

CJobWizard::CJobWizard(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel") {}

CJobWizard::~CJobWizard() = default;

void CJobWizard::GoToStep(wxWindow* window, int step) {
  wxCommandEvent event(EVT_WIZARD_STEP, kWizardStepId);
  event.SetEventObject(window);
  event.SetInt(step);
  window->GetEventHandler()->ProcessEvent(event);
}

void CJobWizard::SetStep(int step) {
  m_step = step;
  Layout();
}

void CJobWizard::CreateStep1Page() {
  if (!m_job) m_job.Reset(new CJob);
  SetStep(1);
}

void CJobWizard::CreateStep2Page() { SetStep(2); }
void CJobWizard::CreateStep3Page() { SetStep(3); }
void CJobWizard::CreateStep4Page() { SetStep(4); }
void CJobWizard::CreateStep5Page() { SetStep(5); }
void CJobWizard::CreateStep6Page() { SetStep(6); }

CSharedPtr<CJob> CJobWizard::CommandJob() const {
  if (!IsConverting()) return m_job;
  CSharedPtr<CJob> queued;
  CJobManager::Get().FindJob(m_queuedJobId, &queued);
  return queued;
}

bool CJobWizard::GetLogPath(wxString& path) const {
  const CSharedPtr<CJob> job = CommandJob();
  if (!job) return false;
  path = job->GetLogPath();
  return !path.empty() && wxFileName::FileExists(path);
}

bool CJobWizard::GetRulePath(wxString& path) const {
  const CSharedPtr<CJob> job = CommandJob();
  if (!job || job->m_rulePath.empty() || !wxFileName::FileExists(job->m_rulePath)) return false;
  path = job->m_rulePath;
  return true;
}
