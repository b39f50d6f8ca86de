/*
 * Cuts a page into tokens with the lexer tables and appends the script text for them, in page
 * order, to a list of pieces, while literal texts go to a second list and are referred to by
 * number. Translate empties both lists, drives the reader and hands each accepted token, without
 * its delimiter, to AddLiteral or AddCodeBlock. The two constants wrapped by the constructor
 * supply the repeated script text as sub-slices. languageSeen_ is the state kept between blocks:
 * until the declaration has been met, no other block is accepted.
 */
#include "asp_translator.h"

#include "asp_lexer.h"

namespace {

constexpr char16_t kWriteLiteral[] = u"Response.Write (__litteralstr ";
constexpr uint32_t kWriteLiteralUnits = 30;
constexpr uint32_t kWriteExpressionUnits = 16;  // "Response.Write ("
static_assert(sizeof kWriteLiteral / sizeof(char16_t) == kWriteLiteralUnits + 1);

constexpr char16_t kLineEnds[] = u"\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
constexpr uint32_t kLineEndUnits = 28;
static_assert(sizeof kLineEnds / sizeof(char16_t) == kLineEndUnits + 1);

constexpr char16_t kLanguageDeclaration[] = u"@Language=Javascript";
constexpr uint32_t kLanguageDeclarationUnits = 20;
static_assert(sizeof kLanguageDeclaration / sizeof(char16_t) == kLanguageDeclarationUnits + 1);

bool IsWordUnit(char16_t unit) {
  return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') ||
         (unit >= '0' && unit <= '9') || unit == '_';
}

}  // namespace

AspTranslator::AspTranslator() {
  // Wrapping only fails out of memory; Translate then finds the constants
  // empty and fails.
  write_.WrapUnits(kWriteLiteral, kWriteLiteralUnits);
  lineEnds_.WrapUnits(kLineEnds, kLineEndUnits);
}

bool AspTranslator::AddPiece(const TextSlice& piece) { return pieces_.Append(piece) >= 0; }

bool AspTranslator::AddConstantPart(const TextSlice& constant, uint32_t start, uint32_t n) {
  TextSlice part;
  TextSlice::GetSubSlice(constant, part, start, n);
  return AddPiece(part);
}

bool AspTranslator::AddLiteral(const TextSlice& text) {
  // The index Append gives is the number written into the script, so the first literal of a page
  // yields the tail "0);" and the order of this list must not change afterwards.
  int32_t number = literals_.Append(text);
  if (number < 0) return false;
  TextSlice tail;
  if (!tail.AppendUnsigned(static_cast<uint32_t>(number)) || !tail.AppendUnits(2, u");") ||
      !AddPiece(write_) || !AddPiece(tail)) {
    return false;
  }
  // A literal with 20 line feeds adds two pieces, one of 14 pairs (28 units) and one of 6 (12
  // units), because the constant holds no more than 14 pairs.
  for (uint32_t pairs = text.CountUnit('\n'); pairs > 0;) {
    uint32_t n = pairs < kPairsPerPiece ? pairs : kPairsPerPiece;
    if (!AddConstantPart(lineEnds_, 0, 2 * n)) return false;
    pairs -= n;
  }
  return true;
}

bool AspTranslator::AddCodeBlock(const TextSlice& text) {
  if (!languageSeen_) {
    TextSlice trimmed = text;
    trimmed.TrimWhitespace(true);
    if (trimmed.CompareUnits(kLanguageDeclaration, kLanguageDeclarationUnits, false) != 0) {
      return false;
    }
    languageSeen_ = true;
    return true;
  }
  TextSlice block = text;
  TextSlice start = text;
  start.TrimWhitespace(false);
  if (start.Length() > 0 && start.Data()[0] == '=') {
    // The leading white space holds no '=', so the first one is this one.
    if (!block.ReplaceUnit(1, '=', ' ') || !block.AppendUnits(2, u");") ||
        !AddConstantPart(write_, 0, kWriteExpressionUnits)) {
      return false;
    }
  }
  if (block.Length() > 0 && !AddPiece(block)) return false;
  // An expression block ends in ';' by now and gets no blank; this concerns copied blocks such as
  // "x".
  if (block.Length() > 0 && IsWordUnit(block.Data()[block.Length() - 1])) {
    return AddConstantPart(write_, 14, 1);  // the blank of "Response.Write ("
  }
  return true;
}

bool AspTranslator::Translate(ScriptSource* source, int32_t context, int64_t start, int64_t end) {
  pieces_.Clear();
  literals_.Clear();
  languageSeen_ = false;
  if (source == nullptr || end == -1 || write_.IsEmpty() || lineEnds_.IsEmpty()) return false;
  reader_.SetSource(source, context);
  reader_.SetLexer(&kAspLexerTables);
  reader_.SetPosition(start);
  bool ok = true;
  while (ok && reader_.Position() < end) {
    int32_t entry = 0;
    int32_t result = reader_.ScanToken(&entry);
    // A range reaching past the text ends with it; the page still needs its
    // declaration.
    if (result == ScriptTextReader::kScanEnd) break;
    if (result != ScriptTextReader::kScanToken) {
      ok = false;
      break;
    }
    uint16_t type = 0;
    if (!reader_.AcceptInfo(entry, &type)) continue;
    TextSlice text;
    if (!reader_.TokenText(text)) {
      ok = false;
      break;
    }
    // A literal that ran to the end of the page has no delimiter, so cutting two units there would
    // lose page text.
    if (type != kAspLiteralEnd) text.EraseRange(text.Length() - 2, 2);  // "<%" or "%>"
    ok = type == kAspCodeBlock ? AddCodeBlock(text) : AddLiteral(text);
  }
  reader_.SetSource(nullptr, 0);
  // A page of literal text alone scans without an error but still fails here, as no block has set
  // languageSeen_.
  return ok && languageSeen_;
}
