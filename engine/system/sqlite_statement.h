// CSqliteStatement: one prepared statement run through SQLite's own calls on
// a connection the wrapper opened. The analysis steps read and write every
// drawn character, run and line of a document (a million rows on a long
// manual); the wrapper checks the statement and the column's type on every
// column call and turns every text into a wide string, which together cost
// as much as SQLite's own work. Texts here stay UTF-8, as they are stored.
//
// Reads follow the wrapper's conventions: a NULL reads as 0 or as the empty
// text. Errors arrive as the wrapper's exception (wxSQLite3Exception), so a
// caller handles both alike. The connection must outlive the statement; the
// destructor finalises it. Used by one thread at a time, like its connection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// SQLite's own header cannot stand beside the wrapper's (the wrapper names
// enumerators after SQLite's macros), so only the .cpp includes it.
struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;
class CWorkDatabase;

class CSqliteStatement {
 public:
  // Prepares `sql` (UTF-8) on `db`'s connection; throws when it does not
  // compile or the connection is closed.
  CSqliteStatement(CWorkDatabase& db, const char* sql);
  ~CSqliteStatement();
  CSqliteStatement(const CSqliteStatement&) = delete;
  CSqliteStatement& operator=(const CSqliteStatement&) = delete;

  // Steps to the next row: true while there is one, false after the last,
  // when the statement is reset, ready to be bound and run again.
  bool Step();
  // Runs a statement that gives no rows (an insert, an update) with the
  // values bound, then resets it for the next ones.
  void Execute();

  // Columns of the current row, counted from 0.
  int Int(int column) const;
  long long Int64(int column) const;
  double Double(int column) const;
  // Whether the column holds a number (an integer or a real).
  bool IsNumber(int column) const;
  // The column's UTF-8 bytes, valid until the next Step.
  std::string_view Text(int column) const;

  // Parameters, counted from 1; texts are copied.
  void Bind(int index, int value);
  void Bind(int index, long long value);
  void Bind(int index, double value);
  void Bind(int index, std::string_view utf8);
  // A text that is not copied: its bytes must stay as they are until the
  // parameter is bound again or the statement is finalised.
  void BindKept(int index, std::string_view utf8);
  void BindNull(int index);

 private:
  // Throws the wrapper's exception for result code `rc` with the
  // connection's message.
  [[noreturn]] void Fail(int rc) const;
  void Check(int rc) const;

  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
};

// The first column of the first row of `sql` on `db` as an integer; 0 when
// it gives no row.
long long ReadInt64(CWorkDatabase& db, const char* sql);

// One row of a query as TakeEachRow hands it over: its columns (counted
// from 0, in the order the query names them) read as CSqliteStatement reads
// a row's columns. Valid during the call it is handed to.
class CRowValues {
 public:
  int Int(int column) const;
  long long Int64(int column) const;
  double Double(int column) const;
  bool IsNumber(int column) const;

 private:
  friend class CRowValuesAccess;
  explicit CRowValues(sqlite3_value** values) : m_values(values) {}
  sqlite3_value** m_values;
};

// Hands every row of "select <columns> from <from>" to take(row) (a
// CRowValues), in the order the query gives them, until `take` answers
// false; true when every row was taken. SQLite calls back from its own loop
// (the columns go to an aggregate function of this call's own), which costs
// about a quarter less than stepping through the rows one by one; for the
// same reason `from` may not order the rows (an aggregate's input follows
// no ORDER BY): a table's rows come in its stored order. An exception from
// `take` ends the query and goes on to the caller; a database error throws
// the wrapper's exception.
template <typename Take>
bool TakeEachRow(CWorkDatabase& db, const std::string& columns, const std::string& from, Take take);

// TakeEachRow's work: each row goes to take(context, row).
bool TakeEachRow(CWorkDatabase& db, const std::string& columns, const std::string& from,
                 bool (*take)(void* context, const CRowValues& row), void* context);

template <typename Take>
bool TakeEachRow(CWorkDatabase& db, const std::string& columns, const std::string& from,
                 Take take) {
  return TakeEachRow(
      db, columns, from,
      [](void* context, const CRowValues& row) { return (*static_cast<Take*>(context))(row); },
      &take);
}

// How many rows one insert statement of the analysis writes: a statement's
// own work (opening the table, its transaction bookkeeping) costs about as
// much as a row, so the many rows of a long document go in batches.
constexpr int kRowsPerInsert = 32;

// Inserts rows 0 to count - 1 in order: kRowsPerInsert at a time with
// `batch` (InsertRowsSql of kRowsPerInsert rows), the rest one by one with
// `one`. bind(statement, from, row) binds row `row`'s columns from
// parameter `from` + 1 on; a row has `columns` of them.
template <typename Bind>
void InsertInBatches(CSqliteStatement& batch, CSqliteStatement& one, int columns, size_t count,
                     Bind bind) {
  size_t row = 0;
  for (; count - row >= static_cast<size_t>(kRowsPerInsert); row += kRowsPerInsert) {
    for (int i = 0; i < kRowsPerInsert; ++i) bind(batch, columns * i, row + static_cast<size_t>(i));
    batch.Execute();
  }
  for (; row < count; ++row) {
    bind(one, 0, row);
    one.Execute();
  }
}
