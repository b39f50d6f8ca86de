// folivane itself (its application object, main window and wizard, started
// as the program starts), timing one wizard step: from the Next button of
// step 1 (the PDF named by recent_pdf1 in the configuration file) until
// step 2 is shown with its page preview painted. Prints
//   wizard <seconds>
// and exits 0; exits 1 (with a line on standard error) when step 2 does not
// appear within the time limit, or a message box comes up instead.
//
//   wizard_preview_bench -c main.ini
//
// Built and run by bench/wizard_preview.sh under Xvfb.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>

#include "job_wizard.h"
#include "main_frame.h"
#include "my_app.h"

namespace {

constexpr int kPreviewId = 6024;
constexpr int kNextId = 5100;
constexpr int kLimitMs = 600000;

using Clock = std::chrono::steady_clock;

class BenchApp : public MyApp {
 public:
  bool OnInit() override {
    if (!MyApp::OnInit()) return false;
    m_limit.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Fail("step 2 was not shown in time"); });
    m_limit.StartOnce(kLimitMs);
    // The window is up and has painted step 1 once the first idle time
    // comes; then the user presses Next.
    CallAfter([this] { PressNext(); });
    return true;
  }

  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_PAINT && m_started && !m_done) {
      auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
      // The preview's paint handler runs after this filter: the time is
      // taken once it has drawn.
      if (window && window->GetId() == kPreviewId) {
        m_done = true;
        CallAfter([this] { Finish(); });
      }
    }
    // A message box means the import failed: nobody would answer it.
    if (event.GetEventType() == wxEVT_SHOW && m_started && !m_done) {
      auto* dialog = wxDynamicCast(event.GetEventObject(), wxDialog);
      if (dialog) Fail("a message box came up: " + dialog->GetTitle());
    }
    return MyApp::FilterEvent(event);
  }

  int OnRun() override {
    MyApp::OnRun();
    return m_result;
  }

 private:
  void PressNext() {
    CJobWizard* wizard = GetMainFrame()->GetWizard();
    wxWindow* next = wizard->FindWindow(kNextId);
    if (!next) {
      Fail("step 1 has no Next button");
      return;
    }
    m_start = Clock::now();
    m_started = true;
    wxCommandEvent click(wxEVT_BUTTON, kNextId);
    click.SetEventObject(next);
    wizard->GetEventHandler()->ProcessEvent(click);
  }

  void Finish() {
    const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    if (GetMainFrame()->GetWizard()->GetStep() != 2) {
      Fail("the preview was painted away from step 2");
      return;
    }
    std::printf("wizard %.3f\n", seconds);
    std::fflush(stdout);
    m_result = 0;
    Quit();
  }

  void Fail(const wxString& why) {
    std::fprintf(stderr, "wizard_preview_bench: %s\n", static_cast<const char*>(why.utf8_str()));
    m_result = 1;
    std::_Exit(1);  // a modal box or a hung import would keep the loop alive
  }

  void Quit() {
    m_limit.Stop();
    GetMainFrame()->Destroy();
    ExitMainLoop();
  }

  wxTimer m_limit;
  Clock::time_point m_start;
  bool m_started = false;
  bool m_done = false;
  int m_result = 1;
};

}  // namespace

wxIMPLEMENT_APP(BenchApp);
