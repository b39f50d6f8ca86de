// Test helpers for the worker and the analysis steps: a job with a real EPUB
// writer, rule script, extraction database (built from SQL text) and history
// database in a private temporary folder, and a job manager that starts it.
#pragma once

#include <gtest/gtest.h>
#include <wx/wxsqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_paths.h"
#include "ebook.h"
#include "job.h"
#include "job_manager.h"
#include "job_thread.h"
#include "lua_fixture.h"
#include "temp_tree.h"
#include "work_database.h"
#include "wx_test_support.h"

namespace fixture {

// A document of two 600 x 800 pages whose text rectangle is 10 % to 90 % of
// the page; font 1 at size 10 with three characters on page 1 and one on page
// 2, all inside the rectangle.
inline constexpr char kSmallDocument[] = R"SQL(
insert into t_general values('/docs/small.pdf',600,800,2,0.1,0.9,0.1,0.9);
insert into t_fonts values(1,1,'Times-Roman',0,0,10,4,2,0,1.0,NULL,NULL,'Times',0);
insert into t_chars values(72,1,72,0,0,0,0,0,1,'10 ',NULL);
insert into t_chars values(105,1,105,0,0,0,0,0,1,'10 ',NULL);
insert into t_raw_chars values(1,72,1,72,1,100,100,8,10,1,10,0,108);
insert into t_raw_chars values(2,105,1,105,0,108,100,4,10,1,10,0,108);
insert into t_raw_chars values(3,105,1,105,0,112,100,4,10,1,10,0,108);
insert into t_raw_chars values(4,72,1,72,1,100,100,8,10,2,10,0,108);
)SQL";

// The same document with a text rectangle that holds none of its characters.
inline constexpr char kEmptyRectangle[] = R"SQL(
insert into t_general values('/docs/small.pdf',600,800,2,0.5,0.9,0.5,0.9);
insert into t_fonts values(1,1,'Times-Roman',0,0,10,4,2,0,1.0,NULL,NULL,'Times',0);
insert into t_chars values(72,1,72,0,0,0,0,0,1,'10 ',NULL);
insert into t_raw_chars values(1,72,1,72,1,100,100,8,10,1,10,0,108);
)SQL";

// A rule script that marks every font as seen (one line per call in the file
// `seen`) and writes a one-page book.
inline std::string WritingScript(const std::string& seen) {
  return "function analyze_font_name_ext(name)\n"
         "  local f = io.open('" +
         seen +
         "', 'a') f:write(name, '\\n') f:close()\n"
         "end\n"
         "function main(book)\n"
         "  book:create_new_ebook()\n"
         "  book:new_file('OEBPS/text.html', '<p>done</p>')\n"
         "end\n";
}

// One job in its own folder tree: tree/rule.lua, tree/data.sqlite,
// tree/out/<output name>, tree/work (the writer's work folder) and the history
// database tree/app_data.sqlite with its t_jobs table.
class WorkerBench {
 public:
  WorkerBench(const std::string& script, const std::string& sql,
              const std::string& outputName = "book.epub") {
    EnsureWx();
    m_job.Reset(new CJob);
    m_job->m_outputType = OUTPUT_EPUB;
    m_job->m_writer.Reset(new CEbook);
    m_job->m_writer->SetWorkDir(m_tree / "work");
    m_job->m_writer->SetPageInfo(2, 600, 800);
    m_job->m_pdfPath = "/docs/small.pdf";
    m_job->m_outputPath = m_tree / ("out/" + outputName);
    m_job->m_rulePath = m_tree / "rule.lua";
    m_job->m_databasePath = m_tree / "data.sqlite";
    WriteBytes(m_tree / "out/.keep", "");
    WriteBytes(m_job->m_rulePath, script);
    // Every commit on a real disk costs a sync: the empty schema is copied
    // from a file made once, and the rows go in as one transaction.
    std::filesystem::copy_file(EmptyDatabase().utf8_string(), m_job->m_databasePath.utf8_string());
    BuildDatabase(m_job->m_databasePath, "begin;\n" + sql + "\ncommit;\n");
    wxSQLite3Database history;
    history.Open(HistoryPath());
    history.ExecuteUpdate(kCreateJobsTable);
    history.Close();
    m_manager.SetHistoryDatabasePath(HistoryPath());
  }
  ~WorkerBench() {
    // A run a test left behind must not outlive its folder.
    CJobThread::RequestStop(*m_job);
    CJobThread::WaitForEnd(*m_job, -1);
  }

  CSharedPtr<CJob>& job() { return m_job; }
  CJobManager& manager() { return m_manager; }
  const TempTree& tree() const { return m_tree; }
  wxString HistoryPath() const { return m_tree / "app_data.sqlite"; }

  // Queues the job as the wizard does and starts it; false when it could not
  // start.
  bool Start() {
    m_job->ResetForRun();
    m_manager.AddJob(m_job);
    m_manager.PopQueueFront();
    return m_manager.StartJob(m_job);
  }
  // Starts the job and waits until its worker is gone.
  void Run() {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(CJobThread::WaitForEnd(*m_job, 60000)) << "the worker did not end";
  }

  // The job log's bytes; "" when there is none.
  std::string Log() const { return ReadBytes(m_job->GetLogPath()); }
  bool HasLog() const { return PathExists(m_job->GetLogPath()); }

  // Rows of `query` on the extraction database, one string per row with the
  // columns separated by "|" (NULL as "NULL").
  std::vector<std::string> Rows(const std::string& query) const {
    return QueryRows(m_job->m_databasePath, query);
  }
  void Execute(const std::string& sql) const {
    wxSQLite3Database db;
    db.Open(m_job->m_databasePath);
    db.SetBusyTimeout(kJobReadWaitMs);
    db.ExecuteUpdate(wxString::FromUTF8(sql.c_str()));
    db.Close();
  }
  std::vector<std::string> HistoryRows() const {
    return QueryRows(HistoryPath(), "select name,path,pdf from t_jobs order by timestamp");
  }

  // A database with the empty extraction schema, made once per process.
  static wxString EmptyDatabase() {
    static TempTree tree;
    static const wxString path = [] {
      const wxString file = tree / "empty.sqlite";
      EXPECT_TRUE(CreateExtractionSchema(file));
      return file;
    }();
    return path;
  }

  static std::vector<std::string> QueryRows(const wxString& path, const std::string& query) {
    std::vector<std::string> rows;
    wxSQLite3Database db;
    db.Open(path);
    // As the job's own readers: the text runs may be going into t_strings.
    db.SetBusyTimeout(kJobReadWaitMs);
    wxSQLite3ResultSet set = db.ExecuteQuery(wxString::FromUTF8(query.c_str()));
    while (set.NextRow()) {
      std::string row;
      for (int i = 0; i < set.GetColumnCount(); ++i) {
        if (i > 0) row += "|";
        row += set.IsNull(i) ? std::string("NULL") : std::string(set.GetAsString(i).utf8_str());
      }
      rows.push_back(row);
    }
    set.Finalize();
    db.Close();
    return rows;
  }

 private:
  TempTree m_tree;
  CSharedPtr<CJob> m_job;
  CJobManager m_manager;
};

}  // namespace fixture
