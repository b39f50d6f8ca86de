// The wizard's PDF import through the real extractor: the live gauge, the
// page change after a good import, every bad input with its exact box,
// Cancel, and the window closed or destroyed while the extractor runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <wx/gauge.h>
#include <wx/spinctrl.h>

#include <set>

#include "app_config.h"
#include "gui_harness.h"
#include "imported_job.h"
#include "job_wizard.h"
#include "my_file_picker_ctrl.h"
#include "sync_run.h"
#include "text_area_page.h"
#include "wizard_controls.h"
#include "wizard_fixture.h"

namespace {

using gui::CasePath;
using gui::WaitUntil;

const char kFailed[] =
    "Failed to import this PDF.\nPlease contact our customer support at "
    "https://folivane.example.com/support/.\nIt is helpful to send us this PDF.";

wxString Sheetmine() { return wxString(wxGetenv("FOLIVANE_BIN")) + "/sheetmine"; }

// Whether a process of that id is still there (reaped or not).
bool Alive(long pid) { return pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0; }

class ImportTest : public gui::WizardTest {
 protected:
  // Step 1 of a plain window showing `pdf`, with `extractor` as pdfeng.
  void OpenWith(const wxString& pdf, const wxString& extractor = Sheetmine()) {
    GetAppConfig().Write(kIniRecentPdf, pdf);
    GetAppConfig().Write(kIniPdfEng, extractor);
    Open();
  }
  // Next, then the box with exactly `text`, shown once.
  void NextExpecting(const wxString& text) {
    const int before = gui::ModalCount();
    wxTEST_DIALOG(
        {
          Click(kIdWizardNext);
          EXPECT_TRUE(WaitUntil([&] { return gui::ModalCount() > before; }, 30000));
        },
        gui::ExpectMessage(text));
    // Nothing more comes (a second box would fail the test).
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(gui::ModalCount(), before + 1);
  }
  // Starts the import of a 300-page PDF and waits for its first progress;
  // the extractor's process id (0 when it did not get that far). Its lines
  // after the first are held back until it is stopped: on a loaded machine
  // the extractor alone was through before the test's next click arrived,
  // and a Cancel pressed on step 1 found step 2.
  long StartLongImport() {
    gui::WriteHeldBackExtractor(CasePath("bin/slow engine"), CasePath("gate"));
    OpenWith(gui::MakeFixturePdf("text", "long.pdf", 300), CasePath("bin/slow engine"));
    Click(kIdWizardNext);
    if (!WaitUntil([&] { return Label(kIdImportLabel).StartsWith("Importing PDF: "); })) return 0;
    return wizard->GetImportProcess().GetChildPid();
  }
  // Step 1 as before the import: nothing disabled, the forward button Next.
  void ExpectIdleStepOne() {
    ASSERT_EQ(wizard->GetStep(), 1);
    EXPECT_TRUE(wizard->IsImportIdle());
    for (int id : {kIdPdfPicker, kIdTypeEpub, kIdTypeHtml, kIdTypeTavr, kIdWizardNext}) {
      EXPECT_TRUE(wizard->FindWindow(id)->IsEnabled()) << id;
    }
    EXPECT_NE(Label(kIdWizardNext), "Cancel");
    EXPECT_EQ(Label(kIdImportLabel), "");
    EXPECT_EQ(static_cast<wxGauge*>(wizard->FindWindow(kIdImportGauge))->GetValue(), 0);
  }
};

TEST_F(ImportTest, SevenPagesWithALiveGaugeThenStepTwo) {
  const wxString pdf = gui::MakeFixturePdf("text", "seven pages.pdf", 7);
  const wxString gate = CasePath("gate");
  gui::WriteHeldBackExtractor(CasePath("bin/slow engine"), gate);
  OpenWith(pdf, CasePath("bin/slow engine"));
  SelectRadio(wizard->FindWindow(kIdTypeHtml));
  Click(kIdWizardNext);
  ASSERT_TRUE(WaitUntil([&] { return Label(kIdWizardNext) == "Cancel"; }));
  for (int id : {kIdPdfPicker, kIdTypeEpub, kIdTypeHtml, kIdTypeTavr}) {
    EXPECT_FALSE(wizard->FindWindow(id)->IsEnabled()) << id;
  }
  // From here on no input at all: the gauge must move by itself. The
  // extractor's next line is let through once a page was seen.
  std::set<wxString> labels;
  std::set<int> values;
  long seen = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (wizard->GetStep() != 1) return true;
        const wxString label = Label(kIdImportLabel);
        labels.insert(label);
        auto* gauge = static_cast<wxGauge*>(wizard->FindWindow(kIdImportGauge));
        if (gauge->GetRange() == 7) values.insert(gauge->GetValue());
        wxString rest;
        long page = 0;
        if (label.StartsWith("Importing PDF: ", &rest) && rest.BeforeFirst('/').ToLong(&page) &&
            page > seen) {
          seen = page;
          gui::WriteFile(gate, std::to_string(page + 1));
        }
        return false;
      },
      60000));
  for (int page = 2; page <= 6; ++page) {
    EXPECT_EQ(labels.count(wxString::Format("Importing PDF: %d/7", page)), 1u) << page;
    EXPECT_EQ(values.count(page), 1u) << page;
  }
  EXPECT_EQ(wizard->GetStep(), 2);
  EXPECT_TRUE(wxFileExists(Job().m_databasePath));
  EXPECT_EQ(Job().m_outputPath, CasePath("seven pages.html"));
  EXPECT_EQ(Job().m_outputType, OUTPUT_HTML);
  EXPECT_NE(Ini().find("recent_pdf1=" + pdf.utf8_string() + "\n"), std::string::npos);
  EXPECT_NE(Ini().find("recent_book_type=html\n"), std::string::npos);
}

TEST_F(ImportTest, BadInputsGiveTheirBoxAndStayOnStepOne) {
  gui::WriteFile(CasePath("bin/not executable"), "#!/bin/sh\nexit 0\n");
  gui::WriteFile(CasePath("a file"), "not a folder\n");
  const struct {
    const char* name;
    wxString pdf;
    wxString extractor;
    const char* tmpdir;
    wxString box;
  } cases[] = {
      {"empty path", "", Sheetmine(), nullptr, "Please open a PDF at first."},
      {"missing PDF", CasePath("none.pdf"), Sheetmine(), nullptr, "PDF does NOT exist."},
      {"truncated", gui::MakeFixturePdf("truncated", "truncated.pdf"), Sheetmine(), nullptr,
       kFailed},
      {"garbage", gui::MakeFixturePdf("garbage", "garbage.pdf"), Sheetmine(), nullptr, kFailed},
      {"encrypted", gui::MakeFixturePdf("encrypted", "encrypted.pdf"), Sheetmine(), nullptr,
       kFailed},
      {"no engine", gui::MakeFixturePdf("text", "good.pdf"), CasePath("bin/no engine"), nullptr,
       "The PDF engine was not found:\n" + CasePath("bin/no engine") +
           "\nPlease set it in Tools > Options."},
      {"engine not executable", CasePath("good.pdf"), CasePath("bin/not executable"), nullptr,
       "Could not start the PDF engine:\n" + CasePath("bin/not executable")},
      {"temporary folder a file", CasePath("good.pdf"), Sheetmine(), "a file",
       "Could not create the temporary work folder in " + CasePath("a file") + "."},
  };
  const wxString tmpdir = wxGetenv("TMPDIR");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tmpdir) setenv("TMPDIR", CasePath(c.tmpdir).utf8_str(), 1);
    OpenWith(c.pdf, c.extractor);
    NextExpecting(c.box);
    ExpectIdleStepOne();
    if (c.tmpdir) setenv("TMPDIR", tmpdir.utf8_str(), 1);
    gui::DestroyAndWait(frame);
  }
}

// The user's own Cancel is no broken PDF: no failure box (the guard of
// unexpected dialogs fails the test on any box), a short word under the
// choices instead.
TEST_F(ImportTest, CancelStopsTheExtractorWithoutAFailureBox) {
  const long pid = StartLongImport();
  ASSERT_TRUE(Alive(pid));
  const int before = gui::ModalCount();
  Click(kIdWizardNext);
  ASSERT_TRUE(WaitUntil([&] { return wizard->IsImportIdle(); }, 30000))
      << "waited for the cancelled import's end";
  EXPECT_EQ(Label(kIdImportLabel), "Import cancelled.");
  EXPECT_EQ(gui::ModalCount(), before);
  ASSERT_EQ(wizard->GetStep(), 1);
  EXPECT_NE(Label(kIdWizardNext), "Cancel");
  for (int id : {kIdPdfPicker, kIdTypeEpub, kIdTypeHtml, kIdTypeTavr, kIdWizardNext}) {
    EXPECT_TRUE(wizard->FindWindow(id)->IsEnabled()) << id;
  }
  EXPECT_TRUE(WaitUntil([&] { return !Alive(pid); })) << "waited for the extractor's end";
  // The next import is a new one: its own failure is said again.
  gui::WriteFile(CasePath("broken.pdf"), "not a PDF\n");
  static_cast<CMyFilePickerCtrl*>(wizard->FindWindow(kIdPdfPicker))->SetPath(CasePath("broken.pdf"));
  NextExpecting(kFailed);
  ExpectIdleStepOne();
}

// Regression: a job that imported PDF A and then PDF B wrote B's book as
// A.epub over A's. The name follows the PDF imported last; a name chosen at
// step 6 is kept while the same PDF is imported again; New Job starts anew.
TEST_F(ImportTest, TheBookIsNamedAfterThePdfImportedLast) {
  wxMkdir(CasePath("books"));
  const wxString a = gui::MakeFixturePdf("text", "books/a.pdf", 2);
  const wxString b = gui::MakeFixturePdf("text", "books/b.pdf", 3);
  OpenWith(a);
  const auto importThenStepTwo = [&](const wxString& pdf) {
    Go(1);
    static_cast<CMyFilePickerCtrl*>(wizard->FindWindow(kIdPdfPicker))->SetPath(pdf);
    Click(kIdWizardNext);
    return WaitUntil([&] { return wizard->GetStep() == 2; }, 60000);
  };
  ASSERT_TRUE(importThenStepTwo(a)) << "waited for step 2 after importing a.pdf";
  EXPECT_EQ(Job().m_outputPath, CasePath("books/a.epub"));
  ASSERT_TRUE(importThenStepTwo(b)) << "waited for step 2 after importing b.pdf";
  EXPECT_EQ(Job().m_outputPath, CasePath("books/b.epub"));
  // The preview shows b.
  EXPECT_EQ(Job().m_pdfPath, b);
  EXPECT_EQ(wizard->FindWindow(kIdPageLabel)->GetLabel(), "Page:1/3");

  Job().m_outputPath = CasePath("mine/my book.epub");  // as chosen at step 6
  ASSERT_TRUE(importThenStepTwo(b)) << "waited for step 2 after importing b.pdf again";
  EXPECT_EQ(Job().m_outputPath, CasePath("mine/my book.epub"));
  ASSERT_TRUE(importThenStepTwo(a)) << "waited for step 2 after importing a.pdf again";
  EXPECT_EQ(Job().m_outputPath, CasePath("books/a.epub"));

  Job().m_outputPath = CasePath("mine/my book.epub");
  Go(6);
  Press(kIdWizardNewJob);
  ASSERT_EQ(wizard->GetStep(), 1);
  ASSERT_TRUE(importThenStepTwo(b)) << "waited for step 2 after New Job";
  EXPECT_EQ(Job().m_outputPath, CasePath("books/b.epub"));
}

// Regression: an upside-down text area (Top below Bottom) was accepted and
// the conversion failed much later. Next keeps step 2 with a box naming the
// fields, and nothing is stored.
TEST_F(ImportTest, AnUpsideDownTextAreaKeepsStepTwo) {
  GetAppConfig().Write(kIniRecentLeft, 0.9);
  GetAppConfig().Write(kIniRecentRight, 0.1);
  GetAppConfig().Write(kIniRecentTop, 0.8);
  GetAppConfig().Write(kIniRecentBottom, 0.2);
  OpenWith(gui::MakeFixturePdf("text", "area.pdf", 2));
  Click(kIdWizardNext);
  ASSERT_TRUE(WaitUntil([&] { return wizard->GetStep() == 2; }, 60000)) << "waited for step 2";
  int values[4];
  const int ids[4] = {kIdMarginLeft, kIdMarginRight, kIdMarginTop, kIdMarginBottom};
  for (int i = 0; i < 4; ++i) values[i] = static_cast<wxSpinCtrl*>(wizard->FindWindow(ids[i]))->GetValue();
  ASSERT_GT(values[0], values[1]);
  ASSERT_GT(values[2], values[3]);
  const std::string ini = Ini();
  const wxString stored = StoredTextRect(Job().m_databasePath);
  NextExpecting(wxString::Format("The text area holds no text:\nLeft (%d) must be less than Right "
                                 "(%d).\nTop (%d) must be less than Bottom (%d).",
                                 values[0], values[1], values[2], values[3]));
  EXPECT_EQ(wizard->GetStep(), 2);
  EXPECT_EQ(Ini(), ini);
  EXPECT_EQ(StoredTextRect(Job().m_databasePath), stored);

  // Only the wrong pair is named; a proper area goes on.
  static_cast<wxSpinCtrl*>(wizard->FindWindow(kIdMarginLeft))->SetValue(0);
  NextExpecting(wxString::Format("The text area holds no text:\nTop (%d) must be less than Bottom (%d).",
                                 values[2], values[3]));
  static_cast<wxSpinCtrl*>(wizard->FindWindow(kIdMarginTop))->SetValue(0);
  Click(kIdWizardNext);
  EXPECT_TRUE(WaitUntil([&] { return wizard->GetStep() == 3; })) << "waited for step 3";
}

TEST_F(ImportTest, ClosingTheWindowEndsTheExtractorFirst) {
  const long pid = StartLongImport();
  const wxString workDir = Job().GetWorkDir();
  ASSERT_TRUE(Alive(pid));
  frame->Close();
  // No box: the window goes once the extractor's end has arrived.
  ASSERT_TRUE(WaitUntil([&] { return !frame; }, 20000));
  EXPECT_FALSE(Alive(pid));
  EXPECT_FALSE(wxDirExists(workDir));
  EXPECT_NE(Ini().find("maximized=0\n"), std::string::npos);
}

TEST_F(ImportTest, DestroyingTheWindowKillsTheExtractor) {
  const long pid = StartLongImport();
  const wxString workDir = Job().GetWorkDir();
  ASSERT_TRUE(Alive(pid));
  gui::DestroyAndWait(frame);
  // Killed at once; reaped once its end arrives, which reaches nobody.
  EXPECT_TRUE(WaitUntil([&] { return !Alive(pid); }));
  EXPECT_FALSE(wxDirExists(workDir));
}

}  // namespace
