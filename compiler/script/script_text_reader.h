// ScriptTextReader: the layer between a script source and every lexer of
// the script engine (the script tokenizer, the ASP page translator, the HTML
// tag reader). It reads the source page by page, keeps the loaded pages in a
// small cache, runs the lexer's table-driven automaton (core's
// TokenAutomaton) over the UTF-16 units, and hands the token just read to
// the lexer as a list of pieces that share the pages' buffers, so a token
// may span pages without being copied.
//
// A token ends where the automaton has no transition and counts only when
// the state it ended in accepts: there is no falling back to a shorter
// token.
//
// The source is not owned; every page the reader loads it gives back (in
// ReleasePages, SetSource and the destructor). Pieces and their pages stay
// valid until the next ScanToken, ClearPieces or ReleasePages; TokenText
// copies, so a token's text outlives them. Failures come back as results;
// nothing is reported. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_TEXT_READER_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_TEXT_READER_H_

#include <cstdint>

#include "core_string.h"
#include "script_source.h"
#include "storage.h"
#include "text_slice.h"
#include "token_automaton.h"

// Character classes the automaton tells apart: units 0-127 by value, 128 for
// every other unit, 129 for ZWNJ and CJK characters.
inline constexpr uint32_t kLexerClassCount = 130;

// One mode of a lexer: classOf maps a class (above) to a column of the
// transition rows; each of stateCount rows has `width` entries, the last
// being the state's accepting entry number + 1 (0: the state does not
// accept). A next state of -1 ends the token before the character, -2 - k
// after it with accepting entry k - 1.
struct LexerMode {
  const uint8_t* classOf;
  const int8_t* transitions;
  uint32_t width;
  uint32_t stateCount;
};

// Action bits of an accepting entry.
enum : uint16_t {
  kLexerDeliver = 0,        // a token without text
  kLexerDeliverText = 1,    // a token with its text
  kLexerSkip = 6,           // read and dropped (white space, line ends)
  kLexerSwitchMode = 0x20,  // then continue in `mode`
};

struct LexerAcceptEntry {
  uint16_t action;
  uint16_t type;
  uint8_t mode;
};

struct LexerTables {
  const LexerMode* modes;
  uint32_t modeCount;
  const LexerAcceptEntry* accepting;
  uint32_t acceptCount;
  uint32_t initialMode;
};

class ScriptTextReader {
 public:
  // Results of ScanToken.
  enum : int32_t {
    kScanToken = 0,     // a token, with its accepting entry
    kScanNoToken = 1,   // the text at the position is no token
    kScanEnd = 2,       // no text left (no page could be loaded)
    kScanNoMemory = 3,  // a piece or a cache slot could not be stored
  };

  ScriptTextReader();
  ScriptTextReader(const ScriptTextReader&) = delete;
  ScriptTextReader& operator=(const ScriptTextReader&) = delete;
  ~ScriptTextReader();

  // Gives back the pages of the former source and starts reading the new
  // one at position 0. The context goes with every source call (non-zero:
  // the source's inner source).
  void SetSource(ScriptSource* source, int32_t context);
  // Installs the lexer's tables (kept, not copied) in their initial mode.
  void SetLexer(const LexerTables* tables);
  // Makes mode n current; a mode the tables lack is ignored.
  void SetMode(uint32_t mode);
  uint32_t Mode() const { return mode_; }

  // Reads the next token from the position into the pieces. Returns a
  // result above; with kScanToken, *entry is the accepting entry.
  int32_t ScanToken(int32_t* entry);
  // Applies the entry's mode switch; true when the entry is a token (not
  // skipped), with its type in *type.
  bool AcceptInfo(int32_t entry, uint16_t* type);

  // All pieces joined into `out` (a copy); false out of memory.
  bool TokenText(TextSlice& out) const;
  // The units from `offset` in piece `first` to `end` in piece `last`
  // joined into `out`; false out of memory or for a range outside the
  // pieces.
  bool TokenTextRange(uint32_t first, uint32_t offset, uint32_t last, uint32_t end,
                      TextSlice& out) const;
  uint32_t TokenLength() const;
  uint32_t PieceCount() const { return pieceCount_; }
  const TextSlice& Piece(uint32_t i) const { return pieces_[i]; }
  void DropLastPiece();
  void ClearPieces();
  // The token's text looked up in a ternary tree with a-z folded to A-Z;
  // the value stored for it, 0 when the text is not in the tree.
  uint16_t LookupToken(const uint16_t* tree) const;
  // The same without folding, from `offset` in piece `first`.
  uint16_t LookupTokenExact(const uint16_t* tree, uint32_t first, uint32_t offset) const;

  // Forgets the current page; the next scan reads on from `position`.
  void SetPosition(int64_t position);
  // The position of the cursor as the source counts it.
  int64_t Position();
  // The unit at the cursor; 0 at the end of the text.
  char16_t CurrentUnit();
  // Gives back every cached page except descriptor `keep` that no piece
  // shares any more.
  void ReleasePages(int32_t keep);
  // ReleasePages keeping the current page.
  void ReleaseUnusedPages() { ReleasePages(current_); }
  // Pages held now (a test's view of the cache).
  uint32_t LoadedPageCount() const;

  // Scratch text of the lexer that owns the reader (UTF-16).
  String lexerText;

 private:
  // Results of EnsurePage besides a descriptor index.
  static constexpr int32_t kNoPage = -1;
  static constexpr int32_t kNoRoom = -2;

  // Makes the page of position_ current (with the cursor on position_);
  // kNoPage at the end of the text, kNoRoom when the cache cannot grow.
  int32_t EnsurePage();
  // The descriptor holding `position`, loading its page when needed.
  int32_t LoadPage(int64_t position);
  int32_t LoadPageOnce(int64_t position);
  void GiveBack(ScriptPage& page);
  // Appends units [start, start + n) of the page as a piece.
  bool AddPiece(const ScriptPage& page, uint32_t start, uint32_t n);
  // Joins the pieces into one owned piece, so no page is needed for them.
  bool JoinPieces();

  ScriptSource* source_ = nullptr;
  int32_t context_ = 0;
  Storage<ScriptPage> pages_{2};
  // The cursor: the current descriptor (-1 none) and the offset in it; with
  // no current page, position_ is where reading goes on.
  int32_t current_ = -1;
  uint32_t offset_ = 0;
  int64_t position_ = 0;
  // The pieces of the last token: the first pieceCount_ elements.
  Storage<TextSlice> pieces_{4};
  uint32_t pieceCount_ = 0;

  const LexerTables* tables_ = nullptr;
  uint32_t mode_ = 0;
  TokenAutomaton automaton_;
  int32_t lastAccept_ = -1;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_TEXT_READER_H_
