#include "page_row_reader.h"

#include <utility>

#include "sqlite_initializer.h"
#include "sqlite_statement.h"
#include "string_columns.h"
#include "utf8_bytes.h"

CPageRowReader::CPageRowReader(const wxString& databasePath, PageLineIds pageIds)
    : m_path(databasePath), m_pageIds(std::move(pageIds)) {
  CSQLiteInitializer::Get();
  m_db.Open(databasePath, wxEmptyString, WXSQLITE_OPEN_READONLY | WXSQLITE_OPEN_NOMUTEX);
  m_db.SetBusyTimeout(kJobReadWaitMs);
  // Each page's rows are read once: a small cache of pages does, and the
  // memory stays with the script, which holds every page's lines.
  m_db.ExecuteUpdate("pragma cache_size=-256;");
  // No order: the rows come in id order, through the page index or
  // through the ids (the rowids) themselves.
  m_query = std::make_unique<CSqliteStatement>(
      m_db,
      "select t.*,v.margin from t_processed_strings as t left join v_strings_with_margin as v "
      "on t.id=v.id where page=?;");
  if (!m_pageIds.empty()) {
    m_idQuery = std::make_unique<CSqliteStatement>(
        m_db,
        "select t.*,v.margin from t_processed_strings as t left join v_strings_with_margin as v "
        "on t.id=v.id where t.id between ? and ? and page=?;");
  }
}

CScriptReadConnection::CScriptReadConnection(const wxString& databasePath) : m_path(databasePath) {
  CSQLiteInitializer::Get();
  // Read-only: a missing database must not be created empty by a script's
  // read, and nothing a tail smuggles in may change it.
  m_db.Open(databasePath, wxEmptyString, WXSQLITE_OPEN_READONLY);
  m_db.SetBusyTimeout(kJobReadWaitMs);
  // The script reads a few whole tables, each a few times at most: a
  // small cache of pages does, where the default one would keep up to two
  // megabytes of a long book's pages in the script's thread while main
  // runs.
  m_db.ExecuteUpdate("pragma cache_size=-256;");
}

CScriptReadConnection::~CScriptReadConnection() {
  try {
    m_db.Close();
  } catch (const wxSQLite3Exception&) {
  }
}

CPageRowReader::~CPageRowReader() {
  m_query.reset();
  m_idQuery.reset();
  try {
    m_db.Close();
  } catch (const wxSQLite3Exception&) {
  }
}

std::vector<PhraseRow> CPageRowReader::Read(int32_t page) {
  std::vector<PhraseRow> result;
  CSqliteStatement& rows = m_idQuery ? *m_idQuery : *m_query;
  if (m_idQuery) {
    // Every page with lines has its ids: any other page has none.
    if (page < 1 || static_cast<size_t>(page) > m_pageIds.size()) return result;
    const auto& [first, last] = m_pageIds[static_cast<size_t>(page) - 1];
    if (first > last) return result;
    rows.Bind(1, first);
    rows.Bind(2, last);
    rows.Bind(3, static_cast<int>(page));
  } else {
    rows.Bind(1, static_cast<int>(page));
  }
  while (rows.Step()) {
    PhraseRow row;
    row.id = rows.Int64(kColId);
    const std::string_view str = rows.Text(kColStr);
    // The script gets the bytes as stored. Bytes that are no UTF-8 stand for
    // themselves in the text (DecodeUtf8Bytes): the toolkit's strict reading
    // would make the whole line empty and drop it from the page.
    row.utf8.assign(str.data(), str.size());
    row.str = IsPlainAscii(str) ? wxString::FromAscii(str.data(), str.size())
                                : DecodeUtf8Bytes(str.data(), str.size());
    row.strLen = rows.Int(kColStrLen);
    row.x = rows.Double(kColX);
    row.y = rows.Double(kColY);
    row.w = rows.Double(kColW);
    row.h = rows.Double(kColH);
    row.baseline = rows.Double(kColBaseline);
    row.fontNum = rows.Double(kColFontNum);
    row.fontSize = rows.Double(kColFontSize);
    row.color = rows.Int64(kColColor);
    row.page = rows.Int64(kColPage);
    row.renderOrder = rows.Int64(kColRenderOrder);
    row.flag = rows.Int64(kColFlag);
    row.margin = rows.Int64(kColMargin);  // NULL reads as 0
    result.push_back(std::move(row));
  }
  return result;
}
