// MyApp: folivane's application object. It reads the command line, puts the
// embedded resources into the toolkit, makes the help controller, decides
// whether the windows are skinned, and creates and shows the main window.
//
// The steps of the start-up that do not depend on the command line are
// protected, so the GUI tests' application (derived from this one) starts
// the toolkit the same way. Main thread only.
#pragma once

#include <wx/app.h>

class CMainFrame;
class wxHtmlHelpController;

class MyApp : public wxApp {
 public:
  // The running application. Valid while an application derived from MyApp
  // runs (the program's or the tests').
  static MyApp& Get();

  bool OnInit() override;
  int OnExit() override;
  void OnInitCmdLine(wxCmdLineParser& parser) override;
  bool OnCmdLineParsed(wxCmdLineParser& parser) override;
  // A stray exception of an event handler is shown to the user and the
  // program goes on.
  bool OnExceptionInMainLoop() override;

  // The help book's viewer.
  wxHtmlHelpController* GetHelpController() const { return m_help; }
  // Shows the help book (CSettings::GetHelpFile) at `page` ("ch01.html"),
  // or its contents for "". A missing book is reported by the viewer.
  void ShowHelp(const wxString& page);
  // The -c value; "" when not given.
  const wxString& GetConfigPath() const { return m_configPath; }
  CMainFrame* GetMainFrame() const { return m_mainFrame; }

 protected:
  // The XPM and JPEG image handlers, every resource handler, and the
  // embedded resources in the memory file system.
  static void InitResources();
  // toolkit.ini in the data folder becomes the toolkit's configuration (the
  // grids' column widths, the help viewer's window), never the toolkit's own
  // per-user file. Needs the command line parsed.
  static void InstallToolkitConfig();
  // The help controller, given the help book quietly: a missing book is
  // reported when help is asked for, not at start.
  void CreateHelpController();
  // Loads the dialog resource; false (and one line on standard error) when
  // it cannot be loaded.
  static bool LoadUserInterface();

 private:
  wxString m_configPath;
  CMainFrame* m_mainFrame = nullptr;
  wxHtmlHelpController* m_help = nullptr;
};
