/*
 * Checks ScriptCompiler::NextToken with fixed tables, with strtod as a second opinion on numbers,
 * and with random scripts whose tokens are known in advance. Most tests go through Tokenize, which
 * feeds a memory source, collects tokens and line markers in a TokenRun and stops at the first
 * error, end token or nonzero result. Describe flattens such a run into one string for the token
 * table. The tests of line counting and of the end limit also drive a compiler directly, because
 * they look at its state between or after calls.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "identifier_table.h"
#include "script_compiler.h"
#include "script_test_util.h"
#include "script_tokens.h"

namespace {

struct Token {
  int32_t code;
  std::u16string text;
  int32_t integer;
  double real;
  int32_t line;

  // Reals are compared by their bits, so 0.0 and -0.0 differ and a NaN equals itself, which == on
  // doubles would not give. Comparing whole token vectors relies on this operator.
  bool operator==(const Token& other) const {
    return code == other.code && text == other.text && integer == other.integer &&
           std::bit_cast<uint64_t>(real) == std::bit_cast<uint64_t>(other.real) &&
           line == other.line;
  }
};

// Lets the test library print readable tokens when a comparison of token lists fails.
std::ostream& operator<<(std::ostream& out, const Token& token) {
  return out << "{" << token.code << " '" << Printable(token.text) << "' " << token.integer << " "
             << token.real << " line " << token.line << "}";
}

struct TokenRun {
  std::vector<Token> tokens;
  int32_t result = 0;  // the NextToken result that ended the run
  int32_t error = 0;
  std::vector<int32_t> markers;  // line numbers given to the hook
};

bool RecordMarker(void* context, int32_t line) {
  // The context is the TokenRun that was passed along with the hook, so it must outlive the
  // compiler's calls.
  static_cast<TokenRun*>(context)->markers.push_back(line);
  return true;
}

// Tokenizes the text, cut into pieces of the given lengths, up to `limit`
// (default: the text's length), until an error, a result other than 0 or
// the end token; the end token is included.
TokenRun Tokenize(const std::u16string& text, const std::vector<uint32_t>& pieces = {},
                  int64_t limit = -2) {
  MemoryScriptSource source;
  AddPieces(source, text, pieces);
  // The default of -2 is replaced by the text's length. It cannot be -1, because that is a limit
  // callers pass themselves to mean no limit.
  ScriptCompiler compiler(&source, limit == -2 ? static_cast<int64_t>(text.size()) : limit);
  TokenRun run;
  compiler.SetLineMarkerHook(RecordMarker, &run);
  // The bound turns a tokenizer that never reaches an end into a failed comparison instead of a
  // hanging test.
  for (int guard = 0; guard < 100000; ++guard) {
    ScriptToken token;
    run.result = compiler.NextToken(&token);
    run.error = compiler.error();
    // A nonzero result brings no token, so nothing is recorded for it: "08" describes as just
    // "error 9".
    if (run.result != ScriptCompiler::kNextToken) break;
    run.tokens.push_back(
        {token.code, Units(token.text), token.integer, token.real, compiler.line()});
    // Checked after the token is stored, because some errors arrive together with a token: an
    // unclosed 'abc gives the string token and error 4.
    if (run.error != 0 || token.code == kTokenEnd) break;
  }
  return run;
}

// The token list of a run without the end token, as "code" or
// "code:text" or "code=value" items, for compact tables.
std::string Describe(const TokenRun& run) {
  std::string out;
  for (const Token& token : run.tokens) {
    if (token.code == kTokenEnd) break;
    if (!out.empty()) out += " ";
    out += std::to_string(token.code);
    if (token.code == kTokenDecimal) {
      out += "=" + std::to_string(token.integer);
    } else if (token.code == kTokenReal) {
      char buffer[40];
      // Seventeen significant digits tell any two different doubles apart, so a result that is off
      // by one bit cannot print like the right one.
      std::snprintf(buffer, sizeof buffer, "=%.17g", token.real);
      out += buffer;
    } else if (!token.text.empty()) {
      // An empty string literal has no text to show, which is why '' is listed as a bare 77.
      out += ":" + Printable(token.text);
    }
  }
  if (run.error != 0)
    out += (out.empty() ? "" : " ") + std::string("error ") + std::to_string(run.error);
  return out;
}

// The number rows sit on the edges between the two codes: 999999999 gives 76 but 1000000000 gives
// 75, and 0xFFFFFFF gives 76 but 0x7FFFFFFF gives 75. Leading zeros do not count towards the
// length, so 0x0000001f is still 76. A digit 8 or 9 after a leading zero is accepted only if the
// text turns out to be a real: "08" fails, "08.5" does not. Only a small x starts a hex number, so
// "0X1F" is a zero followed by a name.
TEST(ScriptTokenizer, TokenTable) {
  // An unclosed string keeps its opening quote in the text and reports error 4, while a backslash
  // before a line end or the end of the text gives error 9 and no token. Keywords depend on case:
  // "break" is 1001 but "Break" is an identifier.
  const struct {
    const char16_t* text;
    const char* tokens;
  } cases[] = {
      // Numbers: the short path gives 76 with the value, longer texts 75.
      {u"0x1F", "76=31"},
      {u"0X1F", "76=0 74:X1F"},
      {u"017", "76=15"},
      {u"0", "76=0"},
      {u"08", "error 9"},
      {u"0x", "error 9"},
      {u"1e", "error 9"},
      {u"1e+", "error 9"},
      {u"999999999", "76=999999999"},
      {u"1000000000", "75=1000000000"},
      {u"2147483647", "75=2147483647"},
      {u"0000000001", "76=1"},
      {u"0xFFFFFFF", "76=268435455"},
      {u"0x7FFFFFFF", "75=2147483647"},
      {u"0x0000001f", "76=31"},
      {u"017777777777", "75=2147483647"},
      {u"01777777777", "76=268435455"},
      {u".5e+3", "75=500"},
      {u"1.", "75=1"},
      {u"1.e2", "75=100"},
      {u"08.5", "75=8.5"},
      {u"09e1", "75=90"},
      {u"1e400", "75=inf"},
      {u"1e-400", "75=0"},
      {u"1e99999999999", "75=0 error 10"},
      {u"1.5.5", "75=1.5 75=0.5"},
      {u"12ab", "76=12 74:ab"},
      // Strings.
      {u"'it\\'s'", "77:it's"},
      {u"'a\\tb'", "77:atb"},
      {u"\"a\\r\\n\\\\\\\"\"", "77:a\\u000D\\u000A\\\""},
      {u"\"a'b\" 'c\"d'", "77:a'b 77:c\"d"},
      {u"''", "77"},
      {u"'\u00E9\u4E2D\u200C$'", "77:\\u00E9\\u4E2D\\u200C$"},
      {u"'abc\nx", "77:'abc error 4"},
      {u"'abc", "77:'abc error 4"},
      {u"'", "77:' error 4"},
      {u"'a\\'", "77:'a\\' error 4"},  // the closing quote is escaped
      {u"'a\\\\'", "77:a\\"},
      {u"'a\\\nb'", "error 9"},
      {u"'a\\", "error 9"},
      // Identifiers and keywords.
      {u"Remove remove", "74:Remove 74:remove"},
      {u"Break break", "74:Break 1001"},
      {u"this", "1013"},
      {u"__litteralstr _x1", "1021 74:_x1"},
      {u"$", "error 9"},
      {u"\u00E9", "error 9"},
      {u"a$", "74:a error 9"},
      {u"\f", "error 9"},
      {u"\u00A0", "error 9"},
      // Operators: longest match, no comments.
      {u">>>=", "38"},
      {u">>> >> > >= >>= <<= << <= <", "57 58 59 55 39 40 60 56 61"},
      {u"//", "44 44"},
      {u"/*", "44 43"},
      {u"=== == = !== != !", "53 54 30 66 49 52"},
      {u"a++ + ++b", "74:a 47 48 47 74:b"},
      {u"x=-1", "74:x 30 45 76=1"},
      {u"&&& |||", "62 63 64 65"},
      {u"a.b[0](c,d);", "74:a 24 74:b 26 76=0 25 28 74:c 23 74:d 27 21"},
      {u"{?:}~%*/^", "20 29 22 19 51 42 43 44 50"},
      {u"-= += %= /= *= &= |= ^=", "31 32 33 34 35 36 37 41"},
      {u"-- ++ - +", "46 47 45 48"},
  };
  // In the operator rows the longest match wins from the left, so "&&&" splits into 62 and 63. A
  // minus sign is never part of a number: "x=-1" yields 45 and then 76=1.
  for (const auto& c : cases) {
    TokenRun run = Tokenize(c.text);
    EXPECT_EQ(Describe(run), c.tokens) << Printable(c.text);
  }
}

TEST(ScriptTokenizer, BuiltInNamesKeepTheirIds) {
  for (const char16_t* name : {u"Remove", u"remove", u"Clear", u"clear"}) {
    TokenRun run = Tokenize(name);
    // The two tokens are the word itself and the end token.
    ASSERT_EQ(run.tokens.size(), 2u);
    EXPECT_EQ(run.tokens[0].code, kTokenIdentifier);
    std::u16string text = run.tokens[0].text;
    uint16_t id = IdentifierTable::Lookup(text.data(), static_cast<uint32_t>(text.size()));
    // The second letter tells the two names apart, and either spelling of the first letter must
    // lead to the same id.
    EXPECT_EQ(id, text[1] == u'e' ? kIdRemove : kIdClear) << Printable(name);
  }
}

TEST(ScriptTokenizer, LinesAndLineStarts) {
  const struct {
    const char16_t* text;
    int32_t line;       // of the last token
    int64_t lineStart;  // after it
    std::vector<int32_t> markers;
  } cases[] = {
      {u"a", 1, 0, {}},        {u"a\r\nb", 2, 3, {2}},      {u"a\n\nb", 3, 3, {2, 3}},
      {u"a\rb", 2, 2, {2}},    {u"a\n\r\nb", 3, 4, {2, 3}}, {u"a\r\rb", 3, 3, {2, 3}},
      {u"\n  x  ", 2, 1, {2}},
  };
  for (const auto& c : cases) {
    // Length 2 cuts "a\r\nb" between the \r and the \n, so the pair must count as one line end
    // even when its halves arrive in different pieces.
    for (uint32_t piece : {1u, 2u, 100u}) {
      MemoryScriptSource source;
      AddPieces(source, c.text, {piece});
      ScriptCompiler compiler(&source, WideTextLength(c.text));
      TokenRun run;
      compiler.SetLineMarkerHook(RecordMarker, &run);
      ScriptToken token;
      int32_t line = 0;
      while (compiler.NextToken(&token) == ScriptCompiler::kNextToken && token.code != kTokenEnd) {
        // Read inside the loop, so it keeps the line of the last real token and is not touched by
        // the end token.
        line = compiler.line();
      }
      EXPECT_EQ(line, c.line) << Printable(c.text) << " " << piece;
      EXPECT_EQ(compiler.lineStart(), c.lineStart) << Printable(c.text) << " " << piece;
      EXPECT_EQ(run.markers, c.markers) << Printable(c.text) << " " << piece;
    }
  }
}

TEST(ScriptTokenizer, EndLimit) {
  // At the limit: the end token once, then 2.
  TokenRun run = Tokenize(u"a b", {}, 3);
  ASSERT_EQ(run.tokens.size(), 3u);
  EXPECT_EQ(run.tokens[2].code, kTokenEnd);
  MemoryScriptSource source;
  source.AddText(Slice(u"a b"));
  // A limit of 1 ends the script after "a", although the source holds more text.
  ScriptCompiler compiler(&source, 1);
  ScriptToken token;
  EXPECT_EQ(compiler.NextToken(&token), ScriptCompiler::kNextToken);
  EXPECT_EQ(Units(token.text), u"a");
  EXPECT_EQ(compiler.NextToken(&token), ScriptCompiler::kNextToken);
  EXPECT_EQ(token.code, kTokenEnd) << "the text after the limit is not read";
  // The end token is given once. Further calls keep answering 2 and must not raise an error.
  EXPECT_EQ(compiler.NextToken(&token), ScriptCompiler::kNextEnd);
  EXPECT_EQ(compiler.NextToken(&token), ScriptCompiler::kNextEnd);
  EXPECT_EQ(compiler.error(), 0);

  // An empty text gives the end token at once; without a limit the end of
  // the text comes back as 2 with no end token.
  run = Tokenize(u"");
  ASSERT_EQ(run.tokens.size(), 1u);
  EXPECT_EQ(run.tokens[0].code, kTokenEnd);
  // Only "a" is recorded: the blanks are skipped and the end shows up as a result, not as a token.
  run = Tokenize(u"a  ", {}, -1);
  EXPECT_EQ(run.tokens.size(), 1u);
  EXPECT_EQ(run.result, ScriptCompiler::kNextEnd);
}

// Literal conversions give what strtod gives for the same text.
TEST(ScriptTokenizer, LiteralsAgreeWithStrtod) {
  std::string digits400;
  std::mt19937 random(16);
  // The first digit is not 0, since a leading zero could make the whole text octal.
  digits400 += static_cast<char>('1' + random() % 9);
  while (digits400.size() < 400) digits400 += static_cast<char>('0' + random() % 10);
  // A 1 with 309 zeros is 1e309, just past the largest double, so both sides must give infinity.
  // The 400 digits overflow too, but with e-300 appended they come back to about 1e99, which works
  // only if the digits are not turned into infinity before the exponent is applied.
  std::string digits310 = "1" + std::string(309, '0');
  const std::string texts[] = {"0.3",
                               "1e-7",
                               "5e-324",
                               "2.4703282292062328e-324",  // halfway to the least subnormal
                               "1.7976931348623157e308",
                               "1.7976931348623158e308",
                               "1.7976931348623159e308",
                               "123456789012345678901234567890",
                               "9007199254740993",  // 2^53 + 1: ties to even
                               "0.1e1",
                               ".000001e+6",
                               digits400,
                               digits400 + ".5e-300",
                               digits310,
                               "0x1FFFFFFFFFFFFF",
                               "0x20000000000001",  // 2^53 + 1 in hex
                               "0x" + std::string(260, 'F'),
                               "0x" + std::string(300, 'f')};
  for (const std::string& text : texts) {
    TokenRun run = Tokenize(Wide(text));
    ASSERT_EQ(run.tokens.size(), 2u) << text;
    EXPECT_EQ(run.error, 0) << text;
    EXPECT_EQ(run.tokens[0].code, kTokenReal) << text;
    // strtod reads hex texts as well, so one reference serves every entry. The bits are compared
    // because a neighbouring double would already be a wrong rounding.
    double expected = std::strtod(text.c_str(), nullptr);
    EXPECT_EQ(std::bit_cast<uint64_t>(run.tokens[0].real), std::bit_cast<uint64_t>(expected))
        << text << ": " << run.tokens[0].real << " against " << expected;
  }
}

// Octal beyond 10 digits is rounded once, like the same bits written in hex.
TEST(ScriptTokenizer, LongOctalRoundsLikeHex) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(8);
  for (int round = 0; round < 200; ++round) {
    size_t n = 11 + random() % 400;
    // The leading 0 marks the number as octal, and the next digit is 1 to 7 so that the length is
    // not made up of further zeros.
    std::string octal = "0" + std::string(1, static_cast<char>('1' + random() % 7));
    while (octal.size() < n) octal += static_cast<char>('0' + random() % 8);
    // The same value in hex: three bits per octal digit, regrouped by four.
    std::string bits;
    for (size_t i = 1; i < octal.size(); ++i) {
      int d = octal[i] - '0';
      // Highest bit first: the digit 5 adds 101.
      bits += {static_cast<char>('0' + ((d >> 2) & 1)), static_cast<char>('0' + ((d >> 1) & 1)),
               static_cast<char>('0' + (d & 1))};
    }
    // Zeros go in front so that the groups of four end at the lowest bit. For octal 017 the bits
    // 001111 become 00001111, which is hex 0F; padding at the back would change the value.
    bits = std::string((4 - bits.size() % 4) % 4, '0') + bits;
    std::string hex = "0x";
    for (size_t i = 0; i < bits.size(); i += 4)
      hex += "0123456789ABCDEF"[std::stoi(bits.substr(i, 4), nullptr, 2)];
    TokenRun run = Tokenize(Wide(octal));
    ASSERT_EQ(run.tokens.size(), 2u) << octal;
    double expected = std::strtod(hex.c_str(), nullptr);
    EXPECT_EQ(std::bit_cast<uint64_t>(run.tokens[0].real), std::bit_cast<uint64_t>(expected))
        << octal;
  }
}

// A generated script: tokens separated by blanks and line ends, with the
// tokens it must give.
struct Generated {
  std::u16string text;
  std::vector<int32_t> codes;
};

Generated GenerateScript(std::mt19937& random) {
  // The order is the order of the token codes, starting at kTokenRightBrace: entry 0 is "}" with
  // 19 and entry 11 is "=" with 30. Moving an entry, or adding one without changing the 48 below,
  // breaks the expected codes.
  static const char* const kOperators[] = {
      "}",  "{",  ";",   ":",  ",",  ".",  "]",  "[",    ")",   "(",   "?",   "=",
      "-=", "+=", "%=",  "/=", "*=", "&=", "|=", ">>>=", ">>=", "<<=", "^=",  "%",
      "*",  "/",  "-",   "--", "++", "+",  "!=", "^",    "~",   "!",   "===", "==",
      ">=", "<=", ">>>", ">>", ">",  "<<", "<",  "&&",   "&",   "||",  "|",   "!=="};
  // A mix of keywords, built-in names, ordinary names and near misses such as "whileX", which
  // starts like a keyword but must stay an identifier.
  static const char* const kWords[] = {"break",    "this",   "Remove",  "x", "_a1",
                                       "document", "whileX", "getTime", "i", "e10"};
  static const char* const kNumbers[] = {"0",          "7",         "017",         "0x1f",
                                         "0xDEADBEEF", "123456789", "12345678901", "1.5",
                                         ".25",        "3.",        "6e-2",        "1E+10"};
  static const char* const kStrings[] = {"'a'",
                                         "\"b c\"",
                                         "'it\\'s'",
                                         "\"\\\\\"",
                                         "''",
                                         "'\xC3\xA9t\xC3\xA9'",
                                         "\"tab\\tand\\nline\""};
  static const char* const kGaps[] = {" ", "  ", "\t", "\n", "\r\n", "\r", " \n "};
  Generated g;
  int count = 1 + random() % 60;
  std::string text;
  for (int i = 0; i < count; ++i) {
    switch (random() % 4) {
      case 0: {
        int k = random() % 48;
        text += kOperators[k];
        g.codes.push_back(kTokenRightBrace + k);
        break;
      }
      case 1: {
        const char* word = kWords[random() % 10];
        text += word;
        uint16_t id = IdentifierTable::Lookup(Wide(word).data(), std::strlen(word));
        // Ids 1 to 21 are the keywords: "this" has id 13 and so gives code 1013. Other ids, and
        // words without one, are plain identifiers.
        g.codes.push_back(id >= 1 && id <= 21 ? kTokenKeywordBase + id : kTokenIdentifier);
        break;
      }
      case 2: {
        const char* number = kNumbers[random() % 12];
        text += number;
        g.codes.push_back(-75);  // 75 or 76
        break;
      }
      default:
        text += kStrings[random() % 7];
        g.codes.push_back(kTokenString);
        break;
    }
    // The gap after each item keeps neighbours from merging: without it "+" and "+" would read as
    // "++", and "7" and ".25" as one real.
    text += kGaps[random() % 7];
  }
  g.text = Wide(text);
  return g;
}

// However the text is cut into pieces, the same tokens come out.
TEST(ScriptTokenizer, SameTokensHoweverTheTextIsCut) {
  std::mt19937 random(20);
  for (int round = 0; round < 150; ++round) {
    Generated script = GenerateScript(random);
    TokenRun whole = Tokenize(script.text);
    ASSERT_EQ(whole.error, 0) << Printable(script.text);
    // The uncut text is first checked against the generator's list, so that the later comparisons
    // do not rest on a run that is itself wrong.
    ASSERT_EQ(whole.tokens.size(), script.codes.size() + 1) << Printable(script.text);
    for (size_t i = 0; i < script.codes.size(); ++i) {
      int32_t code = whole.tokens[i].code;
      if (script.codes[i] == -75) {
        EXPECT_TRUE(code == kTokenReal || code == kTokenDecimal) << Printable(script.text);
      } else {
        EXPECT_EQ(code, script.codes[i]) << i << ": " << Printable(script.text);
      }
    }

    std::vector<std::vector<uint32_t>> cuts = {{1}, {3}};
    std::vector<uint32_t> randomCuts;
    // Draws lengths from 1 to 9 until they cover the text, so cuts fall inside words, numbers,
    // escapes and \r\n pairs alike.
    for (size_t at = 0; at < script.text.size();) {
      uint32_t n = 1 + random() % 9;
      randomCuts.push_back(n);
      at += n;
    }
    cuts.push_back(randomCuts);
    for (const auto& pieces : cuts) {
      TokenRun cut = Tokenize(script.text, pieces);
      // Compares text, values and line numbers as well as the codes.
      EXPECT_EQ(cut.tokens, whole.tokens)
          << Printable(script.text) << " in pieces of " << pieces[0];
      EXPECT_EQ(cut.markers, whole.markers);
    }
  }
}

// A long string literal is read from many pages and comes back whole.
TEST(ScriptTokenizer, LongStringOverManyPieces) {
  std::u16string body;
  for (int i = 0; i < 100000; ++i) body += static_cast<char16_t>(u'a' + i % 26);
  // The literal is far longer than one piece of 4096, so its text has to be gathered across many
  // reads.
  TokenRun run = Tokenize(u"s = '" + body + u"';", {4096});
  // The five tokens are the name, the equals sign, the string, the semicolon and the end token.
  ASSERT_EQ(run.tokens.size(), 5u);
  EXPECT_EQ(run.tokens[2].code, kTokenString);
  EXPECT_EQ(run.tokens[2].text, body);
}

}  // namespace
