// ScriptCompiler: one compilation of one script text into a CompiledScript,
// in one pass and without a syntax tree.
//
// The tokenizer (script_tokenizer.cpp) reads the text through a
// ScriptTextReader set to the script lexer, up to an end limit, counts
// lines, classifies identifiers (keywords become codes 1000 + id), converts
// number literals and unescapes strings.
//
// The parser (script_parser.cpp) is a pushdown automaton over an explicit
// stack of rule frames, each naming a grammar rule and the step reached in
// it; the rule's action for the current token consumes it, pushes a
// sub-rule, emits code, moves on a step or pops. Popping a frame adds 1 to
// the step of the frame below, which is how a rule learns that its sub-rule
// has finished. Expressions use an operator-precedence step. Nothing
// recurses, and the stack has a fixed depth limit: passing it is error 1, as
// when memory runs out.
//
// The emission (script_emit.cpp) writes the code and tables into the target
// script as the parser goes.
//
// The source and the target are not owned and must outlive the compiler.
// Errors are the compile error codes of script_tokens.h; nothing is
// reported from here. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_COMPILER_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_COMPILER_H_

#include <cstdint>

#include "compiled_script.h"
#include "script_source.h"
#include "script_text_reader.h"
#include "storage.h"
#include "text_slice.h"

// One token as the compiler sees it.
struct ScriptToken {
  int32_t code = 0;     // a token code (script_tokens.h); -1 at the end
  TextSlice text;       // an identifier's name, a string's value, a number's text
  int32_t integer = 0;  // code 76: the value
  double real = 0;      // codes 75 and 76: the value
};

// How a compilation ended: the error code (0: none), the line, the column in
// UTF-16 units (-1 without an error) and the name of the token concerned
// (for errors 2 and 3; empty at the end of the text).
struct ScriptError {
  int32_t code = 0;
  int32_t line = 0;
  int32_t position = -1;
  TextSlice tokenText;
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

  // Frames the rule stack holds at most.
  static constexpr uint32_t kMaxRuleDepth = 10000;

  // Reads `source` up to the position `endLimit` (-1: to the end of the
  // text) and emits into `target` (may be null for the tokenizer alone).
  ScriptCompiler(ScriptSource* source, int64_t endLimit, CompiledScript* target = nullptr);
  ScriptCompiler(const ScriptCompiler&) = delete;
  ScriptCompiler& operator=(const ScriptCompiler&) = delete;
  ~ScriptCompiler();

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

  // Runs the parser from a program rule until the text ends or an error is
  // set; fills *error and returns true when no error occurred.
  bool Parse(ScriptError* error);

  // Opens a function scope: declares the function in the enclosing scope,
  // keeps the loop stack (the body starts without loops) and notes the code
  // start. False out of memory.
  bool OpenFunction(const TextSlice& name);
  // Closes the innermost scope: gives the loop stack back and writes the
  // function's range {code start, current code position}.
  void CloseFunction();
  bool HasOpenFunction() const { return scope_ != nullptr; }
  // Stops reading: gives every page back to the source.
  void ReleaseReader() { reader_.SetSource(nullptr, 0); }

  int32_t error() const { return error_; }
  int32_t line() const { return line_; }
  int64_t lineStart() const { return lineStart_; }
  ScriptTextReader& reader() { return reader_; }

 private:
  // A grammar rule reached on the stack: its kind, an operator token code
  // or a marker, two labels (-1 when not set) and the step.
  struct RuleFrame {
    int32_t kind;
    int32_t extra;
    int32_t labelA;
    int32_t labelB;
    int32_t step;
  };
  // The jump targets of a loop; -1 when not set.
  struct LoopTargets {
    int32_t continueLabel;
    int32_t breakLabel;
  };
  // An open function: the loop stack it put aside, where its code starts,
  // its range, the scope around it.
  struct FunctionScope {
    Storage<LoopTargets> savedLoops{4};
    uint32_t codeStart = 0;
    int32_t range = -1;
    FunctionScope* enclosing = nullptr;
  };

  // Tokenizer.
  int32_t TakeToken(uint16_t type, ScriptToken* token);

  // Parser (script_parser.cpp). Each Rule... gets the current token and
  // the top frame and returns whether it consumed the token.
  bool Dispatch(const ScriptToken& token);
  bool RuleStatements(const ScriptToken& token);
  bool RuleVar(const ScriptToken& token);
  bool RuleFunction(const ScriptToken& token);
  bool RuleLoop(const ScriptToken& token);
  bool RuleIf(const ScriptToken& token);
  bool RuleFor(const ScriptToken& token);
  bool RuleJumps(const ScriptToken& token);
  bool RuleUnary(const ScriptToken& token);
  bool RulePrimary(const ScriptToken& token);
  bool RulePostfix(const ScriptToken& token);
  bool RuleOperatorStep(const ScriptToken& token);
  bool RuleArguments(const ScriptToken& token);
  // Finishes a statement frame: pops it and every kind-1 frame below.
  void FinishStatement();
  // Pushes a frame; false (error 1) past the depth limit or out of memory.
  // PushRule answers as a rule that consumed its token (true when pushed),
  // PushKeepingToken as one that did not (false), so the new frame sees it.
  bool PushRule(int32_t kind, int32_t step);
  bool PushKeepingToken(int32_t kind, int32_t step);
  // Pops the top frame and leaves the token to the frame below; false.
  bool PopKeepingToken();
  // Error 12, for a frame in a step its rule does not have; false.
  bool BadStep();
  void PopRule();
  bool PushOperator(int32_t kind, int32_t op);
  bool FindLoopTarget(bool continueTarget, int32_t* label);
  bool InsideNewOperand() const;
  bool CallIsNew() const;
  void FillError(int32_t readerResult, ScriptError* error);
  RuleFrame& Top() { return rules_[depth_ - 1]; }
  const RuleFrame& FrameAt(uint32_t fromTop) const { return rules_[depth_ - 1 - fromTop]; }
  // Sets error 2 (the unexpected token) or 3 (the token expected); false.
  bool Unexpected(int32_t code);
  bool Expected(int32_t code);

  // Emission (script_emit.cpp).
  void EmitJump(uint32_t operation, int32_t label);
  void EmitReturn(bool withValue);
  void EmitDiscard();
  void EmitOperator(int32_t op);
  void EmitCall(uint32_t count);
  void EmitPushBuiltin(uint32_t id);
  void EmitPushBoolean(bool value);
  void EmitPushInteger(int32_t value);
  void EmitPushReal(double value);
  void EmitPushName(const TextSlice& name);
  void EmitPushString(const TextSlice& text);
  void EmitLookup();
  static bool EmitLineMarker(void* compiler, int32_t line);
  // Declares a name in the innermost open function (or at top level).
  int32_t Declare(const TextSlice& name, uint32_t kind, int32_t* range);
  int32_t NewLabel() { return target_->NewLabel(); }
  int32_t NewLabelHere() { return target_->NewLabelHere(); }
  void PlaceLabel(int32_t label) { target_->PlaceLabel(label); }
  // Error 1 when the target has run out of memory.
  bool TargetFailed();

  int64_t endLimit_;
  int64_t lineStart_ = 0;
  ScriptTextReader reader_;
  bool endSeen_ = false;
  int32_t line_ = 1;
  Storage<RuleFrame> rules_{4};
  uint32_t depth_ = 0;
  Storage<LoopTargets> loops_{4};
  CompiledScript* target_;
  FunctionScope* scope_ = nullptr;  // the innermost open function
  int32_t error_ = 0;
  int32_t expectedToken_ = 0;
  int32_t unexpectedToken_ = 0;
  LineMarkerHook lineMarkerHook_ = nullptr;
  void* lineMarkerContext_ = nullptr;
};

// Compiles the text of `source` up to `endLimit` into `script`. With a
// function name the whole text is the body of a function of that name (as
// event attributes are). True when the text compiled and nothing failed;
// *error tells otherwise.
bool RunScriptCompiler(ScriptSource* source, int64_t endLimit, CompiledScript* script,
                       ScriptError* error, const TextSlice* functionName);

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_COMPILER_H_
