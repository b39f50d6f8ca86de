// The rule model of the style-sheet engine: one rule (CssParserState) is a
// list of selectors (CssRuleText) and the declarations of its block
// (CssNameValue). The parser fills a working rule and appends a copy of it to
// the sheet when the block is complete (css_style_sheet.h).
//
// Every text keeps the encoding of the style-sheet text it was read from;
// comparisons fold ASCII letters only. Not thread-safe.
#ifndef COMPILER_HTML_CSS_PARSER_STATE_H_
#define COMPILER_HTML_CSS_PARSER_STATE_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core_string.h"
#include "reportable.h"
#include "stack.h"

// Class names folded as CssTextScanner::FoldedKey folds them, each followed
// by kEnd, in one string (one allocation for any number of names).
class CssClassList {
 public:
  static constexpr char32_t kEnd = U'\xFFFFFFFF';

  // The names of `list`, separated by '.' (a selector's class part) or by
  // blanks (a class attribute); empty names are left out.
  void Assign(const String& list, bool dots);
  bool empty() const { return names_.empty(); }
  // Every name of `wanted` is one of these.
  bool ContainsAll(const CssClassList& wanted) const;
  // Calls f(std::u32string_view) for each name, in order.
  template <typename F>
  void ForEach(F f) const {
    size_t start = 0;
    for (size_t end = names_.find(kEnd); end != std::u32string::npos;
         start = end + 1, end = names_.find(kEnd, start))
      f(std::u32string_view(names_).substr(start, end - start));
  }

 private:
  std::u32string names_;
};

// The name lower-cased when it is ASCII of at most 16 bytes (the names of
// HTML's elements are); empty otherwise.
std::string CssAsciiName(const String& name);

// What a selector is matched against: an element's name as written, the whole
// value of its class attribute, its id, and the pseudo-class "link" for an
// anchor with an href (empty otherwise). `classes` holds the class names of
// the attribute (separated by blanks).
struct CssElementInfo {
  String name;
  std::string ascii_name;  // CssAsciiName of the name
  String class_name;
  String id;
  String pseudo_class;
  CssClassList classes;

  // Fills `classes` from `class_name`.
  void SplitClasses() { classes.Assign(class_name, false); }
};

// The open elements around the one being styled, outermost first. A deque:
// a document may nest elements a hundred thousand deep, and a vector would
// move every record it holds each time it grew.
using CssOpenElements = std::deque<CssElementInfo>;

// One compound selector: an element name, classes, an id and a pseudo-class.
// An empty part is absent and matches anything, so a compound with four
// empty parts matches every element. No part keeps its delimiter ('.', '#',
// ':'); the class part keeps the dots between several classes ("a.b"), and
// `classes` holds them apart.
struct CssCompound {
  String element;
  String class_name;
  String id;
  String pseudo_class;
  CssClassList classes;

  // Each non-empty part equals the element's value, whole and ignoring ASCII
  // case; each class of the compound is one of the element's classes.
  bool Matches(const CssElementInfo& info) const;
  // 100 for an id, plus 10 for a class, plus 1 for an element name (presence
  // only); the pseudo-class adds nothing. 0 to 111.
  uint32_t Specificity() const;
  // Fills `classes` from `class_name`.
  void SplitClasses() { classes.Assign(class_name, true); }
};

// A compound that an ancestor of the styled element must match: its parent
// (a child combinator, "ul > li") or any ancestor (a descendant combinator,
// "div p").
struct CssAncestorStep {
  CssCompound compound;
  bool parent_only = false;
};

// One selector: the compound the styled element itself must match (the
// rightmost one), and the compounds before it, each with the combinator
// that follows it, innermost first ("div > ul li" has the steps ul, then
// div as the parent of that ul). A simple selector has no steps. Selectors
// with sibling combinators or attribute selectors are never kept: the
// converter cannot match them.
struct CssRuleText : CssCompound {
  std::vector<CssAncestorStep> ancestors;

  // The element matches the last compound and its open ancestors (outermost
  // first, the element's parent last) match the steps.
  bool Matches(const CssElementInfo& info, const CssOpenElements& open) const;
  // The specificities of all compounds added up (so "div p" outweighs "p"),
  // kept below the weight of a style attribute.
  uint32_t Specificity() const;
};

// One declaration: both texts are non-empty. `weight` is filled in by the
// cascade on its own copies; `sequence` orders declarations of equal weight
// (the later read wins). `important` is set when the value ended in
// "!important", which is no longer part of it.
struct CssNameValue {
  String name;   // as written
  String value;  // trimmed; each comment inside replaced by one space
  uint32_t weight = 0;
  uint32_t sequence = 0;
  bool important = false;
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
  // True when one of the selectors matches the element (its open ancestors
  // outermost first); *weight is then the specificity of the first simple
  // selector that matches (a later, more specific simple one of the same
  // rule does not count), or of the most specific matching selector with
  // combinators when that weighs more.
  bool MatchElement(const CssElementInfo& info, const CssOpenElements& open,
                    uint32_t* weight) const;

  uint32_t SelectorCount() const { return selectors.Count() - 1; }
  uint32_t DeclarationCount() const { return declarations.Count() - 1; }
  const CssRuleText& Selector(uint32_t i) const { return selectors.GetOrDefault(i); }
  const CssNameValue& Declaration(uint32_t i) const { return declarations.GetOrDefault(i); }

  // Without arrays until written: a sheet, the cascade and every style
  // attribute make working rules that mostly stay empty.
  Stack<CssRuleText> selectors{Stack<CssRuleText>::DeferArray{}};
  Stack<CssNameValue> declarations{Stack<CssNameValue>::DeferArray{}};
};

#endif  // COMPILER_HTML_CSS_PARSER_STATE_H_
