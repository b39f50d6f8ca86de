/*
 * Presents a list of text pieces as pages addressed by running unit position. ReadPage first lets
 * FetchUpTo draw text from the provider, which calls back into AddText, and then walks the pieces
 * to the one that holds the position. Document information is parsed on first demand by a reader
 * that works on this same source. Requests meant for the inner source are passed on to it.
 */
#include "memory_script_source.h"

#include "document_info_reader.h"

ScriptTextProvider::~ScriptTextProvider() = default;

MemoryScriptSource::MemoryScriptSource() = default;

MemoryScriptSource::~MemoryScriptSource() { delete provider_; }

bool MemoryScriptSource::AddText(const TextSlice& text) {
  // The length grows only when the append succeeded, so totalLength_ stays the sum of the stored
  // pieces.
  if (pieces_.Append(text) >= 0) totalLength_ += text.Length();
  return pieces_.Count() > 0;
}

void MemoryScriptSource::SetProvider(ScriptTextProvider* provider) {
  delete provider_;
  provider_ = provider;
  // While allAdded_ is false there is a provider; FetchUpTo relies on this and calls it without a
  // null test.
  allAdded_ = provider == nullptr;
}

void MemoryScriptSource::SetInnerSource(ScriptSource* inner, int32_t id) {
  inner_ = inner;
  innerId_ = inner ? id : -1;
}

bool MemoryScriptSource::AddInfoEntry(const DocumentInfoEntry& entry) {
  return entries_.Append(entry) >= 0;
}

void MemoryScriptSource::FetchUpTo(int64_t position) {
  // One call may add too little: with 10 units present, position 25 and pieces of 8, the total
  // goes to 18 and then 26. Progress is measured in pieces, so an empty piece keeps the loop
  // going.
  while (!allAdded_ && position >= totalLength_) {
    uint32_t before = pieces_.Count();
    if (!provider_->AddMore(*this) || pieces_.Count() == before) allAdded_ = true;
  }
}

bool MemoryScriptSource::ReadPage(int64_t position, ScriptPage* page, bool inner, bool noLoad) {
  if (inner) {
    if (inner_ == nullptr || !inner_->ReadPage(position, page, false, noLoad)) return false;
    // Piece 3 becomes 0xFFFFFFFC, whose set top bit tells ReleasePage to invert it back and pass
    // it on.
    page->id = ~page->id;
    return true;
  }
  if (noLoad || position < 0) return false;
  FetchUpTo(position);
  if (position >= totalLength_) return false;

  uint32_t piece = 0;
  int64_t start = 0;
  // Pieces are only ever appended, so a remembered start stays valid. A position before it
  // restarts the walk at piece 0. The walk needs no bound on piece because position is below
  // totalLength_: with lengths 5, 0 and 7, position 5 ends at piece 2, start 5.
  if (position >= cachedStart_ && cachedPiece_ < pieces_.Count()) {
    piece = cachedPiece_;
    start = cachedStart_;
  }
  // Empty pieces hold no position, so the walk passes over them.
  while (position >= start + pieces_[piece].Length()) start += pieces_[piece++].Length();
  cachedPiece_ = piece;
  cachedStart_ = start;

  const TextSlice& text = pieces_[piece];
  page->start = start;
  page->data = text.Data();
  page->length = text.Length();
  page->span = text.Length();
  page->id = piece;
  return true;
}

void MemoryScriptSource::ReleasePage(uint32_t id) {
  if ((id & kInnerPageBit) != 0 && inner_ != nullptr) inner_->ReleasePage(~id);
}

int64_t MemoryScriptSource::MapPosition(int64_t pageStart, uint32_t offset, int32_t context) {
  if (context != 0 && inner_ != nullptr) return inner_->MapPosition(pageStart, offset, 0);
  return pageStart + offset;
}

uint32_t MemoryScriptSource::UnmapPosition(int64_t pageStart, int64_t position, int32_t context) {
  if (context != 0 && inner_ != nullptr) return inner_->UnmapPosition(pageStart, position, 0);
  return static_cast<uint32_t>(position - pageStart);
}

int64_t MemoryScriptSource::TotalLength() { return allAdded_ ? totalLength_ : -1; }

int32_t MemoryScriptSource::InfoCount(int32_t type) {
  switch (type) {
    case kDocumentInfoGuide:
      ParseDocumentInfo();
      return static_cast<int32_t>(entries_.Count());
    case kDocumentInfoTitle:
      return 1;
    case kDocumentInfoNone:
      return -1;
    default:
      return 0;
  }
}

bool MemoryScriptSource::GetInfo(int32_t index, int32_t type, DocumentInfoEntry& out) {
  // Parsing comes before the title test because it can set title_.
  ParseDocumentInfo();
  if (type == kDocumentInfoGuide) {
    if (index < 0 || static_cast<uint32_t>(index) >= entries_.Count()) return false;
    entries_[index].CopyOutTo(out);
    return true;
  }
  if (type != kDocumentInfoTitle || index != 0 || title_.IsEmpty()) return false;
  return DocumentInfoEntry::GiveTitle(title_, out);
}

bool MemoryScriptSource::FindInfo(const char16_t* name, uint32_t n, int32_t type,
                                  DocumentInfoEntry& out) {
  if (inner_ == nullptr) return false;
  if (type == kDocumentInfoLinked) {
    return inner_->FindInfo(name, n, type, out) && out.extra[1] != 0;
  }
  return ScriptSource::FindInfo(name, n, type, out);
}

int32_t MemoryScriptSource::Language() {
  ParseDocumentInfo();
  // 0 stands for a language that is not set, and lets the inner source answer.
  if (language_ != 0) return language_;
  return inner_ != nullptr ? inner_->Language() : 0;
}

void MemoryScriptSource::ParseDocumentInfo() {
  if (infoParsed_ || SourceType() != kSourceTypeHtml) return;
  // Set before the reader runs, since the reader is given this source: a question about document
  // information from inside it would otherwise start a second parse.
  infoParsed_ = true;
  ReadDocumentInfo(*this, entries_, &title_, &language_);
}
