// Rolling back a transaction on the way out of a failed analysis step.
#pragma once

#include <wx/wxsqlite3.h>

// Rolls back the open transaction of `db`. A failing rollback is ignored: the
// caller is already handling an error, and closing the connection abandons
// the transaction all the same.
inline void RollBackQuietly(wxSQLite3Database& db) {
  try {
    db.Rollback();
  } catch (const wxSQLite3Exception&) {
  }
}
