// Writes a document's outline into t_bookmarks: one row (level, title, page)
// per outline item, depth first, each item before its children.
#pragma once

#include <wx/arrstr.h>

#include <vector>

class Catalog;
class OutlineItem;
class PDFDoc;
class SqliteDatabase;

// Writes the whole outline of `doc` inside one transaction. A document
// without an outline writes nothing and succeeds. Database errors do not stop
// the run: a failing list is abandoned (its parent list goes on), each error
// message is appended to `errors`, and the result is false.
bool WriteDocumentBookmarks(PDFDoc* doc, SqliteDatabase* db, wxArrayString* errors);

// Writes one list of outline items at `level` (0 for the outline's top list),
// then each item's children at level + 1 right after the item.
//
// The page of an item is the page its go-to destination names (the stored
// destination, or its name looked up in the catalogue), clamped to 1..page
// count. An item without a usable destination (no action, another kind of
// action, an unknown name) takes the page of its previous sibling, or 0 when
// it is the first of its list.
bool WriteBookmarks(Catalog* catalog, SqliteDatabase* db, const std::vector<OutlineItem*>& items,
                    int level, wxArrayString* errors);
