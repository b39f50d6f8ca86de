#include "css_parser_state.h"

namespace {

// An absent part matches anything; a present one must equal the value.
bool PartMatches(const String& part, const String& value) {
  return part.empty() || part.Compare(value, false, false) == 0;
}

}  // namespace

bool CssRuleText::Matches(const CssElementInfo& info) const {
  return PartMatches(element, info.name) && PartMatches(class_name, info.class_name) &&
         PartMatches(id, info.id) && PartMatches(pseudo_class, info.pseudo_class);
}

uint32_t CssRuleText::Specificity() const {
  return (id.empty() ? 0 : 100) + (class_name.empty() ? 0 : 10) + (element.empty() ? 0 : 1);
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

bool CssParserState::MatchElement(const CssElementInfo& info, uint32_t* weight) const {
  for (uint32_t i = 0; i < SelectorCount(); ++i) {
    if (Selector(i).Matches(info)) {
      *weight = Selector(i).Specificity();
      return true;
    }
  }
  return false;
}
