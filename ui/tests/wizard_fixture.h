// The wizard's GUI tests' fixture: a real main window, skinned or plain,
// with the wizard on its step-1 page, and ways to reach its pages and
// controls.
#pragma once

#include <gtest/gtest.h>
#include <wx/weakref.h>

#include <string>

#include "app_paths.h"
#include "gui_harness.h"
#include "job_wizard.h"
#include "main_frame.h"
#include "sync_run.h"

namespace gui {

// A fixture PDF of tests/fixtures/make_pdf.py (`kind`, `pages`) as the case
// folder's `name`.
inline wxString MakeFixturePdf(const char* kind, const wxString& name, int pages = 3) {
  const wxString path = CasePath(name);
  CChildCommand command("/usr/bin/python3");
  command.Add("", FOLIVANE_SOURCE_DIR "/tests/fixtures/make_pdf.py").Add("", kind).Add("", path);
  command.Add("", "--pages").Add("", wxString::Format("%d", pages));
  EXPECT_EQ(RunSync(command, 60000, nullptr, nullptr).exitCode, 0) << kind;
  return path;
}

class WizardTest : public ::testing::Test {
 protected:
  void TearDown() override { gui::DestroyAndWait(frame); }

  void Open(bool skinned = false) {
    frame = gui::MakeMainFrame(skinned);
    wizard = frame->GetWizard();
  }
  CJob& Job() { return *wizard->GetJob(); }
  void Go(int step) { CJobWizard::GoToStep(frame, step); }
  // A click on the middle of the window `id` of the page.
  void Click(int id) {
    wxWindow* window = wizard->FindWindow(id);
    ASSERT_NE(window, nullptr) << id;
    gui::ClickAt(window, wxPoint(window->GetSize().x / 2, window->GetSize().y / 2));
  }
  // Sends the command event of a button, as a click does.
  void Press(int id) {
    wxWindow* window = wizard->FindWindow(id);
    ASSERT_NE(window, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
  }
  wxString Label(int id) {
    wxWindow* window = wizard->FindWindow(id);
    return window ? window->GetLabel() : wxString("<none>");
  }
  std::string Ini() { return gui::ReadFile(CAppPaths::Get().GetIniPath()); }

  wxWeakRef<CMainFrame> frame;
  CJobWizard* wizard = nullptr;
};

}  // namespace gui
