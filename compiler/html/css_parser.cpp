// The style-sheet parser: a loop over the characters of the text with three
// states (rule start, selectors, declarations). It never reports a syntax
// error; what it cannot read is skipped as described at each step. The loop
// is iterative and every step moves forward, so any text ends in time
// proportional to its length (a rule with many selectors included: repeated
// selectors are found through a set, not by comparing each with all).
//
// Quoted strings and url() hold what they hold: a ';', ',' or brace inside
// one ends nothing, in a value, a selector or an at-rule.

#include <algorithm>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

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

// Leaves the position on the ';' that ends a statement at-rule ("@import",
// "@charset", "@namespace"), on the '}' that closes the block of a block
// at-rule ("@media", "@font-face", "@page", any other; nested blocks
// counted), or at the end of the text. Comments, quoted strings and url()
// are stepped over whole, so a ';' or brace inside one ends nothing. No
// at-rule applies to a book: a book is not a screen of known size, so the
// rules of "@media" and "@supports" blocks go with their block.
void SkipAtRule(CssTextScanner& text) {
  uint32_t depth = 0;
  uint32_t previous = text.Char();
  text.Next();
  while (!text.AtEnd()) {
    const uint32_t end = text.length();
    const uint32_t c = text.Char();
    uint32_t past = text.pos;
    if (c == '/') past = text.CommentEnd(text.pos, end);
    if (c == '"' || c == '\'') past = text.StringEnd(text.pos, end);
    if ((c == 'u' || c == 'U') && !CssTextScanner::IsNameChar(previous))
      past = text.UrlEnd(text.pos, end);
    if (past != text.pos) {
      text.pos = past;
      previous = ' ';
      continue;
    }
    if (c == ';' && depth == 0) return;
    if (c == '{') ++depth;
    if (c == '}') {
      if (depth <= 1) return;  // the block's own brace, or a stray one
      --depth;
    }
    previous = c;
    text.Next();
  }
}

// Past a quoted string or a bracketed group in a selector text (so that a
// ',' or '{' inside "[title='a,b']" or ":not(a, b)" ends nothing); the
// offset itself when none starts there.
uint32_t SelectorGroupEnd(const CssTextScanner& text, uint32_t offset, uint32_t c) {
  if (c == '"' || c == '\'') return text.StringEnd(offset, text.length());
  if (c == '[' || c == '(') return text.GroupEnd(offset, text.length());
  return offset;
}

// One compound selector from `at`: the element part, and after '.', '#' or
// ':' the class, id or pseudo-class part. It ends at white space, a comment
// that closes inside the selector, a combinator ('>', '+', '~'), '[' or
// `end`. A second '.' belongs to the class; '.' and ':' inside an id belong
// to the id; a pseudo-class runs like an id and keeps a "(...)" group whole.
void ParseCompound(CssTextScanner& text, uint32_t* at, uint32_t end, CssCompound* compound) {
  enum Part { kElement, kClass, kId, kPseudo };
  String* fields[] = {&compound->element, &compound->class_name, &compound->id,
                      &compound->pseudo_class};
  Part part = kElement;
  uint32_t part_start = *at;
  for (;;) {
    const uint32_t c = *at < end ? text.CharAt(*at) : 0;
    // Only a comment that closes inside the selector ends it: an unclosed
    // "/*" is text, as everywhere else.
    const bool stop = *at >= end || CssTextScanner::IsSpace(c) || c == '>' || c == '+' ||
                      c == '~' || c == '[' || (c == '/' && text.CommentEnd(*at, end) != *at);
    Part next = part;
    if (!stop) {
      if (part == kElement && c == '.') next = kClass;
      if ((part == kElement || part == kClass) && c == '#') next = kId;
      if ((part == kElement || part == kClass) && c == ':') next = kPseudo;
    }
    if (stop || next != part) {
      *fields[part] = text.Cut(part_start, *at);
      if (stop) break;
      part = next;
      part_start = text.After(*at);
    }
    if (part == kPseudo && c == '(') {
      const uint32_t past = text.GroupEnd(*at, end);
      *at = past < end ? past : end;
      continue;
    }
    *at = text.After(*at);
  }
  compound->SplitClasses();
}

bool IsEmptyCompound(const CssCompound& c) {
  return c.element.empty() && c.class_name.empty() && c.id.empty() && c.pseudo_class.empty();
}

// One selector read from bytes [start, end) of the text: compounds joined
// by descendant (white space or a comment) and child ('>') combinators.
// False when the selector is one the converter cannot match (a sibling
// combinator, an attribute selector, a combinator without a compound on
// both sides): it is dropped, so it styles nothing. An empty text gives the
// selector with all parts empty, which matches every element.
bool ParseSelector(CssTextScanner& text, uint32_t start, uint32_t end, CssRuleText* selector) {
  uint32_t at = text.SkipSpaceAndComments(start, end);
  // The compound read last is the selector's own; each one before it moves
  // to the steps when a combinator follows it.
  ParseCompound(text, &at, end, selector);
  for (;;) {
    at = text.SkipSpaceAndComments(at, end);
    if (at >= end) break;
    const uint32_t c = text.CharAt(at);
    if (c == '+' || c == '~' || c == '[') return false;
    bool parent_only = false;
    if (c == '>') {
      parent_only = true;
      at = text.SkipSpaceAndComments(text.After(at), end);
    }
    if (IsEmptyCompound(*selector)) return false;
    // The combinator belongs to the step on its left: it says how that
    // compound stands to the one on its right.
    selector->ancestors.push_back({std::move(static_cast<CssCompound&>(*selector)), parent_only});
    static_cast<CssCompound&>(*selector) = CssCompound();
    ParseCompound(text, &at, end, selector);
    if (IsEmptyCompound(*selector)) return false;
  }
  // Read outermost first; kept innermost first.
  std::reverse(selector->ancestors.begin(), selector->ancestors.end());
  return true;
}

// The four parts folded, separated by a value no character decodes to: two
// selectors have the same key exactly when all their parts are equal
// ignoring ASCII case.
std::u32string SelectorKey(const CssRuleText& selector) {
  std::u32string key;
  auto add = [&key](const CssCompound& c) {
    key += CssTextScanner::FoldedKey(c.element);
    for (const String* part : {&c.class_name, &c.id, &c.pseudo_class}) {
      key.push_back(0xFFFFFFFFu);
      key += CssTextScanner::FoldedKey(*part);
    }
  };
  add(selector);
  for (const CssAncestorStep& step : selector.ancestors) {
    key.push_back(step.parent_only ? 0xFFFFFFFEu : 0xFFFFFFFDu);
    add(step.compound);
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

// Takes a trailing "!important" (blanks allowed after the '!', the word in
// any case) and the blanks before it off the value; true when there was
// one. Read from the end: these are single bytes (UTF-16 units) that no
// multi-byte character of the code pages read here has as a trail byte
// right after an ASCII letter, so the bytes can be looked at from the end.
bool TakeImportant(String& value) {
  const uint32_t unit = value.IsUtf16() ? 2 : 1;
  auto char_before = [&](uint32_t end) -> uint32_t {
    const uint8_t* p = value.data() + end - unit;
    return unit == 2 ? p[0] | (p[1] << 8) : p[0];
  };
  uint32_t end = value.length();
  static const char kWord[] = "important";
  for (int i = sizeof kWord - 2; i >= 0; --i) {
    if (end < unit || FoldAscii(char_before(end)) != static_cast<uint32_t>(kWord[i])) return false;
    end -= unit;
  }
  while (end >= unit && CssTextScanner::IsSpace(char_before(end))) end -= unit;
  if (end < unit || char_before(end) != '!') return false;
  end -= unit;
  value.SetSelection(0, end);
  value.CropToSelection();
  TrimTrailingSpace(value);
  return true;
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

  // Selectors the converter cannot match are left out; a rule left without
  // any is read and dropped, where a rule written without a selector keeps
  // its empty one (which matches every element).
  bool dropped_selector = false;
  auto add_selector = [&](uint32_t end) {
    CssRuleText selector;
    if (!ParseSelector(text, mark, end, &selector)) {
      dropped_selector = true;
      return;
    }
    if (selector_keys.insert(SelectorKey(selector)).second)
      rule.selectors.SlotAt(rule.SelectorCount()) = std::move(selector);
  };

  text.pos = 0;
  while (!text.AtEnd()) {
    switch (state) {
      case ParseState::kRuleStart: {
        rule.Reset();
        selector_keys.clear();
        dropped_selector = false;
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
        const uint32_t c = text.Char();
        const uint32_t past = SelectorGroupEnd(text, text.pos, c);
        if (past != text.pos) {
          text.pos = past;
          continue;
        }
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
        if (rule.SelectorCount() != 0 || !dropped_selector)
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
    // space. A quoted string or url() is taken whole, so "a;b" and
    // url(data:image/png;base64,...) keep their semicolons.
    String value = text.Cut(text.pos, text.pos);
    uint32_t piece = text.pos;
    uint32_t previous = ' ';
    while (!text.AtEnd()) {
      const uint32_t c = text.Char();
      if (c == ';' || c == '}') break;
      const uint32_t past = c == '/' ? text.CommentEnd(text.pos, text.length()) : text.pos;
      if (past == text.pos) {
        uint32_t whole = text.pos;
        if (c == '"' || c == '\'') whole = text.StringEnd(text.pos, text.length());
        if ((c == 'u' || c == 'U') && !CssTextScanner::IsNameChar(previous))
          whole = text.UrlEnd(text.pos, text.length());
        previous = whole == text.pos ? c : ')';
        if (whole == text.pos)
          text.Next();
        else
          text.pos = whole;
        continue;
      }
      value.AppendExact(text.Cut(piece, text.pos));
      value.AppendChar(' ');
      text.pos = piece = past;
      previous = ' ';
    }
    value.AppendExact(text.Cut(piece, text.pos));
    value.SelectAll();
    TrimTrailingSpace(value);
    const bool important = TakeImportant(value);
    AddDeclaration(rule, std::move(name), std::move(value), important);
    if (text.AtEnd() || text.Char() == '}') return;
    text.Next();  // the semicolon
  }
}

void CssStyleSheet::AddDeclaration(CssParserState* rule, String&& name, String&& value,
                                   bool important) {
  const uint32_t sequence = declarationCounter++;
  if (name.empty() || value.empty()) return;
  CssNameValue& declaration = rule->declarations.SlotAt(rule->DeclarationCount());
  declaration.name = std::move(name);
  declaration.value = std::move(value);
  declaration.weight = 0;
  declaration.sequence = sequence;
  declaration.important = important;
}
