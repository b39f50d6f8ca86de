#include "general_row.h"

#include <PDFDoc.h>
#include <UTF.h>
#include <goo/GooString.h>
#include <goo/gmem.h>

#include <memory>

#include "sqlite_database.h"

namespace {

// A failed write: the message for the caller, and the transaction rolled
// back where one is open.
bool Failed(SqliteDatabase* db, const SqliteError& e, wxString* error) {
  *error = e.message();
  try {
    if (db && db->inTransaction()) db->rollback();
  } catch (const SqliteError&) {
    // Nothing more can be done with this connection; the run ends anyway.
  }
  return false;
}

// The entries of the Info dictionary that are kept.
const char* const kKeys[] = {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"};

// A text string of the PDF (UTF-16 after its byte-order mark, else
// PDFDocEncoding) as text: a lone surrogate is left out and a control
// character becomes a blank, since no title or name holds one.
wxString DecodeTextString(const GooString& raw) {
  Unicode* ucs4 = nullptr;
  const int length = TextStringToUCS4(raw.toStr(), &ucs4);
  wxString text;
  for (int i = 0; i < length; ++i) {
    Unicode u = ucs4[i];
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) continue;
    if (u < 0x20) u = ' ';
    text += wxUniChar(u);
  }
  gfree(ucs4);
  return text;
}

}  // namespace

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
    return Failed(db, e, error);
  }
}

bool WriteDocumentInfo(PDFDoc* doc, SqliteDatabase* db, wxString* error) {
  try {
    if (!db) throw SqliteError(0, "no database is open");
    SqliteStatement insert(*db, "insert into t_document_info values (?,?);");
    db->begin();
    db->execute("delete from t_document_info;");
    for (const char* key : kKeys) {
      const std::unique_ptr<GooString> raw = doc->getDocInfoStringEntry(key);
      if (!raw) continue;
      const wxString value = DecodeTextString(*raw).Strip(wxString::both);
      if (value.empty()) continue;
      insert.bind(1, key);
      insert.bind(2, value);
      insert.execute();
    }
    db->commit();
    return true;
  } catch (const SqliteError& e) {
    return Failed(db, e, error);
  }
}
