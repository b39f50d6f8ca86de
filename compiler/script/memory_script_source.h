// MemoryScriptSource: a script source over text pieces held in memory. The
// compile entry points wrap every script text they compile in one, and the
// HTML conversion wraps an ASP page in one before loading it as a module.
//
// Each added piece is one page and is shared, never copied: positions are
// UTF-16 units, a page's identifier is its piece number, and own pages need
// no release. Text may also come from a provider that is asked for more
// pieces while a reader wants positions past the text added so far, and from
// an inner source whose pages are read with the inner flag (their
// identifiers inverted, so the two kinds never collide).
//
// The source answers SourceType 2: its document information (entries, title,
// language) is read from the page's own tags, once, before the first answer
// that needs it. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_MEMORY_SCRIPT_SOURCE_H_
#define FOLIVANE_COMPILER_SCRIPT_MEMORY_SCRIPT_SOURCE_H_

#include <cstdint>

#include "script_source.h"
#include "storage.h"
#include "text_slice.h"

class MemoryScriptSource;

// Supplies further text to a MemoryScriptSource. Owned by the source.
class ScriptTextProvider {
 public:
  virtual ~ScriptTextProvider();
  // Appends the next pieces with AddText. False once all text has been
  // added; a call that adds nothing also ends the text, so a provider can
  // never keep a reader waiting.
  virtual bool AddMore(MemoryScriptSource& source) = 0;
};

class MemoryScriptSource : public ScriptSource {
 public:
  MemoryScriptSource();
  ~MemoryScriptSource() override;

  // Appends the slice as a new piece (shared, not copied); true when the
  // piece list is not empty afterwards.
  bool AddText(const TextSlice& text);
  // Takes ownership of the provider (the former one is deleted); the text
  // counts as complete once it signals the end.
  void SetProvider(ScriptTextProvider* provider);
  // Pages read with the inner flag come from `inner` (not owned).
  void SetInnerSource(ScriptSource* inner, int32_t id);
  void SetTitle(const TextSlice& title) { title_ = title; }
  // For the document-information reader: adds an entry (false out of memory).
  bool AddInfoEntry(const DocumentInfoEntry& entry);
  void SetLanguage(uint16_t language) { language_ = language; }
  uint32_t PieceCount() const { return pieces_.Count(); }

  void Close() override {}
  // Each piece is a page; a position at or past the total length fails.
  bool ReadPage(int64_t position, ScriptPage* page, bool inner, bool noLoad) override;
  void ReleasePage(uint32_t id) override;
  int64_t MapPosition(int64_t pageStart, uint32_t offset, int32_t context) override;
  uint32_t UnmapPosition(int64_t pageStart, int64_t position, int32_t context) override;
  // -1 while a provider may still add pieces, else the sum of the pieces.
  int64_t TotalLength() override;
  // Type 2: the number of entries; type 3: 1; type 4: -1; others 0.
  int32_t InfoCount(int32_t type) override;
  // Type 2: entry `index`; type 3, index 0: {3, "Title", title} when there
  // is a title.
  bool GetInfo(int32_t index, int32_t type, DocumentInfoEntry& out) override;
  // False without an inner source. With one, type 7 asks the inner source
  // and counts only entries whose second further integer is not 0; other
  // types search this source's own entries.
  bool FindInfo(const char16_t* name, uint32_t n, int32_t type, DocumentInfoEntry& out) override;
  int32_t SourceType() override { return kSourceTypeHtml; }
  // The language of the page, else the inner source's, else 0.
  int32_t Language() override;

 private:
  // Inner pages carry inverted identifiers: the top bit tells them apart
  // from piece numbers.
  static constexpr uint32_t kInnerPageBit = 0x80000000u;

  // Asks the provider for pieces until `position` lies inside the text or
  // the provider is done.
  void FetchUpTo(int64_t position);
  // Reads the document information of the HTML page once
  // (document_info_reader.h): its entries are appended, and its title and
  // language replace those set before.
  void ParseDocumentInfo();

  Storage<TextSlice> pieces_{4};
  int64_t totalLength_ = 0;
  Storage<DocumentInfoEntry> entries_{4};
  TextSlice title_;
  uint16_t language_ = 0;
  ScriptSource* inner_ = nullptr;
  int32_t innerId_ = -1;
  ScriptTextProvider* provider_ = nullptr;
  bool allAdded_ = true;
  // The page found last: lookups at or after it start there.
  int64_t cachedStart_ = 0;
  uint32_t cachedPiece_ = 0;
  bool infoParsed_ = false;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_MEMORY_SCRIPT_SOURCE_H_
