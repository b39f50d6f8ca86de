// CssStyleSheet: the style sheets of one source document, parsed into rules,
// and the styles of its currently open styled elements.
//
// The engine reads a CSS subset: selectors of compounds (an element name,
// classes, an id, a pseudo-class) joined by descendant and child
// combinators (a selector with a sibling combinator or an attribute
// selector is dropped), declaration blocks with "!important", comments;
// every at-rule is skipped with its block or up to its ';' ("@charset"
// counts only to LoadFile). It never reports a syntax error: what it cannot
// read is skipped silently. Rules only accumulate,
// from linked files (LoadFile), the text of style elements (ParseText) or a
// ".css" file that is parsed and written back (LoadFile, SaveToFile).
//
// The cascade (StyleElement, css_cascade.cpp) computes one element's style
// from the rules that match it and its own style attribute (there is no
// inheritance), renders it as plain mark-up (css_render.h) and pushes it on
// the style stack until the element's end (PopStyle).
//
// Errors are reported on the sheet's Reportable header: 29 when a file
// cannot be read (after the reader's own error 7), 189 when its text cannot
// be converted to the target code page (parsing goes on with the text as it
// is), 23 when the written copy cannot be created or written, 14 when a list
// cannot grow. Nothing is thrown. Not thread-safe.
#ifndef COMPILER_HTML_CSS_STYLE_SHEET_H_
#define COMPILER_HTML_CSS_STYLE_SHEET_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "core_string.h"
#include "css_parser_state.h"
#include "reportable.h"
#include "stack.h"
#include "storage.h"

class CssRuleIndex;
class CssStyle;
class CssTextScanner;
class FileByteSink;
class XmlParser;

// The code page named by a "@charset" rule at the very first character of
// the text (the name in double quotes, looked up in the charset table);
// -1 when there is none or the name is unknown.
int32_t DetectCssCharset(const String& text);

class CssStyleSheet : public Reportable {
 public:
  CssStyleSheet();
  // Deletes the styles still on the style stack.
  ~CssStyleSheet();
  CssStyleSheet(const CssStyleSheet&) = delete;
  CssStyleSheet& operator=(const CssStyleSheet&) = delete;

  // Reads and parses a CSS file. A byte-order mark fixes the text's encoding;
  // without one a leading "@charset" rule does, else `default_code_page`.
  // The text is converted to `target_code_page` unless that is -1 (error 189
  // when it cannot be; parsing goes on). False only when the file cannot be
  // read (errors 7 and 29); the rules read before stay.
  bool LoadFile(const String& path, int32_t default_code_page, int32_t target_code_page);
  // Parses the whole text (its selection is set to the whole text first) and
  // appends its rules. Always true.
  bool ParseText(String& text);
  // The parser shared by both: appends the rules of the scanner's text.
  void Parse(CssTextScanner& text);

  // Writes every rule in order as normalised CSS: the selectors separated by
  // ", ", then CR LF "{" CR LF, a tab, name, ':', value, ';' and CR LF for
  // each declaration, and "}" CR LF. Names and values are written as the
  // bytes of their Strings; a sheet read from UTF-16 text is written as
  // UTF-16 (little-endian, after the mark FF FE) throughout, so the
  // punctuation matches the text around it. True when every byte was
  // written.
  bool WriteText(FileByteSink& sink);
  // Writes the rules to a new file (an existing one is replaced). False with
  // error 23 when the file cannot be created or written in full.
  bool SaveToFile(const String& path);

  // The cascade (css_cascade.cpp). Computes, renders and pushes the style of
  // one element node; true when at least one declaration applied to it
  // (a style was pushed), false when none did (nothing pushed, the node
  // unchanged) or the style could not be allocated. Selectors with
  // combinators are matched against the open elements (below).
  bool StyleElement(XmlParser& document, uint32_t node);

  // The open elements, outermost first: the element StyleElement looked at
  // last is entered when its content follows (with whether it got a style)
  // and left at its end, so that "div p" and "ul > li" see the elements
  // around the one being styled. A sheet whose elements are never entered
  // matches only selectors without combinators.
  void EnterLastElement(bool styled);
  // The element StyleElement looked at last, until it is entered.
  const CssElementInfo& LastElement() const { return last_; }
  void LeaveElement();
  uint32_t OpenCount() const { return static_cast<uint32_t>(open_.size()); }
  const CssElementInfo& OpenElement(uint32_t i) const { return open_[i]; }
  bool OpenElementStyled(uint32_t i) const { return open_styled_[i]; }
  // The newest style on the stack when it was made for an element of this
  // name (ignoring ASCII case); null otherwise or when the stack is empty.
  CssStyle* TopStyleFor(const String& element_name);
  // Deletes the newest style; false when the stack is empty.
  bool PopStyle();

  uint32_t RuleCount() const { return rules.Count() - 1; }
  const CssParserState& Rule(uint32_t i) const { return rules.GetOrDefault(i); }
  uint32_t StyleDepth() const { return styleStack.Count(); }

  // No array until the first rule: most documents of a book have no sheet
  // of their own, and each document makes one.
  Stack<CssParserState> rules{Stack<CssParserState>::DeferArray{}};
  // Running number of every declaration read, from sheets and style
  // attributes alike; only grows.
  uint32_t declarationCounter = 0;
  // Styles of the open styled elements, newest last; owned.
  Storage<CssStyle*> styleStack;

 private:
  void ParseRules(CssTextScanner& text);
  // Parses a declaration block from the scanner's position (just after its
  // '{', or the start of a style attribute's text) into the rule; stops on
  // the closing '}' or at the end of the text.
  void ParseDeclarationBlock(CssTextScanner& text, CssParserState* rule);
  void AddDeclaration(CssParserState* rule, String&& name, String&& value, bool important);

  // The element StyleElement looked at last, and the open elements.
  CssElementInfo last_;
  CssOpenElements open_;
  std::vector<bool> open_styled_;
  // Whether any text parsed into this sheet was UTF-16 (WriteText).
  bool wide_text_ = false;
  // Rules by element name, class, id and pseudo-class, so an element is
  // matched only against the rules that can match it; extended lazily.
  std::unique_ptr<CssRuleIndex> index_;
};

#endif  // COMPILER_HTML_CSS_STYLE_SHEET_H_
