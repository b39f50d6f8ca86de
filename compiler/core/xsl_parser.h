// XslParser: the request engine. Compiles path requests (a small XPath-like
// language: '/', '//', '.', '..', '*', names, '@', groups in parentheses,
// predicates in brackets, comparisons with a quoted literal, "and", "or",
// '|') into a program of steps, and runs them over an XmlParser tree giving
// a sorted set of node indexes.
//
// An XslParser is an XmlParser (mode 1, never parses text) whose own tree may
// hold the template a request belongs to; *#name* loop predicates look for
// their loop in that tree. It accumulates the steps of every request compiled
// into it; a request is known by the index of its entry step. A failed
// compilation returns -2 after reporting (errors 28, 40-44 on this object,
// with the message argument and the scanner's file slot) and leaves the
// program as it was. Execution never fails as a whole; errors (52, and 14 on
// the result) go to the owner given. Not thread-safe.
//
// Operators are right-associative and share one precedence: "a | b and c" is
// "a | (b and c)". "and" and "or" give a truth value: {-1} for true, {} for
// false. The result of ExecuteRequest replaces the result Stack's contents.
//
// Untrusted requests: nesting (parentheses, predicates, operators) deeper
// than kMaxRequestDepth is a syntax error (40), and one run spends at most
// kRunBudget units of work, after which it reports error 52 on the owner and
// gives what it has. A unit is one node that a search or a text comparison
// walks over, one node that a step takes in or hands on, or two bytes of
// compared text; starting an operand request (group, union, "and", "or",
// comparison, filter) costs kRunSetupCost. So no request can make a run
// recurse without bound or take unbounded time, while a plain search still
// reads a tree of several hundred thousand nodes whole.
#ifndef COMPILER_CORE_XSL_PARSER_H_
#define COMPILER_CORE_XSL_PARSER_H_

#include <cstdint>
#include <string>

#include "stack.h"
#include "xml_parser.h"

// Step kinds. ORDER XSL STEP TEST.
enum XslStepTest : int32_t {
  kXslParent = 1,
  kXslSelf = 2,
  kXslRoot = 3,
  kXslAnyElement = 4,
  kXslUnion = 5,
  kXslElement = 6,
  kXslGroup = 7,
  kXslAnd = 8,
  kXslOr = 9,
  kXslEquals = 10,
  kXslNotEquals = 11,
  kXslAnyAttribute = 12,
  kXslAttribute = 13,
};

// Predicate kinds. ORDER XSL PREDICATE.
enum XslPredicate : int32_t {
  kXslIndex = 0,
  kXslRandom = 1,
  kXslLoopIndex = 2,
  kXslRange = 3,
  kXslFrom = 4,
  kXslLast = 6,
  kXslAny = 7,
  kXslFilter = 8,
  kXslNoPredicate = 9,
};

// Axes: how the next step searches from this step's result.
enum XslAxis : int32_t { kXslDescendants = 0, kXslChildren = 1, kXslNoNext = 2 };

struct XslRequestStep {
  int32_t axis = kXslNoNext;
  int32_t test = kXslElement;
  int32_t predicate = kXslNoPredicate;
  String name;  // element or attribute name; for a comparison, the literal
  int32_t left = -1;
  int32_t right = -1;
  int32_t next = -1;
  int32_t n = 0;
  int32_t m = 0;
  int32_t predicate_request = -1;
  int32_t loop_number = -1;
  uint8_t wrap = 0;  // [{...}]: indexes modulo the number of candidates
};

class XslParser : public XmlParser {
 public:
  static constexpr int kMaxRequestDepth = 64;
  static constexpr uint32_t kRunBudget = 1u << 20;
  static constexpr uint32_t kRunSetupCost = 16;

  XslParser();

  // Compiles the scanner's selection; the entry step index, or -2 on error.
  // context_node is a node of this object's own tree (for *#name*), -1 none.
  int32_t ParseRequest(int32_t message_argument, StringScanner& scanner, uint32_t context_node);
  // Runs the request at `entry` on the source tree from the context node
  // (-1: empty input) and leaves the sorted result in `result`. run_number -1
  // at the top level (the document node is then left out of the result).
  void ExecuteRequest(Reportable* owner, int32_t argument1, int32_t argument2, XmlParser& source,
                      int32_t entry, uint32_t context_node, Stack<uint32_t>& result,
                      int32_t run_number, int32_t axis);
  // One run counter per program step, all 0.
  void ClearCounters();

  uint32_t ProgramSize() const { return program_.Count() - 1; }
  const XslRequestStep& Step(uint32_t i) const { return program_.GetOrDefault(i); }
  Stack<uint32_t>& loop_counters() { return loop_counters_; }
  Stack<uint32_t>& run_counters() { return run_counters_; }

 private:
  class Compiler;
  struct Run;
  void RunPath(Run& run, int32_t entry, uint32_t context, Stack<uint32_t>& result,
               int32_t run_number, int32_t axis, int depth);
  void Candidates(Run& run, const XslRequestStep& step, uint32_t x, Stack<uint32_t>& out,
                  int32_t run_number, int32_t axis, int depth);
  void Pick(Run& run, const XslRequestStep& step, const Stack<uint32_t>& candidates,
            Stack<uint32_t>& out, int32_t run_number, int depth);

  Stack<XslRequestStep> program_{32};
  Stack<uint32_t> loop_counters_{32};
  Stack<uint32_t> run_counters_{32};
};

// Compiles the request with a throw-away XslParser and runs it from the
// context node along the children axis. The temporary parser's last error
// code (0 when all went well).
int32_t SelectXmlNodes(const String& request, XmlParser& source, uint32_t context_node,
                       Stack<uint32_t>& result);

#endif  // COMPILER_CORE_XSL_PARSER_H_
