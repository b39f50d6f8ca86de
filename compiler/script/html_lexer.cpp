#include "html_lexer.h"

namespace {

enum Entry : int {
  eTagEnd,
  eSelfClose,
  eProcessing,
  eDeclaration,
  eEndTagOpen,
  eStartTagOpen,
  eWord,
  eQuoted,       // in the attribute mode
  eQuotedValue,  // in the value mode: back to the attribute mode
  eEquals,
  eUnquoted,       // in the attribute mode
  eUnquotedValue,  // in the value mode: back to the attribute mode
  eTagName,        // in the tag-name mode: on to the attribute mode
  eAttributeName,
  eRawUpToEndTag,
  eRawToTheEnd,
  eReference,
  eWhitespace,
  eBlanks,  // skipped inside tags
  eCommentOpen,
  eCommentClose,
  eCdataOpen,
  eCdata,
  eSkippedTagEnd,
  eResync,
  kEntryCount,
};

struct AcceptTable {
  LexerAcceptEntry entries[kEntryCount];
};

constexpr AcceptTable BuildAcceptTable() {
  AcceptTable t{};
  auto token = [&](Entry e, HtmlToken type) { t.entries[e] = {kLexerDeliverText, type, 0}; };
  auto token_to = [&](Entry e, HtmlToken type, HtmlLexerMode mode) {
    t.entries[e] = {kLexerDeliverText | kLexerSwitchMode, type, mode};
  };
  auto skip_to = [&](Entry e, HtmlLexerMode mode) {
    t.entries[e] = {kLexerSkip | kLexerSwitchMode, 0, mode};
  };
  token_to(eTagEnd, kHtmlTokenTagEnd, kHtmlModeText);
  token_to(eSelfClose, kHtmlTokenSelfClose, kHtmlModeText);
  token_to(eProcessing, kHtmlTokenProcessing, kHtmlModeSkipTag);
  token_to(eDeclaration, kHtmlTokenDeclaration, kHtmlModeSkipTag);
  token_to(eEndTagOpen, kHtmlTokenEndTagOpen, kHtmlModeTagName);
  token_to(eStartTagOpen, kHtmlTokenStartTagOpen, kHtmlModeTagName);
  token(eWord, kHtmlTokenWord);
  token(eQuoted, kHtmlTokenQuoted);
  token_to(eQuotedValue, kHtmlTokenQuoted, kHtmlModeAttributes);
  token_to(eEquals, kHtmlTokenEquals, kHtmlModeValue);
  token(eUnquoted, kHtmlTokenUnquoted);
  token_to(eUnquotedValue, kHtmlTokenUnquoted, kHtmlModeAttributes);
  token_to(eTagName, kHtmlTokenName, kHtmlModeAttributes);
  token(eAttributeName, kHtmlTokenName);
  token_to(eRawUpToEndTag, kHtmlTokenRaw, kHtmlModeTagName);
  token(eRawToTheEnd, kHtmlTokenRaw);
  token(eReference, kHtmlTokenReference);
  token(eWhitespace, kHtmlTokenWhitespace);
  t.entries[eBlanks] = {kLexerSkip, 0, 0};
  skip_to(eCommentOpen, kHtmlModeComment);
  skip_to(eCommentClose, kHtmlModeText);
  token_to(eCdataOpen, kHtmlTokenCdataOpen, kHtmlModeCdata);
  token_to(eCdata, kHtmlTokenCdata, kHtmlModeText);
  token_to(eSkippedTagEnd, kHtmlTokenTagEnd, kHtmlModeText);
  skip_to(eResync, kHtmlModeText);
  return t;
}

constexpr AcceptTable kAccept = BuildAcceptTable();

// One mode's automaton: columns 0 .. kColumns - 1 (column 0 takes every unit
// not given another, units from 128 on included), rows of kColumns + 1
// entries, the last being the accepting entry + 1 (0: not accepting).
template <int kColumns, int kStates>
struct Mode {
  static constexpr int kWidth = kColumns + 1;
  uint8_t classOf[kLexerClassCount] = {};
  int8_t transitions[kStates * kWidth] = {};

  constexpr Mode() {
    for (int i = 0; i < kStates * kWidth; ++i) transitions[i] = -1;
    for (int s = 0; s < kStates; ++s) transitions[s * kWidth + kColumns] = 0;
  }
  constexpr void Column(char c, int column) { classOf[static_cast<uint8_t>(c)] = uint8_t(column); }
  constexpr void Columns(const char* chars, int column) {
    for (; *chars != 0; ++chars) Column(*chars, column);
  }
  constexpr void Go(int from, int column, int to) {
    transitions[from * kWidth + column] = static_cast<int8_t>(to);
  }
  constexpr void GoAll(int from, int to) {
    for (int c = 0; c < kColumns; ++c) Go(from, c, to);
  }
  // The token ends after the character.
  constexpr void After(int from, int column, Entry e) { Go(from, column, -2 - (e + 1)); }
  constexpr void Accepts(int state, Entry e) { transitions[state * kWidth + kColumns] = e + 1; }
  constexpr LexerMode View() const {
    return {classOf, transitions, static_cast<uint32_t>(kWidth), static_cast<uint32_t>(kStates)};
  }
};

constexpr const char* kBlankChars = " \t\r\n";
constexpr const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr const char* kNameTail = "0123456789-_:.";

// Text: words, white space, references, and the openings of tags,
// declarations, comments and CDATA sections.
namespace text {
enum Column : int {
  cOther,
  cBlank,
  cLess,
  cAmp,
  cBang,
  cQuestion,
  cSlash,
  cDash,
  cBracket,
  cC,
  cD,
  cA,
  cT,
  cHash,
  cAlnum,
  cSemicolon,
  kColumns
};
enum State : int {
  sStart,
  sWord,
  sBlanks,
  sAmp,
  sHash,
  sRefName,
  sLess,
  sBang,
  sDash,
  sBracket,
  sC,
  sCD,
  sCDA,
  sCDAT,
  sCDATA,
  kStates
};

constexpr Mode<kColumns, kStates> Build() {
  Mode<kColumns, kStates> m;
  m.Columns(kBlankChars, cBlank);
  m.Columns("ABEFGHIJKLMNOPQRSUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", cAlnum);
  const struct {
    char c;
    Column column;
  } singles[] = {{'<', cLess}, {'&', cAmp},     {'!', cBang},     {'?', cQuestion}, {'/', cSlash},
                 {'-', cDash}, {'[', cBracket}, {'C', cC},        {'D', cD},        {'A', cA},
                 {'T', cT},    {'#', cHash},    {';', cSemicolon}};
  for (const auto& s : singles) m.Column(s.c, s.column);

  // Words take every unit but white space, '<' and '&'.
  for (int c = 0; c < kColumns; ++c) {
    if (c == cBlank || c == cLess || c == cAmp) continue;
    m.Go(sStart, c, sWord);
    m.Go(sWord, c, sWord);
  }
  m.Accepts(sWord, eWord);
  m.Go(sStart, cBlank, sBlanks);
  m.Go(sBlanks, cBlank, sBlanks);
  m.Accepts(sBlanks, eWhitespace);

  // References: every state accepts, so "&", "&#" and "&amp" without ';'
  // are tokens too.
  m.Go(sStart, cAmp, sAmp);
  m.Go(sAmp, cHash, sHash);
  for (int c : {cAlnum, cC, cD, cA, cT}) {
    m.Go(sAmp, c, sRefName);
    m.Go(sHash, c, sRefName);
    m.Go(sRefName, c, sRefName);
  }
  for (int s : {sAmp, sHash, sRefName}) {
    m.After(s, cSemicolon, eReference);
    m.Accepts(s, eReference);
  }

  // '<' and what may follow it. Each prefix of "<!--" and "<![CDATA[" past
  // "<!" is a declaration when it goes no further.
  m.Go(sStart, cLess, sLess);
  m.Accepts(sLess, eStartTagOpen);
  m.After(sLess, cSlash, eEndTagOpen);
  m.After(sLess, cQuestion, eProcessing);
  m.Go(sLess, cBang, sBang);
  m.Go(sBang, cDash, sDash);
  m.After(sDash, cDash, eCommentOpen);
  m.Go(sBang, cBracket, sBracket);
  m.Go(sBracket, cC, sC);
  m.Go(sC, cD, sCD);
  m.Go(sCD, cA, sCDA);
  m.Go(sCDA, cT, sCDAT);
  m.Go(sCDAT, cA, sCDATA);
  m.After(sCDATA, cBracket, eCdataOpen);
  for (int s : {sBang, sDash, sBracket, sC, sCD, sCDA, sCDAT, sCDATA}) m.Accepts(s, eDeclaration);
  return m;
}
}  // namespace text

// Comments and CDATA sections: everything up to a closing mark.
namespace closing {
enum Column : int { cOther, cMark, cGreater, kColumns };
enum State : int { sInside, sOneMark, sTwoMarks, kStates };

constexpr Mode<kColumns, kStates> Build(char mark, Entry entry) {
  Mode<kColumns, kStates> m;
  m.Column(mark, cMark);
  m.Column('>', cGreater);
  m.GoAll(sInside, sInside);
  m.Go(sInside, cMark, sOneMark);
  m.GoAll(sOneMark, sInside);
  m.Go(sOneMark, cMark, sTwoMarks);
  m.GoAll(sTwoMarks, sInside);
  m.Go(sTwoMarks, cMark, sTwoMarks);
  m.After(sTwoMarks, cGreater, entry);
  return m;
}
}  // namespace closing

namespace tag_name {
enum Column : int { cOther, cBlank, cLetter, cNameTail, kColumns };
enum State : int { sStart, sBlanks, sName, kStates };

constexpr Mode<kColumns, kStates> Build() {
  Mode<kColumns, kStates> m;
  m.Columns(kBlankChars, cBlank);
  m.Columns(kLetters, cLetter);
  m.Columns(kNameTail, cNameTail);
  m.Go(sStart, cBlank, sBlanks);
  m.Go(sBlanks, cBlank, sBlanks);
  m.Accepts(sBlanks, eBlanks);
  m.Go(sStart, cLetter, sName);
  m.Go(sName, cLetter, sName);
  m.Go(sName, cNameTail, sName);
  m.Accepts(sName, eTagName);
  return m;
}
}  // namespace tag_name

// Attributes and values share their columns and the quoted states.
namespace attributes {
enum Column : int {
  cOther,
  cBlank,
  cLetter,
  cNameTail,
  cEquals,
  cDoubleQuote,
  cSingleQuote,
  cGreater,
  cSlash,
  kColumns
};
enum State : int { sStart, sBlanks, sName, sSlash, sRun, sDoubleQuoted, sSingleQuoted, kStates };

constexpr Mode<kColumns, kStates> Build(bool value) {
  Mode<kColumns, kStates> m;
  m.Columns(kBlankChars, cBlank);
  m.Columns(kLetters, cLetter);
  m.Columns(kNameTail, cNameTail);
  m.Column('=', cEquals);
  m.Column('"', cDoubleQuote);
  m.Column('\'', cSingleQuote);
  m.Column('>', cGreater);
  m.Column('/', cSlash);

  m.Go(sStart, cBlank, sBlanks);
  m.Go(sBlanks, cBlank, sBlanks);
  m.Accepts(sBlanks, eBlanks);
  m.After(sStart, cGreater, eTagEnd);

  const Entry quoted = value ? eQuotedValue : eQuoted;
  const struct {
    Column quote;
    State inside;
  } quotes[] = {{cDoubleQuote, sDoubleQuoted}, {cSingleQuote, sSingleQuoted}};
  for (const auto& q : quotes) {
    m.Go(sStart, q.quote, q.inside);
    m.GoAll(q.inside, q.inside);
    m.Go(q.inside, cGreater, -1);  // no token: the tag is cut at the '>'
    m.After(q.inside, q.quote, quoted);
  }

  // A run: in a value everything up to white space or '>'; between
  // attributes also up to '='.
  const Entry run = value ? eUnquotedValue : eUnquoted;
  for (int c = 0; c < kColumns; ++c) {
    if (c == cBlank || c == cGreater || (!value && c == cEquals)) continue;
    m.Go(sRun, c, sRun);
  }
  m.Accepts(sRun, run);
  if (value) {
    for (int c : {cOther, cLetter, cNameTail, cEquals, cSlash}) m.Go(sStart, c, sRun);
    return m;
  }
  m.Go(sStart, cOther, sRun);
  m.Go(sStart, cNameTail, sRun);
  m.Go(sStart, cLetter, sName);
  m.Go(sName, cLetter, sName);
  m.Go(sName, cNameTail, sName);
  m.Accepts(sName, eAttributeName);
  m.After(sStart, cEquals, eEquals);
  m.Go(sStart, cSlash, sSlash);
  m.After(sSlash, cGreater, eSelfClose);
  for (int c : {cOther, cLetter, cNameTail, cSlash, cDoubleQuote, cSingleQuote}) {
    m.Go(sSlash, c, sRun);
  }
  m.Accepts(sSlash, eUnquoted);
  return m;
}
}  // namespace attributes

namespace skip_tag {
enum Column : int { cOther, cGreater, kColumns };
enum State : int { sInside, kStates };

constexpr Mode<kColumns, kStates> Build() {
  Mode<kColumns, kStates> m;
  m.Column('>', cGreater);
  m.Go(sInside, cOther, sInside);
  m.After(sInside, cGreater, eSkippedTagEnd);
  return m;
}
}  // namespace skip_tag

// Raw text: every state accepts, so a piece that the end of the text cuts
// off is still delivered.
namespace raw {
enum Column : int { cOther, cLess, cSlash, kColumns };
enum State : int { sInside, sLess, kStates };

constexpr Mode<kColumns, kStates> Build() {
  Mode<kColumns, kStates> m;
  m.Column('<', cLess);
  m.Column('/', cSlash);
  m.GoAll(sInside, sInside);
  m.Go(sInside, cLess, sLess);
  m.GoAll(sLess, sInside);
  m.Go(sLess, cLess, sLess);
  m.After(sLess, cSlash, eRawUpToEndTag);
  m.Accepts(sInside, eRawToTheEnd);
  m.Accepts(sLess, eRawToTheEnd);
  return m;
}
}  // namespace raw

// The start-up skip: up to white space or '<' (not taken), or past '>'.
namespace resync {
enum Column : int { cOther, cStop, cGreater, kColumns };
enum State : int { sStart, sRun, kStates };

constexpr Mode<kColumns, kStates> Build() {
  Mode<kColumns, kStates> m;
  m.Columns(kBlankChars, cStop);
  m.Column('<', cStop);
  m.Column('>', cGreater);
  m.Go(sStart, cOther, sRun);
  m.Go(sRun, cOther, sRun);
  m.After(sStart, cGreater, eResync);
  m.After(sRun, cGreater, eResync);
  m.Accepts(sRun, eResync);
  return m;
}
}  // namespace resync

constexpr auto kTagName = tag_name::Build();
constexpr auto kAttributes = attributes::Build(false);
constexpr auto kValue = attributes::Build(true);
constexpr auto kSkipTag = skip_tag::Build();
constexpr auto kRaw = raw::Build();
constexpr auto kComment = closing::Build('-', eCommentClose);
constexpr auto kCdata = closing::Build(']', eCdata);
constexpr auto kText = text::Build();
constexpr auto kResync = resync::Build();

// ORDER: HtmlLexerMode.
constexpr LexerMode kModes[kHtmlModeCount] = {
    kTagName.View(), kAttributes.View(), kValue.View(), kSkipTag.View(), kRaw.View(),
    kComment.View(), kCdata.View(),      kText.View(),  kResync.View(),
};

}  // namespace

extern const int32_t kHtmlRawUpToEndTagEntry = eRawUpToEndTag;

extern const LexerTables kHtmlLexerTables = {kModes, kHtmlModeCount, kAccept.entries, kEntryCount,
                                             kHtmlModeText};
