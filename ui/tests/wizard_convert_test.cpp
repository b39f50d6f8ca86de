// The wizard's conversion in a real window: the progress label and gauge
// per state, Convert's refusals, and whole runs through the real
// extractor, the default rule script, the job worker and the real
// validator (EPUB, HTML, a broken script, Cancel amid a long book, a script
// that ignores the stop request).
#include <gtest/gtest.h>
#include <signal.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/grid.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/spinctrl.h>
#include <wx/wfstream.h>
#include <wx/wxsqlite3.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "app_config.h"
#include "app_paths.h"
#include "fix_chars_page.h"
#include "fix_chars_table.h"
#include "gui_harness.h"
#include "imported_job.h"
#include "job_manager.h"
#include "job_thread.h"
#include "job_wizard.h"
#include "media_root.h"
#include "my_app.h"
#include "settings.h"
#include "shell_tools.h"
#include "sync_run.h"
#include "text_area_page.h"
#include "tool_runs.h"
#include "wizard_fixture.h"

namespace {

using gui::CasePath;
using gui::WaitUntil;

constexpr char kSystemJar[] = "/usr/share/java/epubcheck.jar";
constexpr char kFailedBox[] =
    "Conversion failed.\nYou can select menu 'View' -> 'Log File' to see the error message.";

wxString Sheetmine() { return wxString(wxGetenv("FOLIVANE_BIN")) + "/sheetmine"; }

// A book-like PDF of make_book_pdf.py ("chapters") in the case's folder.
wxString MakeBookPdf(const wxString& name, int pages) {
  const wxString path = CasePath(name);
  CChildCommand command("/usr/bin/python3");
  command.Add("", FOLIVANE_SOURCE_DIR "/tests/fixtures/make_book_pdf.py").Add("", "chapters");
  command.Add("", path).Add("", "--pages").Add("", wxString::Format("%d", pages));
  EXPECT_EQ(RunSync(command, 120000, nullptr, nullptr).exitCode, 0);
  return path;
}

// The rows of t_jobs: "name|path".
std::vector<std::string> HistoryRows() {
  std::vector<std::string> rows;
  wxSQLite3Database db;
  db.Open(CAppPaths::Get().GetDatabasePath(), wxEmptyString, WXSQLITE_OPEN_READONLY);
  wxSQLite3ResultSet row = db.ExecuteQuery("select name,path from t_jobs order by timestamp;");
  while (row.NextRow()) rows.push_back((row.GetString(0) + "|" + row.GetString(1)).utf8_string());
  return rows;
}

// The entries of a zip archive, name -> bytes.
// The folder and the book are opened side by side when a job ends, so their
// calls may be recorded in either order.
std::vector<std::vector<wxString>> OpenedAtTheEnd() {
  std::vector<std::vector<wxString>> calls = gui::FakeCalls("xdg-open");
  std::sort(calls.begin(), calls.end());
  return calls;
}

std::map<std::string, std::string> ReadZip(const wxString& path) {
  std::map<std::string, std::string> entries;
  wxFFileInputStream file(path);
  wxZipInputStream zip(file);
  while (wxZipEntry* entry = zip.GetNextEntry()) {
    std::string bytes;
    char buffer[4096];
    while (zip.Read(buffer, sizeof buffer).LastRead() > 0) bytes.append(buffer, zip.LastRead());
    entries[entry->GetName(wxPATH_UNIX).utf8_string()] = bytes;
    delete entry;
  }
  return entries;
}

class ConvertTest : public gui::WizardTest {
 protected:
  void TearDown() override {
    // No worker may outlive the case's window (or the process).
    for (const auto& [id, job] : CJobManager::Get().GetJobs()) {
      EXPECT_TRUE(CJobThread::WaitForEnd(*job, 60000));
    }
    gui::WizardTest::TearDown();
  }

  // Step 1 of a plain window with `pdf` as the last PDF, `type` ("epub",
  // "html") as the last type and `script` as the default rule set; the
  // validator only when `validate`.
  void OpenWith(const wxString& pdf, const char* type, const wxString& script,
                bool validate = false) {
    wxFileConfig& config = GetAppConfig();
    config.Write(kIniRecentPdf, pdf);
    config.Write(kIniRecentBookType, type);
    config.Write(kIniPdfEng, Sheetmine());
    config.Write(kIniScriptsEpub, script);
    config.Write(kIniEpubcheck, validate ? kSystemJar : "");
    config.Write(kIniRecentOpenEbookDir, true);
    config.Write(kIniRecentOpenEbookFile, true);
    CSettings::Get().SetJavaProbe([validate] { return validate && ProbeJava(); });
    Open();
  }
  // Imports the PDF and goes on with Next to step 6 (through step 5 when
  // the rule set is edited). `atStep` runs on each page before its Next.
  void ToStepSix(const std::function<void(int)>& atStep = nullptr) {
    Press(kIdWizardNext);
    ASSERT_TRUE(WaitUntil([&] { return wizard->GetStep() == 2; }, 120000)) << "no import";
    while (wizard->GetStep() < 6) {
      const int step = wizard->GetStep();
      if (atStep) atStep(step);
      Press(kIdWizardNext);
      ASSERT_GT(wizard->GetStep(), step);
    }
  }
  wxGauge* Gauge() { return static_cast<wxGauge*>(wizard->FindWindow(kIdConvertGauge)); }
  // Waits until the finished-jobs report has dealt with the queued job.
  bool WaitReported(const CSharedPtr<CJob>& job, int timeoutMs = 120000) {
    return WaitUntil([&] { return job->m_reported; }, timeoutMs);
  }
};

TEST(ProgressLabel, Percentages) {
  const struct {
    int position, range;
    const char* text;
  } cases[] = {
      {0, 100, "Conversion Progress (0.00%):"},       {100, 100, "Conversion Progress (100.00%):"},
      {1, 3, "Conversion Progress (33.33%):"},        {1, 2000, "Conversion Progress (0.05%):"},
      {2, 3, "Conversion Progress (66.66%):"},        {0, 0, "Conversion Progress (0.00%):"},
      {9999, 10000, "Conversion Progress (99.99%):"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CJobWizard::FormatProgressLabel(c.position, c.range), c.text)
        << c.position << "/" << c.range;
  }
}

// A queued job the main window never starts (its timer takes jobs from
// another manager): the test moves it from state to state.
TEST_F(ConvertTest, LabelAndGaugePerState) {
  Open();
  CJobManager elsewhere;
  frame->SetJobManager(elsewhere);
  std::vector<wxString> opened;
  PostProcessing post;
  post.open = [&](const wxString& path) {
    opened.push_back(path);
    return true;
  };
  wizard->SetPostProcessing(post);
  CJob& job = Job();
  job.CreateWriter(OUTPUT_HTML);
  job.m_writer->SetPageInfo(64, 100, 100);  // range 64 / 32 + 4 x 64 = 258
  job.m_outputPath = CasePath("out/p.html");
  wxMkdir(CasePath("out"));
  Go(6);
  Press(kIdWizardNext);
  ASSERT_TRUE(wizard->IsConverting());
  EXPECT_EQ(Label(kIdWizardNext), "Cancel");
  for (int id : {kIdWizardNewJob, kIdWizardExit, kIdWizardPrevious}) {
    EXPECT_FALSE(wizard->FindWindow(id)->IsEnabled()) << id;
  }
  EXPECT_EQ(Label(kIdConvertLabel), "Conversion Progress:");
  const struct {
    int state, progress;
    const char* label;
    int gauge;
  } cases[] = {
      {JOB_FONTS, 0, "Start data analysis process. This may take several minutes.", 0},
      {JOB_STRINGS, 10, "Conversion Progress (4.65%):", 12},       // 2 + 10
      {JOB_LINES, 64, "Conversion Progress (50.38%):", 130},       // 2 + 64 + 64
      {JOB_SCRIPT_MAIN, 1, "Conversion Progress (50.77%):", 131},  // 2 + 128 + 1
      {JOB_SCRIPT_MAIN, 128, "Conversion Progress (100.00%):", 258},
  };
  for (const auto& c : cases) {
    job.m_state = c.state;
    job.m_progress = c.progress;
    EXPECT_TRUE(WaitUntil([&] { return Label(kIdConvertLabel) == c.label; }, 3000))
        << c.state << ": " << Label(kIdConvertLabel);
    EXPECT_EQ(Gauge()->GetValue(), c.gauge) << c.state;
    EXPECT_EQ(Gauge()->GetRange(), 258);
    EXPECT_TRUE(wizard->IsConverting());
  }
  // Done: the whole range; once the job is reported the wizard forgets it
  // and says where the book is; Convert stays disabled until the page is
  // built again.
  job.m_progress = 0;
  job.m_state = JOB_DONE;
  ASSERT_TRUE(WaitUntil([&] { return !wizard->IsConverting(); }, 3000));
  EXPECT_EQ(Label(kIdConvertLabel), "The book is ready: " + CasePath("out/p.html"));
  EXPECT_EQ(Gauge()->GetValue(), 258);
  EXPECT_EQ(Label(kIdWizardNext), "Convert");
  EXPECT_FALSE(wizard->FindWindow(kIdWizardNext)->IsEnabled());
  for (int id : {kIdWizardNewJob, kIdWizardExit, kIdWizardPrevious}) {
    EXPECT_TRUE(wizard->FindWindow(id)->IsEnabled()) << id;
  }
  // Reported once by the timer: the folder and the book opened.
  ASSERT_TRUE(WaitUntil([&] { return job.m_reported; }, 3000));
  EXPECT_EQ(opened, (std::vector<wxString>{CasePath("out"), CasePath("out/p.html")}));
  frame->SetJobManager(CJobManager::Get());
}

// Regression: a book the desktop could not open (no opener, xdg-open
// failing) was said nowhere. The label names the book and what failed; the
// book's own failure is the one told when both failed.
TEST_F(ConvertTest, AFailedOpenIsSaidWithTheBooksPath) {
  const struct {
    const char* name;
    bool folderOpens, bookOpens;
    const char* label;  // after the book's path
  } cases[] = {
      {"both open", true, true, ""},
      {"the folder fails", false, true, " (its folder could not be opened)"},
      {"the book fails", true, false, " (no program could open it)"},
      {"both fail", false, false, " (no program could open it)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    CJobManager elsewhere;
    frame->SetJobManager(elsewhere);
    const wxString book = CasePath("out/p.html");
    PostProcessing post;
    post.open = [&](const wxString& path) { return path == book ? c.bookOpens : c.folderOpens; };
    wizard->SetPostProcessing(post);
    CJob& job = Job();
    job.CreateWriter(OUTPUT_HTML);
    job.m_writer->SetPageInfo(1, 100, 100);
    job.m_outputPath = book;
    if (!wxDirExists(CasePath("out"))) wxMkdir(CasePath("out"));
    Go(6);
    Press(kIdWizardNext);
    ASSERT_TRUE(wizard->IsConverting());
    job.m_openFolder = job.m_openBook = 1;
    job.m_state = JOB_DONE;
    ASSERT_TRUE(WaitUntil([&] { return !wizard->IsConverting(); }, 10000));
    EXPECT_EQ(Label(kIdConvertLabel), "The book is ready: " + book + c.label);
    frame->SetJobManager(CJobManager::Get());
    gui::DestroyAndWait(frame);
  }
}

// Convert, Cancel and Convert again before the job could start: the job
// waits in the queue once, under its first id, without its stop request.
TEST_F(ConvertTest, ConvertAgainBeforeTheStart) {
  Open();
  CJobManager elsewhere;
  frame->SetJobManager(elsewhere);
  CJob& job = Job();
  job.CreateWriter(OUTPUT_HTML);
  job.m_outputPath = CasePath("again.html");
  Go(6);
  Press(kIdWizardNext);
  ASSERT_TRUE(wizard->IsConverting());
  const int id = job.m_id;
  Press(kIdWizardNext);  // Cancel
  EXPECT_FALSE(wizard->IsConverting());
  EXPECT_TRUE(job.m_stopRequested);
  Press(kIdWizardNext);
  EXPECT_TRUE(wizard->IsConverting());
  EXPECT_FALSE(job.m_stopRequested);
  EXPECT_EQ(job.m_id, id);
  CJobManager& manager = CJobManager::Get();
  EXPECT_EQ(manager.GetJobs().size(), 1u);
  EXPECT_TRUE(manager.IsQueued(job));
  manager.PopQueueFront();
  EXPECT_TRUE(manager.IsQueueEmpty());
  Press(kIdWizardNext);  // Cancel: nothing runs
  frame->SetJobManager(CJobManager::Get());
}

TEST_F(ConvertTest, ConvertRefusesWhatCannotBeWritten) {
  Open();
  CJob& job = Job();
  job.CreateWriter(OUTPUT_EPUB);
  gui::WriteFile(CasePath("a file"), "not a folder");
  const struct {
    wxString output;
    const char* box;
  } cases[] = {
      {"", "Please give the path of output file."},
      {CasePath("a file/book.epub"),
       "Could not create the file.\nPlease check if it's opened by another program"},
      {CasePath("no folder/book.epub"),
       "Could not create the file.\nPlease check if it's opened by another program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    job.m_outputPath = c.output;
    Go(6);
    wxTEST_DIALOG(Press(kIdWizardNext), gui::ExpectMessage(c.box));
    EXPECT_FALSE(wizard->IsConverting());
    EXPECT_EQ(Label(kIdWizardNext), "Con&vert");
    EXPECT_TRUE(CJobManager::Get().GetJobs().empty());
  }
}

// The whole road of an EPUB: the text rectangle of step 2 reaches
// t_general, at step 3 one character gets a replacement and another its
// glyph, step 5 opens the editor, Convert; the book passes the real
// validator and holds both; the history row; folder and book opened.
TEST_F(ConvertTest, EpubThroughAllSixSteps) {
  if (!wxFileExists(kSystemJar) || !ProbeJava()) GTEST_SKIP() << "no validator installed";
  const wxString pdf = MakeBookPdf("my book.pdf", 3);
  OpenWith(pdf, "epub", FOLIVANE_SOURCE_DIR "/scripts/tohtml.lua", true);
  const std::string replaced = "\xD0\x96";
  std::vector<wxString> glyphKeys;
  int previewWidth = 0;
  ToStepSix([&](int step) {
    if (step == 2) {
      // One pixel off the left edge.
      auto* left = dynamic_cast<wxSpinCtrl*>(wizard->FindWindow(kIdMarginLeft));
      auto* right = dynamic_cast<wxSpinCtrl*>(wizard->FindWindow(kIdMarginRight));
      ASSERT_TRUE(left && right);
      previewWidth = right->GetMax();
      left->SetValue(1);
      wxSpinEvent spin(wxEVT_SPINCTRL, kIdMarginLeft);
      spin.SetEventObject(left);
      left->GetEventHandler()->ProcessEvent(spin);
    }
    if (step == 3) {
      auto* grid = dynamic_cast<wxGrid*>(wizard->FindWindow(kIdFixGrid));
      ASSERT_NE(grid, nullptr);
      ASSERT_GT(grid->GetNumberRows(), 2);
      // Two letters of the text, in every font: one replaced, one drawn as
      // its glyph.
      for (int row = 0; row < grid->GetNumberRows(); ++row) {
        const wxString ch = grid->GetCellValue(row, 1);
        if (ch == "w") {
          grid->GetTable()->SetValue(row, 1, "U+0416");  // Ж
          EXPECT_EQ(grid->GetCellValue(row, 2), ActionText(1));
        } else if (ch == "v") {
          grid->GetTable()->SetValue(row, 2, ActionText(2));
          glyphKeys.push_back(grid->GetCellValue(row, 0));
        }
      }
      EXPECT_FALSE(glyphKeys.empty());
    }
    if (step == 5) {
      Press(kIdEditButton);
      EXPECT_TRUE(WaitUntil([] { return gui::FakeCalls("editor").size() == 1; }));
    }
  });
  const CSharedPtr<CJob> job = wizard->GetJob();
  EXPECT_EQ(gui::FakeCalls("editor")[0], std::vector<wxString>{job->m_rulePath});
  // The engine's validator run, watched.
  PostProcessing post;
  int checks = 0;
  wxArrayString complaints;
  post.checkEpub = [&, check = post.checkEpub](const CJob& checked) {
    ++checks;
    const JobToolRun run = check(checked);
    return [&, run](wxArrayString& errors, const std::atomic<bool>& stop) {
      const bool passed = run(errors, stop);
      complaints = errors;
      return passed;
    };
  };
  wizard->SetPostProcessing(post);
  ASSERT_GT(previewWidth, 0);
  EXPECT_EQ(StoredTextRect(job->m_databasePath).BeforeFirst(','),
            wxString::Format("%g", 1.0 / previewWidth));
  Press(kIdWizardNext);  // Convert
  ASSERT_TRUE(wizard->IsConverting());
  ASSERT_TRUE(WaitUntil([&] { return !wizard->IsConverting(); }, 120000));
  EXPECT_EQ(Label(kIdConvertLabel), "The book is ready: " + CasePath("my book.epub"));
  ASSERT_TRUE(WaitReported(job));
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(job->m_warning, 0) << wxJoin(complaints, '\n');
  EXPECT_TRUE(complaints.empty()) << wxJoin(complaints, '\n');
  const wxString epub = CasePath("my book.epub");
  EXPECT_EQ(job->m_outputPath, epub);
  EXPECT_EQ(HistoryRows(), std::vector<std::string>{"my book.epub|" + CasePath("").utf8_string()});
  ASSERT_TRUE(WaitUntil([] { return gui::FakeCalls("xdg-open").size() == 2; }));
  EXPECT_EQ(OpenedAtTheEnd(), (std::vector<std::vector<wxString>>{{gui::CaseFolder()}, {epub}}));

  const auto zip = ReadZip(epub);
  std::string text;
  for (const auto& [name, bytes] : zip) {
    if (name.size() > 6 && name.substr(name.size() - 6) == ".xhtml") text += bytes;
  }
  EXPECT_NE(text.find(replaced), std::string::npos);
  EXPECT_EQ(text.find("river"), std::string::npos) << "a 'v' was left as text";
  // The glyph pictures are in the book and the text shows them.
  int pictures = 0;
  for (const wxString& key : glyphKeys) {
    const std::string file = key.utf8_string() + ".png";
    for (const auto& [name, bytes] : zip) {
      if (name.size() >= file.size() &&
          name.compare(name.size() - file.size(), file.size(), file) == 0 &&
          text.find(file) != std::string::npos) {
        ++pictures;
      }
    }
  }
  EXPECT_GT(pictures, 0);
}

TEST_F(ConvertTest, HtmlReachesTheEndAndIsOpened) {
  const wxString pdf = gui::MakeFixturePdf("text", "short.pdf", 3);
  OpenWith(pdf, "html", FOLIVANE_SOURCE_DIR "/scripts/tohtml.lua");
  ToStepSix();
  const CSharedPtr<CJob> job = wizard->GetJob();
  EXPECT_EQ(job->m_outputType, OUTPUT_HTML);
  Press(kIdWizardNext);
  ASSERT_TRUE(WaitUntil([&] { return !wizard->IsConverting(); }, 120000));
  EXPECT_EQ(Label(kIdConvertLabel), "The book is ready: " + CasePath("short.html"));
  EXPECT_EQ(Gauge()->GetValue(), Gauge()->GetRange());
  ASSERT_TRUE(WaitReported(job));
  EXPECT_EQ(job->m_result, JOB_RESULT_DONE);
  EXPECT_TRUE(wxFileExists(CasePath("short.html")));
  EXPECT_EQ(HistoryRows(), std::vector<std::string>{"short.html|" + CasePath("").utf8_string()});
  ASSERT_TRUE(WaitUntil([] { return gui::FakeCalls("xdg-open").size() == 2; }));
  EXPECT_EQ(OpenedAtTheEnd(),
            (std::vector<std::vector<wxString>>{{gui::CaseFolder()}, {CasePath("short.html")}}));
}

// A tavr book from the wizard: the EPUB the writer left under the tavr name
// is compiled by the real inkbind, the EPUB goes, the book is copied onto the
// reading device (a media root of the test's) and opened.
TEST_F(ConvertTest, TavrCompiledAndCopiedToTheDevice) {
  const wxString pdf = gui::MakeFixturePdf("text", "for reader.pdf", 3);
  OpenWith(pdf, "tavr", FOLIVANE_SOURCE_DIR "/scripts/tohtml.lua");
  GetAppConfig().Write(kIniTavrGenerator, wxString(wxGetenv("FOLIVANE_BIN")) + "/inkbind");
  GetAppConfig().Write(kIniRecentUploadToKelvar, true);
  const wxString media = CasePath("media");
  wxFileName::Mkdir(media + "/reader/documents", 0700, wxPATH_MKDIR_FULL);
  PostProcessing post;
  post.copyToDevice = gui::CopyToMediaRoot(media);
  wizard->SetPostProcessing(post);
  ToStepSix();
  const CSharedPtr<CJob> job = wizard->GetJob();
  EXPECT_TRUE(job->m_copyToDevice);
  Press(kIdWizardNext);
  ASSERT_TRUE(WaitUntil([&] { return !wizard->IsConverting(); }, 120000));
  ASSERT_TRUE(WaitReported(job));
  const wxString book = CasePath("for reader.tavr");
  EXPECT_EQ(job->m_outputPath, book);
  EXPECT_EQ(job->m_warning, 0);
  EXPECT_FALSE(wxFileExists(CasePath("for reader.epub")));
  ASSERT_TRUE(wxFileExists(book));
  EXPECT_EQ(gui::ReadFile(media + "/reader/documents/for reader.tavr"), gui::ReadFile(book));
  ASSERT_TRUE(WaitUntil([] { return gui::FakeCalls("xdg-open").size() == 2; }));
  EXPECT_EQ(OpenedAtTheEnd(), (std::vector<std::vector<wxString>>{{gui::CaseFolder()}, {book}}));
}

// A rule set with a syntax error: one box, the label back at 0, and F2 shows
// the log that says why.
TEST_F(ConvertTest, ABrokenScriptIsReportedOnceWithItsLog) {
  const wxString pdf = gui::MakeFixturePdf("text", "broken.pdf", 2);
  gui::WriteFile(CasePath("rules/broken.lua"), "function main(ebook\n");
  OpenWith(pdf, "epub", CasePath("rules/broken.lua"));
  ToStepSix();
  const CSharedPtr<CJob> job = wizard->GetJob();
  const int before = gui::ModalCount();
  wxTEST_DIALOG(
      {
        Press(kIdWizardNext);
        EXPECT_TRUE(WaitUntil([&] { return gui::ModalCount() > before; }, 60000));
      },
      gui::ExpectMessage(kFailedBox));
  EXPECT_EQ(Label(kIdConvertLabel), "Conversion Progress (0.00%):");
  // The progress watch lets go at its next look (the report has its own
  // timer).
  EXPECT_TRUE(WaitUntil([&] { return !wizard->IsConverting(); }, 3000));
  EXPECT_EQ(Label(kIdWizardNext), "Convert");
  EXPECT_EQ(job->m_result, JOB_RESULT_SCRIPT_LOAD);
  // Nothing more is reported.
  WaitUntil([] { return false; }, 2500);
  EXPECT_EQ(gui::ModalCount(), before + 1);
  wxCommandEvent logFile(wxEVT_MENU, kIdLogFile);
  frame->ProcessWindowEvent(logFile);
  ASSERT_TRUE(WaitUntil([] { return gui::FakeCalls("editor").size() == 1; }));
  const wxString log = CasePath("broken.log");
  EXPECT_EQ(gui::FakeCalls("editor")[0], std::vector<wxString>{log});
  EXPECT_NE(gui::ReadFile(log).find("LUA RULE ERROR:failed to execute script: "),
            std::string::npos);
  EXPECT_TRUE(HistoryRows().empty());
}

TEST_F(ConvertTest, CancelAmidALongBook) {
  const wxString pdf = gui::MakeFixturePdf("text", "long.pdf", 300);
  OpenWith(pdf, "epub", FOLIVANE_SOURCE_DIR "/scripts/tohtml.lua");
  ToStepSix();
  const CSharedPtr<CJob> job = wizard->GetJob();
  Press(kIdWizardNext);
  // Cancel while the worker is in the analysis or the script's main, told by
  // the job itself: the progress label follows only at the throttled
  // updates, and on a busy machine the whole job can be through before the
  // first one.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const int state = job->m_state;
        return state == JOB_DONE || (state >= JOB_STRINGS && state <= JOB_SCRIPT_MAIN);
      },
      60000));
  ASSERT_NE(job->m_state, JOB_DONE) << "the book was done before Cancel";
  Press(kIdWizardNext);  // Cancel
  EXPECT_FALSE(wizard->IsConverting());
  EXPECT_EQ(Label(kIdConvertLabel), "Conversion Progress (0.00%):");
  EXPECT_EQ(Gauge()->GetValue(), 0);
  EXPECT_EQ(Label(kIdWizardNext), "Convert");
  EXPECT_TRUE(wizard->FindWindow(kIdWizardNext)->IsEnabled());
  ASSERT_TRUE(CJobThread::WaitForEnd(*job, 30000));
  EXPECT_EQ(job->m_result, JOB_RESULT_CANCELLED);
  // Never reported (a box would fail the test), no history.
  WaitUntil([] { return false; }, 2500);
  EXPECT_FALSE(job->m_reported);
  EXPECT_TRUE(HistoryRows().empty());
}

// A script that does not look at need_shutdown (it sleeps in a call of its
// own): Cancel gives up waiting after a few seconds and the window goes on;
// Convert of that job is refused until its worker has gone.
TEST_F(ConvertTest, AScriptIgnoringTheStopLeavesTheWindowResponsive) {
  const wxString pdf = gui::MakeFixturePdf("text", "sleepy.pdf", 2);
  gui::WriteFile(CasePath("rules/sleepy.lua"),
                 "dofile(\"" FOLIVANE_SOURCE_DIR
                 "/scripts/tohtml.lua\")\n"
                 "function main(ebook)\n  os.execute('sleep 8')\n  return 0\nend\n");
  OpenWith(pdf, "epub", CasePath("rules/sleepy.lua"));
  ToStepSix();
  const CSharedPtr<CJob> job = wizard->GetJob();
  Press(kIdWizardNext);
  ASSERT_TRUE(WaitUntil([&] { return job->m_state == JOB_SCRIPT_MAIN; }, 60000));
  const auto start = std::chrono::steady_clock::now();
  Press(kIdWizardNext);  // Cancel
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_FALSE(wizard->IsConverting());
  EXPECT_TRUE(CJobThread::HasWorker(*job));
  // The window answers while the worker sleeps on.
  int ticks = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
  timer.Start(50);
  EXPECT_TRUE(WaitUntil([&] { return ticks >= 5; }, 2000));
  timer.Stop();
  wxTEST_DIALOG(Press(kIdWizardNext),
                gui::ExpectMessage(
                    "The cancelled conversion is still stopping. Please try again in a moment."));
  EXPECT_FALSE(wizard->IsConverting());
  EXPECT_EQ(CJobManager::Get().GetJobs().size(), 1u);
  EXPECT_TRUE(job->m_stopRequested);
  ASSERT_TRUE(CJobThread::WaitForEnd(*job, 20000));
  EXPECT_EQ(job->m_result, JOB_RESULT_CANCELLED);
  WaitUntil([] { return false; }, 1500);
  EXPECT_FALSE(job->m_reported);
  EXPECT_TRUE(HistoryRows().empty());
}

}  // namespace

// Regression: the window froze for as long as the validator ran after a
// conversion (half a minute on a real manual), with a Cancel that did
// nothing. A validator that sleeps: the label names the step, Help opens
// meanwhile, and Cancel ends the validator and says nothing failed.
TEST_F(ConvertTest, TheWindowLivesWhileTheBookIsCheckedAndCancelEndsTheCheck) {
  gui::WriteFile(CasePath("bin/java"),
                 "#!/bin/sh\n[ \"$1\" = -version ] && exit 0\n"
                 "echo $$ > \"$FOLIVANE_UI_CASE/java.pid\"\nexec sleep 300\n",
                 true);
  gui::WriteFile(CasePath("epubcheck.jar"), "a validator\n");
  const wxString pdf = gui::MakeFixturePdf("text", "checked.pdf", 2);
  OpenWith(pdf, "epub", FOLIVANE_SOURCE_DIR "/scripts/tohtml.lua");
  GetAppConfig().Write(kIniEpubcheck, CasePath("epubcheck.jar"));
  CSettings::Get().SetJavaProbe([] { return true; });
  ToStepSix();
  const CSharedPtr<CJob> job = wizard->GetJob();
  Press(kIdWizardNext);
  ASSERT_TRUE(WaitUntil(
      [&] { return Label(kIdConvertLabel) == "Checking the book with epubcheck..."; }, 120000))
      << "waited for the check to start; the label reads " << Label(kIdConvertLabel);
  long pid = 0;
  ASSERT_TRUE(gui::WaitForFileText(CasePath("java.pid"), 60000).ToLong(&pid) && pid > 0)
      << "waited for the validator";
  EXPECT_EQ(Label(kIdWizardNext), "Cancel");
  EXPECT_TRUE(wizard->FindWindow(kIdWizardNext)->IsEnabled());
  wxHtmlHelpController* help = MyApp::Get().GetHelpController();
  Press(kIdWizardHelp);
  EXPECT_TRUE(WaitUntil([&] { return help->GetFrame() && help->GetFrame()->IsShown(); }))
      << "waited for the help window";
  EXPECT_EQ(Label(kIdConvertLabel), "Checking the book with epubcheck...");
  // No box at all (the guard of unexpected dialogs would fail the test).
  Press(kIdWizardNext);
  EXPECT_TRUE(WaitUntil([&] { return kill(static_cast<pid_t>(pid), 0) != 0; }, 10000))
      << "waited for the validator's end";
  EXPECT_TRUE(WaitUntil([&] { return !wizard->IsConverting(); }, 10000));
  EXPECT_TRUE(WaitReported(job));
  EXPECT_EQ(Label(kIdConvertLabel), "Conversion Progress (0.00%):");
  EXPECT_EQ(job->m_warning, 0);
  EXPECT_TRUE(wxFileExists(CasePath("checked.epub")));
  // Nothing is opened for a job whose checking was cancelled.
  WaitUntil([] { return false; }, 1500);
  EXPECT_TRUE(gui::FakeCalls("xdg-open").empty());
  help->GetFrame()->Close(true);
}
