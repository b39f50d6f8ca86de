// Opening a job's extraction database for the analysis steps, which rewrite
// its derived tables (t_strings, t_processed_strings and the statistics).
#pragma once

#include <wx/string.h>
#include <wx/wxsqlite3.h>

// The connection of an analysis step: the wrapper's, whose SQLite handle
// CSqliteStatement (sqlite_statement.h) may use for the scans and writes of
// many rows.
class CWorkDatabase : public wxSQLite3Database {
 public:
  using wxSQLite3Database::GetDatabaseHandle;
};

// Opens `path` read-write, never creating it (a job whose database is
// missing must fail, not leave an empty file behind), and relaxes the
// connection's durability: no syncs to disk and the rollback journal in
// memory. The work database is a per-job scratch file that the import
// rebuilds, so a crash in the middle of an analysis costs nothing that
// counted; rollbacks still work, and other connections (the GUI's, the
// script's read methods) see an ordinary database. Never use this for the
// history database. The connection has no mutex of its own: it belongs to
// the thread that opened it. Errors arrive as the wrapper's exception.
void OpenWorkDatabase(const wxString& path, CWorkDatabase& db);

// How long a connection that reads the job's database while the job writes
// it waits for a write to end before it gives up (SQLite's busy timeout).
// The text runs go into t_strings while the script's main reads the other
// tables, a transaction at a time, and each commit locks the readers out
// for the moment it writes its pages; a reader without the wait would fail
// at once. Generous: the commits take milliseconds.
constexpr int kJobReadWaitMs = 10000;
