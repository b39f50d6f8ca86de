/*
 * Builds the main window in two phases and routes its events. The constructor loads the pictures,
 * fixes the size and starts the job timer; MainWindowLayout later creates the menu bar and the
 * wizard, so m_wizard is null until then. For a skinned window, each size change composes a new
 * picture into m_skinImage, which both shapes the window and is what OnPaint draws. Menu commands
 * open dialogs, external viewers or files the wizard names, while timer ticks move jobs from the
 * manager's queue into execution and OnClose winds everything down in a fixed order.
 */
#include "main_frame.h"

#include <wx/aboutdlg.h>
#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>

#include "addon_dlg.h"
#include "app_config.h"
#include "app_paths.h"
#include "app_resources.h"
#include "editor_launch.h"
#include "file_chooser.h"
#include "fm_my_renderer.h"
#include "job_manager.h"
#include "job_wizard.h"
#include "message_box.h"
#include "my_app.h"
#include "settings.h"
#include "skin/flat_menu_bar.h"
#include "start_settings.h"
#include "tool_runs.h"
#include "version_texts.h"
#include "view_job_dlg.h"
#include "web_addresses.h"

namespace {

// Heights of the skin's title strip and bottom strip.
constexpr int kTitleHeight = 70;
constexpr int kBottomHeight = 15;
// How long closing the window waits for the running conversions to stop.
constexpr int kExitWaitMs = 10000;
// The right picture stands this far left of the right edge (plus its width).
constexpr int kRightPictureMargin = 106;

// A bitmap of `picture` scaled to `size`.
wxBitmap Scaled(const wxBitmap& picture, const wxSize& size) {
  // An invalid bitmap stands for "nothing to draw", so callers test IsOk before drawing. The size
  // check keeps zero or negative sizes away from wxImage::Scale, which does not accept them. The
  // proportions are not kept: the 2 x 70 title picture becomes 800 x 70 in a window 800 pixels
  // wide.
  if (!picture.IsOk() || size.x <= 0 || size.y <= 0) return wxBitmap();
  return wxBitmap(picture.ConvertToImage().Scale(size.x, size.y));
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CMainFrame, wxSkinFrameBase)
  EVT_MENU(kIdSaveRuleSet, CMainFrame::OnSaveRuleSet)
  EVT_MENU(kIdExit, CMainFrame::OnMenuExit)
  EVT_MENU(kIdLogFile, CMainFrame::OnLogFile)
  EVT_MENU(kIdConvertedFiles, CMainFrame::OnConvertedFiles)
  EVT_MENU(kIdOptions, CMainFrame::OnOptions)
  EVT_MENU(kIdAbout, CMainFrame::OnAbout)
  EVT_MENU(kIdHelpContents, CMainFrame::OnHelpContents)
  EVT_MENU(kIdCheckEpub, CMainFrame::OnCheckEpub)
  EVT_MENU(kIdCopyProgramInfo, CMainFrame::OnCopyProgramInfo)
  EVT_MENU(kIdProductFamilyLink, CMainFrame::OnProductFamilyLink)
  EVT_MENU(kIdRepositoryLink, CMainFrame::OnRepositoryLink)
  EVT_COMMAND(kWizardStepId, EVT_WIZARD_STEP, CMainFrame::OnWizardStep)
  EVT_CLOSE(CMainFrame::OnClose)
  EVT_SIZE(CMainFrame::OnSize)
  EVT_PAINT(CMainFrame::OnPaint)
  EVT_TIMER(wxID_ANY, CMainFrame::OnTimer)
wxEND_EVENT_TABLE()
    // clang-format on

    CMainFrame::CMainFrame()
    : m_jobsTimer(this), m_jobManager(&CJobManager::Get()) {
  CSettings& settings = CSettings::Get();
  m_skinned = settings.m_useSkin;
  // The skin flag and the background style are set before Create makes the native window. With
  // wxBG_STYLE_PAINT the toolkit does not erase the background first; OnPaint must therefore cover
  // the whole client area itself.
  SetSkinned(m_skinned);
  if (m_skinned) SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
         wxDEFAULT_FRAME_STYLE | wxSIMPLE_BORDER, "wxSkinFrame");
  SetTitle(GetWindowTitle());

  // The pictures are loaded before SetSize below, because a size event composes the skin from
  // them.
  m_titlePicture = GetSkinBitmap("skin_title.xpm");
  m_bottomPicture = GetSkinBitmap("skin_bottom.xpm");
  m_logoPicture = GetSkinBitmap("skin_logo.xpm");
  m_rightPicture = GetSkinBitmap("skin_right.xpm");
  // A valid placeholder: it stays in a plain window, and in a skinned one until ComposeSkinImage
  // meets a client area that is not empty.
  m_skinImage = wxBitmap(1, 1);

  m_startSize = MainWindowSize(settings.GetMinWinSize(), m_skinned);
  SetSize(m_startSize);
  SetMinSize(m_startSize);

  if (m_skinned) {
    SetTitleBarRect(wxRect(0, 0, m_startSize.x, kTitleHeight));
    SetBackgroundColour(settings.m_skinBackground);
    SetForegroundColour(settings.m_skinText);
    SetCaptionButton(kCloseButton, GetSkinBitmap("skin_close_normal.xpm"),
                     GetSkinBitmap("skin_close_hover.xpm"),
                     GetSkinBitmap("skin_close_pressed.xpm"));
    SetCaptionButton(kMaximizeButton, GetSkinBitmap("skin_maximize_normal.xpm"),
                     GetSkinBitmap("skin_maximize_hover.xpm"),
                     GetSkinBitmap("skin_maximize_pressed.xpm"));
    SetCaptionButton(kMinimizeButton, GetSkinBitmap("skin_minimize_normal.xpm"),
                     GetSkinBitmap("skin_minimize_hover.xpm"),
                     GetSkinBitmap("skin_minimize_pressed.xpm"));
    ComposeSkinImage();
  }
  // The timer repeats, and each tick takes at most one job: of three jobs queued together, the
  // third starts about two seconds after the first.
  m_jobsTimer.Start(1000);
}

// OnClose stops the timer too, but a window can be destroyed without a close event; the timer must
// not fire into a dead owner.
CMainFrame::~CMainFrame() { m_jobsTimer.Stop(); }

// Meant to be called once, as each call creates another menu bar and wizard. The sizer is
// installed last, so that its first layout already includes the step-1 page.
void CMainFrame::MainWindowLayout() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  m_menuBar = CreateMenuBar();
  sizer->Add(m_menuBar, 0, wxEXPAND);
  m_wizard = new CJobWizard(this);
  sizer->Add(m_wizard, 1, wxEXPAND);
  if (m_skinned) {
    const CSettings& settings = CSettings::Get();
    m_wizard->SetForegroundColour(settings.m_skinText);
    m_wizard->SetBackgroundColour(settings.m_skinBackground);
  }
  m_wizard->CreateStep1Page();
  CreateSkinBorder(sizer);
}

wxFlatMenuBar* CMainFrame::CreateMenuBar() {
  if (m_skinned) {
    // The renderer is chosen before the bar is constructed. SetTheme takes the id that AddRenderer
    // returns.
    wxFMRendererMgr& renderers = wxFMRendererMgr::Get();
    renderers.SetTheme(renderers.AddRenderer(new wxFMMyRenderer));
  }
  auto* bar = new wxFlatMenuBar(this, wxID_ANY, m_skinned);

  auto* file = new wxFlatMenu;
  file->Append(kIdSaveRuleSet, _("Save Rule Set as...\tCtrl+S"));
  file->AppendSeparator();
  file->Append(kIdExit, _("E&xit\tCtrl+Q"));

  auto* view = new wxFlatMenu;
  view->Append(kIdLogFile, _("&Log File\tF2"));
  view->Append(kIdConvertedFiles, _("&Converted Files...\tF3"));

  auto* tools = new wxFlatMenu;
  tools->Append(kIdCheckEpub, _("Check &ePUB...\tF5"));
  tools->Append(kIdCopyProgramInfo, _("Copy Program &Information"));
  tools->AppendSeparator();
  tools->Append(kIdOptions, _("&Options...\tF12"));

  auto* help = new wxFlatMenu;
  help->Append(kIdHelpContents, _("&Help Contents\tF1"));
  help->AppendSeparator();
  help->Append(kIdAbout, wxString::Format(_("&About %s..."), wxGetTranslation(kProductName)));

  bar->Append(file, _("&File"));
  bar->Append(view, _("&View"));
  bar->Append(tools, _("&Tools"));
  bar->Append(help, _("&Help"));
  // These two menus are given no items. Their own ids are the ones the event table sends to the
  // link handlers, which open a web page.
  bar->Append(new wxFlatMenu(kIdProductFamilyLink, 7, wxColour(8, 165, 252)),
              _("&Create Quenza eBooks"));
  bar->Append(new wxFlatMenu(kIdRepositoryLink, 5, wxColour(63, 255, 0)), _("&ePUB Repository"));
  return bar;
}

void CMainFrame::CreateSkinBorder(wxSizer* sizer) {
  if (!m_skinned) {
    SetSizer(sizer);
    Layout();
    return;
  }
  auto* border = new wxBoxSizer(wxVERTICAL);
  // The spacers keep the wizard off the painted strips. ComposeSkinImage paints those strips at
  // kTitleHeight and kBottomHeight, so a replacement picture needs the same height for the
  // contents to meet the strip exactly.
  border->AddSpacer(m_titlePicture.IsOk() ? m_titlePicture.GetHeight() : kTitleHeight);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(sizer, 1, wxEXPAND);
  border->Add(row, 1, wxEXPAND);
  border->AddSpacer(m_bottomPicture.IsOk() ? m_bottomPicture.GetHeight() : kBottomHeight);
  SetSizer(border);
  Layout();
}

// Draws from back to front: the background, the title strip, the logo and right picture over it,
// then the bottom strip. A client area without width or height leaves the previous picture in
// place.
void CMainFrame::ComposeSkinImage() {
  const wxSize size = GetClientSize();
  if (size.x <= 0 || size.y <= 0) return;
  const wxColour& background = CSettings::Get().m_skinBackground;

  wxBitmap image(size);
  wxMemoryDC dc(image);
  dc.SetBackgroundMode(wxTRANSPARENT);
  // The pen has the fill's colour because DrawRectangle also outlines with the pen; another colour
  // would show as a frame.
  dc.SetPen(wxPen(background));
  dc.SetBrush(wxBrush(background));
  dc.DrawRectangle(wxPoint(0, 0), size);

  // The offsets count from the right edge, 22 pixels apart: at a width of 800 the buttons stand at
  // x = 758, 736 and 714.
  MoveCaptionButton(kCloseButton, wxPoint(size.x - 42, 1));
  MoveCaptionButton(kMaximizeButton, wxPoint(size.x - 64, 1));
  MoveCaptionButton(kMinimizeButton, wxPoint(size.x - 86, 1));
  SetTitleBarRect(wxRect(0, 0, size.x, kTitleHeight));

  const wxBitmap title = Scaled(m_titlePicture, wxSize(size.x, kTitleHeight));
  if (title.IsOk()) dc.DrawBitmap(title, 0, 0, true);
  if (m_logoPicture.IsOk()) dc.DrawBitmap(m_logoPicture, m_logoPosition, true);
  if (m_rightPicture.IsOk()) {
    // At a width of 800 the 177-pixel picture starts at 800 - 177 - 106 = 517.
    dc.DrawBitmap(m_rightPicture, size.x - m_rightPicture.GetWidth() - kRightPictureMargin, 14,
                  true);
  }
  const wxBitmap bottom = Scaled(m_bottomPicture, wxSize(size.x, kBottomHeight));
  if (bottom.IsOk()) dc.DrawBitmap(bottom, 0, size.y - kBottomHeight, true);
  // The bitmap is released from the memory DC before it is shared, since a bitmap still selected
  // into a DC must not be used elsewhere.
  dc.SelectObject(wxNullBitmap);
  m_skinImage = image;
}

void CMainFrame::StartQueuedJob() {
  if (m_jobManager->IsQueueEmpty()) return;
  // The job is held in a local pointer, as the queue's entry is gone before StartJob runs. Popping
  // first also means that a job that fails to start is not tried again at the next tick.
  const CSharedPtr<CJob> job = m_jobManager->QueueFront();
  m_jobManager->PopQueueFront();
  // A job that cannot start is failed by the manager (state 6, result -1)
  // and reported by the wizard like any failed job.
  m_jobManager->StartJob(job);
}

void CMainFrame::OnTimer(wxTimerEvent&) { StartQueuedJob(); }

void CMainFrame::OnWizardStep(wxCommandEvent& event) {
  const int step = event.GetInt();
  // Each page is built from nothing, so pointers to the old page's controls are invalid from here
  // on. An unknown step leaves the wizard without a page.
  m_wizard->DestroyChildren();
  switch (step) {
    case 1:
      m_wizard->CreateStep1Page();
      break;
    case 2:
      m_wizard->CreateStep2Page();
      break;
    case 3:
      m_wizard->CreateStep3Page();
      break;
    case 4:
      m_wizard->CreateStep4Page();
      break;
    case 5:
      m_wizard->CreateStep5Page();
      break;
    case 6:
      m_wizard->CreateStep6Page();
      break;
    default:
      break;
  }
  if (step >= 1 && step <= 4) m_wizard->Refresh(true);
  m_wizard->Layout();
  // The focused control went with the old page.
  m_wizard->FocusPageButton();
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  // A running import is stopped first; the wizard closes the window again
  // once the extractor's end has arrived.
  if (event.CanVeto() && m_wizard && m_wizard->HoldCloseForImport()) {
    event.Veto();
    return;
  }
  // Reached only when the close goes ahead; a vetoed close leaves the timer running. The settings
  // are saved before the wait below, because the forced exit would skip any later saving.
  GetAppConfig().Write(kIniMaximized, IsMaximized() ? "1" : "0");
  SaveAppConfig();
  // Stopped before StopAll, so that no tick starts another job while the running ones are being
  // ended.
  m_jobsTimer.Stop();
  bool stopped;
  {
    wxBusyCursor busy;
    stopped = m_jobManager->StopAll(kExitWaitMs);
  }
  if (!stopped) {
    // A worker still runs its script: the script state, the job and the
    // database library must not be torn down under it. main.ini is saved.
    fputs("folivane: a conversion did not stop; the program ends without cleaning up\n", stderr);
    // std::_Exit runs no destructors or exit handlers and need not flush streams, hence the
    // explicit flush.
    fflush(stderr);
    std::_Exit(0);
  }
  // Skipping passes the event to the default handler, which destroys the window; without it the
  // window would stay open.
  event.Skip();
}

void CMainFrame::OnSize(wxSizeEvent& event) {
  if (m_skinned) {
    // The picture has no mask, so the region made from it is its full rectangle. It must be
    // composed for the new size first: the old one would clip a window that has grown.
    ComposeSkinImage();
    SetShape(wxRegion(m_skinImage));
    Refresh(true);
    Layout();
  }
  event.Skip();
}

void CMainFrame::OnPaint(wxPaintEvent& event) {
  if (!m_skinned) {
    // The wizard and the menu bar cover the whole client area.
    event.Skip();
    return;
  }
  wxBufferedPaintDC dc(this);
  dc.DrawBitmap(m_skinImage, 0, 0, true);
  dc.SetTextForeground(*wxWHITE);
  dc.SetBackgroundMode(wxTRANSPARENT);
  // The label starts 10 pixels right of the logo: 20 + 156 + 10 = 186. The fallback width of 156
  // keeps it there when the logo is missing.
  const int x = m_logoPosition.x + (m_logoPicture.IsOk() ? m_logoPicture.GetWidth() : 156) + 10;
  dc.DrawText(GetVersionLabel(), x, m_logoPosition.y);
}

void CMainFrame::OnMenuExit(wxCommandEvent&) { Close(); }

void CMainFrame::OnLogFile(wxCommandEvent&) {
  wxString log;
  if (m_wizard && m_wizard->GetLogPath(log)) {
    OpenInEditor(this, log);
  } else {
    ShowMessage(this, _("NO log file exists."));
  }
}

void CMainFrame::OnSaveRuleSet(wxCommandEvent&) {
  wxString rule;
  if (!m_wizard || !m_wizard->GetRulePath(rule)) {
    ShowMessage(this, _("NO rule set file exists."));
    return;
  }
  const wxString target =
      ChooseFile({this, _("Save File As"), wxEmptyString, wxFileName(rule).GetFullName(), "*.lua",
                  wxFD_SAVE | wxFD_OVERWRITE_PROMPT});
  // An empty target means that the dialog was cancelled. The copy may overwrite, because the
  // dialog has already asked about an existing file.
  if (!target.empty()) wxCopyFile(rule, target, true);
}

void CMainFrame::OnConvertedFiles(wxCommandEvent&) {
  CViewJobDlg dialog(this);
  dialog.ShowModal();
}

void CMainFrame::OnOptions(wxCommandEvent&) {
  CAddonDlg dialog(this);
  dialog.ShowModal();
}

void CMainFrame::OnCheckEpub(wxCommandEvent&) {
  const wxString epub = ChooseFile({this, _("Select ePUB file"), wxEmptyString, wxEmptyString,
                                    "*.epub", wxFD_OPEN | wxFD_FILE_MUST_EXIST});
  if (epub.empty()) return;
  CSettings& settings = CSettings::Get();
  if (!settings.IsJavaInstalled()) {
    ShowMessage(this, wxString::Format(_("Java runtime is not installed which is required by "
                                         "epubcheck.\nPlease install java from %s at first."),
                                       kJavaDownloadPage));
    return;
  }
  const wxString jar = settings.GetEpubcheckJar();
  if (jar.empty()) {
    ShowMessage(this, _("Epubcheck is not installed.\nPlease run our program installer again to "
                        "fix this problem."));
    return;
  }
  wxArrayString errors;
  bool passed;
  {
    wxBusyCursor busy;
    // Runs on the main thread, so the window does not respond until the checker has returned.
    passed = RunEpubcheck(jar, epub, &errors);
  }
  wxString text;
  if (passed) {
    text = _("ePUB is good. No errors or warnings detected.");
  } else {
    for (const wxString& line : errors) text += line + "\n";
  }
  ShowMessage(this, text, EpubcheckCaption());
}

void CMainFrame::OnHelpContents(wxCommandEvent&) { MyApp::Get().ShowHelp(wxEmptyString); }

void CMainFrame::OnAbout(wxCommandEvent&) {
  wxAboutBox(MakeAboutInfo(CAppPaths::Get().GetIniPath()), this);
}

void CMainFrame::OnCopyProgramInfo(wxCommandEvent&) {
  if (!wxTheClipboard->Open()) return;
  // The clipboard takes ownership of the data object, so it is not deleted here. Close must follow
  // every successful Open, or other programs cannot use the clipboard.
  wxTheClipboard->SetData(
      new wxTextDataObject(MakeProgramInformation(CAppPaths::Get().GetIniPath())));
  wxTheClipboard->Close();
}

void CMainFrame::OnProductFamilyLink(wxCommandEvent&) {
  wxLaunchDefaultBrowser(kProductFamilyPage);
}

void CMainFrame::OnRepositoryLink(wxCommandEvent&) { wxLaunchDefaultBrowser(kEbookRepositoryPage); }
