// The report of finished jobs as one table with the outside actions
// injected (type x end x validator x compiler x flags -> the boxes, the
// files left, the output path, the device copy and the opens), each job
// reported once and two jobs of one tick in id order; then the real
// inkbind compiling a tavr job's EPUB onto a media root, and a compiler
// that fails.
#include "finished_jobs.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <algorithm>

#include "app_config.h"
#include "epub_fixture.h"
#include "gui_harness.h"
#include "job.h"
#include "media_root.h"
#include "settings.h"
#include "shell_tools.h"
#include "tool_runs.h"

namespace {

using gui::CasePath;

enum End { kFailed, kCancelled, kStartFailed, kDone, kDoneNoHistory };
enum Check { kPasses, kFails, kNoJava };
enum Compile { kCompiles, kCompileFails };
enum Flags { kNoOpen = 0, kFolder = 1, kBook = 2, kDevice = 4, kAll = 7 };

// The files of `folder`, sorted.
std::vector<std::string> Files(const wxString& folder) {
  std::vector<std::string> names;
  wxArrayString files;
  wxDir::GetAllFiles(folder, &files, wxEmptyString, wxDIR_FILES);
  for (const wxString& file : files) names.push_back(wxFileName(file).GetFullName().utf8_string());
  std::sort(names.begin(), names.end());
  return names;
}

// Records every outside action as one line, paths shown from `folder` on.
class Recorder {
 public:
  Recorder(const wxString& folder, Check check, Compile compile) : m_folder(folder) {
    if (check != kNoJava) {
      post.checkEpub = [this, check](const CJob& job) {
        Add("check " + Short(job.m_outputPath));
        return [check](wxArrayString& errors, const std::atomic<bool>&) {
          if (check == kPasses) return true;
          errors.Add("ERROR(RSC-005): first");
          errors.Add("ERROR(RSC-006): second");
          return false;
        };
      };
    }
    post.compile = [this, compile](const CJob& job) {
      Add("compile " + Short(job.m_outputPath));
      const wxString epub = job.m_outputPath;
      return [compile, epub](wxArrayString& errors, const std::atomic<bool>&) {
        if (compile == kCompileFails) {
          errors.Add("Error(build):1: cannot build");
          return false;
        }
        gui::WriteFile(MakeTavrPath(epub), "book");
        return true;
      };
    };
    post.copyToDevice = [this](const CJob&, const wxString& book) {
      Add("device " + Short(book));
      return true;
    };
    post.open = [this](const wxString& path) {
      Add("open " + Short(path));
      return true;
    };
    view.show = [this](const wxString& text, const wxString& caption) {
      Add("box " + caption + "|" + text);
    };
    view.failed = [this] { Add("failed"); };
  }

  wxString Short(const wxString& path) const {
    wxString rest;
    return path.StartsWith(m_folder, &rest) ? "<dir>" + rest : path;
  }
  void Add(const wxString& line) { lines.push_back(line.utf8_string()); }

  PostProcessing post;
  JobReportView view;
  std::vector<std::string> lines;

 private:
  wxString m_folder;
};

CSharedPtr<CJob> MakeJob(int type, End end, int flags, const wxString& output) {
  CSharedPtr<CJob> job(new CJob);
  job->SetOutputType(type);
  job->m_outputPath = output;
  job->m_openFolder = flags & kFolder;
  job->m_openBook = flags & kBook;
  job->m_copyToDevice = flags & kDevice;
  job->ResetForRun();
  switch (end) {
    case kFailed:
      job->m_result = JOB_RESULT_SCRIPT_MAIN;
      job->m_state = JOB_IDLE;
      break;
    case kCancelled:
      job->m_result = JOB_RESULT_CANCELLED;
      job->m_state = JOB_IDLE;
      break;
    case kStartFailed:  // as the manager leaves it: still queued
      break;
    case kDone:
      job->m_state = JOB_DONE;
      break;
    case kDoneNoHistory:
      job->m_result = JOB_RESULT_NO_HISTORY;
      job->m_state = JOB_DONE;
      break;
  }
  return job;
}

const char kFailedBox[] =
    "box Message|Conversion failed.\nYou can select menu 'View' -> 'Log File' to see the error "
    "message.";
const char kCheckBox[] =
    "box Check result of Epubcheck|ERROR(RSC-005): first\nERROR(RSC-006): second\n";
const char kCompilerBox[] = "box Conversion result of inkbind|Error(build):1: cannot build\n";

struct Case {
  const char* name;
  int type;
  End end;
  Check check;
  Compile compile;
  int flags;
  std::vector<std::string> userFiles;  // files of the user's beside the book
  std::vector<std::string> actions;
  std::vector<std::string> files;  // the folder afterwards
  const char* output;              // the job's output path afterwards
  bool reported;
};

// clang-format off
const Case kCases[] = {
    {"epub_failed", OUTPUT_EPUB, kFailed, kPasses, kCompiles, kAll, {},
     {"failed", kFailedBox}, {"book.epub"}, "book.epub", true},
    {"html_failed", OUTPUT_HTML, kFailed, kPasses, kCompiles, kAll, {},
     {"failed", kFailedBox}, {"book.html"}, "book.html", true},
    {"tavr_failed", OUTPUT_TAVR, kFailed, kPasses, kCompiles, kAll, {},
     {"failed", kFailedBox}, {"book.tavr"}, "book.tavr", true},
    {"epub_cancelled", OUTPUT_EPUB, kCancelled, kPasses, kCompiles, kAll, {},
     {}, {"book.epub"}, "book.epub", false},
    {"tavr_cancelled", OUTPUT_TAVR, kCancelled, kPasses, kCompiles, kAll, {},
     {}, {"book.tavr"}, "book.tavr", false},
    {"html_start_failed", OUTPUT_HTML, kStartFailed, kPasses, kCompiles, kAll, {},
     {}, {"book.html"}, "book.html", false},
    {"epub_checked", OUTPUT_EPUB, kDone, kPasses, kCompiles, kAll, {},
     {"check <dir>/book.epub", "open <dir>", "open <dir>/book.epub"}, {"book.epub"},
     "book.epub", true},
    {"epub_check_fails", OUTPUT_EPUB, kDone, kFails, kCompiles, kAll, {},
     {"check <dir>/book.epub", kCheckBox}, {"book.epub"}, "book.epub", true},
    {"epub_no_java_book_only", OUTPUT_EPUB, kDone, kNoJava, kCompiles, kBook, {},
     {"open <dir>/book.epub"}, {"book.epub"}, "book.epub", true},
    {"epub_no_opens", OUTPUT_EPUB, kDone, kPasses, kCompiles, kNoOpen, {},
     {"check <dir>/book.epub"}, {"book.epub"}, "book.epub", true},
    // Neither checked nor compiled, only opened as asked.
    {"html_folder_only", OUTPUT_HTML, kDone, kFails, kCompileFails, kFolder, {},
     {"open <dir>"}, {"book.html"}, "book.html", true},
    {"html_no_history_row", OUTPUT_HTML, kDoneNoHistory, kPasses, kCompiles, kBook, {},
     {"open <dir>/book.html"}, {"book.html"}, "book.html", true},
    {"tavr_compiled", OUTPUT_TAVR, kDone, kPasses, kCompiles, kAll, {},
     {"check <dir>/book.epub", "compile <dir>/book.epub", "device <dir>/book.tavr", "open <dir>",
      "open <dir>/book.tavr"},
     {"book.tavr"}, "book.tavr", true},
    {"tavr_no_java_no_device", OUTPUT_TAVR, kDone, kNoJava, kCompiles, kBook, {},
     {"compile <dir>/book.epub", "open <dir>/book.tavr"}, {"book.tavr"}, "book.tavr", true},
    {"tavr_check_fails", OUTPUT_TAVR, kDone, kFails, kCompiles, kAll, {},
     {"check <dir>/book.epub", kCheckBox}, {"book.epub"}, "book.epub", true},
    {"tavr_compile_fails", OUTPUT_TAVR, kDone, kPasses, kCompileFails, kAll, {},
     {"check <dir>/book.epub", "compile <dir>/book.epub", kCompilerBox}, {"book.epub"},
     "book.epub", true},
    // The user's own book.epub (and book-1.tavr) stay as they are.
    {"tavr_beside_the_users_epub", OUTPUT_TAVR, kDone, kPasses, kCompiles, kDevice,
     {"book.epub", "book-1.tavr"},
     {"check <dir>/book-2.epub", "compile <dir>/book-2.epub", "device <dir>/book.tavr"},
     {"book-1.tavr", "book.epub", "book.tavr"}, "book.tavr", true},
    {"tavr_beside_the_users_epub_compile_fails", OUTPUT_TAVR, kDone, kPasses, kCompileFails,
     kAll, {"book.epub"},
     {"check <dir>/book-1.epub", "compile <dir>/book-1.epub", kCompilerBox},
     {"book-1.epub", "book.epub"}, "book-1.epub", true},
};
// clang-format on

TEST(FinishedJobs, Table) {
  CSettings::Get().SetJavaProbe([] { return false; });
  const char* extensions[] = {"epub", "html", "tavr"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const wxString folder = CasePath(wxString("table/") + c.name);
    for (const std::string& file : c.userFiles) {
      gui::WriteFile(folder + "/" + file, "the user's " + file);
    }
    const wxString output = folder + "/book." + extensions[c.type];
    gui::WriteFile(output, "the book");
    Recorder record(folder, c.check, c.compile);
    CSharedPtr<CJob> job = MakeJob(c.type, c.end, c.flags, output);

    EXPECT_EQ(ReportFinishedJob(*job, record.post, record.view), c.reported);
    EXPECT_EQ(record.lines, c.actions);
    EXPECT_EQ(Files(folder), c.files);
    EXPECT_EQ(job->m_outputPath, folder + "/" + c.output);
    EXPECT_EQ(job->m_reported, c.reported);
    for (const std::string& file : c.userFiles) {
      EXPECT_EQ(gui::ReadFile(folder + "/" + file), "the user's " + file);
    }
    // Never a second time.
    record.lines.clear();
    EXPECT_FALSE(ReportFinishedJob(*job, record.post, record.view));
    EXPECT_TRUE(record.lines.empty());
  }
}

TEST(FinishedJobs, TwoDoneInOneTickInIdOrder) {
  const wxString folder = CasePath("two");
  Recorder record(folder, kPasses, kCompiles);
  CJobManager::JobMap jobs;
  const struct {
    int id;
    const char* name;
    End end;
  } queued[] = {{30, "third", kDone},
                {10, "first", kDone},
                {20, "running", kStartFailed},
                {25, "failed", kFailed}};
  for (const auto& q : queued) {
    const wxString output = folder + "/" + q.name + ".html";
    gui::WriteFile(output, "book");
    jobs[q.id] = MakeJob(OUTPUT_HTML, q.end, kBook, output);
  }
  ReportFinishedJobs(jobs, record.post, record.view);
  EXPECT_EQ(record.lines, (std::vector<std::string>{"open <dir>/first.html", "failed", kFailedBox,
                                                    "open <dir>/third.html"}));
  // The running job ends: only it is reported at the next tick.
  record.lines.clear();
  jobs[20]->m_state = JOB_DONE;
  ReportFinishedJobs(jobs, record.post, record.view);
  EXPECT_EQ(record.lines, std::vector<std::string>{"open <dir>/running.html"});
}

TEST(FinishedJobs, FreeEpubPath) {
  const wxString folder = CasePath("free");
  const struct {
    std::vector<std::string> present;
    const char* expected;
  } cases[] = {
      {{}, "b.epub"},
      {{"b.tavr"}, "b.epub"},
      {{"b.epub"}, "b-1.epub"},
      {{"b.epub", "b-1.epub"}, "b-2.epub"},
      {{"b.epub", "b-1.tavr", "b-2.epub"}, "b-3.epub"},
  };
  for (const auto& c : cases) {
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
    wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL);
    for (const std::string& file : c.present) gui::WriteFile(folder + "/" + file, "x");
    EXPECT_EQ(FreeEpubPath(folder + "/b.tavr"), folder + "/" + c.expected);
  }
}

// The engine's actions, with the real inkbind: the EPUB the writer left
// under the tavr name is compiled into a book the checker accepts, the
// EPUB goes, and the book is copied into the documents folder of the first
// media root that has one.
TEST(FinishedJobs, RealCompilerOntoAMediaRoot) {
  CSettings::Get().SetJavaProbe([] { return false; });
  GetAppConfig().Write(kIniTavrGenerator, wxString(wxGetenv("FOLIVANE_BIN")) + "/inkbind");
  const wxString folder = CasePath("my books");
  const wxString output = folder + "/it's mine.tavr";
  wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL);
  gui::WriteEpub(output, false);
  const wxString media = CasePath("media");
  wxFileName::Mkdir(media + "/stick/nothing", 0700, wxPATH_MKDIR_FULL);
  wxFileName::Mkdir(media + "/zz reader/documents", 0700, wxPATH_MKDIR_FULL);

  PostProcessing post;
  post.copyToDevice = gui::CopyToMediaRoot(media);
  std::vector<wxString> opens;
  post.open = [&](const wxString& path) {
    opens.push_back(path);
    return true;
  };
  std::vector<wxString> boxes;
  JobReportView view{[&](const wxString& text, const wxString&) { boxes.push_back(text); },
                     nullptr, nullptr, nullptr, nullptr};
  CSharedPtr<CJob> job = MakeJob(OUTPUT_TAVR, kDone, kAll, output);
  {
    wxBusyCursor busy;
    EXPECT_TRUE(ReportFinishedJob(*job, post, view));
  }
  EXPECT_EQ(boxes, std::vector<wxString>{});
  EXPECT_EQ(job->m_outputPath, output);
  EXPECT_EQ(Files(folder), std::vector<std::string>{"it's mine.tavr"});
  EXPECT_EQ(opens, (std::vector<wxString>{folder, output}));
  const wxString copy = media + "/zz reader/documents/it's mine.tavr";
  ASSERT_TRUE(wxFileExists(copy));
  EXPECT_EQ(gui::ReadFile(copy), gui::ReadFile(output));
  const wxString check = wxString::Format(
      "python3 '%s/compiler/output/tools/tavr_inspect.py' --compact \"%s\" > /dev/null",
      FOLIVANE_SOURCE_DIR, output);
  EXPECT_EQ(system(check.utf8_str()), 0);
}

// Reports a done tavr job whose EPUB lies at `output`, with the engine's
// actions except the opens, which are recorded; the boxes as "caption|text".
CSharedPtr<CJob> ReportTavrJob(const wxString& output, std::vector<wxString>* boxes,
                               std::vector<wxString>* opens) {
  PostProcessing post;
  post.open = [opens](const wxString& path) {
    opens->push_back(path);
    return true;
  };
  JobReportView view{[boxes](const wxString& text, const wxString& caption) {
                       boxes->push_back(caption + "|" + text);
                     },
                     nullptr, nullptr, nullptr, nullptr};
  CSharedPtr<CJob> job = MakeJob(OUTPUT_TAVR, kDone, kAll, output);
  EXPECT_TRUE(ReportFinishedJob(*job, post, view));
  return job;
}

// The real inkbind on a book it cannot read (no archive at all): its error
// lines in the box, the EPUB kept under its own name, nothing opened.
TEST(FinishedJobs, RealCompilerFailureIsShownAndKeepsTheEpub) {
  CSettings::Get().SetJavaProbe([] { return false; });
  GetAppConfig().Write(kIniTavrGenerator, wxString(wxGetenv("FOLIVANE_BIN")) + "/inkbind");
  const wxString output = CasePath("out/book.tavr");
  wxFileName::Mkdir(CasePath("out"), 0700, wxPATH_MKDIR_FULL);
  gui::WriteFile(output, "no archive here");
  std::vector<wxString> boxes, opens;
  const CSharedPtr<CJob> job = ReportTavrJob(output, &boxes, &opens);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].StartsWith("Conversion result of inkbind|Error(")) << boxes[0];
  EXPECT_TRUE(boxes[0].Contains("Could not unpack ePub file")) << boxes[0];
  EXPECT_EQ(Files(CasePath("out")), std::vector<std::string>{"book.epub"});
  EXPECT_EQ(job->m_outputPath, CasePath("out/book.epub"));
  EXPECT_EQ(job->m_warning, 1);
  EXPECT_TRUE(opens.empty());
}

// A compiler that fails (a script standing in for inkbind, as nothing makes
// the real one fail on a good book): its error lines in the box, the EPUB
// kept under its own name.
TEST(FinishedJobs, FailingCompilerKeepsTheEpub) {
  CSettings::Get().SetJavaProbe([] { return false; });
  const wxString compiler = CasePath("bin/failing-inkbind");
  gui::WriteFile(compiler,
                 "#!/bin/sh\necho 'Info(prscfl):1: reading' \necho 'Error(prcsrc):2: no book' >&2\n"
                 "echo 'Error(build): stopped' >&2\nexit 2\n",
                 true);
  GetAppConfig().Write(kIniTavrGenerator, compiler);
  const wxString output = CasePath("out/book.tavr");
  wxFileName::Mkdir(CasePath("out"), 0700, wxPATH_MKDIR_FULL);
  gui::WriteEpub(output, false);
  std::vector<wxString> boxes, opens;
  const CSharedPtr<CJob> job = ReportTavrJob(output, &boxes, &opens);
  EXPECT_EQ(boxes, std::vector<wxString>{"Conversion result of inkbind|Error(prcsrc):2: no "
                                         "book\nError(build): stopped\n"});
  EXPECT_EQ(Files(CasePath("out")), std::vector<std::string>{"book.epub"});
  EXPECT_EQ(job->m_outputPath, CasePath("out/book.epub"));
  EXPECT_EQ(job->m_warning, 1);
  EXPECT_TRUE(opens.empty());
}

// An asynchronous child of the toolkit's own, waited for through its event
// loop: its end arrives only while the toolkit's SIGCHLD handling works.
bool ToolkitChildEnds() {
  struct Ending : wxProcess {
    bool ended = false;
    void OnTerminate(int, int) override { ended = true; }
  };
  auto* process = new Ending;
  if (wxExecute("true", wxEXEC_ASYNC, process) <= 0) return false;
  const bool ended = gui::WaitUntil([process] { return process->ended; });
  if (ended) delete process;  // else the toolkit may still call it: leaked
  return ended;
}

// Regression: an open of the book asserted "Too many writes to wake-up
// pipe?". The opener's middle process, a copy of this one, ran the
// toolkit's SIGCHLD handler when the opener ended and wrote into the GUI's
// wake-up pipe beside this process's own write. Opened on the GUI thread,
// both writes come before the event loop reads; a wx assertion fails the
// test, and a handler left believing the pipe full loses the next child.
TEST(FinishedJobs, AnOpenLeavesTheToolkitsChildHandlingAlone) {
  ASSERT_TRUE(ToolkitChildEnds()) << "waited for the toolkit's first child";  // its handler now
  const PostProcessing post;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const size_t calls = gui::FakeCalls("xdg-open").size();
    EXPECT_TRUE(post.open(CasePath("b.epub")));
    EXPECT_EQ(gui::FakeCalls("xdg-open").size(), calls + 1);
    ASSERT_TRUE(ToolkitChildEnds()) << "waited for a toolkit child after the open";
  }
}

}  // namespace
