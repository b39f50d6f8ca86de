// ScriptSource: where the script engine's readers get their text from. A
// source delivers its text as pages of UTF-16 units, maps positions between
// its own units and offsets inside those pages, and answers questions about
// the document the text belongs to (title, information entries, language,
// kind).
//
// Positions count the source's own units from the start of its text: UTF-16
// units for text held in memory, bytes (or 16-bit units for UTF-16) for a
// file. A page covers the positions [start, start + span); its data holds
// `length` UTF-16 units, which equals the span only when one position is one
// unit. Offsets inside a page are UTF-16 units.
//
// Every page a successful ReadPage fills must be given back once with
// ReleasePage (its identifier); the data stays valid until then. Failures are
// answers of false (or -1); nothing is reported. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_SOURCE_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_SOURCE_H_

#include <cstdint>

#include "text_slice.h"

// One page of a source as a reader holds it. The source fills start, data,
// length, span and id; the slice is the reader's own wrapping of the data
// (the source never touches it).
struct ScriptPage {
  int64_t start = 0;
  const char16_t* data = nullptr;  // null: a free descriptor
  uint32_t length = 0;             // UTF-16 units at data
  int64_t span = 0;                // source positions the page covers
  uint32_t id = 0;                 // the source's name for the page (ReleasePage)
  TextSlice slice;
};

// Document information entry kinds and query types.
enum : int32_t {
  kDocumentInfoGuide = 2,  // a guide reference or metadata entry
  kDocumentInfoTitle = 3,
  kDocumentInfoNone = 4,    // a query type that never finds anything
  kDocumentInfoLinked = 7,  // answered by an inner source
};

// One entry of a document's information: a title, a guide reference or a
// metadata entry.
struct DocumentInfoEntry {
  int32_t kind = 0;
  TextSlice type;   // "Title" for a title entry
  TextSlice value;  // the title or the value
  TextSlice link;
  int32_t filePosition = -1;  // -1 none, -2 the link is a script
  int32_t extra[4] = {-1, -1, -1, -1};

  // What GetInfo hands out: the kind, the three texts, the file position and
  // the first further integer.
  void CopyOutTo(DocumentInfoEntry& out) const;
  // Empties the texts and the file position.
  void Clear();
  // Hands out the title entry {3, "Title", title}; false out of memory.
  static bool GiveTitle(const TextSlice& title, DocumentInfoEntry& out);
};

// Source kinds answered by SourceType.
enum : int32_t {
  kSourceTypePlain = 0,
  kSourceTypeHtml = 2,  // an HTML page whose document information comes from its tags
};

class ScriptSource {
 public:
  ScriptSource() = default;
  ScriptSource(const ScriptSource&) = delete;
  ScriptSource& operator=(const ScriptSource&) = delete;
  virtual ~ScriptSource();

  // Gives up the source's resources (an owned file).
  virtual void Close() = 0;
  // Fills `page` for the page that holds `position`; false past the end, on
  // a failed read or conversion, or out of memory. With `inner` set the page
  // comes from the source's inner source (where it has one); with `noLoad`
  // set nothing is read and the answer is false.
  virtual bool ReadPage(int64_t position, ScriptPage* page, bool inner, bool noLoad) = 0;
  // Gives back a page filled by ReadPage.
  virtual void ReleasePage(uint32_t id) = 0;
  // The source position of unit `offset` of the page starting at
  // `pageStart`, and the other way round (an offset inside a character maps
  // to the first unit at or after it). A non-zero context sends the call to
  // the inner source.
  virtual int64_t MapPosition(int64_t pageStart, uint32_t offset, int32_t context) = 0;
  virtual uint32_t UnmapPosition(int64_t pageStart, int64_t position, int32_t context) = 0;
  // The text's length in source positions; -1 while it is not yet known.
  virtual int64_t TotalLength() = 0;

  // Number of information entries of a type; 0 by default.
  virtual int32_t InfoCount(int32_t type);
  // Entry `index` of a type into `out`; false by default.
  virtual bool GetInfo(int32_t index, int32_t type, DocumentInfoEntry& out);
  // The first entry of the type whose type text is exactly the n units of
  // `name`, asking GetInfo for index 0, 1, 2 ... False at once for type
  // kDocumentInfoNone; when nothing matches, `out` has its texts and file
  // position emptied and the answer is false.
  virtual bool FindInfo(const char16_t* name, uint32_t n, int32_t type, DocumentInfoEntry& out);
  // The value of the title entry (GetInfo 0 of type 3); false without one.
  virtual bool GetTitle(TextSlice& out);
  // A short title of the source's own; false by default.
  virtual bool OwnShortTitle(TextSlice& out);
  // OwnShortTitle, else the title cut to at most 3 units.
  virtual bool ShortTitle(TextSlice& out);
  // kSourceTypeHtml when the text is an HTML page.
  virtual int32_t SourceType() = 0;
  // The document's language identifier (LCID), 0 when unknown.
  virtual int32_t Language() = 0;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_SOURCE_H_
