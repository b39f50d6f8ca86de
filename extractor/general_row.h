// The one row of t_general that a database-mode run writes at its end, and
// the document information (the PDF's Info dictionary: title, author and the
// tools that made it), which the converter names the book after where the
// PDF's makers filled it in.
#pragma once

#include <wx/string.h>

class PDFDoc;
class SqliteDatabase;

// Inserts (pdf_path, page_width, page_height, page_count, 0, 1, 0, 1) inside
// its own transaction; the text rectangle starts as the whole page. Returns
// false with the wrapper's message in `error` on a database error (the
// transaction is rolled back).
bool WriteGeneralRow(SqliteDatabase* db, const wxString& pdf_path, int page_width, int page_height,
                     int page_count, wxString* error);

// In one transaction, replaces the rows of t_document_info (made with the
// schema) by one row per text entry of the document's
// Info dictionary among Title, Author, Subject, Keywords, Creator and Producer
// that is not empty (the key as the dictionary names it, the value decoded
// from the PDF's text-string encodings). A document without an Info
// dictionary leaves the table empty. Returns false with the wrapper's message
// in `error` on a database error (the transaction is rolled back).
bool WriteDocumentInfo(PDFDoc* doc, SqliteDatabase* db, wxString* error);
