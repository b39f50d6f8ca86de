#include "general_row.h"

#include <wx/wxsqlite3.h>

bool WriteGeneralRow(wxSQLite3Database* db, const wxString& pdf_path, int page_width,
                     int page_height, int page_count, wxString* error) {
  try {
    wxSQLite3Statement insert =
        db->PrepareStatement("insert into t_general values (?,?,?,?,?,?,?,?);");
    db->Begin();
    insert.Bind(1, pdf_path);
    insert.Bind(2, page_width);
    insert.Bind(3, page_height);
    insert.Bind(4, page_count);
    insert.Bind(5, 0.0);
    insert.Bind(6, 1.0);
    insert.Bind(7, 0.0);
    insert.Bind(8, 1.0);
    insert.ExecuteUpdate();
    insert.Reset();
    db->Commit();
    return true;
  } catch (const wxSQLite3Exception& e) {
    *error = e.GetMessage();
    try {
      if (!db->GetAutoCommit()) db->Rollback();
    } catch (const wxSQLite3Exception&) {
      // Nothing more can be done with this connection; the run ends anyway.
    }
    return false;
  }
}
