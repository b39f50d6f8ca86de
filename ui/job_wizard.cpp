/*
 * Drives one wizard page, whose m_step selects what each shared handler does. TransferDataToWindow
 * fills the page's controls from the job and the configuration, and TransferDataFromWindow takes
 * them back before a step is left. OnNext and OnPrevious then do the work that belongs to leaving
 * the step and ask for another one through GoToStep. Controls are looked up by id and tested for
 * null, because a page holds only those of its own step. While a conversion runs, commands about
 * the job go to the queued job instead of m_job.
 */
#include "job_wizard.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/log.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/tipwin.h>

#include "app_config.h"
#include "editor_launch.h"
#include "extraction_schema.h"
#include "job_manager.h"
#include "message_box.h"
#include "my_app.h"
#include "my_file_picker_ctrl.h"
#include "page_images.h"
#include "settings.h"
#include "wizard_controls.h"
#include "wizard_rules.h"

wxDEFINE_EVENT(EVT_WIZARD_STEP, wxCommandEvent);

// clang-format off
wxBEGIN_EVENT_TABLE(CJobWizard, wxPanel)
  EVT_TEXT(kIdRenameText, CJobWizard::OnRenameText)
  EVT_TEXT_ENTER(kIdRenameText, CJobWizard::OnRenameEnter)
  EVT_CHECKBOX(kIdRenameCheck, CJobWizard::OnRenameCheck)
  EVT_IDLE(CJobWizard::OnIdle)
  EVT_BUTTON(kIdWizardExit, CJobWizard::OnExitButton)
  EVT_BUTTON(kIdWizardHelp, CJobWizard::OnHelp)
  EVT_BUTTON(kIdWizardPrevious, CJobWizard::OnPrevious)
  EVT_BUTTON(kIdWizardNext, CJobWizard::OnNext)
  EVT_BUTTON(kIdWizardNewJob, CJobWizard::OnNewJob)
  EVT_BUTTON(kIdEditButton, CJobWizard::OnEditRule)
  EVT_TIMER(kIdImportPoll, CJobWizard::OnImportPoll)
  EVT_TIMER(kIdJobsTimer, CJobWizard::OnTimer)
  EVT_TIMER(kIdProgressThrottle, CJobWizard::OnProgressThrottle)
  EVT_SIZE(CJobWizard::OnSize)
  EVT_BUTTON(kIdPreviousPage, CJobWizard::OnPreviousPage)
  EVT_BUTTON(kIdNextPage, CJobWizard::OnNextPage)
  EVT_SPINCTRL(kIdMarginLeft, CJobWizard::OnMarginSpin)
  EVT_SPINCTRL(kIdMarginRight, CJobWizard::OnMarginSpin)
  EVT_SPINCTRL(kIdMarginTop, CJobWizard::OnMarginSpin)
  EVT_SPINCTRL(kIdMarginBottom, CJobWizard::OnMarginSpin)
  EVT_PAINT(CJobWizard::OnPaint)
  EVT_RADIOBUTTON(kIdViewAllFonts, CJobWizard::OnViewAllFonts)
  EVT_RADIOBUTTON(kIdViewFontGroup, CJobWizard::OnViewFontGroup)
  EVT_CHOICE(kIdFontChoice, CJobWizard::OnFontChoice)
  EVT_CHECKBOX(kIdSimilarFonts, CJobWizard::OnSimilarFontsCheck)
  EVT_CHOICE(kIdFrontCover, CJobWizard::OnFrontCoverChoice)
  EVT_CHOICE(kIdBackCover, CJobWizard::OnBackCoverChoice)
wxEND_EVENT_TABLE()
    // clang-format on

    CJobWizard::CJobWizard(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel"),
      m_process(new CPipedProcess(this)),
      m_jobsTimer(this, kIdJobsTimer),
      m_progressThrottle(this, kIdProgressThrottle),
      m_skinned(CSettings::Get().m_useSkin),
      m_importPoll(this, kIdImportPoll) {
  // Without a skin the buttons also get a border below; with one they have it on three sides only.
  m_buttonFlags = wxLEFT | wxRIGHT | wxTOP | (m_skinned ? 0 : wxBOTTOM);
  SetPostProcessing(PostProcessing());
  m_jobsTimer.Start(1000);
  // The help control is a button with a skin and a hyperlink without, and the two send different
  // events. That is why it is bound here and not in the event table; both ways end in OnStepHelp.
  if (m_skinned) {
    Bind(wxEVT_BUTTON, &CJobWizard::OnStepHelp, this, kIdStepHelp);
  } else {
    Bind(wxEVT_HYPERLINK, &CJobWizard::OnStepHelp, this, kIdStepHelp);
  }
}

CJobWizard::~CJobWizard() {
  // A tool still running is ended; its result reaches nobody.
  m_postProcessing.stop->store(true);
  // The stop flag must be set before this wait, or closing the wizard would last as long as the
  // tool does. The thread has to be joined before its member is destroyed.
  if (m_postThread.joinable()) m_postThread.join();
  m_jobsTimer.Stop();
  m_importPoll.Stop();
  m_progressThrottle.Stop();
  // The tip would clear our member after we are gone.
  CloseStepHelp();
  if (!m_importIdle) {
    // The extractor must not go on writing into the work folder that the
    // job's writer removes below, and its end must not reach us.
    m_process->KillChild();
    m_process->Abandon(m_process);
  }
  m_process.Release();
  m_job.Release();
}

// ProcessEvent runs the handlers before it returns, and a command event climbs to the parent
// windows until one handles it. The callers here pass their parent and make this their last
// action, so nothing of theirs depends on the page after the change.
void CJobWizard::GoToStep(wxWindow* window, int step) {
  wxCommandEvent event(EVT_WIZARD_STEP, kWizardStepId);
  event.SetEventObject(window);
  event.SetInt(step);
  window->GetEventHandler()->ProcessEvent(event);
}

// Null when the page has no such control or when the id belongs to a window of another class.
CMyFilePickerCtrl* CJobWizard::Picker(int id) const {
  return dynamic_cast<CMyFilePickerCtrl*>(FindWindow(id));
}

namespace {

template <typename T>
T* Find(const wxWindow* parent, int id) {
  return dynamic_cast<T*>(parent->FindWindow(id));
}

void ShowCheck(const wxWindow* parent, int id, bool value) {
  if (auto* box = Find<wxCheckBox>(parent, id)) box->SetValue(value);
}

// The fallback is the value already held, so a page without the box leaves the job's setting as it
// was.
bool ReadCheck(const wxWindow* parent, int id, bool fallback) {
  const auto* box = Find<wxCheckBox>(parent, id);
  return box ? box->GetValue() : fallback;
}

}  // namespace

bool CJobWizard::TransferDataToWindow() {
  if (!m_job) return false;
  CJob& job = *m_job;
  wxFileConfig& config = GetAppConfig();
  switch (m_step) {
    case 1: {
      job.m_pdfPath = config.Read(kIniRecentPdf, wxEmptyString);
      int type;
      // The type is used only after a successful parse; with a missing or unknown entry the job
      // keeps the output type it has.
      if (ParseBookType(config.Read(kIniRecentBookType, wxEmptyString), &type)) {
        job.SetOutputType(type);
      }
      const int radios[] = {kIdTypeEpub, kIdTypeHtml, kIdTypeTavr};
      // The output type is the index into radios, so the range test keeps a value outside 0..2
      // from reading past the array; no radio is selected then.
      if (job.m_outputType >= 0 && job.m_outputType < 3) {
        SelectRadio(FindWindow(radios[job.m_outputType]));
      }
      if (CMyFilePickerCtrl* picker = Picker(kIdPdfPicker)) picker->SetPath(job.m_pdfPath);
      break;
    }
    case 2:
      job.LoadPageInfo();
      m_textArea.TransferToWindow();
      break;
    case 3: {
      // A reference, so the next line changes the shared setting itself and not a copy.
      bool& similar = CSettings::Get().m_changeSimilarFonts;
      similar = config.ReadBool(kIniChangeSimilarFonts, false);
      m_fixChars.TransferToWindow(similar);
      break;
    }
    case 4:
      job.m_customRulePath = config.Read(kIniRecentCustomRule, wxEmptyString);
      // An empty path stands for the default rule; TransferDataFromWindow stores it the same way.
      SelectRadio(FindWindow(job.m_customRulePath.empty() ? kIdDefaultRule : kIdCustomRule));
      if (CMyFilePickerCtrl* picker = Picker(kIdRulePicker)) picker->SetPath(job.m_customRulePath);
      ShowCheck(this, kIdEditRule, job.m_editRule);
      break;
    case 6:
      if (CMyFilePickerCtrl* picker = Picker(kIdOutputPicker)) picker->SetPath(job.m_outputPath);
      // Read leaves its target untouched when the key is missing, so the job's own flag is the
      // default here.
      config.Read(kIniRecentOpenEbookDir, &job.m_openFolder);
      config.Read(kIniRecentOpenEbookFile, &job.m_openBook);
      if (job.m_outputType == OUTPUT_TAVR) {
        config.Read(kIniRecentUploadToKelvar, &job.m_copyToDevice);
      }
      ShowCheck(this, kIdOpenFolder, job.m_openFolder);
      ShowCheck(this, kIdOpenBook, job.m_openBook);
      ShowCheck(this, kIdUploadToDevice, job.m_copyToDevice);
      if (auto* front = Find<wxChoice>(this, kIdFrontCover)) front->SetSelection(job.m_frontCover);
      if (auto* back = Find<wxChoice>(this, kIdBackCover)) back->SetSelection(job.m_backCover);
      break;
    default:
      break;
  }
  return wxPanel::TransferDataToWindow();
}

// Without a job nothing is read or saved. Radios that are all unselected leave the output type
// unchanged.
bool CJobWizard::TransferDataFromWindow() {
  if (!m_job) return false;
  CJob& job = *m_job;
  wxFileConfig& config = GetAppConfig();
  switch (m_step) {
    case 1:
      if (CMyFilePickerCtrl* picker = Picker(kIdPdfPicker)) job.m_pdfPath = picker->GetPath();
      if (IsRadioSelected(FindWindow(kIdTypeEpub))) {
        job.SetOutputType(OUTPUT_EPUB);
      } else if (IsRadioSelected(FindWindow(kIdTypeHtml))) {
        job.SetOutputType(OUTPUT_HTML);
      } else if (IsRadioSelected(FindWindow(kIdTypeTavr))) {
        job.SetOutputType(OUTPUT_TAVR);
      }
      break;
    case 2:
      // A database error is ignored: the step changes all the same.
      m_textArea.TransferFromWindow(job.m_databasePath);
      break;
    case 3:
      config.Write(kIniChangeSimilarFonts,
                   m_fixChars.GetSimilarFonts(CSettings::Get().m_changeSimilarFonts));
      SaveAppConfig();
      break;
    case 4: {
      const CMyFilePickerCtrl* picker = Picker(kIdRulePicker);
      // The default radio wins over a path still standing in the picker: the job then gets an
      // empty path, which OnNext takes as the configured script.
      job.m_customRulePath =
          IsRadioSelected(FindWindow(kIdDefaultRule)) || !picker ? wxString() : picker->GetPath();
      job.m_editRule = ReadCheck(this, kIdEditRule, job.m_editRule);
      config.Write(kIniRecentCustomRule, job.m_customRulePath);
      SaveAppConfig();
      break;
    }
    case 6:
      if (CMyFilePickerCtrl* picker = Picker(kIdOutputPicker)) job.m_outputPath = picker->GetPath();
      job.m_openFolder = ReadCheck(this, kIdOpenFolder, job.m_openFolder);
      job.m_openBook = ReadCheck(this, kIdOpenBook, job.m_openBook);
      config.Write(kIniRecentOpenEbookDir, job.m_openFolder);
      config.Write(kIniRecentOpenEbookFile, job.m_openBook);
      // The device choice is saved for this output type alone, so finishing a job of another type
      // does not overwrite the remembered value.
      if (job.m_outputType == OUTPUT_TAVR) {
        job.m_copyToDevice = ReadCheck(this, kIdUploadToDevice, job.m_copyToDevice);
        config.Write(kIniRecentUploadToKelvar, job.m_copyToDevice);
      }
      SaveAppConfig();
      break;
    default:
      break;
  }
  return wxPanel::TransferDataFromWindow();
}

// The order matters: the text area is checked before anything is stored, and the controls are
// transferred before the step's own work, which reads the job. Step 1 returns after starting the
// import and changes no page here. During a conversion the same button reads "Cancel", so that
// press also comes through here and reaches Convert.
void CJobWizard::OnNext(wxCommandEvent&) {
  int target = m_step + 1;
  if (m_step == 2) {
    // An upside-down area would fail the conversion much later with nothing
    // said here; it is not stored either.
    const wxString problem = m_textArea.Problem();
    if (!problem.empty()) {
      ShowMessage(this, problem);
      return;
    }
  }
  TransferDataFromWindow();
  switch (m_step) {
    case 1:
      StartImport();
      return;
    case 3:
      m_fixChars.Leave();
      break;
    case 4: {
      if (!m_job) return;
      CJob& job = *m_job;
      job.GetWorkDir();
      const wxString source = job.m_customRulePath.empty()
                                  ? GetAppConfig().Read(kIniScriptsEpub, wxEmptyString)
                                  : job.m_customRulePath;
      {
        // A failed copy is not reported here: the conversion says that the
        // rule script cannot be loaded.
        wxLogNull quiet;
        // An earlier copy is overwritten, so going back to pick another rule takes effect; edits
        // made in the old copy are replaced with it.
        if (!job.m_rulePath.empty()) wxCopyFile(source, job.m_rulePath, true);
      }
      // Step 5 is visited only to edit the rule: from step 4 the target 5 becomes 6.
      if (!job.m_editRule) target = 6;
      // An existing database is left alone, since it may already hold extracted data; only a
      // missing file gets a fresh schema.
      if (!job.m_databasePath.empty() && !wxFileName::FileExists(job.m_databasePath)) {
        CreateExtractionSchema(job.m_databasePath);
      }
      break;
    }
    default:
      break;
  }
  // Step 6 is the last page, so a target of 7 means convert and not another page.
  if (target == 7) {
    Convert();
  } else if (target >= 2 && target <= 6) {
    GoToStep(GetParent(), target);
  }
}

void CJobWizard::OnPrevious(wxCommandEvent&) {
  int target = m_step - 1;
  // Mirrors the skip in OnNext: with rule editing off, going back from 6 leads to 4 and not to 5.
  if (m_step == 6 && m_job && !m_job->m_editRule) target = 4;
  if (target < 1) return;
  // The analysis runs again after a change of the rule set.
  if (m_step == 4 && m_job) m_job->m_analysed = false;
  TransferDataFromWindow();
  // Leave comes after the transfer, as in OnNext, because the transfer still asks m_fixChars for
  // its similar-fonts value.
  if (m_step == 3) m_fixChars.Leave();
  GoToStep(GetParent(), target);
}

void CJobWizard::OnNewJob(wxCommandEvent&) {
  m_job.Release();
  if (IsConverting()) ForgetConversion();
  GoToStep(GetParent(), 1);
}

// The forward button is relabelled but stays enabled, since it is the only way to cancel while the
// other three are off.
void CJobWizard::SetConverting(bool running) {
  for (int id : {kIdWizardNewJob, kIdWizardExit, kIdWizardPrevious}) {
    if (wxWindow* button = FindWindow(id)) button->Enable(!running);
  }
  if (wxWindow* forward = FindWindow(kIdWizardNext)) {
    forward->SetLabel(running ? _("Cancel") : _("Convert"));
  }
}

void CJobWizard::ForgetConversion() {
  m_queuedJobId = -1;
  SetConverting(false);
}

// Takes the first button in this order that can hold the focus. After SetConverting(true) the
// other three are disabled, which leaves the forward button. If none qualifies, the focus stays
// where it is.
void CJobWizard::FocusPageButton() {
  for (int id : {kIdWizardNext, kIdWizardNewJob, kIdWizardPrevious, kIdWizardExit}) {
    wxWindow* button = FindWindow(id);
    if (button && button->IsEnabled() && button->AcceptsFocus()) {
      button->SetFocus();
      return;
    }
  }
}

void CJobWizard::OnExitButton(wxCommandEvent&) { wxGetTopLevelParent(this)->Close(); }

void CJobWizard::OnHelp(wxCommandEvent&) { MyApp::Get().ShowHelp(StepHelpPage(m_step)); }

void CJobWizard::OnStepHelp(wxCommandEvent& event) {
  // The link's address is never opened (the event is not passed on), and
  // it never shows as visited.
  if (auto* link = dynamic_cast<wxHyperlinkCtrlBase*>(event.GetEventObject())) {
    link->SetVisited(false);
  }
  ShowStepHelp();
}

void CJobWizard::ShowStepHelp() {
  // The tip clears m_tipWindow through the pointer it is given when it closes, so this test blocks
  // a second tip only while one is up.
  if (m_tipWindow) return;
  // A child of the main window, not of the wizard: the page change closes it
  // (CloseStepHelp) rather than destroying it with the page undismissed, and
  // no tip outlives the step whose text it shows.
  m_tipWindow = new wxTipWindow(wxGetTopLevelParent(this), StepHelpText(m_step), 400, &m_tipWindow);
}

void CJobWizard::CloseStepHelp() {
  if (!m_tipWindow) return;
  // The tip is detached from the member first, so that its closing can no longer write there; the
  // member is then cleared by hand.
  m_tipWindow->SetTipWindowPtr(nullptr);
  m_tipWindow->Close();
  m_tipWindow = nullptr;
}

void CJobWizard::OnEditRule(wxCommandEvent&) {
  if (m_job) OpenInEditor(this, m_job->m_rulePath);
}

// Each change of the text starts from the path now in the picker, which already contains the
// previous rename. An empty result leaves that path as it is.
void CJobWizard::OnRenameText(wxCommandEvent&) {
  const auto* text = Find<wxTextCtrl>(this, kIdRenameText);
  CMyFilePickerCtrl* picker = Picker(kIdOutputPicker);
  if (!text || !picker || !m_job) return;
  const wxString renamed =
      RenamedOutputPath(picker->GetTextCtrl()->GetValue(), text->GetValue(), m_job->m_outputType);
  if (!renamed.empty()) picker->SetPath(renamed);
}

// Handles Enter by doing nothing: without Skip the event goes no further.
void CJobWizard::OnRenameEnter(wxCommandEvent&) {}

// Exactly one of the two inputs is enabled: the path picker, or the text that renames its path.
void CJobWizard::OnRenameCheck(wxCommandEvent& event) {
  const bool rename = event.IsChecked();
  if (wxWindow* picker = FindWindow(kIdOutputPicker)) picker->Enable(!rename);
  if (wxWindow* text = FindWindow(kIdRenameText)) text->Enable(rename);
}

// Skip lets the panel's own size handling run as well.
void CJobWizard::OnSize(wxSizeEvent& event) { event.Skip(); }

// While converting, the job is looked up by its queue number on every call. The result is empty
// when the lookup supplies no job, so callers must test it.
CSharedPtr<CJob> CJobWizard::CommandJob() const {
  if (!IsConverting()) return m_job;
  CSharedPtr<CJob> queued;
  CJobManager::Get().FindJob(m_queuedJobId, &queued);
  return queued;
}

// The path is assigned before the file is checked, so it may be changed even when the result is
// false; GetRulePath writes its argument only on success.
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

void CJobWizard::OnPreviousPage(wxCommandEvent&) {
  if (m_job) m_textArea.TurnPage(*m_job, CSettings::Get().GetDpi(), -1);
}

void CJobWizard::OnNextPage(wxCommandEvent&) {
  if (m_job) m_textArea.TurnPage(*m_job, CSettings::Get().GetDpi(), 1);
}

void CJobWizard::OnMarginSpin(wxSpinEvent&) { m_textArea.OnMarginSpin(); }

void CJobWizard::OnPaint(wxPaintEvent& event) {
  // The preview paints its page itself; the wizard draws the ruler around
  // it. Other steps keep the panel's own painting.
  if (m_step != 2 || !m_textArea.GetPreview()) {
    event.Skip();
    return;
  }
  // A paint handler that does not skip its event must create a wxPaintDC, or the window stays
  // marked for repainting.
  wxPaintDC dc(this);
  m_textArea.Paint(dc, m_skinned, CSettings::Get().m_skinBackground);
}

void CJobWizard::OnViewAllFonts(wxCommandEvent&) { m_fixChars.OnViewAllFonts(); }
void CJobWizard::OnViewFontGroup(wxCommandEvent&) { m_fixChars.OnViewFontGroup(); }
void CJobWizard::OnFontChoice(wxCommandEvent&) { m_fixChars.OnFontChoice(); }

// Only the setting in memory changes here, and it applies from the next edit; the configuration is
// written when step 3 is left.
void CJobWizard::OnSimilarFontsCheck(wxCommandEvent& event) {
  CSettings::Get().m_changeSimilarFonts = event.IsChecked();
}

void CJobWizard::OnFrontCoverChoice(wxCommandEvent& event) { OnCoverChoice(event, true); }
void CJobWizard::OnBackCoverChoice(wxCommandEvent& event) { OnCoverChoice(event, false); }

void CJobWizard::OnCoverChoice(wxCommandEvent& event, bool front) {
  if (!m_job) return;
  const int shown = ApplyCoverChoice(this, *m_job, front, event.GetSelection());
  // Cancelled, or no picture made: the list says "no cover" again.
  auto* choice = Find<wxChoice>(this, front ? kIdFrontCover : kIdBackCover);
  // SetSelection sends no choice event, so correcting the list does not call this handler again.
  if (choice && choice->GetSelection() != shown) choice->SetSelection(shown);
}
