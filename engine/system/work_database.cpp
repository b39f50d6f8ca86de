#include "work_database.h"

#include <wx/wxsqlite3.h>

#include "sqlite_initializer.h"

void OpenWorkDatabase(const wxString& path, CWorkDatabase& db) {
  CSQLiteInitializer::Get();
  // Without the connection's mutex: one worker thread uses it, and the
  // scans of every drawn character otherwise lock and unlock it on each
  // column read.
  db.Open(path, wxEmptyString, WXSQLITE_OPEN_READWRITE | WXSQLITE_OPEN_NOMUTEX);
  // Each page's runs are their own transaction: with the default settings
  // every commit waits for the disk twice, which took most of the analysis.
  db.ExecuteUpdate("pragma synchronous=OFF;");
  // journal_mode answers with a row, so it goes through a query.
  db.ExecuteQuery("pragma journal_mode=MEMORY;").Finalize();
  db.ExecuteUpdate("pragma temp_store=MEMORY;");
}
