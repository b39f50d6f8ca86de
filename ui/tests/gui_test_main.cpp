// The GUI test program: a wx application (derived from folivane's, so the
// toolkit starts the same way) that runs GoogleTest from its event loop.
//
// Before the toolkit starts, main makes the case's private folder and points
// HOME, the XDG folders and the PATH into it (see gui_harness.h), so nothing
// of the user's or of another case is read or written. Listing the cases
// needs no display and makes no folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/debug.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app_config.h"
#include "app_paths.h"
#include "gui_harness.h"
#include "my_app.h"

namespace {

// Records its calls for FakeCalls: the argument count, then each argument.
// A call is written in one piece, so calls of fakes started side by side
// (the folder and the book opened at once) never interleave their lines.
constexpr char kRecorder[] =
    "#!/bin/sh\n"
    "r=$#; for a in \"$@\"; do r=\"$r\n$a\"; done\n"
    "printf '%s\\n' \"$r\" >> \"$FOLIVANE_UI_CASE/NAME.log\"\n";

std::string Recorder(const std::string& name) {
  std::string script = kRecorder;
  script.replace(script.find("NAME"), 4, name);
  return script;
}

std::string MakeCaseFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/folivane_ui_XXXXXX";
  if (!mkdtemp(folder.data())) {
    perror("mkdtemp");
    std::exit(2);
  }
  const wxString base = wxString::FromUTF8(folder);
  std::filesystem::create_directories(folder + "/home/.config");
  std::filesystem::create_directories(folder + "/config");
  gui::WriteFile(base + "/bin/xdg-open", Recorder("xdg-open"), true);
  gui::WriteFile(base + "/bin/fake-editor", Recorder("editor"), true);

  setenv("FOLIVANE_UI_CASE", folder.c_str(), 1);
  setenv("HOME", (folder + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder + "/home/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder + "/home/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (folder + "/home/.cache").c_str(), 1);
  const char* path = std::getenv("PATH");
  setenv("PATH", (folder + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  // The file chooser's settings stay in memory; no accessibility bus.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  return folder;
}

// Toolkit assertions fail the running test instead of opening a box.
void ReportAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str(), line) << "wx assertion in " << func << ": " << cond << " " << msg;
}

class TestApp : public MyApp {
 public:
  bool OnInit() override {
    std::setlocale(LC_NUMERIC, "C");
    wxSetAssertHandler(ReportAssert);
    gui::InstallUnexpectedDialogGuard();
    InitResources();
    CAppPaths::SetConfigOption(gui::CasePath("config/main.ini"));
    InstallToolkitConfig();
    GetAppConfig().Write(kIniEditor, gui::CasePath("bin/fake-editor"));
    CreateHelpController();
    if (!LoadUserInterface()) return false;
    CallAfter([this] {
      m_result = RUN_ALL_TESTS();
      ExitMainLoop();
    });
    return true;
  }
  int OnRun() override {
    MyApp::OnRun();
    return m_result;
  }

 private:
  int m_result = 1;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const std::string folder = MakeCaseFolder();
  const int result = wxEntry(argc, argv);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}
