// AspTranslator: turns an ASP page into script text that the script compiler
// can compile, keeping the page's literal texts apart.
//
// A page is literal text with code blocks between "<%" and "%>". The first
// block must be the declaration "@Language=Javascript" (exactly, once
// trimmed) and adds nothing. Each literal becomes the statement
// "Response.Write (__litteralstr n);", n its number in Literal(), followed
// by one "\r\n" for each line feed it holds, so every script line stays on
// the line of the page it came from. A block whose text starts with '='
// (after white space) becomes "Response.Write ( <expression>);"; any other
// block is copied as it is. A block ending in a letter, digit or '_' gets a
// blank after it, so the statement that follows never glues onto its last
// word (`<%x%>text` keeps the name x).
//
// The page example
//     <%@Language=Javascript%>\nHello <%= name %>!
// gives the literals "", "\nHello ", "!" and the script
//     Response.Write (__litteralstr 0);Response.Write (__litteralstr 1);\r\n
//     Response.Write (  name );Response.Write (__litteralstr 2);
//
// The source is read, not owned. Pieces and literals share no page of the
// source: they stay valid after the translator is gone. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_ASP_TRANSLATOR_H_
#define FOLIVANE_COMPILER_SCRIPT_ASP_TRANSLATOR_H_

#include <cstdint>

#include "script_source.h"
#include "script_text_reader.h"
#include "storage.h"
#include "text_slice.h"

class AspTranslator {
 public:
  AspTranslator();
  AspTranslator(const AspTranslator&) = delete;
  AspTranslator& operator=(const AspTranslator&) = delete;

  // Translates the page in the positions [start, end) of the source (the
  // context goes with every source call). False without a source, for an
  // end of -1, when a code block is not closed by "%>", when the first
  // block is not the language declaration or there is none, and out of
  // memory. Pieces and literals of an earlier call are dropped first.
  bool Translate(ScriptSource* source, int32_t context, int64_t start, int64_t end);

  // The script, piece after piece.
  uint32_t PieceCount() const { return pieces_.Count(); }
  const TextSlice& Piece(uint32_t i) const { return pieces_[i]; }
  // The page's literal texts in page order; literal n is __litteralstr n.
  uint32_t LiteralCount() const { return literals_.Count(); }
  const TextSlice& Literal(uint32_t i) const { return literals_[i]; }

  // Each false out of memory; AddCodeBlock also for a first block that is
  // not the language declaration.
  bool AddLiteral(const TextSlice& text);
  bool AddCodeBlock(const TextSlice& text);

 private:
  // Line-end pairs a piece of the constant holds.
  static constexpr uint32_t kPairsPerPiece = 14;

  bool AddPiece(const TextSlice& piece);
  // Units [start, start + n) of a constant as a piece.
  bool AddConstantPart(const TextSlice& constant, uint32_t start, uint32_t n);

  ScriptTextReader reader_;
  Storage<TextSlice> pieces_{4};
  Storage<TextSlice> literals_{4};
  // "Response.Write (__litteralstr " (its first 16 units are the write of
  // an expression) and 14 "\r\n" pairs; wrapped, not copied.
  TextSlice write_;
  TextSlice lineEnds_;
  bool languageSeen_ = false;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_ASP_TRANSLATOR_H_
