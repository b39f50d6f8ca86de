// The tokenizer half of ScriptCompiler.

#include "identifier_table.h"
#include "script_compiler.h"
#include "script_lexer.h"
#include "script_number.h"
#include "script_token_text.h"
#include "script_tokens.h"

namespace {

// A string token is closed when it ends with its opening quote and that
// quote is not escaped (an even run of backslashes before it). An unclosed
// string stops at a line end or at the end of the text.
bool IsClosedString(const TextSlice& text) {
  const char16_t* units = text.Data();
  const uint32_t n = text.Length();
  // A lone quote is its own first and last unit, so the length test has to reject it.
  if (n < 2 || units[n - 1] != units[0]) return false;
  uint32_t backslashes = 0;
  while (backslashes < n - 2 && units[n - 2 - backslashes] == '\\') ++backslashes;
  // The count stops short of the opening quote. With one backslash before the last quote the
  // string is still open; with two, they escape each other and the quote closes it.
  return backslashes % 2 == 0;
}

}  // namespace

// A negative endLimit turns the position limit off. Without a target no line marker hook is set
// here, so lines are counted but not marked.
ScriptCompiler::ScriptCompiler(ScriptSource* source, int64_t endLimit, CompiledScript* target)
    : endLimit_(endLimit), target_(target) {
  reader_.SetSource(source, 0);
  reader_.SetLexer(&kScriptLexerTables);
  if (target != nullptr) SetLineMarkerHook(EmitLineMarker, this);
}

ScriptCompiler::~ScriptCompiler() {
  while (scope_ != nullptr) {
    FunctionScope* enclosing = scope_->enclosing;
    delete scope_;
    scope_ = enclosing;
  }
}

// Scans until the reader accepts an entry as a token, passing over the text of the others and
// counting lines on the way. At the end limit the first call delivers a kTokenEnd token and later
// calls return kNextEnd, which endSeen_ keeps apart. When the scan itself runs out of text,
// kNextEnd comes at once, with no end token.
int32_t ScriptCompiler::NextToken(ScriptToken* token) {
  for (;;) {
    // The last token's text has been taken: only the page read on stays.
    reader_.ClearPieces();
    reader_.ReleaseUnusedPages();
    if (endLimit_ >= 0 && reader_.Position() >= endLimit_) {
      if (endSeen_) return kNextEnd;
      endSeen_ = true;
      token->code = kTokenEnd;
      token->text.Release();
      return kNextToken;
    }
    int32_t entry = 0;
    switch (reader_.ScanToken(&entry)) {
      case ScriptTextReader::kScanToken:
        break;
      case ScriptTextReader::kScanNoToken:
        error_ = kScriptBadToken;
        return kNextNoToken;
      case ScriptTextReader::kScanNoMemory:
        error_ = kScriptNoMemory;
        return kNextNoMemory;
      default:
        return kNextEnd;
    }
    uint16_t type = 0;
    if (reader_.AcceptInfo(entry, &type)) return TakeToken(type, token);

    // The skipped text is still held here, because the pieces are cleared only at the top of the
    // next round.
    char16_t first = reader_.Piece(0).Data()[0];
    if (first == '\n' || first == '\r') {
      // The count goes up before the hook runs, so the hook gets the number of the line that
      // begins here. One skipped match adds at most one line.
      ++line_;
      lineStart_ = reader_.Position();
      if (lineMarkerHook_ != nullptr && !lineMarkerHook_(lineMarkerContext_, line_)) {
        error_ = kScriptNoMemory;
        return kNextNoMemory;
      }
    }
  }
}

// Fills the token from the text just scanned. A bad number or an unclosed string sets error_ but
// still returns kNextToken, so the return value alone does not show these errors; only lack of
// memory changes it.
int32_t ScriptCompiler::TakeToken(uint16_t type, ScriptToken* token) {
  token->code = type;
  token->integer = 0;
  token->real = 0;
  token->text.Release();
  if (type < kTokenIdentifier) return kNextToken;  // an operator
  if (!reader_.TokenText(token->text)) {
    error_ = kScriptNoMemory;
    return kNextNoMemory;
  }
  const char16_t* units = token->text.Data();
  const uint32_t n = token->text.Length();
  switch (type) {
    case kTokenIdentifier: {
      uint16_t id = IdentifierTable::Lookup(units, n);
      if (id >= kIdBreak && id <= kIdLastKeyword) {
        token->code = kTokenKeywordBase + id;  // the code says it all
        token->text.Release();
      }
      break;
    }
    case kTokenDecimal:
    case kTokenOctal:
    case kTokenHex:
      // Octal and hexadecimal codes end here: a parsed number leaves as kTokenDecimal or
      // kTokenReal. The marker in real says that the value is in integer, and real is then
      // overwritten with the same value, so a decimal token carries both.
      if (!ParseIntegerText(n, 0, units, &token->integer, &token->real)) {
        error_ = kScriptBadNumber;
      } else if (IsIntegerMarker(token->real)) {
        token->code = kTokenDecimal;
        token->real = token->integer;
      } else {
        token->code = kTokenReal;
      }
      break;
    case kTokenReal:
      if (!ParseRealText(units, n, &token->real)) error_ = kScriptBadNumber;
      break;
    case kTokenString: {
      if (!IsClosedString(token->text)) {
        error_ = kScriptNewLineInString;
        break;
      }
      TextSlice inner;
      // A closed string has at least its two quotes, so n - 2 cannot wrap; an empty literal gives
      // length 0.
      TextSlice::GetSubSlice(token->text, inner, 1, n - 2);
      if (!UnescapeScriptString(token->text, inner)) {
        error_ = kScriptNoMemory;
        return kNextNoMemory;
      }
      break;
    }
    default:
      break;
  }
  return kNextToken;
}
