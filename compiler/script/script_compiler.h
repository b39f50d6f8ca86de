// ScriptCompiler: one compilation of one script text. This part is its
// tokenizer: it reads the text through a ScriptTextReader set to the script
// lexer, up to an end limit, counts lines, classifies identifiers (keywords
// become codes 1000 + id), converts number literals and unescapes strings.
//
// The source is not owned and must outlive the compiler. Errors are the
// compile error codes of script_tokens.h, kept in error(); nothing is
// reported from here. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_COMPILER_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_COMPILER_H_

#include <cstdint>

#include "script_source.h"
#include "script_text_reader.h"
#include "text_slice.h"

// One token as the compiler sees it.
struct ScriptToken {
  int32_t code = 0;     // a token code (script_tokens.h); -1 at the end
  TextSlice text;       // an identifier's name, a string's value, a number's text
  int32_t integer = 0;  // code 76: the value
  double real = 0;      // codes 75 and 76: the value
};

class ScriptCompiler {
 public:
  // Results of NextToken.
  enum : int32_t {
    kNextToken = 0,     // a token (see NextToken for errors 4 and 10)
    kNextNoToken = 1,   // no token at the reading position: error 9
    kNextEnd = 2,       // the end was asked for again, or the text ended
    kNextNoMemory = 3,  // error 1
  };

  // Called with the new line number at every line end; false stops the
  // compilation with error 1 (no memory for the marker).
  using LineMarkerHook = bool (*)(void* context, int32_t line);

  // Reads `source` up to the position `endLimit` (-1: to the end of the
  // text).
  ScriptCompiler(ScriptSource* source, int64_t endLimit);
  ScriptCompiler(const ScriptCompiler&) = delete;
  ScriptCompiler& operator=(const ScriptCompiler&) = delete;

  // The next token into *token. At the end limit the first call delivers
  // the end token -1, a later one returns kNextEnd. Blanks and line ends are
  // skipped; each line end adds a line, makes the position after it the
  // start of the line and goes to the line-marker hook. A string that is
  // not closed sets error 4, a number that does not convert error 10: the
  // token still comes back with kNextToken, and the caller stops there.
  int32_t NextToken(ScriptToken* token);
  void SetLineMarkerHook(LineMarkerHook hook, void* context) {
    lineMarkerHook_ = hook;
    lineMarkerContext_ = context;
  }

  int32_t error() const { return error_; }
  int32_t line() const { return line_; }
  int64_t lineStart() const { return lineStart_; }
  ScriptTextReader& reader() { return reader_; }

 private:
  // Fills the token from the reader's pieces for a token of `type`.
  int32_t TakeToken(uint16_t type, ScriptToken* token);

  int64_t endLimit_;
  int64_t lineStart_ = 0;
  ScriptTextReader reader_;
  bool endSeen_ = false;
  int32_t line_ = 1;
  int32_t error_ = 0;
  LineMarkerHook lineMarkerHook_ = nullptr;
  void* lineMarkerContext_ = nullptr;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_COMPILER_H_
