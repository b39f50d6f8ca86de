// CPageRowReader: the processed strings of one page at a time, with their
// margins, for the smart phrase reading while a script's main runs. One
// read-only connection with the page query prepared once serves every page:
// a connection per page read the whole schema again each time, which cost
// more than the page's own rows.
//
// Belongs to one job (CJob::m_pageRows) and its worker thread; the script
// host lets it go when main ends, so no connection stays open between runs.
// Errors (a missing database, a broken table) arrive as the SQLite
// wrapper's exception.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "text_blocks.h"
#include "work_database.h"

class CSqliteStatement;

// CScriptReadConnection: the read-only connection the script's read methods
// other than the phrase reading (read_fonts, read_popular_margin, ...) query
// through while main runs: opening one per call read the whole schema again
// each time. Without a transaction of its own between queries, each query
// sees the database as it then is. Belongs to one job (CJob::m_scriptReads)
// like CPageRowReader, and goes with main's end. Errors arrive as the SQLite
// wrapper's exception.
class CScriptReadConnection {
 public:
  // Opens `databasePath` read-only (never creating it); throws when it
  // cannot.
  explicit CScriptReadConnection(const wxString& databasePath);
  ~CScriptReadConnection();
  CScriptReadConnection(const CScriptReadConnection&) = delete;
  CScriptReadConnection& operator=(const CScriptReadConnection&) = delete;

  const wxString& GetPath() const { return m_path; }
  wxSQLite3Database& Database() { return m_db; }

 private:
  wxString m_path;
  wxSQLite3Database m_db;
};

// The first and last id of each page's processed strings (element page - 1;
// first > last for a page without any), as the line building wrote them.
using PageLineIds = std::vector<std::pair<long long, long long>>;

class CPageRowReader {
 public:
  // Opens `databasePath` read-only; throws when it cannot. With `pageIds`
  // (of the lines in that database) a page's rows are found by their ids,
  // which needs no page index: the analysis that wrote them makes the index
  // beside main.
  explicit CPageRowReader(const wxString& databasePath, PageLineIds pageIds = {});
  ~CPageRowReader();
  CPageRowReader(const CPageRowReader&) = delete;
  CPageRowReader& operator=(const CPageRowReader&) = delete;

  const wxString& GetPath() const { return m_path; }

  // The rows of `page` in the table's scan order (the order the line
  // building wrote them in), margin 0 where v_strings_with_margin has none.
  std::vector<PhraseRow> Read(int32_t page);

 private:
  wxString m_path;
  CWorkDatabase m_db;
  const PageLineIds m_pageIds;
  std::unique_ptr<CSqliteStatement> m_query;    // by page; finalised before m_db closes
  std::unique_ptr<CSqliteStatement> m_idQuery;  // by page and ids; the same
};
