#include "css_parser_state.h"

#include <algorithm>

#include "css_text_scanner.h"

namespace {

// An absent part matches anything; a present one must equal the value.
bool PartMatches(const String& part, const String& value) {
  return part.empty() || part.Compare(value, false, false) == 0;
}

// The style attribute weighs this; a selector always less.
constexpr uint32_t kMaxSelectorWeight = 999;

}  // namespace

std::string CssAsciiName(const String& name) {
  const uint32_t length = name.length();
  if (name.IsUtf16() || length > 16) return std::string();
  char key[16];
  const uint8_t* bytes = name.data();
  for (uint32_t i = 0; i < length; ++i) {
    if (bytes[i] >= 0x80) return std::string();
    key[i] = static_cast<char>(FoldAscii(bytes[i]));
  }
  return std::string(key, length);
}

void CssClassList::Assign(const String& list, bool dots) {
  names_ = CssTextScanner::FoldedKey(list);
  // In place: each run of separators becomes one kEnd after the name
  // before it.
  size_t out = 0;
  bool in_name = false;
  for (size_t at = 0; at < names_.size(); ++at) {
    const char32_t c = names_[at];
    const bool separator =
        dots ? c == '.' : c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    if (separator) {
      if (in_name) names_[out++] = kEnd;
      in_name = false;
    } else {
      names_[out++] = c;
      in_name = true;
    }
  }
  if (in_name) names_.insert(names_.begin() + out++, kEnd);
  names_.resize(out);
}

bool CssClassList::ContainsAll(const CssClassList& wanted) const {
  bool all = true;
  wanted.ForEach([&](std::u32string_view name) {
    if (!all) return;
    bool found = false;
    ForEach([&](std::u32string_view mine) { found = found || mine == name; });
    all = found;
  });
  return all;
}

bool CssCompound::Matches(const CssElementInfo& info) const {
  if (!PartMatches(element, info.name) || !PartMatches(id, info.id) ||
      !PartMatches(pseudo_class, info.pseudo_class))
    return false;
  if (class_name.empty()) return true;
  // A class part of dots alone ("p." or "p..") names no class and matches no
  // element, as the whole-string comparison had it.
  if (classes.empty()) return false;
  return info.classes.ContainsAll(classes);
}

uint32_t CssCompound::Specificity() const {
  return (id.empty() ? 0 : 100) + (class_name.empty() ? 0 : 10) + (element.empty() ? 0 : 1);
}

bool CssRuleText::Matches(const CssElementInfo& info, const CssOpenElements& open) const {
  if (!CssCompound::Matches(info)) return false;
  // Right to left, as far out as needed. When a parent step fails, the
  // search goes back to the last descendant step and lets it match one
  // ancestor further out; each retry moves outwards, so the work stays
  // within steps times depth.
  size_t step = 0;
  size_t at = open.size();  // open[at] matched the step before; the element itself at first
  size_t retry_step = ancestors.size();
  size_t retry_at = 0;
  while (step < ancestors.size()) {
    const CssAncestorStep& s = ancestors[step];
    if (!s.parent_only) {
      size_t p = at;
      while (p > 0 && !s.compound.Matches(open[p - 1])) --p;
      if (p == 0) return false;  // no ancestor further out can match either
      at = p - 1;
      retry_step = step;
      retry_at = at;
      ++step;
      continue;
    }
    if (at > 0 && s.compound.Matches(open[at - 1])) {
      --at;
      ++step;
      continue;
    }
    if (retry_step == ancestors.size()) return false;
    step = retry_step;
    at = retry_at;
    retry_step = ancestors.size();
  }
  return true;
}

uint32_t CssRuleText::Specificity() const {
  uint32_t sum = CssCompound::Specificity();
  for (const CssAncestorStep& s : ancestors) {
    sum += s.compound.Specificity();
    if (sum >= kMaxSelectorWeight) return kMaxSelectorWeight;
  }
  return sum;
}

CssParserState& CssParserState::operator=(const CssParserState& other) {
  if (&other == this) return *this;
  static_cast<Reportable&>(*this) = other;
  selectors.Reset();
  declarations.Reset();
  for (uint32_t i = 0; i < other.SelectorCount(); ++i) selectors.Append(other.Selector(i));
  for (uint32_t i = 0; i < other.DeclarationCount(); ++i) declarations.Append(other.Declaration(i));
  return *this;
}

void CssParserState::Reset() {
  selectors.Reset();
  declarations.Reset();
}

bool CssParserState::MatchElement(const CssElementInfo& info, const CssOpenElements& open,
                                  uint32_t* weight) const {
  bool matched = false;
  bool simple_matched = false;
  for (uint32_t i = 0; i < SelectorCount(); ++i) {
    const CssRuleText& selector = Selector(i);
    const bool simple = selector.ancestors.empty();
    // The first simple selector that matches decides among the simple ones;
    // selectors with combinators weigh what they weigh.
    if (simple && simple_matched) continue;
    if (!selector.Matches(info, open)) continue;
    const uint32_t specificity = selector.Specificity();
    *weight = matched ? std::max(*weight, specificity) : specificity;
    matched = true;
    if (simple) simple_matched = true;
  }
  return matched;
}
