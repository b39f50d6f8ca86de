/*
 * Wraps SQLite's C calls so that handles are released by destructors and failed result codes
 * become SqliteError. A statement is prepared against an open database, gets its values through
 * bind(), then runs through execute() or through step() until that returns false. Both reset it at
 * the end, so one statement can serve many rows.
 */
#include "sqlite_database.h"

#include <sqlite3.h>

namespace {

// The toolkit wrapper's wait for a locked database, kept so that a reader
// holding the file (the GUI's preview, a test) delays a write instead of
// failing it.
constexpr int kBusyTimeoutMs = 60000;

}  // namespace

SqliteDatabase::~SqliteDatabase() {
  // Not close(), which can throw. With statements still open, sqlite3_close_v2 defers freeing the
  // connection until they are finalised.
  if (db_) sqlite3_close_v2(db_);
}

void SqliteDatabase::open(const wxString& path, bool create) {
  close();
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.utf8_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    // The text is copied first because it belongs to the handle. db_ stays null, so the object
    // counts as closed.
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw SqliteError(rc, message);
  }
  db_ = db;
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

void SqliteDatabase::close() {
  if (!db_) return;
  sqlite3* db = db_;
  // Cleared before closing, so that after a throw the destructor does not close the same handle
  // again.
  db_ = nullptr;
  const int rc = sqlite3_close(db);
  if (rc != SQLITE_OK) {
    // Statements are still open; the handle goes once they are finalised.
    const std::string message = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    throw SqliteError(rc, message);
  }
}

void SqliteDatabase::fail(int rc) const {
  throw SqliteError(rc, db_ ? sqlite3_errmsg(db_) : "no database is open");
}

void SqliteDatabase::execute(const char* sql) {
  if (!db_) fail(SQLITE_MISUSE);
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc);
}

int64_t SqliteDatabase::scalar(const char* sql) {
  SqliteStatement st(*this, sql);
  return st.step() ? st.columnInt64(0) : 0;
}

bool SqliteDatabase::tableExists(const char* name) {
  // In SQLite, "like" ignores the case of ASCII letters, as table names do.
  SqliteStatement st(*this,
                     "select count(*) from sqlite_master where type='table' and name like ?;");
  st.bind(1, name);
  return st.step() && st.columnInt64(0) > 0;
}

bool SqliteDatabase::inTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

SqliteStatement::SqliteStatement(SqliteDatabase& db, const char* sql) : db_(db) {
  if (!db.isOpen()) db.fail(SQLITE_MISUSE);
  // Only the first statement in `sql` is compiled. On failure stmt_ is null, so nothing leaks
  // although the destructor does not run after a throwing constructor.
  const int rc = sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) db.fail(rc);
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::check(int rc) const {
  if (rc != SQLITE_OK) db_.fail(rc);
}

void SqliteStatement::bind(int index, int value) { check(sqlite3_bind_int(stmt_, index, value)); }

void SqliteStatement::bind(int index, int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value));
}

void SqliteStatement::bind(int index, double value) {
  check(sqlite3_bind_double(stmt_, index, value));
}

void SqliteStatement::bind(int index, const char* utf8) {
  check(sqlite3_bind_text(stmt_, index, utf8, -1, SQLITE_TRANSIENT));
}

void SqliteStatement::bind(int index, const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  // SQLITE_TRANSIENT makes SQLite copy the text at once; the local buffer is gone when this method
  // returns.
  check(sqlite3_bind_text(stmt_, index, utf8.data(), -1, SQLITE_TRANSIENT));
}

void SqliteStatement::execute() {
  const int rc = sqlite3_step(stmt_);
  // A row counts as success, but the reset then abandons the rest of the result.
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) failAndReset(rc);
  sqlite3_reset(stmt_);
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  // The statement stays active while a row is current, and SQLite refuses new bindings until it is
  // reset. After the last row the reset below means another step() would run the query again.
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) failAndReset(rc);
  sqlite3_reset(stmt_);
  return false;
}

void SqliteStatement::failAndReset(int rc) {
  // The message is the step's; the reset leaves the statement usable again.
  SqliteError error(rc, sqlite3_errmsg(db_.handle()));
  sqlite3_reset(stmt_);
  throw error;
}

int64_t SqliteStatement::columnInt64(int column) const {
  // Columns count from 0, unlike parameters. Valid only after step() returned true; a NULL reads
  // as 0.
  return sqlite3_column_int64(stmt_, column);
}
