// The wizard's rule-set steps, help and picker dialog in a real window: the
// rule script that reaches the work folder, the schema made for a job
// without database, the editor started on the script, Save Rule Set after
// step 4, the help book's chapter and the tip of each step, and the real
// file chooser opened by Browse.
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/tipwin.h>
#include <wx/uiaction.h>
#include <wx/wxsqlite3.h>

#include "app_config.h"
#include "gui_harness.h"
#include "job_wizard.h"
#include "my_app.h"
#include "my_file_picker_ctrl.h"
#include "wizard_controls.h"
#include "wizard_fixture.h"

namespace {

using gui::CasePath;
using gui::WaitUntil;

class StepsTest : public gui::WizardTest {
 protected:
  // A job with a work folder under a temporary folder whose name has a
  // blank, on step 4.
  void OpenAtStepFour() {
    const wxString tmp = CasePath("tmp dir");
    wxMkdir(tmp);
    setenv("TMPDIR", tmp.utf8_str(), 1);
    gui::WriteFile(CasePath("rules/default.lua"), "-- the default set\n");
    gui::WriteFile(CasePath("rules/custom set.lua"), "-- a custom set\n");
    GetAppConfig().Write(kIniScriptsEpub, CasePath("rules/default.lua"));
    Open();
    Job().CreateWriter(OUTPUT_EPUB);
    Go(4);
  }
};

// Remembers the file dialog shown modally while it lives (the native
// chooser is not among the toolkit's top-level windows).
class ChooserWatch : public wxModalDialogHook {
 public:
  ChooserWatch() { Register(); }
  ~ChooserWatch() override { Unregister(); }

  wxFileDialog* dialog = nullptr;

 protected:
  int Enter(wxDialog* shown) override {
    if (auto* files = dynamic_cast<wxFileDialog*>(shown)) dialog = files;
    return wxID_NONE;
  }
  void Exit(wxDialog* shown) override {
    if (shown == dialog) dialog = nullptr;
  }
};

bool HasTable(const wxString& database, const char* table) {
  wxSQLite3Database db;
  db.Open(database, wxEmptyString, WXSQLITE_OPEN_READONLY);
  return db.TableExists(table);
}

TEST_F(StepsTest, RuleSetReachesTheWorkFolder) {
  OpenAtStepFour();
  // The default set; no database yet, so its schema is made.
  Click(kIdWizardNext);
  ASSERT_TRUE(WaitUntil([&] { return wizard->GetStep() == 5; }));
  EXPECT_TRUE(Job().m_rulePath.StartsWith(CasePath("tmp dir/corvadel"))) << Job().m_rulePath;
  EXPECT_TRUE(Job().m_rulePath.EndsWith("/rule.lua"));
  EXPECT_EQ(gui::ReadFile(Job().m_rulePath), "-- the default set\n");
  ASSERT_TRUE(wxFileExists(Job().m_databasePath));
  EXPECT_TRUE(HasTable(Job().m_databasePath, "t_general"));
  EXPECT_TRUE(HasTable(Job().m_databasePath, "t_chars"));
  // Step 5 names the script.
  bool named = false;
  for (wxWindow* child : wizard->GetChildren()) named |= child->GetLabel() == Job().m_rulePath;
  EXPECT_TRUE(named);

  // A custom set overwrites it; edit-rule off goes past step 5.
  Go(4);
  SelectRadio(wizard->FindWindow(kIdCustomRule));
  static_cast<CMyFilePickerCtrl*>(wizard->FindWindow(kIdRulePicker))
      ->SetPath(CasePath("rules/custom set.lua"));
  Click(kIdEditRule);
  ASSERT_TRUE(WaitUntil(
      [&] { return !static_cast<wxCheckBox*>(wizard->FindWindow(kIdEditRule))->GetValue(); }));
  Click(kIdWizardNext);
  ASSERT_TRUE(WaitUntil([&] { return wizard->GetStep() == 6; }));
  EXPECT_EQ(gui::ReadFile(Job().m_rulePath), "-- a custom set\n");
}

TEST_F(StepsTest, EditStartsTheEditorAndCtrlSSavesTheScript) {
  // An editor whose path has a blank: both paths reach it whole.
  gui::WriteFile(CasePath("bin/my editor"), gui::ReadFile(CasePath("bin/fake-editor")), true);
  GetAppConfig().Write(kIniEditor, CasePath("bin/my editor"));
  OpenAtStepFour();
  Click(kIdWizardNext);
  ASSERT_TRUE(WaitUntil([&] { return wizard->GetStep() == 5; }));
  Click(kIdEditButton);
  ASSERT_TRUE(WaitUntil([] { return gui::FakeCalls("editor").size() == 1; }));
  EXPECT_EQ(gui::FakeCalls("editor")[0], std::vector<wxString>{Job().m_rulePath});

  gui::FakeChooser chooser({CasePath("kept.lua")});
  gui::PressKey('s', wxMOD_CONTROL);
  ASSERT_TRUE(WaitUntil([&] { return chooser.Requests().size() == 1; }));
  EXPECT_EQ(chooser.Requests()[0],
            wxString::Format("Save File As|*.lua||rule.lua|%d", wxFD_SAVE | wxFD_OVERWRITE_PROMPT));
  EXPECT_EQ(gui::ReadFile(CasePath("kept.lua")), "-- the default set\n");
}

TEST_F(StepsTest, HelpOpensTheStepsChapterAndTheTipShows) {
  Open();
  wxHtmlHelpController* help = MyApp::Get().GetHelpController();
  // A click on step 1's "He&lp"; the button's command on the others (the
  // help window covers the wizard by then).
  for (int step = 1; step <= 6; ++step) {
    SCOPED_TRACE(step);
    Go(step);
    if (step == 1) {
      Click(kIdWizardHelp);
    } else {
      Press(kIdWizardHelp);
    }
    ASSERT_TRUE(WaitUntil([&] { return help->GetFrame() && help->GetFrame()->IsShown(); }));
    wxHtmlWindow* page = help->GetHelpWindow()->GetHtmlWindow();
    const wxString chapter = wxString::Format("ch%02d.html", step);
    EXPECT_TRUE(WaitUntil([&] { return page->GetOpenedPage().EndsWith(chapter); }))
        << page->GetOpenedPage();
  }
  frame->Raise();
  gui::ShowAndFocus(frame);
  help->GetFrame()->Close(true);

  // The "(?)" of each look shows a tip over the wizard; a tip still up when
  // the page changes is closed, and the next page shows its own.
  const auto shownTip = [&] {
    wxTipWindow* tip = nullptr;
    WaitUntil([&] {
      for (wxWindow* child : frame->GetChildren()) {
        if ((tip = dynamic_cast<wxTipWindow*>(child)) && tip->IsShown()) return true;
      }
      return false;
    });
    return tip;
  };
  for (bool skinned : {false, true}) {
    SCOPED_TRACE(skinned);
    gui::DestroyAndWait(frame);
    Open(skinned);
    Go(4);
    Click(kIdStepHelp);
    EXPECT_NE(shownTip(), nullptr);
    Go(5);
    EXPECT_TRUE(WaitUntil([&] {
      for (wxWindow* child : frame->GetChildren()) {
        if (dynamic_cast<wxTipWindow*>(child)) return false;
      }
      return true;
    }));
    // The pointer comes to the new page's "(?)" from elsewhere, as a hand does.
    gui::MoveTo(wizard, wxPoint(300, 300));
    Click(kIdStepHelp);
    wxTipWindow* tip = shownTip();
    EXPECT_NE(tip, nullptr);
    // The last one stays up while the window goes.
    if (tip && !skinned) tip->Close();
  }
  // The plain look's link opens no address.
  WaitUntil([] { return false; }, 200);
  EXPECT_TRUE(gui::FakeCalls("xdg-open").empty());
}

TEST_F(StepsTest, BrowseOpensTheRealChooserAtThePath) {
  Open();
  gui::WriteFile(CasePath("books/a.pdf"), "%PDF-1.4\n");
  gui::WriteFile(CasePath("books/b.pdf"), "%PDF-1.4\n");
  auto* picker = static_cast<CMyFilePickerCtrl*>(wizard->FindWindow(kIdPdfPicker));
  picker->SetPath(CasePath("books/a.pdf"));
  gui::AllowRealDialogs real;
  // Once the chooser is up, stands in its folder and has the preset file
  // picked (a busy machine may take seconds for each): where it stands, then
  // a path typed into the location and Enter, again every 15 s while it stays
  // up, as a loaded machine may lose keys. A chooser still up two minutes
  // after it came is closed, so the test never waits for a user.
  ChooserWatch watch;
  wxString folder, preset;
  int ticks = 0;
  int typedAt = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxFileDialog* dialog = watch.dialog;
    if (!dialog || !dialog->IsShown()) return;
    // Counted from the chooser's arrival, however long a busy machine took.
    if (++ticks > 600) {
      dialog->EndModal(wxID_CANCEL);
      timer.Stop();
      return;
    }
    if (folder.empty()) {
      if (ticks < 3 || dialog->GetDirectory().empty() || dialog->GetPath().empty()) return;
      folder = dialog->GetDirectory();
      preset = dialog->GetPath();
    } else if (ticks - typedAt < 75) {
      return;
    }
    typedAt = ticks;
    wxUIActionSimulator input;
    input.Char('l', wxMOD_CONTROL);
    input.Char('a', wxMOD_CONTROL);
    input.Text(CasePath("books/b.pdf").utf8_str());
    input.Char(WXK_RETURN);
  });
  timer.Start(200);
  gui::ClickAt(picker->GetBrowseButton(), wxPoint(5, 5));
  EXPECT_TRUE(WaitUntil([&] { return picker->GetPath() == CasePath("books/b.pdf"); }, 180000))
      << "waited for the path chosen in the chooser; the picker has " << picker->GetPath();
  timer.Stop();
  EXPECT_EQ(folder, CasePath("books"));
  EXPECT_EQ(preset, CasePath("books/a.pdf"));
  EXPECT_EQ(picker->GetTextCtrl()->GetValue(), CasePath("books/b.pdf"));
}

}  // namespace
