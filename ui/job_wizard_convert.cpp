// The wizard's conversion: Convert and Cancel on step 6, the progress of the
// queued job, and the once-a-second report of finished jobs.
#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/utils.h>

#include <algorithm>

#include "job_manager.h"
#include "job_thread.h"
#include "job_wizard.h"
#include "message_box.h"

namespace {

// How long Cancel waits for the worker under a busy cursor. A script that
// ignores the stop request (a long call of its own) is not waited for
// longer: the window must stay responsive.
constexpr int kCancelWaitMs = 3000;
constexpr int kProgressThrottleMs = 1000;

}  // namespace

wxString CJobWizard::FormatProgressLabel(int position, int range) {
  long long whole = 0, hundredths = 0;
  if (range > 0) {
    const long long scaled = static_cast<long long>(position) * 100;
    whole = scaled / range;
    hundredths = (scaled % range) * 100 / range;
  }
  return wxString::Format(_("Conversion Progress (%lld.%02lld%%):"), whole, hundredths);
}

void CJobWizard::SetPostProcessing(const PostProcessing& post) {
  m_postProcessing = post;
  m_postProcessing.runAside = [this](std::function<void()> work, std::function<void()> then) {
    RunAside(std::move(work), std::move(then));
  };
}

void CJobWizard::RunAside(std::function<void()> work, std::function<void()> then) {
  // The last one has handed its end over already, or is about to.
  if (m_postThread.joinable()) m_postThread.join();
  m_postThread = std::thread([this, work = std::move(work), then = std::move(then)] {
    work();
    CallAfter([then] { then(); });
  });
}

void CJobWizard::Convert() {
  if (IsConverting()) {
    CancelConversion();
    return;
  }
  if (!m_job) return;
  CJob& job = *m_job;
  if (CJobThread::HasWorker(job) || m_postJobId == job.m_id) {
    // The worker of a cancelled run has not ended yet; its stop request
    // must stay until it has.
    ShowMessage(this,
                _("The cancelled conversion is still stopping. Please try again in a moment."));
    return;
  }
  if (job.m_outputPath.empty()) {
    ShowMessage(this, _("Please give the path of output file."));
    return;
  }
  if (!job.CanWriteOutput()) {
    ShowMessage(this,
                _("Could not create the file.\nPlease check if it's opened by another program"));
    return;
  }
  job.ResetForRun();
  CJobManager& manager = CJobManager::Get();
  // Cancelled before it started, the job still waits in the queue: it is
  // taken back as it stands instead of being queued twice.
  m_queuedJobId = manager.IsQueued(job) ? job.m_id : manager.AddJob(m_job);
  SetConverting(true);
  if (auto* gauge = dynamic_cast<wxGauge*>(FindWindow(kIdConvertGauge))) gauge->SetValue(0);
}

void CJobWizard::CancelConversion() {
  CSharedPtr<CJob> job;
  if (m_postJobId >= 0 && m_postJobId == m_queuedJobId) {
    // The book is made; the tool at work on it is ended and nothing of the
    // job is said.
    m_postProcessing.stop->store(true);
  } else if (CJobManager::Get().FindJob(m_queuedJobId, &job) && job->m_state != JOB_IDLE &&
             job->m_state != JOB_DONE) {
    // The thread object is never touched: it deletes itself when the run
    // ends, possibly right now.
    CJobThread::RequestStop(*job);
    wxBusyCursor busy;
    CJobThread::WaitForEnd(*job, kCancelWaitMs);
  }
  if (auto* gauge = dynamic_cast<wxGauge*>(FindWindow(kIdConvertGauge))) gauge->SetValue(0);
  if (wxWindow* label = FindWindow(kIdConvertLabel)) {
    label->SetLabel(FormatProgressLabel(0, 100));
  }
  ForgetConversion();
}

bool CJobWizard::UpdateConversionProgress() {
  if (m_progressThrottle.IsRunning()) return true;
  m_progressThrottle.StartOnce(kProgressThrottleMs);
  CSharedPtr<CJob> found;
  if (!CJobManager::Get().FindJob(m_queuedJobId, &found)) {
    m_queuedJobId = -1;
    return false;
  }
  CJob& job = *found;
  // The worker writes the result before the final state.
  const int state = job.m_state;
  if (job.m_result < 0) return false;
  const int range = job.GetProgressRange();
  if (range == 0) return true;  // no page count yet
  auto* gauge = dynamic_cast<wxGauge*>(FindWindow(kIdConvertGauge));
  wxWindow* label = FindWindow(kIdConvertLabel);
  if (gauge && gauge->GetRange() != range) gauge->SetRange(range);
  if (state == JOB_FONTS) {
    if (label) label->SetLabel(_("Start data analysis process. This may take several minutes."));
  } else if (state == JOB_STRINGS || state == JOB_LINES || state == JOB_SCRIPT_MAIN ||
             state == JOB_DONE) {
    const int position = job.GetProgressPos();
    // While a tool works on the book the label says which (and Cancel
    // stays); once the job is reported it says how it ended.
    const bool after = job.m_reported || m_postJobId == job.m_id;
    if (label && !after) label->SetLabel(FormatProgressLabel(position, range));
    if (gauge) gauge->SetValue(std::min(position, range));
    if (state == JOB_DONE) {
      if (!job.m_reported || m_postJobId == job.m_id) return true;
      if (wxWindow* forward = FindWindow(kIdWizardNext)) forward->Disable();
      return false;
    }
  }
  return !job.m_reported;
}

void CJobWizard::OnProgressThrottle(wxTimerEvent&) { wxWakeUpIdle(); }

void CJobWizard::OnTimer(wxTimerEvent&) {
  if (m_timerBusy) return;
  m_timerBusy = true;
  JobReportView view;
  view.show = [this](const wxString& text, const wxString& caption) {
    ShowMessage(this, text, caption);
  };
  view.failed = [this] {
    if (wxWindow* label = FindWindow(kIdConvertLabel)) {
      label->SetLabel(FormatProgressLabel(0, 100));
    }
  };
  view.step = [this](const CJob& job, const wxString& step) {
    m_postJobId = job.m_id;
    wxWindow* label = FindWindow(kIdConvertLabel);
    if (label && job.m_id == m_queuedJobId) label->SetLabel(step);
  };
  view.ended = [this](const CJob& job, bool stopped) {
    m_postJobId = -1;
    wxWindow* label = FindWindow(kIdConvertLabel);
    if (!label || job.m_id != m_queuedJobId) return;
    if (stopped || job.m_warning) {
      label->SetLabel(FormatProgressLabel(0, 100));
    } else {
      label->SetLabel(wxString::Format(_("The book is ready: %s"), job.m_outputPath));
    }
  };
  view.unopened = [this](const CJob& job, const wxString& path) {
    wxWindow* label = FindWindow(kIdConvertLabel);
    if (!label || job.m_id != m_queuedJobId) return;
    label->SetLabel(wxString::Format(
        path == job.m_outputPath ? _("The book is ready: %s (no program could open it)")
                                 : _("The book is ready: %s (its folder could not be opened)"),
        job.m_outputPath));
  };
  // Busy until the walk has ended, tools run aside included: one job after
  // the other, each once.
  ReportFinishedJobs(CJobManager::Get().GetJobs(), m_postProcessing, view,
                     [this] { m_timerBusy = false; });
}
