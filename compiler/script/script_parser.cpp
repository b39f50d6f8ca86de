// The parser of ScriptCompiler: the rules of the statement and expression
// grammar as steps of frames on an explicit stack.

#include <initializer_list>

#include "identifier_table.h"
#include "script_compiler.h"
#include "script_tokens.h"

namespace {

// Compiles script tokens to code in one pass, with the grammar's nesting held in frames on rules_
// instead of in recursive calls. Parse hands each token to the rule of the top frame until a rule
// returns true, meaning the token is used up; false offers it again to whichever frame is then on
// top, unless error_ is set. Rules push frames for nested parts, and PopRule advances the step of
// the frame beneath, which tells the outer rule that the part is complete. Code is emitted along
// the way through target_, with labels for forward jumps and loops_ for the targets of break and
// continue.
enum RuleKind : int32_t {
  kRuleProgram = 0,    // the statement list at top level
  kRuleStatement = 1,  // one statement: the body of if, else, while, do, for
  kRuleVar = 2,
  kRuleFunction = 3,
  kRuleWhile = 4,
  kRuleDo = 5,
  kRuleIf = 6,
  kRuleFor = 7,
  kRuleReturn = 8,
  kRuleContinue = 9,
  kRuleBreak = 10,
  kRuleSwitch = 11,
  kRuleCase = 12,
  kRuleDefault = 13,
  kRuleExpressionStatement = 14,
  kRuleBlock = 16,   // a statement list in braces
  kRuleUnary = 18,   // an expression starts here: prefix operators
  kRuleBinary = 20,  // a binary operator awaiting its right operand
  kRuleConditional = 21,
  kRulePostfix = 22,  // member access, index and call after an operand
  kRulePrimary = 23,  // step 0: an operand; step 1: the operator after it
  kRuleParenthesised = 24,
  kRuleNew = 25,
  kRuleArguments = 26,
};

// Relies on the numbering of RuleKind: statement rules are at or below kRuleBlock and expression
// rules above it. A new rule needs a value on the proper side, or InsideNewOperand stops its
// search at the wrong frame.
constexpr bool IsStatementKind(int32_t kind) { return kind <= kRuleBlock; }
// The kinds that own an entry in loops_. PushRule appends it and PopRule removes it by this same
// test, so the two stay paired.
constexpr bool HasLoopTargets(int32_t kind) {
  return kind == kRuleWhile || kind == kRuleDo || kind == kRuleFor || kind == kRuleSwitch;
}
// Being constexpr, it can serve as a case label. Subtracting kTokenKeywordBase gives the
// identifier id back, which RulePostfix and FillError rely on.
constexpr int32_t Keyword(IdentifierId id) {
  return static_cast<int32_t>(kTokenKeywordBase) + static_cast<int32_t>(id);
}

// The rule a statement keyword starts; -1 for any other token.
int32_t StatementRule(int32_t code) {
  switch (code) {
    case Keyword(kIdBreak):
      return kRuleBreak;
    case Keyword(kIdSwitch):
      return kRuleSwitch;
    case Keyword(kIdCase):
      return kRuleCase;
    case Keyword(kIdDefault):
      return kRuleDefault;
    case Keyword(kIdReturn):
      return kRuleReturn;
    case Keyword(kIdContinue):
      return kRuleContinue;
    case Keyword(kIdFor):
      return kRuleFor;
    case Keyword(kIdWhile):
      return kRuleWhile;
    case Keyword(kIdDo):
      return kRuleDo;
    case Keyword(kIdIf):
      return kRuleIf;
    case Keyword(kIdFunction):
      return kRuleFunction;
    case Keyword(kIdVar):
      return kRuleVar;
    default:
      return -1;
  }
}

// The operator step's two tables, indexed by token code: what a token does
// after an operand, and how tightly it binds.
enum OperatorKind : uint8_t {
  kEndsExpression = 0,
  kUnaryOrPostfix = 1,
  kBinary = 2,
  kConditional = 3,
};

struct OperatorTables {
  uint8_t kind[kTokenHex + 1];
  uint8_t precedence[kTokenHex + 1];
};

// A higher number binds tighter. Codes that are not listed stay zero and so end the expression.
// The comma is listed as ending it too, which leaves the comma to RuleVar and RuleArguments as
// their separator.
constexpr OperatorTables BuildOperatorTables() {
  OperatorTables t{};
  auto set = [&t](std::initializer_list<int32_t> codes, OperatorKind kind, uint8_t precedence) {
    for (int32_t code : codes) {
      t.kind[code] = kind;
      t.precedence[code] = precedence;
    }
  };
  set({kTokenAssign, kTokenMinusAssign, kTokenPlusAssign, kTokenModAssign, kTokenDivAssign,
       kTokenMulAssign, kTokenAndAssign, kTokenOrAssign, kTokenUshrAssign, kTokenShrAssign,
       kTokenShlAssign, kTokenXorAssign},
      kBinary, 1);
  set({kTokenQuestion}, kConditional, 2);
  set({kTokenColon}, kEndsExpression, 2);
  set({kTokenLogicalOr}, kBinary, 3);
  set({kTokenLogicalAnd}, kBinary, 4);
  set({kTokenBitOr}, kBinary, 5);
  set({kTokenBitXor}, kBinary, 6);
  set({kTokenBitAnd}, kBinary, 7);
  set({kTokenEqual, kTokenNotEqual, kTokenStrictEqual, kTokenStrictNotEqual}, kBinary, 10);
  set({kTokenLess, kTokenGreater, kTokenLessEqual, kTokenGreaterEqual}, kBinary, 11);
  set({kTokenShl, kTokenShr, kTokenUshr}, kBinary, 12);
  set({kTokenPlus, kTokenMinus}, kBinary, 13);
  set({kTokenMul, kTokenDiv, kTokenMod}, kBinary, 14);
  set({kTokenDecrement, kTokenIncrement, kTokenPostDecrement, kTokenPostIncrement, kTokenTypeof,
       kTokenDelete, kTokenLiteralString},
      kUnaryOrPostfix, 15);
  set({kTokenNew}, kEndsExpression, 15);
  set({kTokenDot, kTokenLeftBracket}, kBinary, 16);
  set({kTokenBitNot, kTokenNot, kTokenNegate}, kUnaryOrPostfix, 16);
  set({kTokenRightBracket, kTokenRightParen}, kEndsExpression, 16);
  set({kTokenComma}, kEndsExpression, 0);
  return t;
}

constexpr OperatorTables kOperators = BuildOperatorTables();

// The operator-step kind of a token: only codes 22 to 73 have one, and '('
// is left to the postfix chain.
uint8_t OperatorKindOf(int32_t code) {
  if (code < kTokenColon || code > kTokenNegate || code == kTokenLeftParen) return kEndsExpression;
  return kOperators.kind[code];
}

// The right brace and the end of the text count as well as the semicolon, so in "{ return a }" the
// return needs no semicolon. Callers keep the token, because the enclosing statement list still
// has to act on it.
bool IsTerminator(int32_t code) {
  return code == kTokenSemicolon || code == kTokenRightBrace || code == kTokenEnd;
}

// Non-consuming dispatches one token may go through; the rules move on at
// every one, so only a fault in them could reach this.
constexpr uint32_t kMaxDispatches = 8 * ScriptCompiler::kMaxRuleDepth;

// The marks of a for frame's extra word: what its header held.
enum : int32_t {
  kForVar = 1,
  kForInitialiser = 2,
  kForCondition = 4,
  kForIncrement = 8,
};

}  // namespace

// Runs until the reader stops giving tokens or an error is set; both ways out of the loop go
// through FillError, so error->code is set whenever the loop ends.
bool ScriptCompiler::Parse(ScriptError* error) {
  depth_ = 0;
  if (!PushRule(kRuleProgram, 0)) {
    FillError(kNextToken, error);
    return false;
  }
  ScriptToken token;
  for (;;) {
    int32_t result = NextToken(&token);
    if (result != kNextToken || depth_ == 0 || error_ != 0) {
      FillError(result, error);
      break;
    }
    uint32_t dispatches = 0;
    // One token can close many frames. In "a - b * c;" the semicolon ends the operand c, then the
    // frames of * and -, then the expression statement, and only then does the statement list
    // consume it.
    while (!Dispatch(token) && error_ == 0) {
      if (++dispatches > kMaxDispatches) error_ = kScriptBadRule;
    }
    // The emitters' results are not tested one by one in the rules; a failed target is picked up
    // here, once per token.
    if (error_ == 0) TargetFailed();
    if (error_ != 0) {
      FillError(kNextToken, error);
      break;
    }
  }
  return error->code == kScriptOk;
}

bool ScriptCompiler::Dispatch(const ScriptToken& token) {
  RuleFrame& frame = Top();
  switch (frame.kind) {
    case kRuleProgram:
    case kRuleStatement:
    case kRuleBlock:
      return RuleStatements(token);
    case kRuleVar:
      return RuleVar(token);
    case kRuleFunction:
      return RuleFunction(token);
    case kRuleWhile:
    case kRuleDo:
      return RuleLoop(token);
    case kRuleIf:
      return RuleIf(token);
    case kRuleFor:
      return RuleFor(token);
    case kRuleReturn:
    case kRuleContinue:
    case kRuleBreak:
      return RuleJumps(token);
    case kRuleSwitch:
    case kRuleCase:
    case kRuleDefault:
    case kRuleConditional:
      error_ = kScriptNotImplemented;
      return false;
    case kRuleExpressionStatement:
      // Step 0 leaves the token for the expression. Back at step 1 the value is on hand and nobody
      // uses it, so it is discarded, and the token that ended the expression goes to the statement
      // list.
      if (frame.step == 0) return PushKeepingToken(kRuleUnary, 0);
      EmitDiscard();
      return PopKeepingToken();
    case kRuleUnary:
      return RuleUnary(token);
    case kRuleBinary:
      // PushOperator creates this frame at step 2, with the operator already consumed. Step 3
      // means the right operand is complete, and popping the frame emits the operator.
      if (frame.step == 2) return PushKeepingToken(kRuleUnary, 0);
      if (frame.step == 3) {
        return PopKeepingToken();
      }
      break;
    case kRulePostfix:
      return RulePostfix(token);
    case kRulePrimary:
      return frame.step == 0 ? RulePrimary(token) : RuleOperatorStep(token);
    case kRuleParenthesised:
      if (frame.step == 1) return PushKeepingToken(kRuleUnary, 0);
      if (frame.step == 2) {
        if (token.code != kTokenRightParen) return Expected(kTokenRightParen);
        // The pop moves the postfix frame beneath from step 0 to step 1, so a member access, index
        // or call may follow the closing parenthesis.
        PopRule();
        return true;
      }
      break;
    case kRuleNew:
      // The operand starts as a primary rather than a unary rule, so a prefix operator directly
      // after new is an unexpected token.
      if (frame.step == 1) return PushKeepingToken(kRulePrimary, 0);
      if (frame.step == 2) {
        if (token.code == kTokenLeftParen) return PushRule(kRuleArguments, 1);
        EmitCall(0);  // a creation without arguments
        return PopKeepingToken();
      }
      if (frame.step == 3) {
        // RuleArguments leaves its closing parenthesis unread, so it is consumed here, as
        // RulePostfix does for an ordinary call.
        if (token.code != kTokenRightParen) return Expected(kTokenRightParen);
        PopRule();
        return true;
      }
      break;
    case kRuleArguments:
      return RuleArguments(token);
    default:
      error_ = kScriptBadRule;
      return false;
  }
  return BadStep();
}

bool ScriptCompiler::RuleStatements(const ScriptToken& token) {
  RuleFrame& frame = Top();
  // The step of a statement frame becomes nonzero when its one statement has been popped. From
  // then on most tokens belong to whatever encloses it.
  const bool single = frame.kind == kRuleStatement && frame.step != 0;
  switch (token.code) {
    case kTokenSemicolon:
      // An empty statement: it is the whole body of an if, else, while, do
      // or for as much as any other statement would be.
      if (frame.kind == kRuleStatement) FinishStatement();
      return true;
    case kTokenRightBrace:
      if (frame.kind == kRuleBlock) {
        FinishStatement();
        return true;
      }
      if (single) {
        // In "{ if (a) b }" the brace ends the body of the if but belongs to the block, so it is
        // passed on.
        FinishStatement();
        return false;
      }
      return Unexpected(token.code);
    case kTokenLeftBrace:
      return PushRule(kRuleBlock, 1);
    case kTokenEnd:
      if (frame.kind == kRuleBlock) return Expected(kTokenRightBrace);
      if (frame.kind == kRuleProgram) return true;
      break;
    default:
      break;
  }
  // The body is complete and this token starts something else, perhaps an else, so the frame goes
  // away and the rule beneath sees the token.
  if (single) {
    FinishStatement();
    return false;
  }
  // The keyword is consumed by this push, which is why these rules start at step 1. An expression
  // statement starts at step 0 and keeps its first token.
  int32_t rule = StatementRule(token.code);
  if (rule >= 0) return PushRule(rule, 1);
  return PushKeepingToken(kRuleExpressionStatement, 0);
}

// Pops the top frame and any statement frames directly beneath it. When a block is the body of an
// if, its closing brace thus ends both the block and the body, and the if advances to the step
// where it looks for else.
void ScriptCompiler::FinishStatement() {
  PopRule();
  while (depth_ > 0 && Top().kind == kRuleStatement) PopRule();
}

bool ScriptCompiler::RuleVar(const ScriptToken& token) {
  RuleFrame& frame = Top();
  switch (frame.step) {
    case 1: {
      if (token.code != kTokenIdentifier) return Expected(kTokenIdentifier);
      int32_t range;
      int32_t declaration = Declare(token.text, kDeclareVariable, &range);
      // For a var frame labelA holds the declared name, not a label; step 2 emits it if an
      // initialiser follows.
      if (declaration >= 0) frame.labelA = target_->GetDeclaration(declaration).name;
      frame.step = 2;
      return true;
    }
    case 2:
      if (token.code == kTokenComma) {
        frame.step = 1;
        return true;
      }
      if (IsTerminator(token.code)) {
        return PopKeepingToken();
      }
      if (token.code == kTokenAssign) {
        // x = initialiser: push name x, look it up, the initialiser, apply =.
        target_->EmitWord(CodeWord(kOpPushName, 1));
        target_->EmitWord(static_cast<uint32_t>(frame.labelA));
        EmitLookup();
        // The expression's end raises the step from 2 to 3, where the assignment is applied. The
        // target was pushed before the value, the order in which a written-out "x = value" emits
        // its operands.
        return PushRule(kRuleUnary, 0);
      }
      return true;  // anything else is passed over
    case 3:
      EmitOperator(kTokenAssign);
      EmitDiscard();
      // A comma ended the initialiser expression, so "var a = 1, b" comes back to step 1 for the
      // name b.
      if (token.code == kTokenComma) {
        frame.step = 1;
        return true;
      }
      if (IsTerminator(token.code)) {
        return PopKeepingToken();
      }
      return Expected(kTokenSemicolon);
    default:
      return BadStep();
  }
}

bool ScriptCompiler::RuleFunction(const ScriptToken& token) {
  RuleFrame& frame = Top();
  int32_t range;
  switch (frame.step) {
    case 1:
      if (token.code != kTokenIdentifier) return Expected(kTokenIdentifier);
      // A failure returns false with the token unused; it is up to error_ to end the dispatch loop
      // in Parse.
      if (!OpenFunction(token.text)) return false;
      // The body is jumped over where the function is declared.
      frame.labelA = NewLabel();
      EmitJump(kOpJump, frame.labelA);
      // Taken after the jump has been emitted, so the function starts at the first word past it.
      scope_->codeStart = target_->CodeCount();
      frame.step = 2;
      return true;
    case 2:
      if (token.code != kTokenLeftParen) return Expected(kTokenLeftParen);
      frame.step = 3;
      return true;
    // Step 3 follows the opening parenthesis, step 4 a parameter name and step 5 a comma. For "(a,
    // b)" the steps run 3, 4, 5, 4 and then 6 at the closing parenthesis.
    case 3:
    case 4:
    case 5:
      if (token.code == kTokenIdentifier && frame.step != 4) {
        Declare(token.text, kDeclareParameter, &range);
        frame.step = 4;
      } else if (frame.step == 5) {
        return Expected(kTokenIdentifier);  // after ',' a name is required
      } else if (token.code == kTokenRightParen) {
        frame.step = 6;
      } else if (token.code == kTokenComma && frame.step == 4) {
        frame.step = 5;
      }
      return true;  // anything else between parameters is passed over
    case 6:
      if (token.code != kTokenLeftBrace) return Expected(kTokenLeftBrace);
      return PushRule(kRuleBlock, 1);
    case 7:
      // The function is closed before the label is placed, so the jump from the declaration lands
      // behind everything that belongs to the body.
      CloseFunction();
      PlaceLabel(frame.labelA);
      return PopKeepingToken();
    default:
      return BadStep();
  }
}

bool ScriptCompiler::RuleLoop(const ScriptToken& token) {
  RuleFrame& frame = Top();
  // A nested loop removes its entry when it is popped, so while this frame is on top the last
  // entry is its own.
  LoopTargets& loop = *loops_.Last();
  if (frame.kind == kRuleWhile) {
    // Ltop: C, jump-if-false Lexit, S, jump Ltop, Lexit.
    switch (frame.step) {
      case 1:
        if (token.code != kTokenLeftParen) return Expected(kTokenLeftParen);
        // The label stands before the condition, so both continue and the jump at the end of the
        // body test the condition again.
        frame.labelA = loop.continueLabel = NewLabelHere();
        frame.labelB = loop.breakLabel = NewLabel();
        return PushRule(kRuleUnary, 0);
      case 2:
        if (token.code != kTokenRightParen) return Expected(kTokenRightParen);
        EmitJump(kOpJumpIfFalse, frame.labelB);
        return PushRule(kRuleStatement, 0);
      case 3:
        EmitJump(kOpJump, frame.labelA);
        PlaceLabel(frame.labelB);
        return PopKeepingToken();
      default:
        break;
    }
  } else {
    // Ltop: S, Lcont: C, jump-if-true Ltop, Lbreak.
    switch (frame.step) {
      case 1:
        frame.labelA = NewLabelHere();
        // A continue in the body jumps forward to the condition, so this label is made now and
        // placed only at step 3, when the condition is about to be compiled.
        loop.continueLabel = NewLabel();
        loop.breakLabel = NewLabel();
        // The token after do is already the first one of the body, so it is kept.
        return PushKeepingToken(kRuleStatement, 0);
      case 2:
        if (token.code != Keyword(kIdWhile)) return Expected(Keyword(kIdWhile));
        frame.step = 3;
        return true;
      case 3:
        if (token.code != kTokenLeftParen) return Expected(kTokenLeftParen);
        PlaceLabel(loop.continueLabel);
        return PushRule(kRuleUnary, 0);
      case 4:
        if (token.code != kTokenRightParen) return Expected(kTokenRightParen);
        EmitJump(kOpJumpIfTrue, frame.labelA);
        PlaceLabel(loop.breakLabel);
        PopRule();
        return true;
      default:
        break;
    }
  }
  return BadStep();
}

bool ScriptCompiler::RuleIf(const ScriptToken& token) {
  RuleFrame& frame = Top();
  // C, jump-if-false L1, S [, jump L2], L1 [, T, L2].
  switch (frame.step) {
    case 1:
      if (token.code != kTokenLeftParen) return Expected(kTokenLeftParen);
      return PushRule(kRuleUnary, 0);
    case 2:
      if (token.code != kTokenRightParen) return Expected(kTokenRightParen);
      frame.labelA = NewLabel();
      EmitJump(kOpJumpIfFalse, frame.labelA);
      return PushRule(kRuleStatement, 0);
    case 3:
      // The innermost if is on top when the else arrives, so in "if (a) if (b) x; else y" the else
      // goes with b.
      if (token.code == Keyword(kIdElse)) {
        frame.labelB = NewLabel();
        // Must come before labelA is placed: the first branch jumps over the second one, while a
        // false condition lands just behind this jump.
        EmitJump(kOpJump, frame.labelB);
        PlaceLabel(frame.labelA);
        return PushRule(kRuleStatement, 0);
      }
      PlaceLabel(frame.labelA);
      return PopKeepingToken();
    case 4:
      PlaceLabel(frame.labelB);
      return PopKeepingToken();
    default:
      return BadStep();
  }
}

// The header's parts are compiled in source order, so the increment stands before the body
// although it runs after it; the jumps around it restore the running order. Absent parts fall
// through to the next case with the same semicolon or parenthesis: "for (;;)" goes through steps
// 1, 2, 4, 6 and 7, with no jump out of its own.
bool ScriptCompiler::RuleFor(const ScriptToken& token) {
  RuleFrame& frame = Top();
  LoopTargets& loop = *loops_.Last();
  // I; Lcond: C, jump-if-false Lbreak; [jump Lbody, Lcont: N, discard,
  // jump Lcond, Lbody:] S, jump to the continue target, Lbreak.
  switch (frame.step) {
    case 1:
      if (token.code != kTokenLeftParen) return Expected(kTokenLeftParen);
      frame.step = 2;
      return true;
    case 2:
      if (token.code == Keyword(kIdVar)) {
        frame.extra |= kForVar;
        return PushRule(kRuleVar, 1);
      }
      if (token.code != kTokenSemicolon) {
        frame.extra |= kForInitialiser;
        return PushKeepingToken(kRuleUnary, 0);
      }
      [[fallthrough]];
    case 3:
      if (token.code != kTokenSemicolon) return Expected(kTokenSemicolon);
      // Only a plain expression leaves a value to drop here; RuleVar discards the value of each
      // initialiser itself.
      if (frame.extra & kForInitialiser) EmitDiscard();
      frame.labelA = NewLabelHere();
      loop.breakLabel = NewLabel();
      frame.step = 4;
      return true;
    case 4:
      if (token.code != kTokenSemicolon) {
        frame.extra |= kForCondition;
        return PushKeepingToken(kRuleUnary, 0);
      }
      [[fallthrough]];
    case 5:
      if (token.code != kTokenSemicolon) return Expected(kTokenSemicolon);
      if (frame.extra & kForCondition) EmitJump(kOpJumpIfFalse, loop.breakLabel);
      frame.step = 6;
      return true;
    case 6:
      if (token.code != kTokenRightParen) {
        frame.extra |= kForIncrement;
        frame.labelB = NewLabel();
        EmitJump(kOpJump, frame.labelB);
        // With an increment, continue must run it before the condition is tested again, so the
        // target is here and not at labelA.
        loop.continueLabel = NewLabelHere();
        return PushKeepingToken(kRuleUnary, 0);
      }
      [[fallthrough]];
    case 7:
      if (token.code != kTokenRightParen) return Expected(kTokenRightParen);
      if (frame.extra & kForIncrement) {
        EmitDiscard();
        EmitJump(kOpJump, frame.labelA);
        PlaceLabel(frame.labelB);
      } else {
        loop.continueLabel = frame.labelA;
      }
      // Without an increment the step is still 6 at this point, and ending the body would lead to
      // step 7 instead of 8.
      frame.step = 7;  // the body's end makes it 8
      return PushRule(kRuleStatement, 0);
    case 8:
      EmitJump(kOpJump, loop.continueLabel);
      PlaceLabel(loop.breakLabel);
      return PopKeepingToken();
    default:
      return BadStep();
  }
}

bool ScriptCompiler::RuleJumps(const ScriptToken& token) {
  RuleFrame& frame = Top();
  if (frame.kind == kRuleReturn) {
    if (scope_ == nullptr) {
      error_ = kScriptReturnOutsideFunction;
      return false;
    }
    // Step 1 with a terminator is a return without a value. Otherwise the expression takes the
    // frame to step 2, which EmitReturn is told as true.
    if (frame.step == 1 && !IsTerminator(token.code)) return PushKeepingToken(kRuleUnary, 0);
    if (!IsTerminator(token.code)) return Expected(kTokenSemicolon);
    EmitReturn(frame.step == 2);
    return PopKeepingToken();
  }
  if (!IsTerminator(token.code)) return Expected(kTokenSemicolon);
  int32_t label;
  if (!FindLoopTarget(frame.kind == kRuleContinue, &label)) return false;
  EmitJump(kOpJump, label);
  return PopKeepingToken();
}

// A prefix operator is stored in extra and emitted when the frame is popped, after its operand.
// With no prefix the frame itself turns into the operand's primary frame, so a plain operand needs
// no second frame.
bool ScriptCompiler::RuleUnary(const ScriptToken& token) {
  RuleFrame& frame = Top();
  switch (frame.step) {
    case 0:
      switch (token.code) {
        case kTokenEnd:
          error_ = kScriptPrematureEnd;
          return false;
        case kTokenMinus:
          // The token for subtraction is replaced by the one for negation, so the two differ in
          // the operator tables and in the emitted operator.
          frame.extra = kTokenNegate;
          break;
        case kTokenDecrement:
        case kTokenIncrement:
        case kTokenBitNot:
        case kTokenNot:
          frame.extra = token.code;
          break;
        case Keyword(kIdTypeof):
          frame.extra = kTokenTypeof;
          break;
        case Keyword(kIdLiteralString):
          frame.extra = kTokenLiteralString;
          break;
        case kTokenPlus:
          // The frame stays at step 0, so another prefix operator or the operand may follow.
          return true;  // a unary plus changes nothing
        default:
          frame.kind = kRulePrimary;
          return false;
      }
      frame.step = 1;
      return true;
    case 1:
      return PushKeepingToken(kRuleUnary, 0);
    case 2:
      return PopKeepingToken();  // applies the operator
    default:
      return BadStep();
  }
}

bool ScriptCompiler::RulePrimary(const ScriptToken& token) {
  RuleFrame& frame = Top();
  switch (token.code) {
    case kTokenLeftParen:
      // The chain goes on after the parentheses as after a name.
      frame.kind = kRulePostfix;
      return PushRule(kRuleParenthesised, 1);
    case kTokenIdentifier:
      EmitPushName(token.text);
      EmitLookup();
      break;
    case kTokenReal:
      EmitPushReal(token.real);
      break;
    case kTokenDecimal:
      EmitPushInteger(token.integer);
      break;
    case kTokenString:
      EmitPushString(token.text);
      break;
    case Keyword(kIdTrue):
    case Keyword(kIdFalse):
      EmitPushBoolean(token.code == Keyword(kIdTrue));
      break;
    case Keyword(kIdThis):
      EmitPushBuiltin(kIdThis);
      EmitLookup();
      break;
    case Keyword(kIdNew):
      frame.kind = kRulePostfix;
      return PushRule(kRuleNew, 1);
    case kTokenRightParen:
      // RuleArguments always starts an operand first, so "f()" is noticed only here. At a later
      // step, as in "f(a,)", the parenthesis is an unexpected token.
      if (depth_ >= 2 && FrameAt(1).kind == kRuleArguments && FrameAt(1).step == 1) {
        // An empty argument list: the call has no arguments.
        --depth_;
        EmitCall(0);
        return PopKeepingToken();
      }
      return Unexpected(token.code);
    case kTokenEnd:
      error_ = kScriptPrematureEnd;
      return false;
    default:
      return Unexpected(token.code);
  }
  frame.kind = kRulePostfix;
  frame.step = 1;
  return true;
}

// Step 1 looks for the next link of a chain such as a.b[c](d), and step 2 finishes the link
// recorded in extra, then returns to step 1. The links are emitted from left to right, before any
// operator around the operand.
bool ScriptCompiler::RulePostfix(const ScriptToken& token) {
  RuleFrame& frame = Top();
  if (frame.step == 1) {
    switch (token.code) {
      case kTokenDot:
        frame.extra = kTokenDot;
        frame.step = 2;
        return true;
      case kTokenLeftBracket:
        frame.extra = kTokenLeftBracket;
        return PushRule(kRuleUnary, 0);
      case kTokenLeftParen:
        // In "new A(x)" the operand has to end at the parenthesis, so that the new frame takes the
        // argument list for itself.
        if (!InsideNewOperand()) break;  // the parenthesis belongs to the new
        frame.extra = kTokenLeftParen;
        return PushRule(kRuleArguments, 1);
      default:
        break;
    }
    frame.kind = kRulePrimary;  // the operator step
    return false;
  }
  if (frame.step != 2) {
    return BadStep();
  }
  switch (frame.extra) {
    case kTokenDot:
      if (token.code == kTokenIdentifier) {
        EmitPushName(token.text);
      } else if (token.code > kTokenKeywordBase && token.code <= Keyword(kIdLastKeyword)) {
        EmitPushBuiltin(token.code - kTokenKeywordBase);
      } else {
        return Unexpected(token.code);
      }
      EmitOperator(kTokenDot);
      break;
    case kTokenLeftBracket:
      if (token.code != kTokenRightBracket) return Unexpected(token.code);
      EmitOperator(kTokenLeftBracket);
      break;
    default:  // after the argument list, which ends only at ')'
      if (token.code != kTokenRightParen) return Unexpected(token.code);
      break;
  }
  frame.step = 1;
  return true;
}

bool ScriptCompiler::RuleOperatorStep(const ScriptToken& token) {
  switch (OperatorKindOf(token.code)) {
    case kBinary:
      return PushOperator(kRuleBinary, token.code);
    case kConditional:
      return PushOperator(kRuleConditional, token.code);
    case kUnaryOrPostfix:
      // Only ++ and -- may follow an operand; they apply at once.
      if (token.code == kTokenDecrement || token.code == kTokenIncrement) {
        // The prefix forms carry the plain increment and decrement codes, so the postfix forms are
        // emitted under codes of their own.
        EmitOperator(token.code == kTokenDecrement ? kTokenPostDecrement : kTokenPostIncrement);
        return true;
      }
      return Unexpected(token.code);
    default:
      return PopKeepingToken();  // the expression ends before this token
  }
}

// The step counts the list: odd while an argument is due, even after one. For "f(a, b)" it runs 1,
// 2, 3, 4, and 4 / 2 gives two arguments at the closing parenthesis.
bool ScriptCompiler::RuleArguments(const ScriptToken& token) {
  RuleFrame& frame = Top();
  if (frame.step % 2 == 1) {
    if (frame.step != 1) {
      return BadStep();
    }
    return PushKeepingToken(kRuleUnary, 0);
  }
  if (token.code == kTokenComma) {
    ++frame.step;
    return PushRule(kRuleUnary, 0);
  }
  if (token.code != kTokenRightParen) return Expected(kTokenRightParen);
  EmitCall(static_cast<uint32_t>(frame.step / 2));
  return PopKeepingToken();
}

// Fails with kScriptNoMemory also when the nesting reaches kMaxRuleDepth. The checks on the frame
// stack come first, so a push they refuse leaves no entry in loops_. Reserve may move the frames,
// so a rule has to write to its own frame before it pushes another.
bool ScriptCompiler::PushRule(int32_t kind, int32_t step) {
  if (depth_ >= kMaxRuleDepth || !rules_.Reserve(depth_ + 1) ||
      (HasLoopTargets(kind) && loops_.Append({-1, -1}) < 0)) {
    error_ = kScriptNoMemory;
    return false;
  }
  rules_[depth_++] = {kind, 0, -1, -1, step};
  return true;
}

bool ScriptCompiler::PopKeepingToken() {
  PopRule();
  return false;
}

bool ScriptCompiler::BadStep() {
  error_ = kScriptBadRuleStep;
  return false;
}

// The result of the push can be dropped: false is returned either way, and a failed push has set
// error_, which ends the dispatch loop.
bool ScriptCompiler::PushKeepingToken(int32_t kind, int32_t step) {
  PushRule(kind, step);
  return false;
}

// Emits the pending operator while its frame is still on top, and then advances the step of the
// frame beneath. Code that removes a frame by lowering depth_ directly skips both effects.
void ScriptCompiler::PopRule() {
  const RuleFrame& frame = Top();
  if (frame.kind == kRuleUnary || frame.kind == kRuleBinary) EmitOperator(frame.extra);
  if (HasLoopTargets(frame.kind) && loops_.Count() > 0) loops_.RemoveLast();
  if (--depth_ > 0) ++Top().step;
}

// Turns the finished operand's frame into the frame of the operator after it. Waiting operators
// that bind at least as tightly are emitted first: in "a * b - c" the 14 of * is not below the 13
// of -, so * is applied at once, while in "a - b * c" the - stays waiting under the *. Equal
// precedence groups to the left, so "a - b - c" subtracts b first.
bool ScriptCompiler::PushOperator(int32_t kind, int32_t op) {
  const uint8_t precedence = kOperators.precedence[op];
  while (depth_ >= 2) {
    const RuleFrame& below = FrameAt(1);
    if ((below.kind != kRuleUnary && below.kind != kRuleBinary) ||
        kOperators.precedence[below.extra] < precedence) {
      break;
    }
    // The operator below binds at least as tightly: it applies first.
    EmitOperator(below.extra);
    // The operand's frame replaces the operator's without a PopRule, which would emit an operator
    // again for a unary or binary frame and advance a step although the expression is still going
    // on.
    rules_[depth_ - 2] = rules_[depth_ - 1];
    --depth_;
  }
  Top() = {kind, op, -1, -1, 2};
  return true;
}

// Searches from the innermost loop outwards. A label of -1 is one that has not been made, and such
// an entry is passed over.
bool ScriptCompiler::FindLoopTarget(bool continueTarget, int32_t* label) {
  for (uint32_t i = loops_.Count(); i-- > 0;) {
    const LoopTargets& loop = loops_[i];
    *label = continueTarget ? loop.continueLabel : loop.breakLabel;
    if (*label >= 0) return true;
  }
  error_ = kScriptLabelNotFound;
  return false;
}

// Searches down from the top frame and returns false when it meets a new before any parenthesis,
// argument list or statement frame, true otherwise. So the call in "new (f(x))" is an ordinary
// one, as the parentheses end the search.
bool ScriptCompiler::InsideNewOperand() const {
  for (uint32_t i = 0; i < depth_; ++i) {
    int32_t kind = FrameAt(i).kind;
    if (kind == kRuleNew) return false;
    if (kind == kRuleParenthesised || kind == kRuleArguments || IsStatementKind(kind)) break;
  }
  return true;
}

// Holds in the two positions from which a creation is emitted: the new frame on top when there are
// no parentheses, or directly beneath the argument list when there are.
bool ScriptCompiler::CallIsNew() const {
  return depth_ > 0 && (FrameAt(0).kind == kRuleNew || (depth_ > 1 && FrameAt(1).kind == kRuleNew));
}

bool ScriptCompiler::Unexpected(int32_t code) {
  error_ = kScriptUnexpectedToken;
  unexpectedToken_ = code;
  return false;
}

bool ScriptCompiler::Expected(int32_t code) {
  error_ = kScriptExpectedToken;
  expectedToken_ = code;
  return false;
}

bool ScriptCompiler::TargetFailed() {
  if (target_ == nullptr || !target_->failed()) return false;
  // An error that is already set is kept, since it came first.
  if (error_ == 0) error_ = kScriptNoMemory;
  return true;
}

void ScriptCompiler::FillError(int32_t readerResult, ScriptError* error) {
  int32_t code = error_;
  if (readerResult == kNextNoToken) {
    code = kScriptBadToken;
  } else if (readerResult == kNextEnd) {
    // With only the program frame left the text ended between statements, which is no error in
    // itself; a deeper stack means that some construct was left open.
    code = depth_ < 2 ? error_ : kScriptPrematureEnd;
  } else if (readerResult == kNextNoMemory) {
    code = kScriptNoMemory;
  }
  error_ = code;
  error->code = code;
  error->line = line_;
  error->tokenText.Release();
  if (code == kScriptOk) {
    error->position = -1;
    return;
  }
  int64_t column = reader_.Position() - lineStart_;
  // The column counts from the start of the line and is clamped to 0 through INT32_MAX before it
  // is narrowed; -1 is kept for success.
  error->position = static_cast<int32_t>(column < 0 ? 0 : column > INT32_MAX ? INT32_MAX : column);
  int32_t token = code == kScriptUnexpectedToken ? unexpectedToken_
                  : code == kScriptExpectedToken ? expectedToken_
                                                 : kTokenEnd;
  // Tokens with a display name use it; for keywords without one the text comes from the identifier
  // table.
  if (const char16_t* name = TokenDisplayName(token)) {
    error->tokenText.InitFromText(name);
  } else if (token > kTokenKeywordBase && token <= Keyword(kIdLastKeyword)) {
    GetIdentifierName(token - kTokenKeywordBase, error->tokenText);
  }
}
