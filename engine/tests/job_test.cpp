#include "job.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/wxsqlite3.h>

#include <set>
#include <thread>
#include <vector>

#include "ebook.h"
#include "extraction_schema.h"
#include "pdf2html.h"
#include "piped_process.h"
#include "temp_tree.h"

namespace {

using namespace fixture;

TEST(Job, InitialValuesAndResets) {
  CJob job;
  EXPECT_EQ(job.m_state, JOB_IDLE);
  EXPECT_EQ(job.m_result, 0);
  EXPECT_TRUE(job.m_openFolder && job.m_openBook && job.m_copyToDevice && job.m_editRule);
  EXPECT_FALSE(job.m_analysed || job.m_checkEpub || job.m_reported);
  EXPECT_TRUE(job.m_writer.IsEmpty());
  EXPECT_EQ(job.GetWorkDir(), "") << "no writer, no work folder";

  job.m_state = JOB_DONE;
  job.m_result = -4;
  job.m_progress = 9;
  job.m_warning = 1;
  job.m_reported = true;
  job.ResetForRun();
  EXPECT_EQ(job.m_state, JOB_LOADING_SCRIPT);
  EXPECT_EQ(job.m_result, 0);
  EXPECT_EQ(job.m_progress, 0);
  EXPECT_EQ(job.m_warning, 0);
  EXPECT_FALSE(job.m_reported);

  job.m_progress = 5;
  job.SetState(JOB_LINES);
  EXPECT_EQ(job.m_state, JOB_LINES);
  EXPECT_EQ(job.m_progress, 0);

  long before = static_cast<long>(time(nullptr));
  job.SetIdToNow();
  EXPECT_GE(job.m_id, before);
  EXPECT_LE(job.m_id, before + 1);
}

TEST(Job, OutputTypeAndWriter) {
  struct Case {
    int type;
    bool checkEpub;
    const char* writer;  // "ebook", "html", or "kept"
  } cases[] = {
      {OUTPUT_EPUB, true, "ebook"}, {OUTPUT_HTML, false, "html"}, {OUTPUT_TAVR, true, "ebook"},
      {7, false, "kept"},           {-1, false, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CJob job;
    job.SetOutputType(c.type);
    EXPECT_EQ(job.m_checkEpub, c.checkEpub);
    job.CreateWriter(OUTPUT_HTML);
    IEbookImpl* old = job.m_writer.Get();
    job.CreateWriter(c.type);
    EXPECT_EQ(job.m_outputType, c.type);
    std::string kind = job.m_writer.Get() == old                                 ? "kept"
                       : dynamic_cast<CEbook*>(job.m_writer.Get()) != nullptr    ? "ebook"
                       : dynamic_cast<CPdf2Html*>(job.m_writer.Get()) != nullptr ? "html"
                                                                                 : "?";
    EXPECT_EQ(kind, c.writer);
  }
}

TEST(JobWorkDir, NameFromTheTime) {
  TempTree tmp;
  struct Case {
    long long ms;
    const char* name;
  } cases[] = {
      // seconds x 100 + milliseconds: the milliseconds overlap the last digit
      {1700000000123LL, "corvadel170000000123"},
      {1700000000999LL, "corvadel170000000999"},
      {1700000001000LL, "corvadel170000000100"},
      {5LL, "corvadel5"},
  };
  for (const Case& c : cases) {
    wxString folder = MakeJobWorkDir(wxString::FromUTF8(tmp.path()), c.ms);
    EXPECT_EQ(folder, tmp / c.name) << c.ms;
    EXPECT_EQ(ModeOf(folder), 0700) << c.ms;
  }
  // The temporary folder is taken in its absolute, normalised form.
  std::filesystem::create_directories(tmp.path() + "/sub");
  ScopedCwd cwd(tmp.path());
  EXPECT_EQ(MakeJobWorkDir("sub/../sub/./", 42000), tmp / "sub/corvadel4200");
}

// Regression: two jobs made in the same millisecond shared one folder, and
// with it one database and one rule script.
TEST(JobWorkDir, ManyJobsInOneMillisecondGetTheirOwnFolders) {
  TempTree tmp;
  const long long now = 1700000000500LL;
  std::vector<std::vector<wxString>> made(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        made[t].push_back(MakeJobWorkDir(wxString::FromUTF8(tmp.path()), now));
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<wxString> unique;
  for (const auto& list : made) {
    for (const wxString& folder : list) {
      ASSERT_FALSE(folder.empty());
      EXPECT_EQ(ModeOf(folder), 0700) << folder;
      unique.insert(folder);
    }
  }
  EXPECT_EQ(unique.size(), 200u);
  // The names are the consecutive numbers from the clock's one.
  for (long long n = 170000000500LL; n < 170000000700LL; ++n) {
    EXPECT_TRUE(unique.count(tmp / ("corvadel" + std::to_string(n)))) << n;
  }
}

TEST(JobWorkDir, UnusableTemporaryFolderGivesNoFolder) {
  TempTree tmp;
  WriteBytes(tmp / "file", "x");
  const char* cases[] = {"missing", "file", "missing/deeper"};
  for (const char* name : cases) {
    EXPECT_EQ(MakeJobWorkDir(tmp / name, 1000), "") << name;
  }
}

TEST(JobWorkDir, JobGetsItsFolderOnce) {
  TempTree tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  CJob job;
  job.CreateWriter(OUTPUT_HTML);
  wxString folder = job.GetWorkDir();
  ASSERT_TRUE(folder.StartsWith(tmp / "corvadel")) << folder;
  ASSERT_TRUE(folder.EndsWith("/"));
  EXPECT_EQ(job.GetWorkDir(), folder);
  EXPECT_EQ(job.m_rulePath, folder + "rule.lua");
  EXPECT_EQ(job.m_databasePath, folder + "data.sqlite");
  EXPECT_EQ(ModeOf(folder), 0700);
  EXPECT_EQ(ModeOf(folder + "images"), 0700);
  EXPECT_EQ(ModeOf(folder + "fonts"), 0700);
  EXPECT_EQ(job.m_writer->GetImagesDir(), folder + "images/");

  // A new writer means a new import in a new folder.
  job.CreateWriter(OUTPUT_HTML);
  wxString second = job.GetWorkDir();
  EXPECT_NE(second, folder);
  EXPECT_EQ(job.m_databasePath, second + "data.sqlite");
  EXPECT_TRUE(PathExists(folder)) << "an HTML job leaves its folder";
}

TEST(JobWorkDir, EpubWriterTakesItsFolderAlong) {
  TempTree tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  wxString epubFolder, htmlFolder;
  {
    CJob job;
    job.CreateWriter(OUTPUT_EPUB);
    epubFolder = job.GetWorkDir();
    WriteBytes(epubFolder + "images/p1_0.jpg", "jpeg");
    // Replacing the EPUB writer removes its folder; the HTML writer's stays,
    // also after the job is gone.
    job.CreateWriter(OUTPUT_HTML);
    EXPECT_FALSE(PathExists(epubFolder));
    htmlFolder = job.GetWorkDir();
    job.CreateWriter(OUTPUT_TAVR);
    epubFolder = job.GetWorkDir();
  }
  EXPECT_TRUE(PathExists(htmlFolder));
  EXPECT_FALSE(PathExists(epubFolder)) << "the last writer goes with its job";
}

// Regression: a work folder that could not be made left the writer with "/"
// as its folder, so images, fonts and glyphs went to "/images" and "/fonts".
TEST(JobWorkDir, FolderThatCannotBeMadeLeavesEverythingEmpty) {
  // A temporary folder that exists but where nobody, root included, can make
  // a folder. (A missing one would make the toolkit fall back to /tmp.)
  ScopedEnv tmpdir("TMPDIR", "/proc");
  for (int type : {OUTPUT_EPUB, OUTPUT_HTML}) {
    SCOPED_TRACE(type);
    CJob job;
    job.m_rulePath = "/stale/rule.lua";
    job.m_databasePath = "/stale/data.sqlite";
    job.CreateWriter(type);
    EXPECT_EQ(job.GetWorkDir(), "");
    EXPECT_EQ(job.m_writer->GetWorkDir(), "");
    EXPECT_EQ(job.m_writer->GetImagesDir(), "");
    EXPECT_EQ(job.m_writer->GetFontsDir(), "");
    EXPECT_EQ(job.m_rulePath, "");
    EXPECT_EQ(job.m_databasePath, "");
    EXPECT_EQ(job.ExportGlyphImages(), -1);
    CPipedProcess process;
    job.m_extractorCommand = "/bin/true";
    EXPECT_EQ(job.RunExtractor(process, 96, ""), 0);
    EXPECT_EQ(job.m_state, JOB_IMPORTING);
  }
}

TEST(Job, ImportCommandAndOldDatabase) {
  TempTree tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  CJob job;
  job.CreateWriter(OUTPUT_EPUB);
  wxString folder = job.GetWorkDir();
  WriteBytes(job.m_databasePath, "old import");
  job.m_pdfPath = "/books/my book.pdf";
  // An extractor that cannot be run: nothing starts, but the old database is
  // gone and the command is there for the page images.
  job.m_extractorCommand = tmp / "no such/sheetmine";
  job.m_progress = 3;
  CPipedProcess process;
  EXPECT_EQ(job.RunExtractor(process, 150, "/enc"), 0);
  EXPECT_EQ(job.m_state, JOB_IMPORTING);
  EXPECT_EQ(job.m_progress, 0);
  EXPECT_EQ(job.m_extractorPid, 0);
  EXPECT_FALSE(PathExists(job.m_databasePath));
  wxString workNoSlash = folder.Left(folder.length() - 1);
  EXPECT_EQ(job.m_extractorCommand, tmp / "no such/sheetmine" + " -v -r 150 -e=\"/enc\" -d=\"" +
                                        workNoSlash + "\" \"/books/my book.pdf\"");
  std::vector<wxString> args = job.m_importCommand.GetArgs();
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args.front(), tmp / "no such/sheetmine");
  EXPECT_EQ(args.back(), "/books/my book.pdf");
}

TEST(Job, PageInfoFromTheDatabase) {
  struct Case {
    const char* name;
    const char* sql;  // run on a fresh extraction database; null: no database file
    int count, width, height;
  } cases[] = {
      {"row", "insert into t_general values ('/a.pdf',612,792,40,0,1,0,1);", 40, 612, 792},
      {"no row", "", 7, 8, 9},
      {"no table", "drop table t_general;", 7, 8, 9},
      {"no database", nullptr, 7, 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tmp;
    CJob job;
    job.CreateWriter(OUTPUT_HTML);
    job.m_writer->SetPageInfo(7, 8, 9);
    job.m_databasePath = tmp / "data.sqlite";
    if (c.sql) {
      ASSERT_TRUE(CreateExtractionSchema(job.m_databasePath));
      wxSQLite3Database db;
      db.Open(job.m_databasePath);
      if (*c.sql) db.ExecuteUpdate(c.sql);
      db.Close();
    }
    job.LoadPageInfo();
    EXPECT_EQ(job.m_writer->GetPageCount(), c.count);
    EXPECT_EQ(job.m_writer->GetPageWidth(), c.width);
    EXPECT_EQ(job.m_writer->GetPageHeight(), c.height);
    EXPECT_EQ(PathExists(job.m_databasePath), c.sql != nullptr) << "never created by reading";
  }
}

TEST(Job, ProgressRangeAndPosition) {
  struct Case {
    int pages, state, progress;
    int range, pos;
  } cases[] = {
      {0, JOB_STRINGS, 0, 0, 0},  // no pages: an empty bar
      {0, JOB_DONE, 0, 0, 0},
      {64, JOB_IMPORTING, 10, 258, 0},
      {64, JOB_LOADING_SCRIPT, 10, 258, 0},
      {64, JOB_FONTS, 10, 258, 0},
      {64, JOB_STRINGS, 10, 258, 12},
      {64, JOB_LINES, 10, 258, 76},
      {64, JOB_SCRIPT_MAIN, 10, 258, 140},
      {64, JOB_SCRIPT_MAIN, 128, 258, 258},  // a script counting to 2 x pages fills the bar
      {64, JOB_IDLE, 10, 258, 0},
      {64, JOB_DONE, 10, 258, 258},
      {31, JOB_LINES, 5, 124, 36},  // 31 / 32 = 0
      {33, JOB_STRINGS, 33, 133, 34},
  };
  for (const Case& c : cases) {
    CJob job;
    job.CreateWriter(OUTPUT_HTML);
    job.m_writer->SetPageInfo(c.pages, 100, 100);
    job.m_state = c.state;
    job.m_progress = c.progress;
    EXPECT_EQ(job.GetProgressRange(), c.range) << c.pages << " pages";
    EXPECT_EQ(job.GetProgressPos(), c.pos)
        << c.pages << " pages, state " << c.state << ", progress " << c.progress;
  }
  CJob noWriter;
  noWriter.m_state = JOB_DONE;
  EXPECT_EQ(noWriter.GetProgressRange(), 0);
  EXPECT_EQ(noWriter.GetProgressPos(), 0);
}

// Regression: the check opened the book for writing and so emptied an
// existing one even when the user then chose another name. A refusal names
// its reason (it used to be a bare false).
TEST(Job, CanWriteOutputKeepsAnExistingBook) {
  TempTree tmp;
  WriteBytes(tmp / "old.epub", "an earlier book");
  std::filesystem::create_directories(tmp.path() + "/folder.epub");
  WriteBytes(tmp / "plain", "a file where a folder should be");
  struct Case {
    std::string path;  // "" for the empty path; others under tmp
    bool expected;
    std::string reason;  // after "Cannot write <path>: "
  } cases[] = {
      {"old.epub", true, ""},
      {"new.epub", true, ""},
      {"new.html", true, ""},
      {"folder.epub", false, "Is a directory"},
      {"missing/new.epub", false, "No such file or directory"},
      {"plain/new.epub", false, "Not a directory"},
      {"", false, "no output file was chosen"},
  };
  for (int type : {OUTPUT_EPUB, OUTPUT_HTML, OUTPUT_TAVR}) {
    for (const Case& c : cases) {
      CJob job;
      job.SetOutputType(type);
      job.m_outputPath = c.path.empty() ? wxString() : tmp / c.path;
      wxString reason;
      EXPECT_EQ(job.CanWriteOutput(&reason), c.expected) << c.path << " type " << type;
      const wxString expected = c.reason.empty() || c.path.empty()
                                    ? wxString(c.reason)
                                    : "Cannot write " + tmp / c.path + ": " + c.reason;
      EXPECT_EQ(reason, expected) << c.path << " type " << type;
    }
  }
  EXPECT_EQ(ReadBytes(tmp / "old.epub"), "an earlier book");
  EXPECT_FALSE(PathExists(tmp / "new.epub")) << "the probe leaves nothing behind";
  EXPECT_FALSE(PathExists(tmp / "new.html"));
}

TEST(JobLog, BytesOnDisk) {
  struct Case {
    const char* name;
    std::vector<const char*> writes;  // UTF-8; null closes the log in between
    bool exists;
    std::string bytes;
  } cases[] = {
      {"nothing logged", {}, false, ""},
      {"only empty text", {""}, false, ""},
      {"lines",
       {"LUA RULE ERROR:failed\n", "second\n"},
       true,
       "LUA RULE ERROR:failed\r\nsecond\r\n"},
      {"no final line feed", {"a\nb"}, true, "a\r\nb"},
      {"CR LF given", {"a\r\nb\rc\n"}, true, "a\r\nb\rc\r\n"},
      {"utf-8 without BOM",
       {"d\xc3\xa9j\xc3\xa0 \xe2\x82\xac \xf0\x9d\x84\x9e\n"},
       true,
       "d\xc3\xa9j\xc3\xa0 \xe2\x82\xac \xf0\x9d\x84\x9e\r\n"},
      {"closed and reopened in one run", {"first\n", nullptr, "second\n"}, true, "second\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tmp;
    CJob job;
    job.m_outputPath = tmp / "book.epub";
    for (const char* text : c.writes) {
      if (text) {
        EXPECT_TRUE(job.WriteLog(wxString::FromUTF8(text)));
      } else {
        job.CloseLog();
      }
    }
    job.CloseLog();
    EXPECT_EQ(PathExists(tmp / "book.log"), c.exists);
    if (c.exists) {
      EXPECT_EQ(ReadBytes(tmp / "book.log"), c.bytes);
    }
  }
}

TEST(JobLog, RunsAndPaths) {
  TempTree tmp;
  CJob job;
  struct Case {
    wxString output, log;
  } paths[] = {
      {tmp / "a.epub", tmp / "a.log"},
      {tmp / "noext", tmp / "noext.log"},
      {tmp / "x.y.html", tmp / "x.y.log"},
      {"", ""},
  };
  for (const Case& c : paths) {
    job.m_outputPath = c.output;
    EXPECT_EQ(job.GetLogPath(), c.log) << c.output;
  }
  EXPECT_FALSE(job.WriteLog("no output path\n"));

  job.m_outputPath = tmp / "book.epub";
  job.WriteLog("run 1\n");
  job.CloseLog();
  // A run that logs nothing keeps the earlier run's log...
  job.CloseLog();
  EXPECT_EQ(ReadBytes(tmp / "book.log"), "run 1\r\n");
  // ...and the next run that logs empties it first.
  job.WriteLog("run 3\n");
  job.CloseLog();
  EXPECT_EQ(ReadBytes(tmp / "book.log"), "run 3\r\n");

  // The log of a job destroyed while it is open is complete on disk.
  {
    CJob open;
    open.m_outputPath = tmp / "open.epub";
    open.WriteLog("left open\n");
  }
  EXPECT_EQ(ReadBytes(tmp / "open.log"), "left open\r\n");

  // An output folder that does not exist: no log, no crash.
  job.m_outputPath = tmp / "missing/book.epub";
  EXPECT_FALSE(job.WriteLog("lost\n"));
  job.CloseLog();
  EXPECT_FALSE(PathExists(tmp / "missing"));
}

}  // namespace
