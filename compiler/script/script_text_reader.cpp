/*
 * Cuts a source's text into tokens by running a table-driven automaton over cached pages.
 * SetSource and SetLexer come first; then ScanToken has EnsurePage bring in the page at the
 * cursor, scans it and stores the token as pieces, and AcceptInfo applies the entry's mode switch
 * before the next scan. The cursor has two forms: with a current page it is offset_ inside that
 * page and position_ already names the page's end; without one it is position_ alone. Pieces share
 * page slices, and that sharing keeps ReleasePages from freeing a page still in use.
 */
#include "script_text_reader.h"

#include <climits>

#include "ternary_tree.h"

ScriptTextReader::ScriptTextReader() = default;

ScriptTextReader::~ScriptTextReader() {
  // Pieces go first because they share the buffers that GiveBack returns to the source.
  ClearPieces();
  for (uint32_t i = 0; i < pages_.Count(); ++i) GiveBack(pages_[i]);
}

void ScriptTextReader::SetSource(ScriptSource* source, int32_t context) {
  ClearPieces();
  // The old pages must go back before source_ changes, since GiveBack calls whichever source is
  // set.
  for (uint32_t i = 0; i < pages_.Count(); ++i) GiveBack(pages_[i]);
  source_ = source;
  context_ = context;
  current_ = -1;
  offset_ = 0;
  position_ = 0;
}

void ScriptTextReader::SetLexer(const LexerTables* tables) {
  tables_ = tables;
  mode_ = tables->initialMode;
  SetMode(tables->initialMode);
}

void ScriptTextReader::SetMode(uint32_t mode) {
  if (tables_ == nullptr || mode >= tables_->modeCount) return;
  mode_ = mode;
  const LexerMode& tables = tables_->modes[mode];
  automaton_.classOf = tables.classOf;
  automaton_.transitions = tables.transitions;
  automaton_.width = tables.width;
}

// Null data marks a free descriptor, so a second call does nothing and no page is released twice.
// The slice wraps the source's buffer and is therefore dropped before the source takes the page
// back.
void ScriptTextReader::GiveBack(ScriptPage& page) {
  if (page.data == nullptr) return;
  page.slice.Release();
  page.data = nullptr;
  source_->ReleasePage(page.id);
}

int32_t ScriptTextReader::LoadPageOnce(int64_t position) {
  for (uint32_t i = 0; i < pages_.Count(); ++i) {
    const ScriptPage& page = pages_[i];
    // The end is exclusive: a page with start 100 and span 50 serves 100 to 149, and 150 needs
    // another page.
    if (page.data != nullptr && position >= page.start && position < page.start + page.span) {
      return static_cast<int32_t>(i);
    }
  }
  // The last free descriptor, else a new one.
  int32_t slot = -1;
  for (uint32_t i = pages_.Count(); i-- > 0 && slot < 0;) {
    if (pages_[i].data == nullptr) slot = static_cast<int32_t>(i);
  }
  if (slot < 0) {
    if (pages_.AppendNew() == nullptr) return kNoRoom;
    slot = static_cast<int32_t>(pages_.Count() - 1);
  }
  ScriptPage& page = pages_[slot];
  if (source_ == nullptr || !source_->ReadPage(position, &page, context_ != 0, false)) {
    // Marks the descriptor free again, whatever a failed read left in it.
    page.data = nullptr;
    return kNoPage;
  }
  if (page.data == nullptr) return kNoPage;
  // A page whose bytes gave no unit (stray continuation bytes) has nothing
  // to wrap; it is read past like any used-up page.
  if (page.length > 0 && !page.slice.WrapUnits(page.data, page.length)) {
    // The source did deliver this page, so it is owed back even though it could not be wrapped.
    GiveBack(page);
    return kNoRoom;
  }
  return slot;
}

int32_t ScriptTextReader::LoadPage(int64_t position) {
  int32_t slot = LoadPageOnce(position);
  if (slot != kNoPage || pieceCount_ == 0) return slot;
  // The source may have refused for want of room: free every page, keeping
  // the token's text in one piece of its own, and try once more. At the end
  // of a text of known length that would only copy for nothing.
  int64_t total = source_ != nullptr ? source_->TotalLength() : 0;
  if (total >= 0 && position >= total) return kNoPage;
  if (!JoinPieces()) return kNoRoom;
  // Works only after JoinPieces: pieces still sharing a page would make ReleasePages keep it.
  ReleasePages(-1);
  return LoadPageOnce(position);
}

// Loops until a page has a unit at the cursor. For position_ 120 in a page with start 100 and span
// 50, offset_ is mapped from 120 and position_ moves to 150; if the page has no unit at that
// offset, the loop loads the page at 150.
int32_t ScriptTextReader::EnsurePage() {
  while (current_ < 0) {
    int32_t slot = LoadPage(position_);
    if (slot < 0) return slot;
    const ScriptPage& page = pages_[slot];
    // A page must cover some text, or reading would never move on.
    if (page.span <= 0) return kNoPage;
    offset_ = position_ == page.start ? 0 : source_->UnmapPosition(page.start, position_, context_);
    position_ = page.start + page.span;
    if (offset_ < page.length) current_ = slot;
  }
  return current_;
}

bool ScriptTextReader::AddPiece(const ScriptPage& page, uint32_t start, uint32_t n) {
  // An empty stretch makes no piece, as when a token ends exactly at a page boundary and the next
  // page adds nothing to it.
  if (n == 0) return true;
  if (!pieces_.Reserve(pieceCount_ + 1)) return false;
  TextSlice::GetSubSlice(page.slice, pieces_[pieceCount_], start, n);
  ++pieceCount_;
  return true;
}

bool ScriptTextReader::JoinPieces() {
  TextSlice joined;
  // The copy is made before the pieces are cleared, so running out of memory leaves the token
  // intact.
  if (!TokenText(joined)) return false;
  ClearPieces();
  pieces_[0] = joined;
  pieceCount_ = 1;
  return true;
}

int32_t ScriptTextReader::ScanToken(int32_t* entry) {
  ClearPieces();
  lastAccept_ = -1;
  int32_t slot = EnsurePage();
  if (slot == kNoPage) return kScanEnd;
  if (slot == kNoRoom) return kScanNoMemory;

  // Reset once per token, not per page: the state carries over, so "while" split after "whi" is
  // still one token with the pieces "whi" and "le".
  automaton_.state = 0;
  uint32_t pieceStart = offset_;
  for (;;) {
    const ScriptPage& page = pages_[current_];
    uint32_t at = offset_;
    int32_t budget = INT32_MAX;
    if (automaton_.Scan(page.data, &at, page.length - offset_, &budget)) {
      if (!AddPiece(page, pieceStart, at - pieceStart)) return kScanNoMemory;
      offset_ = at;
      // A used-up page stops being current; position_ already holds its end, where the next scan
      // goes on.
      if (offset_ >= page.length) current_ = -1;
      break;
    }
    // The page ended inside the token: it goes on at the start of the next.
    if (!AddPiece(page, pieceStart, page.length - pieceStart)) return kScanNoMemory;
    current_ = -1;
    slot = EnsurePage();
    if (slot == kNoRoom) return kScanNoMemory;
    if (slot == kNoPage) {
      // The text ends the token: the state reached decides.
      uint32_t none = 0;
      automaton_.Scan(nullptr, &none, 0, &budget);
      break;
    }
    pieceStart = offset_;
  }
  // The result is the entry number plus 1, so 5 means entry 4 and 0 means not accepted. On
  // kScanNoToken the pieces and the cursor stay where the automaton stopped; nothing is wound
  // back.
  if (automaton_.result <= 0) return kScanNoToken;
  lastAccept_ = automaton_.result - 1;
  *entry = lastAccept_;
  return kScanToken;
}

bool ScriptTextReader::AcceptInfo(int32_t entry, uint16_t* type) {
  if (tables_ == nullptr || entry < 0 || static_cast<uint32_t>(entry) >= tables_->acceptCount) {
    return false;
  }
  const LexerAcceptEntry& accept = tables_->accepting[entry];
  // The switch and the type apply to skipped entries too: action 0x26 changes the mode and then
  // answers false, 0x21 changes it and answers true.
  if ((accept.action & kLexerSwitchMode) != 0) SetMode(accept.mode);
  *type = accept.type;
  return (accept.action & ~kLexerSwitchMode) <= kLexerDeliverText;
}

bool ScriptTextReader::TokenTextRange(uint32_t first, uint32_t offset, uint32_t last, uint32_t end,
                                      TextSlice& out) const {
  out.Release();
  // Testing last first keeps the later tests from reading pieces that do not exist.
  if (last >= pieceCount_ || first > last || end > pieces_[last].Length() ||
      offset > pieces_[first].Length() || (first == last && offset > end)) {
    return false;
  }
  uint64_t total = 0;
  for (uint32_t i = first; i <= last; ++i) total += pieces_[i].Length();
  // With the pieces "whi" and "le", offset 1 and end 1, the total is 5 - (1 + 1) = 3, giving
  // "hil".
  total -= offset + (pieces_[last].Length() - end);
  if (total == 0) return true;
  // Room for the whole text is made here, which the unchecked appends below rely on.
  if (total > UINT32_MAX || !out.Reserve(static_cast<uint32_t>(total))) return false;
  for (uint32_t i = first; i <= last; ++i) {
    uint32_t from = i == first ? offset : 0;
    uint32_t to = i == last ? end : pieces_[i].Length();
    out.AppendRangeUnchecked(to - from, pieces_[i].Data() + from);
  }
  return true;
}

bool ScriptTextReader::TokenText(TextSlice& out) const {
  // Without pieces, pieceCount_ - 1 would wrap around, so the empty text is answered here.
  if (pieceCount_ == 0) {
    out.Release();
    return true;
  }
  return TokenTextRange(0, 0, pieceCount_ - 1, pieces_[pieceCount_ - 1].Length(), out);
}

uint32_t ScriptTextReader::TokenLength() const {
  uint32_t length = 0;
  for (uint32_t i = 0; i < pieceCount_; ++i) length += pieces_[i].Length();
  return length;
}

void ScriptTextReader::DropLastPiece() {
  if (pieceCount_ > 0) pieces_[--pieceCount_].Release();
}

void ScriptTextReader::ClearPieces() {
  while (pieceCount_ > 0) DropLastPiece();
}

uint16_t ScriptTextReader::LookupToken(const uint16_t* tree) const {
  uint32_t state = 0;
  uint16_t value = 0;
  for (uint32_t i = 0; i < pieceCount_; ++i) {
    const TextSlice& piece = pieces_[i];
    // The tree state runs on from piece to piece, so a word split between pages is found like a
    // whole one.
    if (TernaryTreeAdvanceFolded(&state, tree, piece.Data(), piece.Length(), &value)) return 0;
  }
  return value;
}

uint16_t ScriptTextReader::LookupTokenExact(const uint16_t* tree, uint32_t first,
                                            uint32_t offset) const {
  uint32_t state = 0;
  uint16_t value = 0;
  for (uint32_t i = first; i < pieceCount_; ++i) {
    const TextSlice& piece = pieces_[i];
    uint32_t from = i == first ? offset : 0;
    // An offset at the end of the first piece starts the lookup in the next one.
    if (from >= piece.Length()) continue;
    if (TernaryTreeAdvance(&state, tree, piece.Data() + from, piece.Length() - from, &value)) {
      return 0;
    }
  }
  return value;
}

// Cached pages and the pieces stay; the next EnsurePage finds or loads the page for the new
// position.
void ScriptTextReader::SetPosition(int64_t position) {
  current_ = -1;
  position_ = position;
}

int64_t ScriptTextReader::Position() {
  if (current_ < 0) return position_;
  // position_ would be wrong here, as it names the end of the current page.
  return source_->MapPosition(pages_[current_].start, offset_, context_);
}

char16_t ScriptTextReader::CurrentUnit() {
  // May load a page; a failure to load also gives 0.
  if (EnsurePage() < 0) return 0;
  return pages_[current_].data[offset_];
}

void ScriptTextReader::ReleasePages(int32_t keep) {
  for (uint32_t i = 0; i < pages_.Count(); ++i) {
    ScriptPage& page = pages_[i];
    // The page's own slice counts as one reference, so more than one means that a piece or another
    // slice still uses the text.
    if (static_cast<int32_t>(i) == keep || page.data == nullptr || page.slice.RefCount() > 1) {
      continue;
    }
    if (static_cast<int32_t>(i) == current_) {
      // The cursor must be turned into a source position while its page is still held.
      position_ = Position();
      current_ = -1;
    }
    GiveBack(page);
  }
}

uint32_t ScriptTextReader::LoadedPageCount() const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < pages_.Count(); ++i) count += pages_[i].data != nullptr;
  return count;
}
