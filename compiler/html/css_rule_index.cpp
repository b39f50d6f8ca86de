/*
 * Sorts rule numbers into hash buckets by key and, for one element, gathers the buckets that its
 * id, classes, name and pseudo-class lead to. Update has to run after rules are appended and
 * before Candidates, because it also grows the stamp array that Candidates indexes by rule number.
 * Each lookup has its own stamp, which marks the rules already output.
 */
#include "css_rule_index.h"

#include <algorithm>

#include "css_text_scanner.h"

void CssRuleIndex::File(Buckets& buckets, std::u32string_view key, uint32_t rule) {
  auto found = buckets.find(key);
  if (found == buckets.end()) found = buckets.emplace(std::u32string(key), 0).first;
  std::vector<uint32_t>& list = found->second;
  // Rules are filed in ascending order, so a repeat can only be the last entry: "h1 b, h2 b" in
  // rule 5 puts a single 5 under "b".
  if (list.empty() || list.back() != rule) list.push_back(rule);
}

void CssRuleIndex::Update(const Stack<CssParserState>& rules) {
  const uint32_t count = rules.Count() - 1;
  for (; filed_ < count; ++filed_) {
    const CssParserState& rule = rules.GetOrDefault(filed_);
    for (uint32_t s = 0; s < rule.SelectorCount(); ++s) {
      const CssRuleText& selector = rule.Selector(s);
      if (!selector.id.empty()) {
        File(by_id_, CssTextScanner::FoldedKey(selector.id), filed_);
      } else if (!selector.class_name.empty()) {
        // Under its first class: an element holding them all holds that
        // one. A class part of dots alone matches nothing and is filed
        // where nothing looks.
        std::u32string_view first;
        bool seen = false;
        selector.classes.ForEach([&](std::u32string_view name) {
          if (!seen) first = name;
          seen = true;
        });
        if (seen)
          File(by_class_, first, filed_);
        else
          File(by_class_, CssTextScanner::FoldedKey(selector.class_name), filed_);
      } else if (!selector.element.empty()) {
        File(by_element_, CssTextScanner::FoldedKey(selector.element), filed_);
      } else if (!selector.pseudo_class.empty()) {
        File(by_pseudo_class_, CssTextScanner::FoldedKey(selector.pseudo_class), filed_);
      } else if (always_.empty() || always_.back() != filed_) {
        always_.push_back(filed_);
      }
    }
  }
  // Stamp 0 means not yet taken; no lookup runs with number 0, so new rules start out eligible.
  taken_in_.resize(count, 0);
}

void CssRuleIndex::Collect(const Buckets& buckets, const String& value,
                           std::vector<uint32_t>* out) {
  if (value.empty() || buckets.empty()) return;
  Collect(buckets, CssTextScanner::FoldedKey(value), out);
}

void CssRuleIndex::Collect(const Buckets& buckets, std::u32string_view key,
                           std::vector<uint32_t>* out) {
  auto found = buckets.find(key);
  if (found == buckets.end()) return;
  for (uint32_t rule : found->second) {
    // With "p, .a" a rule sits in two buckets; for a p of class a the second visit stops here.
    if (taken_in_[rule] == lookup_) continue;
    taken_in_[rule] = lookup_;
    out->push_back(rule);
  }
}

void CssRuleIndex::Candidates(const CssElementInfo& info, std::vector<uint32_t>* out) {
  out->clear();
  if (++lookup_ == 0) {  // the stamps wrapped: start them again
    // Otherwise a stamp left by an earlier lookup 1 would hide its rule from the new one.
    std::fill(taken_in_.begin(), taken_in_.end(), 0);
    lookup_ = 1;
  }
  Collect(by_id_, info.id, out);
  if (!by_class_.empty()) {
    // Class names are looked up as they come, without folding, just as Update files them.
    info.classes.ForEach([&](std::u32string_view name) { Collect(by_class_, name, out); });
  }
  Collect(by_element_, info.name, out);
  Collect(by_pseudo_class_, info.pseudo_class, out);
  for (uint32_t rule : always_) {
    if (taken_in_[rule] == lookup_) continue;
    taken_in_[rule] = lookup_;
    out->push_back(rule);
  }
  // The buckets were visited by kind of key, so sorting restores sheet order.
  std::sort(out->begin(), out->end());
}
