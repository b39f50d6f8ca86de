// The wizard's PDF import: started by Next on step 1, its progress read in
// the idle handler, its end reported by the process object.
#include <wx/app.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "app_config.h"
#include "job_wizard.h"
#include "message_box.h"
#include "web_addresses.h"
#include "wizard_rules.h"

namespace {

// How often the idle handler is woken while the extractor writes: often
// enough for a gauge that moves with every page.
constexpr int kImportPollMs = 50;

}  // namespace

void CJobWizard::StartImport() {
  if (!m_job) return;
  CJob& job = *m_job;
  if (!m_importIdle) {
    // Cancel: the killed child's end arrives like any other, with a
    // status that is not 0; it is the user's own doing, not a broken PDF.
    m_importCancelled = true;
    m_process->KillChild();
    return;
  }
  if (job.m_pdfPath.empty()) {
    ShowMessage(this, _("Please open a PDF at first."));
    return;
  }
  if (!wxFileName::FileExists(job.m_pdfPath)) {
    ShowMessage(this, _("PDF does NOT exist."));
    return;
  }
  wxFileConfig& config = GetAppConfig();
  config.Write(kIniRecentPdf, job.m_pdfPath);
  config.Write(kIniRecentBookType, BookTypeName(job.m_outputType));
  SaveAppConfig();
  // A name made for (or chosen at step 6 for) another PDF of this job would
  // put this PDF's book over that PDF's: the name is made again.
  if (!m_outputPdf.empty() && m_outputPdf != job.m_pdfPath) job.m_outputPath.clear();
  m_outputPdf = job.m_pdfPath;
  job.m_outputPath = OutputPathForType(job.m_outputPath, job.m_pdfPath, job.m_outputType);

  const wxString extractor = config.Read(kIniPdfEng, wxEmptyString);
  job.m_extractorCommand = extractor;
  if (extractor.empty() || !wxFileName::FileExists(extractor)) {
    ShowMessage(this, wxString::Format(_("The PDF engine was not found:\n%s\nPlease set it in "
                                         "Tools > Options."),
                                       extractor));
    return;
  }
  job.CreateWriter(job.m_outputType);
  if (job.GetWorkDir().empty()) {
    ShowMessage(this, wxString::Format(_("Could not create the temporary work folder in %s."),
                                       GetJobTempDir()));
    return;
  }
  // The pictures of pages the preview kept from an earlier import of this
  // job would show that PDF's pages (or an older state of this one).
  wxArrayString pictures;
  wxDir::GetAllFiles(job.GetWorkDir(), &pictures, "page*.jpg", wxDIR_FILES);
  for (const wxString& picture : pictures) wxRemoveFile(picture);
  const long pid = job.RunExtractor(*m_process);
  if (pid == 0) {
    m_importIdle = true;
    ShowMessage(this, wxString::Format(_("Could not start the PDF engine:\n%s"), extractor));
    return;
  }
  m_process->TrackChild(pid, 2);
  m_importCancelled = false;
  m_importIdle = false;
  SetImportIdle(false);
  m_importPoll.Start(kImportPollMs);
}

void CJobWizard::OnIdle(wxIdleEvent& event) {
  if (m_step == 1 && !m_importIdle && m_process->ReadLine()) event.RequestMore();
  // More progress is wanted when true: the throttle's end brings us round.
  if (m_step == 6 && IsConverting() && !UpdateConversionProgress()) {
    ForgetConversion();
    // The forward button may be disabled now; New Job is enabled again.
    FocusPageButton();
  }
  event.Skip();
}

void CJobWizard::OnImportPoll(wxTimerEvent&) {
  // The timer's only work is to bring the idle handler round.
  wxWakeUpIdle();
}

void CJobWizard::OnImportProgress(const wxString& line) {
  auto* gauge = dynamic_cast<wxGauge*>(FindWindow(kIdImportGauge));
  int done, total;
  if (!gauge || !ParseImportProgress(line, &done, &total)) return;
  if (gauge->GetRange() != total) gauge->SetRange(total);
  gauge->SetValue(done);
  if (wxWindow* label = FindWindow(kIdImportLabel)) {
    label->SetLabel(wxString::Format(_("Importing PDF: %d/%d"), done, total));
  }
}

void CJobWizard::OnImportTerminated(int status, int step) {
  m_importPoll.Stop();
  if (m_job) m_job->m_extractorPid = 0;
  if (auto* gauge = dynamic_cast<wxGauge*>(FindWindow(kIdImportGauge))) gauge->SetValue(0);
  m_importIdle = true;
  SetImportIdle(true);
  if (m_closeAfterImport) {
    // The main window waited for this end to close.
    wxGetTopLevelParent(this)->Close();
    return;
  }
  if (m_importCancelled) {
    // Whatever the status: an import that ended as Cancel was pressed
    // stays cancelled.
    m_importCancelled = false;
    if (wxWindow* label = FindWindow(kIdImportLabel)) label->SetLabel(_("Import cancelled."));
    return;
  }
  if (status != 0) {
    ShowMessage(this, wxString::Format(_("Failed to import this PDF.\nPlease contact our customer "
                                         "support at %s.\nIt is helpful to send us this PDF."),
                                       kCustomerSupportPage));
    return;
  }
  GoToStep(GetParent(), step);
}

void CJobWizard::SetImportIdle(bool idle) {
  if (wxWindow* forward = FindWindow(kIdWizardNext)) {
    forward->SetLabel(idle ? _("Next") : _("Cancel"));
  }
  if (wxWindow* label = FindWindow(kIdImportLabel)) label->SetLabel(wxEmptyString);
  for (int id : {kIdPdfPicker, kIdTypeEpub, kIdTypeHtml, kIdTypeTavr}) {
    if (wxWindow* control = FindWindow(id)) control->Enable(idle);
  }
}

bool CJobWizard::HoldCloseForImport() {
  if (m_importIdle) return false;
  m_closeAfterImport = true;
  m_process->KillChild();
  return true;
}
