/*
 * Reports whether t_strings holds at least one row, over a connection of its own, and gives the
 * same false for a database error.
 */
#include "line_analysis.h"

#include <wx/wxsqlite3.h>

#include <exception>

#include "job.h"
#include "sqlite_initializer.h"

bool BuildLines(CJob& job, double spaceFactor) {
  (void)spaceFactor;  // used once runs are joined into lines
  job.SetState(JOB_LINES);
  try {
    CSQLiteInitializer::Get();
    wxSQLite3Database db;
    db.Open(job.m_databasePath, wxEmptyString, WXSQLITE_OPEN_READWRITE);
    wxSQLite3ResultSet rows = db.ExecuteQuery("select * from t_strings order by render_order;");
    const bool any = rows.NextRow();
    // A statement still open would keep SQLite's connection from closing.
    rows.Finalize();
    db.Close();
    return any;
  } catch (const wxSQLite3Exception&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
}
