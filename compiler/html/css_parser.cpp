// The style-sheet parser: a loop over the characters of the text with three
// states (rule start, selectors, declarations). It never reports a syntax
// error; what it cannot read is skipped as described at each step. The loop
// is iterative and every step moves forward, so any text ends in time
// proportional to its length (a rule with many selectors included: repeated
// selectors are found through a set, not by comparing each with all).

#include <new>
#include <string>
#include <unordered_set>

#include "css_style_sheet.h"
#include "css_text_scanner.h"
#include "reporter.h"
#include "text_encoding.h"

namespace {

enum class ParseState { kRuleStart, kSelectors, kDeclarations };

// Steps past any run of "<!--" and "-->" at the position (a style element's
// text may be wrapped in them). Fewer than four characters left end the test
// at the end of the text.
void SkipHtmlCommentMarkers(CssTextScanner& text) {
  for (;;) {
    uint32_t c[4];
    uint32_t after[4];
    uint32_t at = text.pos;
    for (int i = 0; i < 4; ++i) {
      if (at >= text.length()) {
        text.pos = text.length();
        return;
      }
      c[i] = text.CharAt(at);
      at = text.After(at);
      after[i] = at;
    }
    if (c[0] == '<' && c[1] == '!' && c[2] == '-' && c[3] == '-') {
      text.pos = after[3];
    } else if (c[0] == '-' && c[1] == '-' && c[2] == '>') {
      text.pos = after[2];
    } else {
      return;
    }
  }
}

// Leaves the position on the ';' that ends the at-rule at the position, or
// at the end of the text. Comments are stepped over whole, so a ';' inside
// one does not end it.
void SkipAtRule(CssTextScanner& text) {
  text.Next();
  for (;;) {
    text.SkipSpaceAndComments();
    if (text.AtEnd() || text.Char() == ';') return;
    text.Next();
  }
}

// One simple selector read from bytes [start, end) of the text: white space
// and comments first, then the element part, and after '.', '#' or ':' the
// class, id or pseudo-class part. Whatever follows the first white space or
// comment is ignored (so "div p" is div). A second '.' belongs to the class;
// '.' and ':' inside an id belong to the id; a pseudo-class runs like an id.
CssRuleText ParseSelector(CssTextScanner& text, uint32_t start, uint32_t end) {
  enum Part { kElement, kClass, kId, kPseudo };
  CssRuleText selector;
  String* fields[] = {&selector.element, &selector.class_name, &selector.id,
                      &selector.pseudo_class};
  uint32_t at = text.SkipSpaceAndComments(start, end);
  Part part = kElement;
  uint32_t part_start = at;
  for (;;) {
    uint32_t c = at < end ? text.CharAt(at) : 0;
    // Only a comment that closes inside the selector ends it: an unclosed
    // "/*" is text, as everywhere else.
    bool stop = at >= end || CssTextScanner::IsSpace(c) || text.CommentEnd(at, end) != at;
    Part next = part;
    if (!stop) {
      if (part == kElement && c == '.') next = kClass;
      if ((part == kElement || part == kClass) && c == '#') next = kId;
      if ((part == kElement || part == kClass) && c == ':') next = kPseudo;
    }
    if (stop || next != part) {
      *fields[part] = text.Cut(part_start, at);
      if (stop) return selector;
      part = next;
      part_start = text.After(at);
    }
    at = text.After(at);
  }
}

// The four parts folded, separated by a value no character decodes to: two
// selectors have the same key exactly when all their parts are equal
// ignoring ASCII case.
std::u32string SelectorKey(const CssRuleText& selector) {
  std::u32string key = CssTextScanner::FoldedKey(selector.element);
  for (const String* part : {&selector.class_name, &selector.id, &selector.pseudo_class}) {
    key.push_back(0xFFFFFFFFu);
    key += CssTextScanner::FoldedKey(*part);
  }
  return key;
}

// Removes tab, line feed, carriage return and space from the end. These are
// single bytes (UTF-16 units) that no multi-byte character has as a trail
// byte, so the bytes can be looked at from the end.
void TrimTrailingSpace(String& value) {
  const uint32_t unit = value.IsUtf16() ? 2 : 1;
  uint32_t end = value.length();
  while (end >= unit) {
    const uint8_t* p = value.data() + end - unit;
    uint32_t c = unit == 2 ? p[0] | (p[1] << 8) : p[0];
    if (!CssTextScanner::IsSpace(c)) break;
    end -= unit;
  }
  if (end == value.length()) return;
  value.SetSelection(0, end);
  value.CropToSelection();
}

}  // namespace

void CssStyleSheet::Parse(CssTextScanner& text) {
  // A text nobody labelled is read in the system's ANSI code page.
  if (text.kind() == kEncodingNone) text.SetCodePage(kAnsiCodePage);
  if (text.IsUtf16()) wide_text_ = true;
  try {
    ParseRules(text);
  } catch (const std::bad_alloc&) {
    // The selector set could not grow: the rules read so far stay.
    Reporter::ReportError(14, this);
  }
}

void CssStyleSheet::ParseRules(CssTextScanner& text) {
  CssParserState rule;
  std::unordered_set<std::u32string> selector_keys;
  ParseState state = ParseState::kRuleStart;
  uint32_t mark = 0;

  auto add_selector = [&](uint32_t end) {
    CssRuleText selector = ParseSelector(text, mark, end);
    if (selector_keys.insert(SelectorKey(selector)).second)
      rule.selectors.SlotAt(rule.SelectorCount()) = std::move(selector);
  };

  text.pos = 0;
  while (!text.AtEnd()) {
    switch (state) {
      case ParseState::kRuleStart: {
        rule.Reset();
        selector_keys.clear();
        text.SkipSpaceAndComments();
        SkipHtmlCommentMarkers(text);
        if (text.AtEnd()) return;
        mark = text.pos;
        uint32_t c = text.Char();
        // A style element's text still ends with its end tag.
        if (c == '<') return;
        if (c == '@') {
          SkipAtRule(text);
          break;
        }
        state = ParseState::kSelectors;
        continue;  // the same character, in the selectors state
      }
      case ParseState::kSelectors: {
        uint32_t c = text.Char();
        if (c == ',') {
          add_selector(text.pos);
          text.Next();
          // The character after the comma belongs to the next selector and
          // is not itself tested as a delimiter.
          mark = text.pos;
        } else if (c == '{') {
          add_selector(text.pos);
          state = ParseState::kDeclarations;
        } else if (c == '}') {
          state = ParseState::kRuleStart;  // a stray brace drops the rule
        }
        break;
      }
      case ParseState::kDeclarations:
        ParseDeclarationBlock(text, &rule);
        rules.SlotAt(RuleCount()) = std::move(rule);
        state = ParseState::kRuleStart;
        break;
    }
    text.Next();
  }
}

void CssStyleSheet::ParseDeclarationBlock(CssTextScanner& text, CssParserState* rule) {
  for (;;) {
    text.SkipSpaceAndComments();
    if (!text.AtEnd() && text.Char() == '}') return;
    const uint32_t mark = text.pos;
    while (!text.AtEnd()) {
      uint32_t c = text.Char();
      if (c == ':' || CssTextScanner::IsSpace(c) || text.IsCommentStart(text.pos, text.length()))
        break;
      text.Next();
    }
    const uint32_t name_end = text.pos;
    if (!text.AtEnd() && text.Char() != ':') {
      // The name ended at white space or a comment: a colon must follow, or
      // the rest of the block is lost.
      text.SkipSpaceAndComments();
      if (text.AtEnd() || text.Char() != ':') {
        while (!text.AtEnd() && text.Char() != '}') {
          uint32_t past = text.CommentEnd(text.pos, text.length());
          if (past != text.pos)
            text.pos = past;
          else
            text.Next();
        }
        return;
      }
    }
    String name = text.Cut(mark, name_end);
    text.Next();  // the colon
    text.SkipSpaceAndComments();

    // The value runs to ';', '}' or the end; each comment in it becomes one
    // space. Quotes and parentheses mean nothing here.
    String value = text.Cut(text.pos, text.pos);
    uint32_t piece = text.pos;
    while (!text.AtEnd()) {
      uint32_t c = text.Char();
      if (c == ';' || c == '}') break;
      uint32_t past = text.CommentEnd(text.pos, text.length());
      if (past == text.pos) {
        text.Next();
        continue;
      }
      value.AppendExact(text.Cut(piece, text.pos));
      value.AppendChar(' ');
      text.pos = piece = past;
    }
    value.AppendExact(text.Cut(piece, text.pos));
    value.SelectAll();
    TrimTrailingSpace(value);
    AddDeclaration(rule, std::move(name), std::move(value));
    if (text.AtEnd() || text.Char() == '}') return;
    text.Next();  // the semicolon
  }
}

void CssStyleSheet::AddDeclaration(CssParserState* rule, String&& name, String&& value) {
  const uint32_t sequence = declarationCounter++;
  if (name.empty() || value.empty()) return;
  CssNameValue& declaration = rule->declarations.SlotAt(rule->DeclarationCount());
  declaration.name = std::move(name);
  declaration.value = std::move(value);
  declaration.weight = 0;
  declaration.sequence = sequence;
}
