// The main window under real input: its look skinned and plain, the menu bar,
// every accelerator, the exact boxes of its commands, the clipboard, the
// links, the help book and the job-start timer.
#include "main_frame.h"

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/weakref.h>

#include "app_config.h"
#include "app_paths.h"
#include "gtk_assertions.h"
#include "gui_harness.h"
#include "job_manager.h"
#include "job_thread.h"
#include "job_wizard.h"
#include "my_app.h"
#include "settings.h"
#include "skin/flat_menu_bar.h"
#include "skin/fm_renderer.h"
#include "skin/skin_button.h"
#include "start_settings.h"
#include "version_texts.h"

namespace {

using gui::CasePath;
using gui::MakeMainFrame;
using gui::PressKey;
using gui::RecordDialog;
using gui::WaitUntil;

// Each test makes the one frame it needs, skinned or plain, and stores it here, so cleaning up
// lies in one place.
class MainFrameTest : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT has ended the test early. After the Ctrl+Q test the frame has
  // gone already and the reference is null here.
  void TearDown() override { gui::DestroyAndWait(frame); }

  // Types the key and waits until a dialog was shown (or, with
  // `dialog` false, until `done`).
  void TypeAndWaitForDialog(int key, int modifiers = wxMOD_NONE) {
    // Taken before the key is sent and compared with the later count, so dialogs shown earlier in
    // the same test don't end the wait.
    const int before = gui::ModalCount();
    PressKey(key, modifiers);
    EXPECT_TRUE(WaitUntil([&] { return gui::ModalCount() > before; })) << "no dialog for " << key;
  }

  // Weak, so that it turns null once the frame is destroyed. The Ctrl+Q test waits for just that,
  // where a plain pointer would dangle.
  wxWeakRef<CMainFrame> frame;
};

// Opaque colours come out as "rgb(92, 93, 96)", so a failed comparison prints readable channels.
wxString Text(const wxColour& colour) { return colour.GetAsString(wxC2S_CSS_SYNTAX); }

TEST_F(MainFrameTest, SkinnedLook) {
  frame = MakeMainFrame(true);
  EXPECT_EQ(frame->GetTitle(), "Folivane 1.5");
  // The expected size is worked out from the same settings the frame starts with. The frame must
  // open exactly at its minimum size.
  const wxSize size = MainWindowSize(CSettings::Get().GetMinWinSize(), true);
  EXPECT_EQ(frame->GetSize(), size);
  EXPECT_EQ(frame->GetMinSize(), size);
  EXPECT_TRUE(frame->HasFlag(wxFRAME_SHAPED));
  EXPECT_FALSE(frame->HasFlag(wxCAPTION));
  EXPECT_EQ(frame->GetFlatMenuBar()->GetPosition(), wxPoint(0, 70));
  const struct {
    wxSkinFrameBase::CaptionButton button;
    wxPoint position;
    wxSize picture;
  } captions[] = {
      {wxSkinFrameBase::kCloseButton, wxPoint(size.x - 42, 1), wxSize(38, 17)},
      {wxSkinFrameBase::kMaximizeButton, wxPoint(size.x - 64, 1), wxSize(19, 17)},
      {wxSkinFrameBase::kMinimizeButton, wxPoint(size.x - 86, 1), wxSize(19, 17)},
  };
  // The offsets count from the right edge. The close button starts at 42 and is 38 wide, which
  // leaves 4 pixels to the border. The maximize button ends at 64 - 19 = 45 and the minimize
  // button at 86 - 19 = 67, each 3 pixels before its neighbour.
  for (const auto& c : captions) {
    // Must be an ASSERT, as the next two lines use the pointer.
    ASSERT_NE(frame->GetCaptionButton(c.button), nullptr);
    EXPECT_EQ(frame->GetCaptionButton(c.button)->GetPosition(), c.position);
    EXPECT_EQ(frame->GetCaptionButton(c.button)->GetSize(), c.picture);
  }

  // The skin's background under the wizard, the bar's grey face right of its
  // titles.
  const wxWindow* bar = frame->GetFlatMenuBar();
  const wxPoint wizardPoint(size.x / 2, size.y - 40);
  EXPECT_EQ(Text(gui::WaitForPixel(frame, wizardPoint, wxColour(92, 93, 96))), "rgb(92, 93, 96)");
  // In frame coordinates, hence the 70 added for the bar's own top edge.
  const wxPoint barPoint(bar->GetSize().x - 20, 70 + bar->GetSize().y / 2);
  EXPECT_EQ(Text(gui::WaitForPixel(frame, barPoint, wxColour(137, 137, 137))),
            "rgb(137, 137, 137)");
  // The version label, in white right of the logo at (186, 14).
  const wxImage label = gui::ScreenImage(frame, wxRect(186, 14, 70, 16));
  // Only pure white counts, so smoothed glyph edges are left out. More than 20 such pixels in the
  // 70 by 16 area show that text is there without tying the test to exact glyph shapes.
  int white = 0;
  for (int y = 0; y < label.GetHeight(); ++y) {
    for (int x = 0; x < label.GetWidth(); ++x) {
      if (label.GetRed(x, y) == 255 && label.GetGreen(x, y) == 255 && label.GetBlue(x, y) == 255) {
        ++white;
      }
    }
  }
  EXPECT_GT(white, 20);
}

TEST_F(MainFrameTest, PlainLook) {
  frame = MakeMainFrame(false);
  EXPECT_EQ(frame->GetTitle(), "Folivane 1.5");
  const wxSize size = MainWindowSize(CSettings::Get().GetMinWinSize(), false);
  EXPECT_EQ(frame->GetSize(), size);
  EXPECT_FALSE(frame->HasFlag(wxFRAME_SHAPED));
  // Without the skin no caption button is made, so asking for one gives null.
  EXPECT_EQ(frame->GetCaptionButton(wxSkinFrameBase::kCloseButton), nullptr);
  const wxWindow* bar = frame->GetFlatMenuBar();
  EXPECT_EQ(bar->GetPosition(), wxPoint(0, 0));
  const wxColour face = wxFMRendererMgr::Get().GetDefaultRenderer()->GetFaceColour();
  // The plain face must differ from the skinned grey, or the pixel check below could not tell the
  // two looks apart.
  EXPECT_NE(face, wxColour(137, 137, 137));
  // The plain bar sits at the frame's origin, so its own coordinates serve for the frame without
  // an offset.
  const wxPoint barPoint(bar->GetSize().x - 20, bar->GetSize().y / 2);
  EXPECT_EQ(Text(gui::WaitForPixel(frame, barPoint, face)), Text(face));
}

TEST_F(MainFrameTest, ReshapedAfterAResize) {
  frame = MakeMainFrame(true);
  // Resized from outside, as a window manager or the user does it.
  const wxSize bigger = frame->GetSize() + wxSize(100, 80);
  // Format turns the doubled percent sign into a single one, and xdotool reads the resulting %@ as
  // all windows the search found. The anchors and the escaped dot let the pattern match only the
  // exact title.
  const wxString resize = wxString::Format(
      "xdotool search --name '^Folivane 1\\.5$' windowsize %%@ %d %d", bigger.x, bigger.y);
  ASSERT_EQ(system(resize.utf8_str()), 0);
  // The new size arrives later through the window's events, so a check straight after the command
  // could still see the old one.
  ASSERT_TRUE(WaitUntil([&] { return frame->GetClientSize() == bigger; }));
  // The skin picture has to be rebuilt at the new size, and the buttons moved to keep their
  // distance from the right edge.
  EXPECT_EQ(frame->GetSkinImage().GetSize(), bigger);
  EXPECT_EQ(frame->GetCaptionButton(wxSkinFrameBase::kCloseButton)->GetPosition(),
            wxPoint(bigger.x - 42, 1));
  // Outside the old shape: shown only when the shape grew with the window.
  const wxPoint corner(bigger.x - 10, bigger.y - 30);
  // The point lies at the old width + 90 and the old height + 50, beyond the old window in both
  // directions.
  EXPECT_EQ(Text(gui::WaitForPixel(frame, corner, wxColour(92, 93, 96))), "rgb(92, 93, 96)");
}

TEST_F(MainFrameTest, MenuBarTable) {
  frame = MakeMainFrame(true);
  const wxFlatMenuBar* bar = frame->GetFlatMenuBar();
  // Title, then for each item "label|accelerator|id"; links have no items.
  const std::vector<std::vector<std::string>> expected = {
      {"&File", "Save Rule Set as...|Ctrl+S|5003", "E&xit|Ctrl+Q|5006"},
      {"&View", "&Log File|F2|6150", "&Converted Files...|F3|6149"},
      {"&Tools", "Check &ePUB...|F5|6037", "Copy Program &Information||6036",
       "&Options...|F12|6199"},
      {"&Help", "&Help Contents|F1|5016", "&About Folivane...||5014"},
      {"&Create Quenza eBooks", "link|6200|rgb(8, 165, 252)"},
      {"&ePUB Repository", "link|6201|rgb(63, 255, 0)"},
  };
  // The whole bar is first collected as text and then compared at once, so a missing, extra or
  // misplaced entry shows up in a single failure.
  std::vector<std::vector<std::string>> got;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    std::vector<std::string> menu = {bar->GetMenuLabel(i).utf8_string()};
    if (bar->IsLink(i)) {
      const auto* link = static_cast<wxFlatMenu*>(bar->GetMenu(i));
      menu.push_back("link|" + std::to_string(link->GetLinkId()) + "|" +
                     Text(link->GetLinkColour()).utf8_string());
    }
    for (const wxMenuItem* item : bar->GetMenu(i)->GetMenuItems()) {
      // Separators have no label to list; their positions are checked after the table.
      if (item->IsSeparator()) continue;
      const wxString label = item->GetItemLabel();
      // Label and accelerator are divided by a tab. "E&xit", tab, "Ctrl+Q" with id 5006 becomes
      // "E&xit|Ctrl+Q|5006". Without a tab BeforeFirst gives the whole label and AfterFirst
      // nothing, hence the two bars in "Copy Program &Information||6036".
      menu.push_back((label.BeforeFirst('\t') + "|" + label.AfterFirst('\t') + "|" +
                      wxString::Format("%d", item->GetId()))
                         .utf8_string());
    }
    got.push_back(menu);
  }
  EXPECT_EQ(got, expected);
  // The separators: after "Save Rule Set as...", before "Options..." and
  // before "About".
  EXPECT_TRUE(bar->GetMenu(0)->FindItemByPosition(1)->IsSeparator());
  // Positions count separators too: the ePUB check is 0, the copy command 1, this separator 2 and
  // the options 3.
  EXPECT_TRUE(bar->GetMenu(2)->FindItemByPosition(2)->IsSeparator());
  EXPECT_TRUE(bar->GetMenu(3)->FindItemByPosition(1)->IsSeparator());
}

// The table test sees only the accelerators' text; here the keys are really pressed. Ctrl+Q and F1
// open no modal dialog and have tests of their own.
TEST_F(MainFrameTest, EachAcceleratorReachesItsHandler) {
  frame = MakeMainFrame(true);
  const struct {
    int key;
    int modifiers;
    const char* record;
  } cases[] = {
      {'s', wxMOD_CONTROL, "message|Message|NO rule set file exists."},
      {WXK_F2, wxMOD_NONE, "message|Message|NO log file exists."},
      {WXK_F3, wxMOD_NONE, "dialog|idd_viewjobs|Ebooks"},
      {WXK_F5, wxMOD_NONE, "file|Select ePUB file|*.epub"},
      {WXK_F12, wxMOD_NONE, "dialog|idd_options|Options"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a dialog that never came can't pass with the previous record.
    wxString record;
    // The macro catches the modal dialog while the key is being handled, so nothing blocks waiting
    // for a user.
    wxTEST_DIALOG(TypeAndWaitForDialog(c.key, c.modifiers), RecordDialog(&record));
    EXPECT_EQ(record, c.record);
  }
}

TEST_F(MainFrameTest, CtrlQClosesAndStoresNotMaximized) {
  frame = MakeMainFrame(true);
  // Stored as 1 beforehand, so the 0 found in the file can only come from closing the frame.
  GetAppConfig().Write(kIniMaximized, "1");
  PressKey('q', wxMOD_CONTROL);
  EXPECT_TRUE(WaitUntil([&] { return !frame; }));
  // Reads the file on disk, so the value must have been written out and not just changed in
  // memory.
  EXPECT_NE(gui::ReadFile(CAppPaths::Get().GetIniPath()).find("maximized=0\n"), std::string::npos);
}

TEST_F(MainFrameTest, F1OpensTheHelpBook) {
  // The help frame's hidden Index page once drew its list's scrollbar at a
  // negative length, a GTK critical each time the frame opened.
  GtkAssertions gtk;
  // Made after the GTK watcher, so messages from building the frame are caught as well.
  frame = MakeMainFrame(false);
  PressKey(WXK_F1);
  wxHtmlHelpController* help = MyApp::Get().GetHelpController();
  // The help frame may not exist before the key is handled, so the pointer is tested before it is
  // used.
  ASSERT_TRUE(WaitUntil([&] { return help->GetFrame() && help->GetFrame()->IsShown(); }));
  wxHtmlWindow* page = help->GetHelpWindow()->GetHtmlWindow();
  ASSERT_TRUE(WaitUntil([&] { return page->GetOpenedPage().EndsWith("index.html"); }))
      << page->GetOpenedPage();
  EXPECT_EQ(page->GetOpenedPageTitle(), "Folivane Help");
  help->GetFrame()->Close(true);
  // Without this check an empty message list would also pass if nothing had been listening.
  EXPECT_TRUE(gtk.Watching());
  for (const wxString& message : gtk.Messages()) ADD_FAILURE() << message;
}

TEST_F(MainFrameTest, LogFileBoxesAndTheEditor) {
  frame = MakeMainFrame(false);
  // This is the wizard's own job, so the paths set on it below are those the frame's commands see.
  const CSharedPtr<CJob>& job = frame->GetWizard()->GetJob();
  ASSERT_TRUE(job);

  // No log yet.
  wxString record;
  wxTEST_DIALOG(TypeAndWaitForDialog(WXK_F2), RecordDialog(&record));
  EXPECT_EQ(record, "message|Message|NO log file exists.");

  // A log: the editor gets its path as one argument.
  job->m_outputPath = CasePath("my books/a 'b\".epub");
  // The log lies beside the output, with .log in place of .epub. The space and both kinds of quote
  // in the name would split or garble the argument if it were pasted unquoted into a command line.
  gui::WriteFile(CasePath("my books/a 'b\".log"), "log\n");
  PressKey(WXK_F2);
  ASSERT_TRUE(WaitUntil([] { return gui::FakeCalls("editor").size() == 1; }));
  EXPECT_EQ(gui::FakeCalls("editor")[0], std::vector<wxString>{CasePath("my books/a 'b\".log")});

  // No editor set or found, or one that cannot be started.
  CSettings::Get().SetSearchPath("");
  // The last entry is the directory that holds main.ini: it exists but can't be run as a program.
  for (const wxString& editor : {wxString(""), CasePath("bin/gone-editor"), CasePath("config")}) {
    SCOPED_TRACE(editor);
    // Changed while the window is open, so the frame has to read the key anew at each F2.
    GetAppConfig().Write(kIniEditor, editor);
    wxTEST_DIALOG(TypeAndWaitForDialog(WXK_F2), RecordDialog(&record));
    EXPECT_EQ(record,
              "message|Message|No text editor was found. Please set the key editor in main.ini.");
  }
  // Still the one call from the successful start above.
  EXPECT_EQ(gui::FakeCalls("editor").size(), 1u);
}

TEST_F(MainFrameTest, SaveRuleSetAs) {
  frame = MakeMainFrame(false);
  const CSharedPtr<CJob>& job = frame->GetWizard()->GetJob();
  // The path is set but the file isn't written yet: the command must look for the file itself.
  job->m_rulePath = CasePath("work/rule.lua");
  wxString record;
  wxTEST_DIALOG(TypeAndWaitForDialog('s', wxMOD_CONTROL), RecordDialog(&record));
  EXPECT_EQ(record, "message|Message|NO rule set file exists.");

  gui::WriteFile(job->m_rulePath, "function main() end\n");
  // The target already has content, so a cancelled save can be seen to leave it alone and a
  // confirmed one to replace it.
  gui::WriteFile(CasePath("kept.lua"), "old");
  gui::FakeChooser chooser({"", CasePath("kept.lua")});
  for (const char* expected : {"old", "function main() end\n"}) {  // cancelled, then chosen
    const size_t before = chooser.Requests().size();
    PressKey('s', wxMOD_CONTROL);
    ASSERT_TRUE(WaitUntil([&] { return chooser.Requests().size() > before; }));
    EXPECT_EQ(chooser.Requests().back(), wxString::Format("Save File As|*.lua||rule.lua|%d",
                                                          wxFD_SAVE | wxFD_OVERWRITE_PROMPT));
    EXPECT_EQ(gui::ReadFile(CasePath("kept.lua")), expected);
  }
}

TEST_F(MainFrameTest, CopyProgramInformation) {
  frame = MakeMainFrame(false);
  // This command has no accelerator, so its menu event is sent straight to the frame.
  wxCommandEvent copy(wxEVT_MENU, kIdCopyProgramInfo);
  frame->ProcessWindowEvent(copy);
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject text;
  // An EXPECT, so that the clipboard is closed again even when reading it fails.
  EXPECT_TRUE(wxTheClipboard->GetData(text));
  wxTheClipboard->Close();
  EXPECT_EQ(text.GetText(),
            "Folivane 1.5 (build 100302.172213)\nINI-Files:" + CasePath("config/main.ini"));
}

TEST_F(MainFrameTest, LinksReachTheBrowser) {
  frame = MakeMainFrame(true);
  wxFlatMenuBar* bar = frame->GetFlatMenuBar();
  // Titles count from 0, so the links 4 and 5 follow File, View, Tools and Help.
  const struct {
    size_t title;
    const char* address;
  } links[] = {
      {4, "https://folivane.example.com/quenza/"},
      {5, "https://folivane.example.com/repository/"},
  };
  size_t calls = 0;
  for (const auto& link : links) {
    gui::ClickAt(bar, bar->GetTitleRect(link.title).GetPosition() + wxPoint(6, 6));
    ++calls;
    // One click must start the browser once: the count has to reach 1 after the first link and 2
    // after the second.
    ASSERT_TRUE(WaitUntil([&] { return gui::FakeCalls("xdg-open").size() == calls; }))
        << link.address;
    EXPECT_EQ(gui::FakeCalls("xdg-open").back(), std::vector<wxString>{link.address});
  }
}

// Refuses every worker thread, as a system out of threads would.
class RefusingManager : public CJobManager {
 protected:
  wxThreadError CreateWorkerThread(CJobThread&) override { return wxTHREAD_NO_RESOURCE; }
};

TEST_F(MainFrameTest, TwoJobsQueuedInOneSecondStartOnConsecutiveTicks) {
  frame = MakeMainFrame(false);
  CJobManager manager;
  manager.SetHistoryDatabasePath(CasePath("history.sqlite"));
  // The manager is a local and ends before TearDown closes the frame, so the test's last line
  // gives the frame the shared manager back.
  frame->SetJobManager(manager);
  CSharedPtr<CJob> first(new CJob), second(new CJob);
  // At each tick, before the frame starts a job: which job is at the front.
  std::vector<std::string> fronts;
  // Handlers added with Bind run before those of the class's event table, so the front is noted
  // before the frame takes a job. Skip then passes the tick on; without it no job would start.
  frame->Bind(wxEVT_TIMER, [&](wxTimerEvent& event) {
    const CJob* front = manager.QueueFront().Get();
    fronts.push_back(front == first.Get() ? "first" : front == second.Get() ? "second" : "none");
    event.Skip();
  });
  first->ResetForRun();
  second->ResetForRun();
  // Nothing between the two calls lets events run, so no tick can come between them.
  manager.AddJob(first);
  manager.AddJob(second);
  ASSERT_TRUE(WaitUntil([&] { return manager.IsQueueEmpty(); }, 5000));
  // One job per tick gives exactly these two entries. Starting both on one tick would leave only
  // "first", and an idle tick in between would repeat a name.
  EXPECT_EQ(fronts, (std::vector<std::string>{"first", "second"}));
  // Both ran (without a rule script they fail at once).
  EXPECT_TRUE(WaitUntil([&] {
    // An empty queue means only that the jobs were started. The zero timeout just polls, leaving
    // the waiting to WaitUntil.
    return first->m_state == JOB_IDLE && second->m_state == JOB_IDLE &&
           CJobThread::WaitForEnd(*first, 0) && CJobThread::WaitForEnd(*second, 0);
  }));
  EXPECT_EQ(first->m_result, JOB_RESULT_SCRIPT_LOAD);
  EXPECT_EQ(second->m_result, JOB_RESULT_SCRIPT_LOAD);
  frame->SetJobManager(CJobManager::Get());
}

TEST_F(MainFrameTest, AJobWhoseThreadCannotBeMadeLeavesTheQueueFailed) {
  frame = MakeMainFrame(false);
  RefusingManager manager;
  manager.SetHistoryDatabasePath(CasePath("history.sqlite"));
  frame->SetJobManager(manager);
  CSharedPtr<CJob> job(new CJob);
  job->ResetForRun();
  manager.AddJob(job);
  // Queueing alone already puts the job in this state, so a failed start must set it back to idle
  // or it would look busy for good.
  EXPECT_EQ(job->m_state, JOB_LOADING_SCRIPT);
  // The job must leave the queue though it never ran, or it would stay at the front and hold up
  // those behind it.
  ASSERT_TRUE(WaitUntil([&] { return manager.IsQueueEmpty(); }, 5000));
  EXPECT_EQ(job->m_state, JOB_IDLE);
  EXPECT_EQ(job->m_result, -1);
  frame->SetJobManager(CJobManager::Get());
}

}  // namespace
