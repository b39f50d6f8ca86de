// Opening a job's extraction database for the analysis steps, which rewrite
// its derived tables (t_strings, t_processed_strings and the statistics).
#pragma once

#include <wx/string.h>

class wxSQLite3Database;

// Opens `path` read-write, never creating it (a job whose database is
// missing must fail, not leave an empty file behind), and relaxes the
// connection's durability: no syncs to disk and the rollback journal in
// memory. The work database is a per-job scratch file that the import
// rebuilds, so a crash in the middle of an analysis costs nothing that
// counted; rollbacks still work, and other connections (the GUI's, the
// script's read methods) see an ordinary database. Never use this for the
// history database. Errors arrive as the wrapper's exception.
void OpenWorkDatabase(const wxString& path, wxSQLite3Database& db);
