// Tools > Check ePUB: the boxes without Java and without a validator, and the
// real validator's verdict on a good and a broken book written here.
#include <gtest/gtest.h>
#include <wx/filedlg.h>

#include "app_config.h"
#include "epub_fixture.h"
#include "gui_harness.h"
#include "main_frame.h"
#include "settings.h"
#include "skin/skin_frame_base.h"

namespace {

using gui::CasePath;
using gui::RecordDialog;
using gui::WriteEpub;

constexpr char kSystemJar[] = "/usr/share/java/epubcheck.jar";

class CheckEpubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CSettings::Get().m_useSkin = false;
    frame = new CMainFrame;
    frame->Show();
    frame->MainWindowLayout();
    gui::ShowAndFocus(frame);
  }
  void TearDown() override { gui::DestroyAndWait(frame); }

  // Check ePUB with `epub` chosen in the file dialog: what the box said.
  wxString Check(const wxString& epub) {
    gui::FakeChooser chooser({epub});
    wxString box;
    wxCommandEvent check(wxEVT_MENU, kIdCheckEpub);
    wxTEST_DIALOG(frame->ProcessWindowEvent(check), RecordDialog(&box));
    EXPECT_EQ(chooser.Requests(),
              std::vector<wxString>{wxString::Format("Select ePUB file|*.epub|||%d",
                                                     wxFD_OPEN | wxFD_FILE_MUST_EXIST)});
    return box;
  }

  CMainFrame* frame = nullptr;
};

TEST_F(CheckEpubTest, NoJavaRuntime) {
  CSettings::Get().SetJavaProbe([] { return false; });
  EXPECT_EQ(Check(CasePath("any.epub")),
            "message|Message|Java runtime is not installed which is required by epubcheck.\n"
            "Please install java from https://java.example.com/download/ at first.");
}

TEST_F(CheckEpubTest, NoValidator) {
  CSettings::Get().SetJavaProbe([] { return true; });
  GetAppConfig().Write(kIniEpubcheck, "");
  CSettings::Get().SetSystemEpubcheckJar(CasePath("no/epubcheck.jar"));
  EXPECT_EQ(Check(CasePath("any.epub")),
            "message|Message|Epubcheck is not installed.\nPlease run our program installer "
            "again to fix this problem.");
}

// The validator runs for many seconds (a Java start): one book a case, so
// that the two run side by side.
TEST_F(CheckEpubTest, AGoodBook) {
  if (!wxFileExists(kSystemJar)) GTEST_SKIP() << "no validator installed";
  GetAppConfig().Write(kIniEpubcheck, kSystemJar);
  WriteEpub(CasePath("good.epub"), false);
  EXPECT_EQ(Check(CasePath("good.epub")),
            "message|Check result of Epubcheck|ePUB is good. No errors or warnings detected.");
}

TEST_F(CheckEpubTest, ABrokenBookShowsTheValidatorsLines) {
  if (!wxFileExists(kSystemJar)) GTEST_SKIP() << "no validator installed";
  GetAppConfig().Write(kIniEpubcheck, kSystemJar);
  WriteEpub(CasePath("broken.epub"), true);
  const wxString box = Check(CasePath("broken.epub"));
  EXPECT_TRUE(box.StartsWith("message|Check result of Epubcheck|")) << box;
  EXPECT_NE(box.Find("ERROR"), wxNOT_FOUND) << box;
  EXPECT_NE(box.Find("ch2.xhtml"), wxNOT_FOUND) << box;
  EXPECT_TRUE(box.EndsWith("\n")) << box;  // every line ends with a line feed
}

}  // namespace
