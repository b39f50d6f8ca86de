// The emission of ScriptCompiler: code words, declarations and function
// scopes written into the target script, and the compile run.

#include <bit>
#include <new>

#include "script_compiler.h"
#include "script_tokens.h"

namespace {

// Operands of the apply operation that mark a call and a creation.
constexpr uint32_t kApplyCall = kTokenLeftParen;
constexpr uint32_t kApplyCreation = kTokenNew;

}  // namespace

// Like the other Emit methods, it writes a head word with the operation and its operand count,
// then exactly that many operand words; the two must be changed together. The operand is a label
// number and not a code position, since the target may not be placed yet; RunScriptCompiler
// resolves the labels after parsing.
void ScriptCompiler::EmitJump(uint32_t operation, int32_t label) {
  target_->EmitWord(CodeWord(operation, 1));
  target_->EmitWord(static_cast<uint32_t>(label));
}

void ScriptCompiler::EmitReturn(bool withValue) {
  target_->EmitWord(CodeWord(kOpReturn, 1));
  target_->EmitWord(withValue ? 1 : 0);
}

void ScriptCompiler::EmitDiscard() {
  target_->EmitWord(CodeWord(kOpDiscard, 1));
  target_->EmitWord(1);
}

// The operand is the operator's token code itself, so renumbering the tokens also changes the code
// that is emitted.
void ScriptCompiler::EmitOperator(int32_t op) {
  target_->EmitWord(CodeWord(kOpApply, 1));
  target_->EmitWord(static_cast<uint32_t>(op));
}

void ScriptCompiler::EmitCall(uint32_t count) {
  target_->EmitWord(CodeWord(kOpApply, 2));
  target_->EmitWord(CallIsNew() ? kApplyCreation : kApplyCall);
  target_->EmitWord(count);
}

void ScriptCompiler::EmitPushBuiltin(uint32_t id) {
  target_->EmitWord(CodeWord(kOpPushBuiltin, 1));
  target_->EmitWord(id);
}

void ScriptCompiler::EmitPushBoolean(bool value) {
  target_->EmitWord(CodeWord(kOpPushBoolean, 1));
  target_->EmitWord(value ? 1 : 0);
}

void ScriptCompiler::EmitPushInteger(int32_t value) {
  target_->EmitWord(CodeWord(kOpPushInteger, 1));
  target_->EmitWord(static_cast<uint32_t>(value));
}

// The bit pattern goes out low word first: 1.0, whose bits are 0x3FF0000000000000, is written as 0
// and then 0x3FF00000.
void ScriptCompiler::EmitPushReal(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  target_->EmitWord(CodeWord(kOpPushReal, 2));
  target_->EmitWord(static_cast<uint32_t>(bits));
  target_->EmitWord(static_cast<uint32_t>(bits >> 32));
}

void ScriptCompiler::EmitPushName(const TextSlice& name) {
  int32_t number = target_->AddString(name, true, true);
  target_->EmitWord(CodeWord(kOpPushName, 1));
  target_->EmitWord(static_cast<uint32_t>(number));
}

void ScriptCompiler::EmitPushString(const TextSlice& text) {
  int32_t number = target_->AddString(text, true, true);
  target_->EmitWord(CodeWord(kOpPushString, 1));
  target_->EmitWord(static_cast<uint32_t>(number));
}

void ScriptCompiler::EmitLookup() { target_->EmitWord(CodeWord(kOpLookup, 0)); }

// Static because it serves as a LineMarkerHook, which receives the compiler as an untyped context;
// the false result on a failed target is what stops the compilation.
bool ScriptCompiler::EmitLineMarker(void* compiler, int32_t line) {
  CompiledScript* target = static_cast<ScriptCompiler*>(compiler)->target_;
  target->EmitWord(CodeWord(kOpLineMarker, 1));
  target->EmitWord(static_cast<uint32_t>(line));
  return !target->failed();
}

// The owner is the range number of the innermost open function. *range becomes -1 before the first
// possible failure, so a caller never reads it unset.
int32_t ScriptCompiler::Declare(const TextSlice& name, uint32_t kind, int32_t* range) {
  Declaration declaration;
  declaration.owner = scope_ != nullptr ? scope_->range : -1;
  declaration.kind = kind;
  int32_t number = target_->AddString(name, true, true);
  declaration.name = static_cast<uint32_t>(number);
  declaration.range = -1;
  *range = -1;
  if (number < 0) return -1;
  return target_->AddDeclaration(declaration, range);
}

bool ScriptCompiler::OpenFunction(const TextSlice& name) {
  int32_t range;
  FunctionScope* scope = new (std::nothrow) FunctionScope;
  // Declaring comes before scope_ changes, so the function belongs to the scope around it. If the
  // allocation failed, Declare is not reached and deleting null does nothing.
  if (scope == nullptr || Declare(name, kDeclareFunction, &range) < 0) {
    delete scope;
    error_ = kScriptNoMemory;
    return false;
  }
  // The body starts with no loop around it: break and continue cannot
  // leave a function.
  scope->savedLoops = std::move(loops_);
  scope->codeStart = target_->CodeCount();
  scope->range = range;
  scope->enclosing = scope_;
  scope_ = scope;
  return true;
}

void ScriptCompiler::CloseFunction() {
  FunctionScope* scope = scope_;
  if (scope == nullptr) return;
  loops_ = std::move(scope->savedLoops);
  // A function opened at code word 10 and closed at word 25 gets the range {10, 25}; the end is
  // the position of the next word to be written.
  target_->SetRange(static_cast<uint32_t>(scope->range), {scope->codeStart, target_->CodeCount()});
  scope_ = scope->enclosing;
  delete scope;
}

bool RunScriptCompiler(ScriptSource* source, int64_t endLimit, CompiledScript* script,
                       ScriptError* error, const TextSlice* functionName) {
  *error = ScriptError();
  ScriptCompiler* compiler = new (std::nothrow) ScriptCompiler(source, endLimit, script);
  if (compiler == nullptr) {
    error->code = kScriptNoMemory;
    return false;
  }
  // An event attribute's text is the body of a function of that name, so
  // it may return.
  bool parsed = functionName == nullptr || compiler->OpenFunction(*functionName);
  if (parsed) {
    parsed = compiler->Parse(error);
  } else {
    error->code = kScriptNoMemory;
  }
  if (parsed && functionName != nullptr) compiler->CloseFunction();
  compiler->ReleaseReader();
  // Forward jumps have their targets only once the whole text is parsed. The loop after this
  // closes the scopes that a failed parse left open, so that their memory is freed.
  if (parsed) script->ResolveLabels();
  while (compiler->HasOpenFunction()) compiler->CloseFunction();
  // The parser can reach the end although the target has failed. The error code is then still 0,
  // so the next line sets one: a false result comes with a code.
  bool ok = parsed && !script->failed() && compiler->error() == kScriptOk;
  if (ok == false && error->code == kScriptOk) error->code = kScriptNoMemory;
  delete compiler;
  return ok;
}
