// CssRuleIndex: the rules of a style sheet filed by what their selectors
// require, so that styling an element looks only at the rules that can match
// it instead of at every rule (a sheet of tens of thousands of rules over a
// large document would otherwise take hours).
//
// A selector can match only an element whose id (name, pseudo-class) equals
// its own, ignoring ASCII case, whenever it has one, and that holds its
// classes. Each selector files its rule under the first part it has, in the
// order id, first class, element name, pseudo-class (of the compound the
// element itself must match); a selector without any part matches every
// element and files its rule in the list of rules always looked at. The
// index only narrows the search: rule order, weights and sequence numbers
// are those of the sheet, and each candidate is matched in full.
//
// Owned by its CssStyleSheet and extended lazily as rules are added. Not
// thread-safe. Allocation failures throw std::bad_alloc to the caller.
#ifndef COMPILER_HTML_CSS_RULE_INDEX_H_
#define COMPILER_HTML_CSS_RULE_INDEX_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "css_parser_state.h"
#include "stack.h"

class CssRuleIndex {
 public:
  // Files the rules not yet filed (the sheet only ever appends).
  void Update(const Stack<CssParserState>& rules);
  // Replaces *out by the numbers of the rules that may match the element,
  // each once, ascending.
  void Candidates(const CssElementInfo& info, std::vector<uint32_t>* out);

 private:
  // Looked up by views too, so an element's class names need no strings of
  // their own.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::u32string_view key) const {
      return std::hash<std::u32string_view>{}(key);
    }
  };
  using Buckets =
      std::unordered_map<std::u32string, std::vector<uint32_t>, KeyHash, std::equal_to<>>;
  static void File(Buckets& buckets, std::u32string_view key, uint32_t rule);
  void Collect(const Buckets& buckets, const String& value, std::vector<uint32_t>* out);
  void Collect(const Buckets& buckets, std::u32string_view key, std::vector<uint32_t>* out);

  Buckets by_id_;
  Buckets by_class_;
  Buckets by_element_;
  Buckets by_pseudo_class_;
  std::vector<uint32_t> always_;
  // Per rule, the lookup that last took it; a rule filed under several keys
  // is then taken once.
  std::vector<uint32_t> taken_in_;
  uint32_t lookup_ = 0;
  uint32_t filed_ = 0;
};

#endif  // COMPILER_HTML_CSS_RULE_INDEX_H_
