// The rule model of the style-sheet engine: one rule (CssParserState) is a
// list of simple selectors (CssRuleText) and the declarations of its block
// (CssNameValue). The parser fills a working rule and appends a copy of it to
// the sheet when the block is complete (css_style_sheet.h).
//
// Every text keeps the encoding of the style-sheet text it was read from;
// comparisons fold ASCII letters only. Not thread-safe.
#ifndef COMPILER_HTML_CSS_PARSER_STATE_H_
#define COMPILER_HTML_CSS_PARSER_STATE_H_

#include <cstdint>

#include "core_string.h"
#include "reportable.h"
#include "stack.h"

// What a selector is matched against: an element's name as written, the whole
// value of its class attribute, its id, and the pseudo-class "link" for an
// anchor with an href (empty otherwise).
struct CssElementInfo {
  String name;
  String class_name;
  String id;
  String pseudo_class;
};

// One simple selector. An empty part is absent and matches anything, so a
// selector with four empty parts matches every element. No part keeps its
// delimiter ('.', '#', ':').
struct CssRuleText {
  String element;
  String class_name;
  String id;
  String pseudo_class;

  // Each non-empty part equals the element's value, whole and ignoring ASCII
  // case.
  bool Matches(const CssElementInfo& info) const;
  // 100 for an id, plus 10 for a class, plus 1 for an element name (presence
  // only); the pseudo-class adds nothing. 0 to 111.
  uint32_t Specificity() const;
};

// One declaration: both texts are non-empty. `weight` is filled in by the
// cascade on its own copies; `sequence` orders declarations of equal weight
// (the later read wins).
struct CssNameValue {
  String name;   // as written
  String value;  // trimmed; each comment inside replaced by one space
  uint32_t weight = 0;
  uint32_t sequence = 0;
};

class CssParserState : public Reportable {
 public:
  CssParserState() = default;
  // Copies are deep (the sheet keeps a copy of the parser's working rule);
  // moves hand both lists over.
  CssParserState(const CssParserState& other) : Reportable() { *this = other; }
  CssParserState& operator=(const CssParserState& other);
  CssParserState(CssParserState&&) noexcept = default;
  CssParserState& operator=(CssParserState&&) noexcept = default;

  // Empties both lists back to their initial room.
  void Reset();
  // True when one of the selectors matches the element; *weight is then the
  // specificity of the first that matches (a later, more specific one of the
  // same rule does not count).
  bool MatchElement(const CssElementInfo& info, uint32_t* weight) const;

  uint32_t SelectorCount() const { return selectors.Count() - 1; }
  uint32_t DeclarationCount() const { return declarations.Count() - 1; }
  const CssRuleText& Selector(uint32_t i) const { return selectors.GetOrDefault(i); }
  const CssNameValue& Declaration(uint32_t i) const { return declarations.GetOrDefault(i); }

  Stack<CssRuleText> selectors;
  Stack<CssNameValue> declarations;
};

#endif  // COMPILER_HTML_CSS_PARSER_STATE_H_
