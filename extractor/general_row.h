// The one row of t_general that a database-mode run writes at its end.
#pragma once

#include <wx/string.h>

class SqliteDatabase;

// Inserts (pdf_path, page_width, page_height, page_count, 0, 1, 0, 1) inside
// its own transaction; the text rectangle starts as the whole page. Returns
// false with the wrapper's message in `error` on a database error (the
// transaction is rolled back).
bool WriteGeneralRow(SqliteDatabase* db, const wxString& pdf_path, int page_width, int page_height,
                     int page_count, wxString* error);
