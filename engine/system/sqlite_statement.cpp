#include "sqlite_statement.h"

// The wrapper's header first: SQLite's macros would break its enumerators.
#include <wx/wxsqlite3.h>
// clang-format off
#include <sqlite3.h>
// clang-format on

#include <exception>

#include "work_database.h"

CSqliteStatement::CSqliteStatement(CWorkDatabase& db, const char* sql)
    // The wrapper's handle may only be asked for on an open connection.
    : m_db(db.IsOpen() ? static_cast<sqlite3*>(db.GetDatabaseHandle()) : nullptr) {
  if (!m_db) throw wxSQLite3Exception(SQLITE_MISUSE, "the database is not open");
  const int rc = sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    Fail(rc);
  }
}

CSqliteStatement::~CSqliteStatement() { sqlite3_finalize(m_stmt); }

bool CSqliteStatement::Step() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    // Ready for new values and another run.
    sqlite3_reset(m_stmt);
    return false;
  }
  // The step's own code; the connection's message tells what went wrong.
  sqlite3_reset(m_stmt);
  Fail(rc);
}

void CSqliteStatement::Execute() {
  const int rc = sqlite3_step(m_stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    sqlite3_reset(m_stmt);
    Fail(rc);
  }
  sqlite3_reset(m_stmt);
}

int CSqliteStatement::Int(int column) const { return sqlite3_column_int(m_stmt, column); }

long long CSqliteStatement::Int64(int column) const { return sqlite3_column_int64(m_stmt, column); }

double CSqliteStatement::Double(int column) const { return sqlite3_column_double(m_stmt, column); }

bool CSqliteStatement::IsNumber(int column) const {
  const int type = sqlite3_column_type(m_stmt, column);
  return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

std::string_view CSqliteStatement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  if (!text) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column))};
}

void CSqliteStatement::Bind(int index, int value) { Check(sqlite3_bind_int(m_stmt, index, value)); }

void CSqliteStatement::Bind(int index, long long value) {
  Check(sqlite3_bind_int64(m_stmt, index, value));
}

void CSqliteStatement::Bind(int index, double value) {
  Check(sqlite3_bind_double(m_stmt, index, value));
}

void CSqliteStatement::Bind(int index, std::string_view utf8) {
  // An empty view may carry no pointer; SQLite reads a null pointer as NULL,
  // while the wrapper binds an empty text.
  Check(sqlite3_bind_text(m_stmt, index, utf8.data() ? utf8.data() : "",
                          static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
}

void CSqliteStatement::BindKept(int index, std::string_view utf8) {
  Check(sqlite3_bind_text(m_stmt, index, utf8.data() ? utf8.data() : "",
                          static_cast<int>(utf8.size()), SQLITE_STATIC));
}

void CSqliteStatement::BindNull(int index) { Check(sqlite3_bind_null(m_stmt, index)); }

void CSqliteStatement::Check(int rc) const {
  if (rc != SQLITE_OK) Fail(rc);
}

void CSqliteStatement::Fail(int rc) const {
  throw wxSQLite3Exception(rc, wxString::FromUTF8(m_db ? sqlite3_errmsg(m_db) : "no database"));
}

long long ReadInt64(CWorkDatabase& db, const char* sql) {
  CSqliteStatement statement(db, sql);
  long long value = 0;
  if (statement.Step()) value = statement.Int64(0);
  while (statement.Step()) {
  }
  return value;
}

int CRowValues::Int(int column) const { return sqlite3_value_int(m_values[column]); }

long long CRowValues::Int64(int column) const { return sqlite3_value_int64(m_values[column]); }

double CRowValues::Double(int column) const { return sqlite3_value_double(m_values[column]); }

bool CRowValues::IsNumber(int column) const {
  const int type = sqlite3_value_type(m_values[column]);
  return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

// Makes the rows TakeEachRow hands over.
class CRowValuesAccess {
 public:
  static CRowValues Make(sqlite3_value** values) { return CRowValues(values); }
};

namespace {

// The aggregate function of TakeEachRow: its user data is the call.
struct RowsCall {
  bool (*take)(void* context, const CRowValues& row);
  void* context;
  bool ended = false;  // `take` answered false
  std::exception_ptr failure;
};

void TakeRow(sqlite3_context* function, int /*count*/, sqlite3_value** values) {
  auto* call = static_cast<RowsCall*>(sqlite3_user_data(function));
  try {
    if (call->take(call->context, CRowValuesAccess::Make(values))) return;
    call->ended = true;
  } catch (...) {
    call->failure = std::current_exception();
  }
  // Nothing may unwind through SQLite, and an aggregate cannot stop its
  // query otherwise: the query ends with an error, which TakeEachRow then
  // tells from a database's.
  sqlite3_result_error(function, "the rows were not all taken", -1);
}

void EndRows(sqlite3_context* /*function*/) {}

// The name the function goes by while it is registered.
constexpr char kRowsFunction[] = "folivane_each_row";

}  // namespace

bool TakeEachRow(CWorkDatabase& db, const std::string& columns, const std::string& from,
                 bool (*take)(void* context, const CRowValues& row), void* context) {
  if (!db.IsOpen()) throw wxSQLite3Exception(SQLITE_MISUSE, "the database is not open");
  auto* handle = static_cast<sqlite3*>(db.GetDatabaseHandle());
  RowsCall call{take, context, false, nullptr};
  const int rc = sqlite3_create_function_v2(handle, kRowsFunction, -1, SQLITE_UTF8, &call, nullptr,
                                            TakeRow, EndRows, nullptr);
  if (rc != SQLITE_OK) {
    throw wxSQLite3Exception(rc, wxString::FromUTF8(sqlite3_errmsg(handle)));
  }
  std::exception_ptr failure;
  try {
    CSqliteStatement rows(
        db, (std::string("select ") + kRowsFunction + "(" + columns + ") from " + from).c_str());
    while (rows.Step()) {
    }
  } catch (...) {
    if (call.failure) {
      failure = call.failure;
    } else if (!call.ended) {
      failure = std::current_exception();
    }
  }
  // Unregistered, so that nothing can reach `call` once it is gone.
  sqlite3_create_function_v2(handle, kRowsFunction, -1, SQLITE_UTF8, nullptr, nullptr, nullptr,
                             nullptr, nullptr);
  if (failure) std::rethrow_exception(failure);
  return !call.ended;
}

