/*
 * Compiles short texts and compares the outcome with tables: the error with its place for texts
 * that fail, the code words for those that compile. Compile() wraps the text in a source and runs
 * the compiler, and DescribeCode() turns the words into the short notation the tables use. The
 * texts of both tables are also written out as fuzz seeds. Further tests look at declarations and
 * code ranges, and the last two drive CompiledScript directly, to pin down how it stores strings
 * and turns labels into positions.
 */
#include "script_compiler.h"

#include <gtest/gtest.h>

#include "code_page.h"
#include "fuzz_seed_util.h"
#include "script_compile_util.h"
#include "script_tokens.h"

namespace {

// The compile target's input: a piece-length byte (0: the text whole), then
// the text in UTF-8.
void WriteCompileSeed(const std::string& name, const std::u16string& text) {
  std::string bytes(1, '\0');
  uint32_t size = 0;
  // The first call has no output buffer and only measures; the source length is in bytes, hence
  // twice the unit count. The second call fills a buffer of the measured size, and is skipped for
  // an empty text.
  Utf16ToMultiByte(&size, nullptr, text.data(), static_cast<uint32_t>(text.size() * 2),
                   kCodePageUtf8, nullptr);
  std::string utf8(size, '\0');
  if (!text.empty()) {
    Utf16ToMultiByte(&size, nullptr, text.data(), static_cast<uint32_t>(text.size() * 2),
                     kCodePageUtf8, utf8.data());
  }
  WriteFuzzSeed("script_compile", name, bytes + utf8.substr(0, size));
}

TEST(ScriptCompiler, Errors) {
  const struct {
    const char16_t* text;
    bool event;
    int32_t code;
    int32_t line;
    int32_t position;
    // With error 2 this is the token that was found, or empty at the end of the text; with error 3
    // it is the token that was expected, as in "if (a b", which names ")" and not "b".
    const char16_t* token;
  } cases[] = {
      {u"", false, 0, 1, -1, u""},
      {u"", true, 0, 1, -1, u""},
      {u"x ? 1 : 2", false, 13, 1, 5, u""},
      {u"switch(x){}", false, 13, 1, 7, u""},
      {u"return 1", false, 6, 1, 8, u""},
      {u"return 1", true, 0, 1, -1, u""},
      {u"return false", false, 6, 1, 12, u""},
      {u"break", false, 5, 1, 5, u""},
      {u"while (1) { function f() { break; } }", false, 5, 1, 33, u""},
      {u"function f() { return; }", false, 0, 1, -1, u""},
      {u"else c;", false, 2, 1, 4, u"else"},
      {u"f(", false, 8, 1, 2, u""},
      {u"{ a", false, 3, 1, 3, u"}"},
      {u"a ! b", false, 2, 1, 3, u"!"},
      {u"delete x", false, 2, 1, 6, u"delete"},
      {u"void 0", false, 2, 1, 4, u"void"},
      {u"a\n  $", false, 9, 2, 2, u""},
      {u"x = 'abc\ny'", false, 4, 1, 8, u""},
      {u"x = 1e99999999999", false, 10, 1, 17, u""},
      {u"var 1", false, 3, 1, 5, u"identifier"},
      {u"if (a b", false, 3, 1, 7, u")"},
      {u"do x; until (y)", false, 3, 1, 11, u"while"},
      {u"function (", false, 3, 1, 10, u"identifier"},
      {u"function f(a, ) {}", false, 3, 1, 15, u"identifier"},
      {u"a.", false, 2, 1, 2, u""},
      {u"a.'s'", false, 2, 1, 5, u"string"},
      {u"a[1;", false, 2, 1, 4, u";"},
      {u"f(a b)", false, 3, 1, 5, u")"},
      {u"x = (1", false, 3, 1, 6, u")"},
      {u"new X(1;", false, 3, 1, 8, u")"},
      {u"x = ()", false, 2, 1, 6, u")"},
      {u"}", false, 2, 1, 1, u"}"},
      {u"a, b", false, 2, 1, 2, u","},
      {u"x = a ~ b", false, 2, 1, 7, u"~"},
      {u"for (a b", false, 3, 1, 8, u";"},
      {u"for (;a b", false, 3, 1, 9, u";"},
      {u"for (;;a b", false, 3, 1, 10, u")"},
      {u"var x = 1 2", false, 3, 1, 11, u";"},
      {u"return 1 2", true, 3, 1, 10, u";"},
      {u"continue 1", false, 3, 1, 10, u";"},
      {u"a\r\nb +", false, 8, 2, 3, u""},
      {u"x = 1 +\n\n", false, 8, 3, 0, u""},
  };
  // The row number becomes part of the seed's name, so a row put in the middle renames the seeds
  // of the rows after it.
  int seed = 0;
  for (const auto& c : cases) {
    WriteCompileSeed("error" + std::to_string(seed++), c.text);
    Compiled compiled = Compile(c.text, c.event);
    std::string name = Printable(c.text) + (c.event ? " (event)" : "");
    EXPECT_EQ(compiled.ok, c.code == 0) << name;
    EXPECT_EQ(compiled.error.code, c.code) << name;
    EXPECT_EQ(compiled.error.line, c.line) << name;
    EXPECT_EQ(compiled.error.position, c.position) << name;
    EXPECT_EQ(Units(compiled.error.tokenText), c.token) << name;
  }
}

// Deep nesting runs into the rule stack's limit: error 1, no crash.
TEST(ScriptCompiler, DeepNestingIsErrorOne) {
  // The openers lead into nesting by different rules: groups, blocks, prefix operators, calls and
  // indexing. Nothing is closed again, so the limit has to strike before the end of the text is
  // reached, where another error would be reported.
  for (const char16_t* open : {u"(", u"{", u"-", u"!", u"f(", u"a["}) {
    std::u16string text;
    for (int i = 0; i < 100000; ++i) text += open;
    Compiled compiled = Compile(text);
    EXPECT_EQ(compiled.error.code, kScriptNoMemory) << Printable(open);
  }
  // Well below the limit it compiles.
  std::u16string text;
  for (int i = 0; i < 1000; ++i) text += u"(";
  text += u"x";
  for (int i = 0; i < 1000; ++i) text += u")";
  EXPECT_TRUE(Compile(text).ok);
}

// Jump targets count words, not items. N, I, A, F, J and D take two words, L takes one, and C and
// K take three. In "N0 L F13 N1 L C0 D" the jump stands at 3, the call's name at 5 and the discard
// at 11, so F13 leads just past the last word.
TEST(ScriptCompiler, Code) {
  // In a full "for" loop the step is stored before the body. For "for (i = 0; i < 3; i++) f();"
  // the condition begins at 9, the step at 20 and the body at 29. The condition leaves by F39 or
  // enters the body by J29; the body ends with J20 to the step, and the step with J9 to the
  // condition.
  const struct {
    const char16_t* text;
    // Names and string literals share one numbering. A text is reused if it is among the last
    // three added: "a; a; a;" stays at N0, but in "a; b; c; d; a;" the second a is out of reach
    // and becomes N4.
    const char* code;
  } cases[] = {
      {u"if (a) b();", "N0 L F13 N1 L C0 D"},
      {u"function f() {}", "J2"},
      {u"a = b = c", "N0 L N1 L A30 N2 L A30 D"},  // assignments group from the left
      {u"1 + 2 * 3", "I1 I2 I3 A43 A48 D"},
      {u"1 * 2 + 3", "I1 I2 A43 I3 A48 D"},
      {u"a\nb", "N0 L M2 D N1 L D"},
      {u"new X", "N0 L K0 D"},
      {u"new X(1, 2)", "N0 L I1 I2 K2 D"},
      {u"new a.b(1)", "N0 L N1 A24 I1 K1 D"},
      {u"new f(g(1))", "N0 L N1 L I1 C1 K1 D"},
      {u"new X(1)(2)", "N0 L I1 K1 I2 C1 D"},
      {u"f()", "N0 L C0 D"},
      {u"f(x, y)", "N0 L N1 L N2 L C2 D"},
      {u"f(g(x))", "N0 L N1 L N2 L C1 C1 D"},
      {u"do x++; while (x < 3)", "N0 L A68 D N0 L I3 A61 U0"},
      {u"for (;;) x;", "N0 L D J0"},
      {u"for (i = 0; i < 3; i++) f();",
       "N0 L I0 A30 D N0 L I3 A61 F39 J29 N0 L A68 D J9 N1 L C0 D J20"},
      {u"for (var i = 0; ; ) x;", "N0 L I0 A30 D N1 L D J9"},
      {u"for (; i; ) x;", "N0 L F12 N1 L D J0"},
      {u"for (; ; i++) x;", "J11 N0 L A68 D J0 N1 L D J2"},
      {u"while (a) { if (b) break; continue; }", "N0 L F16 N1 L F12 J16 J0 J0"},
      {u"if (a) b; else c;", "N0 L F12 N1 L D J17 N2 L D"},
      {u"if (a) ; b;", "N0 L F5 N1 L D"},  // an empty statement is the body
      {u"while (a);", "N0 L F7 J0"},
      {u"+x", "N0 L D"},
      {u"a b", "N0 L D N1 L D"},
      {u"(a).b", "N0 L N1 A24 D"},
      {u"a.b", "N0 L N1 A24 D"},
      {u"(f)(x)", "N0 L N1 L C1 D"},
      {u"(a)[0]", "N0 L I0 A26 D"},
      {u"x = 'it\\'s' + 1.5", "N0 L S1 R1.5 A48 A30 D"},
      {u"x = 2147483648", "N0 L R2147483648 A30 D"},
      {u"this.x", "T13 L N0 A24 D"},
      {u"x.if", "N0 L T11 A24 D"},
      {u"a[i]", "N0 L N1 L A26 D"},
      {u"-a * b", "N0 L A73 N1 L A43 D"},
      {u"!a == b", "N0 L A52 N1 L A54 D"},
      {u"typeof a + b", "N0 L A69 N1 L A48 D"},
      {u"x = -1", "N0 L I1 A73 A30 D"},
      {u"__litteralstr 3", "I3 A72 D"},
      {u"true; false", "B1 D B0 D"},
      {u"x = y++ + ++z", "N0 L N1 L A68 N2 L A47 A48 A30 D"},
      {u"a && b || c", "N0 L N1 L A62 N2 L A64 D"},
      {u"a.b.c(1)[2]", "N0 L N1 A24 N2 A24 I1 C1 I2 A26 D"},
      {u"x += y <<= 2", "N0 L N1 L A32 I2 A40 D"},
      {u"a; a; a;", "N0 L D N0 L D N0 L D"},
      {u"a; b; c; d; a;", "N0 L D N1 L D N2 L D N3 L D N4 L D"},
      {u"var x = 1, y;", "N0 L I1 A30 D"},
      {u"function f(a, b) { return a + b; }", "J12 N1 L N2 L A48 X1"},
  };
  int seed = 0;
  for (const auto& c : cases) {
    WriteCompileSeed("code" + std::to_string(seed++), c.text);
    Compiled compiled = Compile(c.text);
    ASSERT_TRUE(compiled.ok) << Printable(c.text) << ": error " << compiled.error.code;
    EXPECT_EQ(DescribeCode(*compiled.script), c.code) << Printable(c.text);
  }
}

TEST(ScriptCompiler, EventAssignment) {
  Compiled compiled = Compile(u"x = 1", true);
  ASSERT_TRUE(compiled.ok);
  const CompiledScript& script = *compiled.script;
  ASSERT_EQ(script.DeclarationCount(), 1u);
  Declaration event = script.GetDeclaration(0);
  // An owner of -1 means that no function encloses the declaration.
  EXPECT_EQ(event.owner, -1);
  EXPECT_EQ(event.kind, kDeclareFunction);
  EXPECT_EQ(event.name, 0u);
  EXPECT_EQ(event.range, 0);
  ASSERT_EQ(script.RangeCount(), 1u);
  EXPECT_EQ(script.Range(0).start, 0u);
  EXPECT_EQ(script.Range(0).end, 9u);
  ASSERT_EQ(script.StringCount(), 2u);
  EXPECT_EQ(Units(script.String(0)), u"event");
  EXPECT_EQ(Units(script.String(1)), u"x");
  // The high byte of a word counts its operands and the low byte is the operation: 0x01000009
  // pushes a name and is followed by string number 1, which is x. String 0 is the name of the
  // event function, and no jump leads around its body, unlike a function declared in the text.
  const uint32_t words[] = {0x01000009, 1,  0x00000003, 0x01000007, 1,
                            0x01000002, 30, 0x01000004, 1};
  ASSERT_EQ(script.CodeCount(), 9u);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(script.Code(i), words[i]) << i;
}

TEST(ScriptCompiler, LineMarkerWord) {
  Compiled compiled = Compile(u"a\r\nb");
  ASSERT_TRUE(compiled.ok);
  ASSERT_GE(compiled.script->CodeCount(), 5u);
  // Words 0 to 2 push and look up a, so the marker begins at 3, ahead of the discard that ends the
  // first statement. Its operand is 2 because "\r\n" counts as one line break.
  EXPECT_EQ(compiled.script->Code(3), 0x0100000Eu);
  EXPECT_EQ(compiled.script->Code(4), 2u);
}

TEST(ScriptCompiler, Declarations) {
  Compiled compiled = Compile(u"var v; function f(a, b) { var w; function g() { return a; } }");
  ASSERT_TRUE(compiled.ok) << compiled.error.code;
  const CompiledScript& script = *compiled.script;
  const struct {
    // The owner is the range number of the enclosing function, not its place in this list: a, b, w
    // and g have owner 0, the range of f, although f is entry 1.
    int32_t owner;
    uint32_t kind;
    const char16_t* name;
    int32_t range;
  } expected[] = {
      {-1, kDeclareVariable, u"v", -1}, {-1, kDeclareFunction, u"f", 0},
      {0, kDeclareParameter, u"a", -1}, {0, kDeclareParameter, u"b", -1},
      {0, kDeclareVariable, u"w", -1},  {0, kDeclareFunction, u"g", 1},
  };
  ASSERT_EQ(script.DeclarationCount(), std::size(expected));
  for (uint32_t i = 0; i < std::size(expected); ++i) {
    Declaration d = script.GetDeclaration(i);
    EXPECT_EQ(d.owner, expected[i].owner) << i;
    EXPECT_EQ(d.kind, expected[i].kind) << i;
    EXPECT_EQ(Units(script.String(d.name)), expected[i].name) << i;
    EXPECT_EQ(d.range, expected[i].range) << i;
  }
  // f's body holds g's; both end where their braces close.
  EXPECT_EQ(DescribeCode(script), "J9 J9 N6 L X1") << "a is not among the last three names";
  // A range starts after the jump that leads around the body and excludes its end. The jump around
  // f fills words 0 and 1, the one around g words 2 and 3, so the ranges are 2 to 9 and 4 to 9.
  EXPECT_EQ(script.Range(0).start, 2u);
  EXPECT_EQ(script.Range(0).end, 9u);
  EXPECT_EQ(script.Range(1).start, 4u);
  EXPECT_EQ(script.Range(1).end, 9u);
}

TEST(ScriptCompiler, EventBodyRangeAndReturn) {
  Compiled compiled = Compile(u"return 1", true);
  ASSERT_TRUE(compiled.ok);
  EXPECT_EQ(DescribeCode(*compiled.script), "I1 X1");
  EXPECT_EQ(compiled.script->Range(0).end, 4u);
  compiled = Compile(u"if (a) return;", true);
  ASSERT_TRUE(compiled.ok);
  // A return without a value is X0, one with a value X1. F7 leads to the end of the code, where
  // the event's body ends as well.
  EXPECT_EQ(DescribeCode(*compiled.script), "N1 L F7 X0");
}

TEST(ScriptCompiler, TextPool) {
  CompiledScript script;
  TextSlice shortText = Slice(u"abc");
  ASSERT_EQ(script.AddString(shortText, false, true), 0);
  ASSERT_EQ(script.AddString(Slice(u"de"), false, true), 1);
  EXPECT_TRUE(script.String(0).SharesBufferWith(script.String(1))) << "one chunk";
  EXPECT_FALSE(script.String(0).SharesBufferWith(shortText)) << "a copy";
  std::u16string longText(CompiledScript::kDefaultChunkUnits, u'x');
  ASSERT_EQ(script.AddString(Slice(longText), false, true), 2);
  EXPECT_FALSE(script.String(2).SharesBufferWith(script.String(0)));
  EXPECT_EQ(Units(script.String(2)), longText);
  ASSERT_EQ(script.AddString(Slice(std::u16string(58, u'y')), false, true), 3);
  EXPECT_FALSE(script.String(3).SharesBufferWith(script.String(0))) << "a new chunk";
  // Strings handed out earlier have to keep their text after later ones open new chunks.
  EXPECT_EQ(Units(script.String(0)), u"abc");
  EXPECT_EQ(Units(script.String(1)), u"de");
  // The last three strings are numbers 1 to 3, so "abc" at 0 is not found and is added again as 4.
  // The call after this one finds that new copy.
  EXPECT_EQ(script.AddString(Slice(u"abc"), true, true), 4) << "not among the last three";
  EXPECT_EQ(script.AddString(Slice(u"abc"), true, true), 4);
  EXPECT_EQ(script.AddString(Slice(u"de"), false, false), 5);
}

TEST(ScriptCompiler, LabelResolution) {
  CompiledScript script;
  int32_t placed = script.NewLabelHere();
  int32_t later = script.NewLabel();
  script.EmitWord(CodeWord(kOpJump, 1));
  // Until ResolveLabels runs, the operand of a jump is a label number and not a code position.
  script.EmitWord(static_cast<uint32_t>(later));
  script.EmitWord(CodeWord(kOpJumpIfTrue, 1));
  script.EmitWord(static_cast<uint32_t>(placed));
  script.PlaceLabel(later);  // at the end of the code: valid
  // Replaces the label numbers by positions: the later label was placed after four words, the
  // first one at the start, which gives J4 and U0.
  script.ResolveLabels();
  EXPECT_FALSE(script.failed());
  EXPECT_EQ(DescribeCode(script), "J4 U0");

  CompiledScript unplaced;
  int32_t label = unplaced.NewLabel();
  unplaced.EmitWord(CodeWord(kOpJumpIfFalse, 1));
  unplaced.EmitWord(static_cast<uint32_t>(label));
  // A label that was handed out but not placed has no position to put in, so the script is marked
  // as failed.
  unplaced.ResolveLabels();
  EXPECT_TRUE(unplaced.failed());

  CompiledScript unknown;
  unknown.EmitWord(CodeWord(kOpJump, 1));
  // No label was created in this script, so number 7 refers to nothing and resolving has to fail
  // too.
  unknown.EmitWord(7);
  unknown.ResolveLabels();
  EXPECT_TRUE(unknown.failed());
}

}  // namespace
