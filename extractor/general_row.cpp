#include "general_row.h"

#include "sqlite_database.h"

bool WriteGeneralRow(SqliteDatabase* db, const wxString& pdf_path, int page_width, int page_height,
                     int page_count, wxString* error) {
  try {
    if (!db) throw SqliteError(0, "no database is open");
    SqliteStatement insert(*db, "insert into t_general values (?,?,?,?,?,?,?,?);");
    db->begin();
    insert.bind(1, pdf_path);
    insert.bind(2, page_width);
    insert.bind(3, page_height);
    insert.bind(4, page_count);
    insert.bind(5, 0.0);
    insert.bind(6, 1.0);
    insert.bind(7, 0.0);
    insert.bind(8, 1.0);
    insert.execute();
    db->commit();
    return true;
  } catch (const SqliteError& e) {
    *error = e.message();
    try {
      if (db && db->inTransaction()) db->rollback();
    } catch (const SqliteError&) {
      // Nothing more can be done with this connection; the run ends anyway.
    }
    return false;
  }
}
