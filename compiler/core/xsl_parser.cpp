// XslParser: compilation of path requests into steps.
//
// The request is read as UTF-16 (a copy of the scanner's selection). Each
// part that the language nests (a group in parentheses, a filter predicate,
// the operand after an operator) is compiled by a recursive call over its own
// range; the nesting depth is bounded.

#include "xsl_parser.h"

#include "reporter.h"
#include "scanner_chars.h"

namespace {

bool IsBlank(char16_t c) { return IsScannerBlank(c); }
bool IsDigit(char16_t c) { return IsScannerDigit(c); }

// Both lengths must agree: "las" runs out before "last" does, so the final test rejects it. Only
// ASCII case is folded.
bool EqualsFolded(const std::u16string& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return i == a.size() && b[i] == 0;
}

String WideString(const std::u16string& text) {
  String s;
  s.SetCodePage(kCodePageUtf16);
  if (!text.empty()) s.AppendRaw(kCodePageUtf16, text.data(), uint32_t(text.size() * 2));
  s.SelectAll();  // copies take the selection
  return s;
}

}  // namespace

// One compilation: the request text and the failure state. Error codes are
// reported once, at the failure; silent failures leave code 0.
class XslParser::Compiler {
 public:
  Compiler(XslParser& owner, std::u16string text, int32_t argument, int32_t file_slot,
           uint32_t context)
      : owner_(owner),
        t_(std::move(text)),
        argument_(argument),
        file_slot_(file_slot),
        context_(context) {}

  // Compiles [begin, end); the entry step, or -2 after a failure.
  int32_t CompileRange(size_t begin, size_t end, int depth);

 private:
  // The usual way round is kStepStart, kAfterNodeTest, an optional predicate, kAfterStep,
  // kComparison and kOperators, which either ends the range or returns to kStepStart for the next
  // step of the path.
  enum Phase {
    kStepStart,
    kAfterNodeTest,
    kPredicate,
    kPredicateEnd,
    kAfterStep,
    kComparison,
    kOperators
  };

  // The result is what CompileRange returns on failure. A caller that compiled a nested range
  // tests failed_ straight afterwards, so one failure unwinds every level without a second report.
  int32_t Fail(int32_t code) {
    if (code != 0) Reporter::ReportError(code, &owner_, argument_, file_slot_);
    failed_ = true;
    return -2;
  }
  // Reads as 0 at or past the end of the range, so a test for one particular character needs no
  // bounds check of its own.
  char16_t At(size_t i, size_t end) const { return i < end ? t_[i] : 0; }
  void SkipBlanks(size_t& i, size_t end) const {
    while (i < end && IsBlank(t_[i])) ++i;
  }
  // Returns an empty name and leaves i in place when the character there cannot start a name.
  std::u16string Name(size_t& i, size_t end, bool identifier) const {
    size_t start = i;
    if (i < end && IsScannerNameStart(t_[i], identifier)) {
      ++i;
      while (i < end && IsScannerNameChar(t_[i], identifier)) ++i;
    }
    return t_.substr(start, i - start);
  }
  // Reads digits; false when there are none.
  bool Number(size_t& i, size_t end, int32_t& value) const {
    size_t start = i;
    uint32_t v = 0;
    while (i < end && IsDigit(t_[i])) v = v * 10 + (t_[i++] - '0');
    // The mask keeps the value from 0 to 2147483647, so it stays the same number when Pick casts
    // it to unsigned. Without digits the value is set to 0.
    value = int32_t(v & 0x7FFFFFFF);
    return i > start;
  }
  // From just after an opening character, the position of the closing one
  // that balances it (quoted texts passed over); npos when there is none.
  size_t Balanced(size_t i, size_t end, char16_t open, char16_t close) const {
    // The opening character already passed counts as level 1. From the start of "a(b)c)" the level
    // goes to 2 and back to 1, and the last character, at position 5, is returned. Only the given
    // pair is counted; other kinds of bracket are passed over like ordinary text.
    int nesting = 1;
    while (i < end) {
      char16_t c = t_[i];
      if (c == close) {
        if (--nesting == 0) return i;
      } else if (c == open) {
        ++nesting;
      } else if (c == '"' || c == '\'') {
        // A quoted text ends at the same quote or at '>', whichever comes first, so a bracket
        // inside quotes does not change the level.
        size_t q = i + 1;
        while (q < end && t_[q] != c && t_[q] != '>') ++q;
        if (q >= end) return std::u16string::npos;
        i = q;
      }
      ++i;
    }
    return std::u16string::npos;
  }
  // Stores a step without linking it into the path. Operands and operator steps are stored this
  // way and are reached through left, right or predicate_request.
  int32_t Store(const XslRequestStep& s) { return int32_t(owner_.program_.Append(s)); }
  // Appends a step to the path whose first step is e and last step is p, both -1 while it is
  // empty. For "a/b" in an empty program, a becomes step 0 and b step 1, and step 0 gets next = 1.
  // Steps are only appended, so next is always larger than the step's own index, which RunPath
  // relies on to end.
  void Add(const XslRequestStep& s, int32_t& e, int32_t& p) {
    int32_t i = Store(s);
    if (p != -1) owner_.program_.SlotAt(uint32_t(p)).next = i;
    if (e == -1) e = i;
    p = i;
  }
  bool ResolveLoop(const std::u16string& name, XslRequestStep& s);

  XslParser& owner_;
  std::u16string t_;
  int32_t argument_;
  int32_t file_slot_;
  uint32_t context_;
  bool failed_ = false;
};

// Climbs from the context node through its parents to the nearest one whose index attribute equals
// the name. Node 0 is not examined, and the step count bounds the climb by the size of the tree.
// If the nearest match has no loop number (-1), the search fails there and does not try nodes
// further up.
bool XslParser::Compiler::ResolveLoop(const std::u16string& name, XslRequestStep& s) {
  String index(u"index");
  String wanted = WideString(name);
  uint32_t node = context_;
  for (uint32_t steps = 0; node != 0 && owner_.IsNode(node) && steps <= owner_.NodeCount();
       ++steps) {
    String value;
    if (owner_.GetAttribute(node, index, value, false) && value.Equals(wanted)) {
      int32_t loop = owner_.NodeAt(node).loop_value;
      if (loop == -1) return false;
      s.loop_number = loop;
      s.predicate = kXslLoopIndex;
      return true;
    }
    node = owner_.NodeAt(node).parent;
  }
  return false;
}

// A state machine over one range. s is the step being built and is stored only once its predicate,
// axis and comparison are known. Nested ranges have their own s, e and p but append to the same
// program, so operand steps come before the step that refers to them.
int32_t XslParser::Compiler::CompileRange(size_t i, size_t end, int depth) {
  if (depth > kMaxRequestDepth) return Fail(40);
  XslRequestStep s;
  int32_t e = -1, p = -1;
  bool attribute = false;
  Phase phase = kStepStart;
  for (;;) {
    switch (phase) {
      case kStepStart: {
        s = XslRequestStep();
        attribute = false;
        SkipBlanks(i, end);
        // Only a blank range ends here, because kOperators has already returned when nothing
        // follows a step. The default step gives the caller a valid entry index even then.
        if (i >= end) {
          Add(s, e, p);
          return e;
        }
        // Goes round again only after '@', which sets the attribute flag and needs a name or '*'
        // directly behind it, with no blank between.
        for (;;) {
          char16_t c = t_[i];
          if (c == '(') {
            if (attribute) return Fail(0);
            size_t close = Balanced(i + 1, end, '(', ')');
            if (close == std::u16string::npos) return Fail(41);
            s.left = CompileRange(i + 1, close, depth + 1);
            if (failed_) return -2;
            s.test = kXslGroup;
            i = close + 1;
            phase = kAfterNodeTest;
          } else if (c == '*') {
            s.test = attribute ? kXslAnyAttribute : kXslAnyElement;
            ++i;
            phase = kAfterNodeTest;
          } else if (c == '.') {
            if (attribute) return Fail(0);
            ++i;
            s.test = kXslSelf;
            if (At(i, end) == '.') s.test = kXslParent, ++i;
            // A predicate after '.' or '..' is not read by kAfterNodeTest; it reaches the '['
            // branch of kOperators, which puts the step in a group first.
            phase = kAfterStep;
          } else if (c == '/') {
            if (attribute) return Fail(0);
            s.test = kXslRoot;
            s.axis = kXslChildren;
            ++i;
            if (At(i, end) == '/') s.axis = kXslDescendants, ++i;
            phase = kComparison;
          } else if (c == '@') {
            if (attribute) return Fail(0);
            attribute = true;
            ++i;
            if (i < end) continue;
            return Fail(40);
          } else {
            std::u16string name = Name(i, end, false);
            if (name.empty()) return Fail(40);
            s.test = attribute ? kXslAttribute : kXslElement;
            s.name = WideString(name);
            phase = kAfterNodeTest;
          }
          break;
        }
        break;
      }
      case kAfterNodeTest:
        SkipBlanks(i, end);
        if (At(i, end) == '[') {
          ++i;
          SkipBlanks(i, end);
          if (At(i, end) == '{') s.wrap = 1, ++i;
          phase = kPredicate;
        } else {
          phase = kAfterStep;
        }
        break;
      case kPredicate: {
        SkipBlanks(i, end);
        if (i >= end) return Fail(43);
        char16_t c = t_[i];
        if (c == '#') {
          ++i;
          std::u16string name = Name(i, end, false);
          if (name.empty()) return Fail(42);
          // The three fixed words are tried before loop names, so a loop whose index is "last"
          // cannot be selected by name.
          if (EqualsFolded(name, u"last")) {
            s.predicate = kXslLast;
          } else if (EqualsFolded(name, u"any")) {
            s.predicate = kXslAny;
          } else if (EqualsFolded(name, u"random")) {
            s.predicate = kXslRandom;
          } else if (!ResolveLoop(name, s)) {
            return Fail(44);
          }
          phase = kPredicateEnd;
        } else if (IsDigit(c)) {
          // Indexes count from 0. "[2]" picks the third candidate, "[2..4]" the third to the
          // fifth, and "[2..]" everything from the third on. With braces, "[{5}]" over 3
          // candidates picks 5 % 3 = 2, the third one.
          Number(i, end, s.n);
          s.predicate = kXslIndex;
          SkipBlanks(i, end);
          if (At(i, end) == '.') {
            if (At(i + 1, end) != '.') return Fail(40);
            i += 2;
            s.predicate = kXslFrom;
            SkipBlanks(i, end);
            if (Number(i, end, s.m)) s.predicate = kXslRange;
          }
          phase = kPredicateEnd;
        } else {
          // Anything else is a request of its own, compiled up to the balancing bracket. Pick runs
          // it from each candidate and keeps those for which it finds something.
          s.predicate = kXslFilter;
          char16_t open = s.wrap ? '{' : '[', close = s.wrap ? '}' : ']';
          size_t stop = Balanced(i, end, open, close);
          if (stop == std::u16string::npos) return Fail(41);
          s.predicate_request = CompileRange(i, stop, depth + 1);
          if (failed_) return -2;
          i = stop + 1;
          if (s.wrap) {
            SkipBlanks(i, end);
            if (At(i, end) != ']') return Fail(i >= end ? 43 : 41);
            ++i;
          }
          // The closing brackets are already consumed here, so kPredicateEnd must be skipped.
          phase = kAfterStep;
        }
        break;
      }
      case kPredicateEnd:
        SkipBlanks(i, end);
        if (s.wrap) {
          if (i >= end) return Fail(43);
          if (t_[i] != '}') return Fail(41);
          ++i;
          SkipBlanks(i, end);
        }
        if (i >= end) return Fail(43);
        if (t_[i] != ']') return Fail(41);
        ++i;
        phase = kAfterStep;
        break;
      case kAfterStep:
        SkipBlanks(i, end);
        if (At(i, end) == '/') {
          ++i;
          s.axis = kXslChildren;
          if (At(i, end) == '/') s.axis = kXslDescendants, ++i;
          phase = kOperators;
        } else {
          phase = kComparison;
        }
        break;
      case kComparison: {
        SkipBlanks(i, end);
        char16_t c = At(i, end);
        if (c != '=' && c != '!') {
          phase = kOperators;
          break;
        }
        int32_t test = kXslEquals;
        if (c == '!') {
          if (At(i + 1, end) != '=') return Fail(0);
          test = kXslNotEquals;
          ++i;
        }
        ++i;
        SkipBlanks(i, end);
        char16_t quote = At(i, end);
        if (quote != '"' && quote != '\'') return Fail(0);
        // The literal runs to the next quote of the same kind, with no escapes. The find looks
        // through the whole request, so a quote beyond this range has to be refused.
        size_t close = t_.find(quote, i + 1);
        if (close == std::u16string::npos || close >= end) return Fail(0);
        // Only the current step becomes the operand, not the path before it. In "a/b='x'" step a
        // is linked to the comparison, which runs b from each a and keeps the b nodes whose text
        // matches.
        int32_t compared = Store(s);
        s = XslRequestStep();
        s.test = test;
        s.left = compared;
        s.name = WideString(t_.substr(i + 1, close - i - 1));
        i = close + 1;
        phase = kOperators;
        break;
      }
      case kOperators: {
        SkipBlanks(i, end);
        if (i >= end) {
          Add(s, e, p);
          return e;
        }
        // The word is read with a separate cursor, so i still points at it when it turns out to be
        // the next step's name. Reading the whole word keeps "order" from being taken for "or".
        size_t at = i;
        std::u16string word = Name(at, end, true);
        int32_t op = 0;
        if (EqualsFolded(word, u"and")) op = kXslAnd;
        if (EqualsFolded(word, u"or")) op = kXslOr;
        if (word.empty() && t_[i] == '|') op = kXslUnion, at = i + 1;
        // The left operand is the whole path so far and the right one is all the rest of the
        // range. In an empty program "a | b and c" stores a, b and c as steps 0 to 2, "and" as 3
        // and '|' as 4, which is the entry. Each operator adds a nesting level, so a chain of 65
        // fails with error 40.
        if (op != 0) {
          Add(s, e, p);
          XslRequestStep o;
          o.test = op;
          o.left = e;
          o.right = CompileRange(at, end, depth + 1);
          if (failed_) return -2;
          return Store(o);
        }
        // A further predicate, as in "a[0..3][1]", works on what the step before it picked: that
        // step becomes the operand of a group, and the new predicate chooses among the group's
        // results. The operand is not linked, so p still names the step before it.
        if (t_[i] == '[') {
          int32_t stored = Store(s);
          s = XslRequestStep();
          s.test = kXslGroup;
          s.left = stored;
          ++i;
          SkipBlanks(i, end);
          if (At(i, end) == '{') s.wrap = 1, ++i;
          phase = kPredicate;
          break;
        }
        Add(s, e, p);
        phase = kStepStart;
        break;
      }
    }
  }
}

XslParser::XslParser() { SetMode(kXmlModeRequest); }

int32_t XslParser::ParseRequest(int32_t message_argument, StringScanner& scanner,
                                uint32_t context_node) {
  if (scanner.last_error != 0) {
    Reporter::ReportError(28, this, message_argument, scanner.file_slot());
    return -2;
  }
  String copy(scanner);
  std::u16string text;
  if (copy.selection_length() > 0) {
    if (!copy.IsUtf16() && !copy.ConvertToUtf16()) {
      Reporter::ReportError(40, this, message_argument, scanner.file_slot());
      return -2;
    }
    const uint8_t* data = copy.data();
    // Joins the bytes as little-endian pairs; an odd last byte is left out.
    for (uint32_t b = 0; b + 1 < copy.length(); b += 2)
      text.push_back(char16_t(data[b] | (data[b + 1] << 8)));
  }
  const uint32_t before = program_.Count();
  // Taken before the text is moved into the compiler.
  const size_t length = text.size();
  Compiler compiler(*this, std::move(text), message_argument, scanner.file_slot(), context_node);
  int32_t entry = compiler.CompileRange(0, length, 0);
  // The stack's own error is tested too, because CompileRange does not notice an append that
  // failed.
  if (entry < 0 || program_.last_error != 0) {
    while (program_.Count() > before) program_.RemoveAt(program_.Count() - 2);
    // ProgramSize() is one less than Count(), so the last step sits at Count() - 2. Removing from
    // the end keeps the entry indexes of earlier requests valid.
    return -2;
  }
  return entry;
}

// Call it after compiling, as the number of counters follows the program size at that moment. The
// "#any" predicate reads the counter at the run number, which for a top-level run is the entry
// index.
void XslParser::ClearCounters() {
  run_counters_.ResetCapacity(ProgramSize() + 1);
  for (uint32_t i = 0; i < ProgramSize(); ++i) run_counters_.SlotAt(i) = 0;
}

int32_t SelectXmlNodes(const String& request, XmlParser& source, uint32_t context_node,
                       Stack<uint32_t>& result) {
  XslParser engine;
  StringScanner scanner(request);
  scanner.SelectAll();
  // The throw-away parser has no template around the request, so there is no node from which loop
  // names could be looked up.
  int32_t entry = engine.ParseRequest(0, scanner, kXmlNoNode);
  if (entry != -1)
    engine.ExecuteRequest(&engine, 0, 0, source, entry, context_node, result, -1, kXslChildren);
  return engine.last_error;
}
