#include "my_app.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/fs_arc.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/notebook.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgout.h>
#include <wx/xrc/xmlres.h>

#include <clocale>
#include <exception>

#include "app_config.h"
#include "app_paths.h"
#include "app_resources.h"
#include "command_line.h"
#include "main_frame.h"
#include "message_box.h"
#include "settings.h"
#include "skin/skin_engine.h"
#include "start_settings.h"

namespace {

// The help frame's notebook lays out only its shown page: the Index and
// Search pages keep their first 20 x 20 pixels until they are picked, and
// their lists' scrollbars get a negative length there, which GTK reports as
// a critical each time the frame opens. Each page is given the notebook's
// size and laid out before the frame is shown.
wxNotebook* FindNotebook(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (auto* notebook = dynamic_cast<wxNotebook*>(child)) return notebook;
    if (wxNotebook* inner = FindNotebook(child)) return inner;
  }
  return nullptr;
}

class CHelpController : public wxHtmlHelpController {
 protected:
  wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override {
    wxHtmlHelpFrame* frame = wxHtmlHelpController::CreateHelpFrame(data);
    if (wxNotebook* pages = FindNotebook(frame)) {
      const wxSize size = pages->GetBestSize();
      for (size_t i = 0; i < pages->GetPageCount(); ++i) {
        pages->GetPage(i)->SetSize(size);
        pages->GetPage(i)->Layout();
      }
    }
    return frame;
  }
};

}  // namespace

MyApp& MyApp::Get() { return *static_cast<MyApp*>(wxTheApp); }

void MyApp::InitResources() {
  static bool done = false;
  if (done) return;
  done = true;
  wxImage::AddHandler(new wxXPMHandler);
  wxImage::AddHandler(new wxJPEGHandler);
  // The help book is a zip archive read through the file system.
  wxFileSystem::AddHandler(new wxArchiveFSHandler);
  wxXmlResource::Get()->InitAllHandlers();
  RegisterEmbeddedResources();
}

void MyApp::InstallToolkitConfig() {
  wxFileName file(CAppPaths::Get().GetDataDir(), "toolkit.ini");
  file.MakeAbsolute();
  delete wxConfigBase::Set(new wxFileConfig(wxEmptyString, wxEmptyString, file.GetFullPath(),
                                            wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
}

void MyApp::CreateHelpController() {
  m_help = new CHelpController;
  wxLogNull quiet;
  m_help->Initialize(CSettings::Get().GetHelpFile());
}

void MyApp::ShowHelp(const wxString& page) {
  if (!m_help) return;
  // A book already loaded is not loaded again.
  m_help->Initialize(CSettings::Get().GetHelpFile());
  if (page.empty()) {
    m_help->DisplayContents();
  } else {
    m_help->DisplaySection(page);
  }
}

bool MyApp::LoadUserInterface() {
  bool loaded;
  {
    wxLogNull quiet;  // the line below says it, once
    loaded = wxXmlResource::Get()->Load(kMainFrameXrcLocation);
  }
  if (!loaded) {
    wxMessageOutputStderr().Printf("folivane: the user interface resource %s could not be loaded\n",
                                   kMainFrameXrcLocation);
  }
  return loaded;
}

bool MyApp::OnInit() {
  // The toolkit's start took the user's locale for everything; numbers must
  // stay in the C form, as SQL is written with "%f" and Lua reads numbers
  // through the C library.
  std::setlocale(LC_NUMERIC, "C");

  InitResources();
  if (!wxApp::OnInit()) return false;  // the command line
  InstallToolkitConfig();
  CreateHelpController();
  // Diagnostics of the toolkit go to the debugger output: standard error.
  delete wxMessageOutput::Set(new wxMessageOutputStderr);
  if (!LoadUserInterface()) return false;

  bool wrote = false;
  CSettings::Get().m_useSkin = ReadSkinSetting(GetAppConfig(), &wrote);
  if (wrote) SaveAppConfig();

  m_mainFrame = new CMainFrame;
  SetTopWindow(m_mainFrame);
  m_mainFrame->SetSize(m_mainFrame->GetStartSize());
  m_mainFrame->Centre(wxBOTH);
  m_mainFrame->SetIcon(GetProgramIcon());

  const bool maximized = ReadMaximizedSetting(GetAppConfig(), &wrote);
  if (wrote) SaveAppConfig();
  m_mainFrame->Show();
  if (maximized) m_mainFrame->Maximize();
  m_mainFrame->MainWindowLayout();
  SetTopWindow(m_mainFrame);
  return true;
}

int MyApp::OnExit() {
  if (m_help) {
    m_help->Quit();
    delete m_help;
    m_help = nullptr;
  }
  delete wxSkinEngine::Get();
  return wxApp::OnExit();
}

void MyApp::OnInitCmdLine(wxCmdLineParser& parser) {
  parser.SetDesc(kCommandLine);
  parser.SetSwitchChars("-");
}

bool MyApp::OnCmdLineParsed(wxCmdLineParser& parser) {
  if (parser.Found("c", &m_configPath)) CAppPaths::SetConfigOption(m_configPath);
  return true;
}

bool MyApp::OnExceptionInMainLoop() {
  wxString what;
  try {
    throw;
  } catch (const std::exception& e) {
    what = wxString::FromUTF8(e.what());
  } catch (...) {
    what = "unknown exception";
  }
  ShowMessage(GetTopWindow(), _("Unexpected error: ") + what);
  return true;
}
