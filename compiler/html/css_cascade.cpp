// The cascade: the style of one element from the rules that match it and its
// own style attribute, and the style stack of the open styled elements.
//
// There is no inheritance. Each matching rule weighs the specificity of its
// first matching simple selector (or of a more specific matching selector
// with combinators), a style attribute 1000; declarations apply weakest
// first, and between equal weights the one read later wins, so a style
// attribute always comes after every rule. An "!important" declaration
// takes precedence as CSS gives it: over every normal one, a style
// attribute's included, and a style attribute's important one over a
// sheet's.

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "css_render.h"
#include "css_rule_index.h"
#include "css_style.h"
#include "css_style_sheet.h"
#include "css_text_scanner.h"
#include "reporter.h"
#include "xml_parser.h"

namespace {

constexpr uint32_t kStyleAttributeWeight = 1000;
// Added to an important declaration's weight: above any normal one.
constexpr uint32_t kImportantWeight = 2000;

struct Applicable {
  const CssNameValue* declaration;
  uint32_t weight;
};

// The element's name, class, id and pseudo-class (class, id and style with
// the four escapes decoded); *style the style attribute's text.
void ReadElement(XmlParser& document, uint32_t node, CssElementInfo* info, String* style) {
  const XmlNode& element = document.NodeAt(node);
  info->name = element.text;
  info->ascii_name = CssAsciiName(info->name);
  document.GetAttribute(node, String(u"class"), info->class_name, true);
  document.GetAttribute(node, String(u"id"), info->id, true);
  document.GetAttribute(node, String(u"style"), *style, true);
  info->SplitClasses();
  if (info->ascii_name == "a" &&
      XmlParser::FindAttributeOfNode(String(u"href"), document, element) != kXmlNoNode) {
    info->pseudo_class.InitFromWide(u"link");
    // Without its text the element is styled as one without a pseudo-class.
    if (info->pseudo_class.last_error != 0) info->pseudo_class = String();
  }
}

}  // namespace

bool CssStyleSheet::StyleElement(XmlParser& document, uint32_t node) {
  // Allocation failures of the index and the lists end here: the element is
  // left unstyled.
  try {
    // Fresh: a missing attribute leaves its String as it was.
    last_ = CssElementInfo();
    CssElementInfo& info = last_;
    String style_text;
    ReadElement(document, node, &info, &style_text);

    if (!index_) index_ = std::make_unique<CssRuleIndex>();
    index_->Update(rules);
    std::vector<uint32_t> candidates;
    index_->Candidates(info, &candidates);

    std::vector<Applicable> applicable;
    for (uint32_t r : candidates) {
      const CssParserState& rule = Rule(r);
      uint32_t weight;
      if (!rule.MatchElement(info, open_, &weight)) continue;
      for (uint32_t d = 0; d < rule.DeclarationCount(); ++d) {
        const CssNameValue& declaration = rule.Declaration(d);
        applicable.push_back(
            {&declaration, declaration.important ? weight + kImportantWeight : weight});
      }
    }

    // Made only for a style attribute: most elements have none, and an
    // empty rule still allocates its lists.
    std::optional<CssParserState> attribute_rule;
    if (!style_text.empty()) {
      attribute_rule.emplace();
      CssTextScanner text(style_text);
      if (text.kind() == kEncodingNone) text.SetCodePage(info.name.code_page());
      text.pos = 0;
      ParseDeclarationBlock(text, &*attribute_rule);
      for (uint32_t d = 0; d < attribute_rule->DeclarationCount(); ++d) {
        const CssNameValue& declaration = attribute_rule->Declaration(d);
        applicable.push_back({&declaration, declaration.important
                                                ? kStyleAttributeWeight + kImportantWeight
                                                : kStyleAttributeWeight});
      }
    }
    if (applicable.empty()) return false;

    std::stable_sort(applicable.begin(), applicable.end(),
                     [](const Applicable& a, const Applicable& b) {
                       if (a.weight != b.weight) return a.weight < b.weight;
                       return a.declaration->sequence < b.declaration->sequence;
                     });

    CssStyle* style = new (std::nothrow) CssStyle(info.name.code_page());
    if (style == nullptr) return false;
    for (const Applicable& a : applicable)
      style->ApplyDeclaration(a.declaration->name, a.declaration->value);
    style->elementName = info.name;
    RenderCssStyle(*style, document, node);
    if (styleStack.Append(style) < 0) {
      Reporter::ReportError(14, this);
      delete style;
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void CssStyleSheet::EnterLastElement(bool styled) {
  try {
    open_styled_.push_back(styled);
    open_.push_back(std::move(last_));
  } catch (const std::bad_alloc&) {
    // Both lists keep one length: the element is not entered.
    open_styled_.resize(open_.size());
  }
}

void CssStyleSheet::LeaveElement() {
  if (open_.empty()) return;
  open_.pop_back();
  open_styled_.pop_back();
}

CssStyle* CssStyleSheet::TopStyleFor(const String& element_name) {
  if (styleStack.Count() == 0) return nullptr;
  CssStyle* top = *styleStack.Last();
  return top->elementName.Compare(element_name, false, false) == 0 ? top : nullptr;
}

bool CssStyleSheet::PopStyle() {
  if (styleStack.Count() == 0) return false;
  delete *styleStack.Last();
  styleStack.RemoveLast();
  return true;
}
