// SqliteDatabase and SqliteStatement: the thin SQLite wrapper of the
// extractor and the schema module, over SQLite's own calls. sheetmine is a
// console program: the toolkit's SQLite wrapper library pulls in the whole
// GUI toolkit (about ninety libraries, most of a start-up's time), so the
// programs' shared schema module and the extractor use this one instead.
//
// It keeps the toolkit wrapper's conventions where the stored values depend
// on them: a text bound from a wxString goes in as its UTF-8 form (a string
// that has none binds NULL), a connection waits up to a minute for a lock.
// Errors arrive as SqliteError, whose message is SQLite's. A connection and
// its statements belong to one thread; a statement must not outlive its
// connection.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }
  // The message as the toolkit's text, for the programs' error lines.
  wxString message() const { return wxString::FromUTF8(what()); }

 private:
  int code_;
};

class SqliteDatabase {
 public:
  SqliteDatabase() = default;
  // Closes the connection when it is open; a failure there is ignored.
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Opens `path` read-write, creating the file when `create` is true and it
  // is missing. Opening is lazy in SQLite: a file that is no database fails
  // at the first read, not here.
  void open(const wxString& path, bool create = true);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Runs one or more statements that give no rows.
  void execute(const char* sql);
  // The first column of the first row as an integer; 0 when there is no row.
  int64_t scalar(const char* sql);
  bool tableExists(const char* name);

  void begin() { execute("begin transaction;"); }
  void commit() { execute("commit transaction;"); }
  void rollback() { execute("rollback transaction;"); }
  // Whether a transaction is open (SQLite's autocommit mode is off).
  bool inTransaction() const;

  sqlite3* handle() const { return db_; }
  // Throws the error of result code `rc`, with the connection's message.
  [[noreturn]] void fail(int rc) const;

 private:
  sqlite3* db_ = nullptr;
};

class SqliteStatement {
 public:
  // Prepares `sql` (UTF-8); throws when it does not compile or the
  // connection is closed.
  SqliteStatement(SqliteDatabase& db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters count from 1. Texts are copied.
  void bind(int index, int value);
  void bind(int index, int64_t value);
  void bind(int index, double value);
  // Bytes up to the first NUL as they are (UTF-8 by the caller's word).
  void bind(int index, const char* utf8);
  // The text's UTF-8 form up to its first NUL; NULL when it has none.
  void bind(int index, const wxString& text);

  // Runs the statement with the values bound, then resets it for the next
  // ones (the bindings stay).
  void execute();
  // Steps to the next row of a query: true while there is one.
  bool step();
  int64_t columnInt64(int column) const;

 private:
  void check(int rc) const;
  [[noreturn]] void failAndReset(int rc);

  SqliteDatabase& db_;
  sqlite3_stmt* stmt_ = nullptr;
};
