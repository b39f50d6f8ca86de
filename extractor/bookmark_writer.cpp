#include "bookmark_writer.h"

#include <Catalog.h>
#include <Link.h>
#include <Outline.h>
#include <PDFDoc.h>

#include <memory>

#include "sqlite_database.h"

namespace {

// The destination a name stands for. poppler's findDest looks only in the
// catalogue's /Dests dictionary when there is one, so a name that lives in the
// /Names tree of such a document is searched there as well.
std::unique_ptr<LinkDest> FindNamedDestination(Catalog* catalog, const GooString* name) {
  std::unique_ptr<LinkDest> dest = catalog->findDest(name);
  if (dest || !catalog->getDests()->isDict()) return dest;
  for (int i = 0; i < catalog->numDestNameTree(); ++i) {
    const GooString* entry = catalog->getDestNameTreeName(i);
    if (entry != nullptr && entry->cmp(name) == 0) return catalog->getDestNameTreeDest(i);
  }
  return nullptr;
}

// The page named by the item's go-to action, or `current` when it names none.
int DestinationPage(Catalog* catalog, const LinkAction* action, int current) {
  if (action == nullptr || action->getKind() != actionGoTo) return current;
  const auto* go_to = static_cast<const LinkGoTo*>(action);
  const LinkDest* dest = go_to->getDest();
  std::unique_ptr<LinkDest> named;
  if (dest == nullptr && go_to->getNamedDest() != nullptr) {
    named = FindNamedDestination(catalog, go_to->getNamedDest());
    dest = named.get();
  }
  if (dest == nullptr || !dest->isOk()) return current;
  // A reference that is no page of this document gives 0, and a page number
  // may lie anywhere: both are clamped so a reader always gets a real page.
  int page = dest->isPageRef() ? catalog->findPage(dest->getPageRef()) : dest->getPageNum();
  const int count = catalog->getNumPages();
  if (page > count) page = count;
  if (page < 1) page = 1;
  return page;
}

// poppler hands the title over as Unicode code points. Each becomes one
// character; a lone surrogate cannot be stored as UTF-8 and becomes U+FFFD.
wxString ItemTitle(const OutlineItem* item) {
  wxString title;
  const Unicode* text = item->getTitle();
  for (int i = 0; text != nullptr && i < item->getTitleLength(); ++i) {
    Unicode u = text[i];
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) u = 0xFFFD;
    title += wxUniChar(u);
  }
  return title;
}

}  // namespace

bool WriteBookmarks(Catalog* catalog, SqliteDatabase* db, const std::vector<OutlineItem*>& items,
                    int level, wxArrayString* errors) {
  bool ok = true;
  int page = 0;
  try {
    SqliteStatement insert(*db, "insert into t_bookmarks values (?,?,?);");
    for (OutlineItem* item : items) {
      page = DestinationPage(catalog, item->getAction(), page);
      insert.bind(1, level);
      insert.bind(2, ItemTitle(item));
      insert.bind(3, page);
      insert.execute();
      if (item->hasKids()) {
        item->open();  // reads the children once; poppler keeps them with the item
        const std::vector<OutlineItem*>* kids = item->getKids();
        if (kids != nullptr && !WriteBookmarks(catalog, db, *kids, level + 1, errors)) {
          ok = false;
        }
      }
    }
  } catch (const SqliteError& e) {
    errors->Add(e.message());
    return false;
  }
  return ok;
}

bool WriteDocumentBookmarks(PDFDoc* doc, SqliteDatabase* db, wxArrayString* errors) {
  Outline* outline = doc->getOutline();
  const std::vector<OutlineItem*>* items = outline ? outline->getItems() : nullptr;
  if (items == nullptr) return true;
  bool ok = true;
  try {
    db->begin();
    ok = WriteBookmarks(doc->getCatalog(), db, *items, 0, errors);
    db->commit();
  } catch (const SqliteError& e) {
    errors->Add(e.message());
    try {
      if (db->inTransaction()) db->rollback();
    } catch (const SqliteError&) {
      // The connection is unusable; the writers after this one report it.
    }
    return false;
  }
  return ok;
}
