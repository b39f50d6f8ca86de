// Parsing style sheets into rules and writing them back: the selector and
// declaration rules, what is skipped, the encodings of loaded files, and the
// failures of loading and saving.
#include "css_style_sheet.h"

#include <gtest/gtest.h>

#include <string>

#include "css_test_util.h"
#include "file_test_util.h"
#include "fuzz_seed_util.h"
#include "string_test_util.h"

namespace {

struct Normalisation {
  const char* css;
  const char* written;
};

const Normalisation kNormalisations[] = {
    // Selectors differing only in case are one selector.
    {"h1, H1, h2 { color: red }", "h1, h2\r\n{\r\n\tcolor:red;\r\n}\r\n"},
    // Descendant and child combinators are understood; a comment between
    // compounds is white space.
    {"div p { color: red }", "div p\r\n{\r\n\tcolor:red;\r\n}\r\n"},
    {"ul > li{a:b}", "ul > li\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"ul>li.x  a:link,div\t>\n#t{a:b}", "ul > li.x a:link, div > #t\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"p/*x*/q{a:b}", "p q\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"div p, DIV  P, div>p{a:b}", "div p, div > p\r\n{\r\n\ta:b;\r\n}\r\n"},
    // Selectors the converter cannot match are dropped (sibling combinators,
    // attribute selectors, a combinator missing a side); a rule left
    // without selectors goes with them.
    {"p + p, h1 ~ p, a[href], > p, p >, q{a:b}", "q\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"p + p { a:b } q{c:d}", "q\r\n{\r\n\tc:d;\r\n}\r\n"},
    // A ',' or '{' inside brackets, parentheses or quotes splits nothing.
    {"a[title='x,{y'], p:not(.a, .b), q{a:b}", "p:not(.a, .b), q\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"p.a:hover{a:b}", "p.a:hover\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"p#x.y{a:b}", "p#x.y\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"p.a.b{a:b}", "p.a.b\r\n{\r\n\ta:b;\r\n}\r\n"},
    {".note, #top:link, *{a:b}", ".note, #top:link, *\r\n{\r\n\ta:b;\r\n}\r\n"},
    // HTML comment markers at a rule start are stepped over.
    {"<!-- p{a:b} -->", "p\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"<!--\r\np{a:b}\r\n-->\r\nq{c:d}", "p\r\n{\r\n\ta:b;\r\n}\r\nq\r\n{\r\n\tc:d;\r\n}\r\n"},
    // '<' at a rule start ends the sheet (a style element's end tag).
    {"p{a:b}</style><p>q{c:d}", "p\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"p{a:b}\n<", "p\r\n{\r\n\ta:b;\r\n}\r\n"},
    // A name without a colon loses the rest of its block.
    {"p { color }", "p\r\n{\r\n}\r\n"},
    {"p { margin-top: 1em; color }", "p\r\n{\r\n\tmargin-top:1em;\r\n}\r\n"},
    {"p{a:b;c d:e;f:g}q{h:i}", "p\r\n{\r\n\ta:b;\r\n}\r\nq\r\n{\r\n\th:i;\r\n}\r\n"},
    {"p { color: red;; margin: 0 }", "p\r\n{\r\n\tcolor:red;\r\n}\r\n"},
    // A comment inside a value is one space; a comment may end a name.
    {"p { font-family: a /* b */ c }", "p\r\n{\r\n\tfont-family:a   c;\r\n}\r\n"},
    {"p{color/*x*/ : /*y*/red/*z*/}", "p\r\n{\r\n\tcolor:red;\r\n}\r\n"},
    {"p{a:/**/b}", "p\r\n{\r\n\ta:b;\r\n}\r\n"},
    // A ';' or '}' inside a quoted string or url() ends nothing; an
    // unclosed string ends at its line.
    {"p{content:\"a;b}\";x:y}", "p\r\n{\r\n\tcontent:\"a;b}\";\r\n\tx:y;\r\n}\r\n"},
    {"p{content:'a\\';b';x:y}", "p\r\n{\r\n\tcontent:'a\\';b';\r\n\tx:y;\r\n}\r\n"},
    {"p{background:URL(data:x/y;a,b}c);x:y}",
     "p\r\n{\r\n\tbackground:URL(data:x/y;a,b}c);\r\n\tx:y;\r\n}\r\n"},
    {"p{a:myurl(b;c)}", "p\r\n{\r\n\ta:myurl(b;\r\n}\r\n"},
    {"p{content:\"a\nb:c}", "p\r\n{\r\n\tcontent:\"a\nb:c;\r\n}\r\n"},
    // "!important" is taken off the value and written back after it.
    {"p{font-weight: bold !important; color:red! IMPORTANT;x:!important;y:z}",
     "p\r\n{\r\n\tfont-weight:bold !important;\r\n\tcolor:red !important;\r\n\ty:z;\r\n}\r\n"},
    // Empty names and values are no declarations.
    {"p{:red; color: ;x:y}", "p\r\n{\r\n\tx:y;\r\n}\r\n"},
    // Statement at-rules are skipped up to their ';', block at-rules with
    // their whole block (none applies to a book).
    {"@import url(a.css);\np{a:b}", "p\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"@media print { p { color: red; } } q{a:b}", "q\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"@import /* ; */ 'x';p{a:b}", "p\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"@charset \"utf-8\";\np{a:b}", "p\r\n{\r\n\ta:b;\r\n}\r\n"},
    // The regression: a block at-rule used to run to the first ';' after
    // it, taking the rules up to there along (all of a sheet whose
    // declarations end at '}').
    {"@media screen { .a { b: c } } p { color: red } q { x: y; }",
     "p\r\n{\r\n\tcolor:red;\r\n}\r\nq\r\n{\r\n\tx:y;\r\n}\r\n"},
    {"@supports (display: grid) { @media print { p{a:b} } div{c:d} } q{e:f}",
     "q\r\n{\r\n\te:f;\r\n}\r\n"},
    {"@font-face { font-family: \"a}b\"; src: url(x;}.ttf) } q{e:f}", "q\r\n{\r\n\te:f;\r\n}\r\n"},
    {"@page :first { margin: 1in /* } */ } @namespace e url(http://x/;y); q{e:f}",
     "q\r\n{\r\n\te:f;\r\n}\r\n"},
    {"@keyframes k { from { a: b } to { a: c } }q{e:f}", "q\r\n{\r\n\te:f;\r\n}\r\n"},
    {"@media screen { p{a:b}", ""},
    {"@import 'a;b.css'; q{e:f}", "q\r\n{\r\n\te:f;\r\n}\r\n"},
    // A text that ends inside a block still gives its declaration.
    {"p { color: red", "p\r\n{\r\n\tcolor:red;\r\n}\r\n"},
    // A block without a selector has one empty selector.
    {"{ color: red }", "\r\n{\r\n\tcolor:red;\r\n}\r\n"},
    {"a:link,p{color:red}", "a:link, p\r\n{\r\n\tcolor:red;\r\n}\r\n"},
    // The character after a comma is never a delimiter itself.
    {"a,{b:c}d{e:f}", "d\r\n{\r\n\te:f;\r\n}\r\n"},
    // A stray closing brace drops what was read of the rule.
    {"p } q{a:b}", "q\r\n{\r\n\ta:b;\r\n}\r\n"},
    // Comments and white space between rules; an unclosed comment is text.
    {"/**/ /* x */p{a:b}/* y", "p\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"p{a:b} /* q{c:d}", "p\r\n{\r\n\ta:b;\r\n}\r\n/* q\r\n{\r\n\tc:d;\r\n}\r\n"},
    // Fewer than four characters at a rule start are not read.
    {"p{a:b}x{}", "p\r\n{\r\n\ta:b;\r\n}\r\n"},
    {"p{a:b}xy{}", "p\r\n{\r\n\ta:b;\r\n}\r\nxy\r\n{\r\n}\r\n"},
    {"", ""},
    {"   \r\n\t", ""},
};

TEST(CssStyleSheet, NormalisesWhatItUnderstands) {
  int seed = 0;
  for (const Normalisation& n : kNormalisations) {
    EXPECT_EQ(Normalised(n.css), n.written) << n.css;
    // As a Windows-1252 style element's text, and as a file.
    WriteFuzzSeed("css_sheet", "text" + std::to_string(seed), std::string(1, '\0') + n.css);
    WriteFuzzSeed("css_sheet", "file" + std::to_string(seed++), std::string(1, '\4') + n.css);
  }
}

TEST(CssStyleSheet, SelectorPartsAndDeclarationNumbers) {
  CssStyleSheet sheet;
  String text = Text("p.a:hover{x:1;y:2} #i.j.k, .c:d#e {z:3}");
  ASSERT_TRUE(sheet.ParseText(text));
  ASSERT_EQ(sheet.RuleCount(), 2u);
  const CssRuleText& first = sheet.Rule(0).Selector(0);
  EXPECT_EQ(All(first.element), "p");
  EXPECT_EQ(All(first.class_name), "a");
  EXPECT_EQ(All(first.id), "");
  EXPECT_EQ(All(first.pseudo_class), "hover");
  const CssRuleText& id = sheet.Rule(1).Selector(0);
  EXPECT_EQ(All(id.id), "i.j.k");
  EXPECT_EQ(id.Specificity(), 100u);
  const CssRuleText& pseudo = sheet.Rule(1).Selector(1);
  EXPECT_EQ(All(pseudo.class_name), "c");
  EXPECT_EQ(All(pseudo.pseudo_class), "d#e");
  EXPECT_EQ(pseudo.Specificity(), 10u);
  EXPECT_EQ(first.Specificity(), 11u);
  EXPECT_EQ(sheet.Rule(0).Declaration(1).sequence, 1u);
  EXPECT_EQ(sheet.Rule(1).Declaration(0).sequence, 2u);
  // The counter runs on across texts, dropped declarations included.
  String more = Text("q{a:;b:c}");
  sheet.ParseText(more);
  EXPECT_EQ(sheet.Rule(2).Declaration(0).sequence, 4u);
  EXPECT_EQ(sheet.declarationCounter, 5u);
}

// A double-byte character whose trail byte is '}' or '{' stays one
// character of a name.
TEST(CssStyleSheet, WalksDoubleByteTextByCharacter) {
  EXPECT_EQ(Normalised(".\x83\x7D{a:\x83\x7B}", 932), ".\x83\x7D\r\n{\r\n\ta:\x83\x7B;\r\n}\r\n");
  EXPECT_EQ(Normalised("p{a:\xC3\xA9 }", kCodePageUtf8), "p\r\n{\r\n\ta:\xC3\xA9;\r\n}\r\n");
}

// A sheet read from UTF-16 text is written as UTF-16 throughout.
TEST(CssStyleSheet, WritesUtf16SheetsAsUtf16) {
  CssStyleSheet sheet;
  String text(u"p, q{font-family: \u00E9t\u00E9}");
  sheet.ParseText(text);
  std::u16string expected = u"\uFEFFp, q\r\n{\r\n\tfont-family:\u00E9t\u00E9;\r\n}\r\n";
  EXPECT_EQ(WrittenText(sheet),
            std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));
}

TEST(CssStyleSheet, LargeSheetsParseInLinearTime) {
  // 40,000 selectors in one rule, most of them repeated; and an unclosed
  // comment start repeated through a value.
  std::string css;
  for (int i = 0; i < 40000; ++i) css += "h" + std::to_string(i % 100) + ",";
  css += "p{a:b}q{x:";
  for (int i = 0; i < 40000; ++i) css += "/*a";
  css += "}";
  CssStyleSheet sheet;
  String text = Text(css);
  sheet.ParseText(text);
  ASSERT_EQ(sheet.RuleCount(), 2u);
  EXPECT_EQ(sheet.Rule(0).SelectorCount(), 101u);
  EXPECT_EQ(sheet.Rule(1).Declaration(0).value.length(), 3u * 40000);
}

struct Charset {
  const char* text;
  int32_t code_page;
};

TEST(CssStyleSheet, DetectsTheCharsetRuleAtTheVeryStart) {
  const Charset kCases[] = {
      {"@charset \"utf-8\";", kCodePageUtf8},
      {"@CHARSET   \"UTF-8\"", kCodePageUtf8},
      {"@charset \"windows-1251\";", 1251},
      {"@charset\t\"iso-8859-2\";", 28592},
      {" @charset \"utf-8\";", -1},
      {"/**/@charset \"utf-8\";", -1},
      {"@charset 'utf-8';", -1},
      {"@charset \"utf-8", -1},
      {"@charset \"no-such-charset\";", -1},
      {"@charse", -1},
      {"", -1},
  };
  for (const Charset& c : kCases)
    EXPECT_EQ(DetectCssCharset(Text(c.text, kCodePageRaw7Bit)), c.code_page) << c.text;
}

struct Load {
  const char* name;
  std::string bytes;
  int32_t default_code_page;
  int32_t target_code_page;
  std::string value;  // of the first declaration
  int32_t value_code_page;
};

TEST(CssStyleSheet, LoadFileSettlesTheEncoding) {
  const Load kCases[] = {
      {"charset first", "@charset \"utf-8\";p{a:\xC3\xA9}", 1252, 1252, "\xE9", 1252},
      {"charset first, no target", "@charset \"utf-8\";p{a:\xC3\xA9}", 1252, -1, "\xC3\xA9", 65001},
      {"charset after a comment", "/* */@charset \"utf-8\";p{a:\xC3\xA9}", 1252, 1252, "\xC3\xA9",
       1252},
      {"charset after a blank line", "\n@charset \"utf-8\";p{a:\xC3\xA9}", 1252, -1, "\xC3\xA9",
       1252},
      {"default code page", "p{a:\xE9}", 1251, 65001, "\xD0\xB9", 65001},
      {"mark beats charset", "\xEF\xBB\xBF@charset \"iso-8859-1\";p{a:\xC3\xA9}", 1252, 1252,
       "\xE9", 1252},
      {"UTF-8 mark", "\xEF\xBB\xBFp{a:\xC3\xA9}", 1252, -1, "\xC3\xA9", 65001},
      {"UTF-16 mark", std::string("\xFF\xFEp\0{\0a\0:\0\xE9\0}\0", 14), 1252, 1252, "\xE9", 1252},
      {"UTF-16 big-endian mark", std::string("\xFE\xFF\0p\0{\0a\0:\0\xE9\0}", 14), 1252, -1,
       std::string("\xE9\0", 2), 65002},
  };
  for (const Load& c : kCases) {
    ScratchDir dir;
    ASSERT_TRUE(WriteBytes(dir / "a.css", c.bytes));
    CssStyleSheet sheet;
    EXPECT_TRUE(sheet.LoadFile(WidePath(dir / "a.css"), c.default_code_page, c.target_code_page));
    ASSERT_EQ(sheet.RuleCount(), 1u) << c.name;
    const String& value = sheet.Rule(0).Declaration(0).value;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data()), value.length()), c.value)
        << c.name;
    EXPECT_EQ(value.code_page(), c.value_code_page) << c.name;
    EXPECT_EQ(sheet.last_error, 0) << c.name;
  }
}

TEST(CssStyleSheet, FailuresOfLoadingAndSaving) {
  ScratchDir dir;
  CssStyleSheet sheet;
  String first = Text("p{a:b}");
  sheet.ParseText(first);

  // Unreadable: a missing file and a folder. The earlier rules stay.
  mkdir((dir / "folder.css").c_str(), 0700);
  for (const char* name : {"missing.css", "folder.css"}) {
    sheet.last_error = 0;
    EXPECT_FALSE(sheet.LoadFile(WidePath(dir / name), 1252, -1)) << name;
    EXPECT_EQ(sheet.last_error, 29) << name;
    EXPECT_EQ(sheet.RuleCount(), 1u);
  }

  // A code page the text cannot be converted to: error 189, parsed anyway.
  ASSERT_TRUE(WriteBytes(dir / "b.css", "q{c:d}"));
  sheet.last_error = 0;
  EXPECT_TRUE(sheet.LoadFile(WidePath(dir / "b.css"), 1252, 4711));
  EXPECT_EQ(sheet.last_error, 189);
  EXPECT_EQ(sheet.RuleCount(), 2u);

  // Saving replaces a file; a folder in the way is error 23.
  ASSERT_TRUE(WriteBytes(dir / "out.css", std::string(500, 'x')));
  sheet.last_error = 0;
  EXPECT_TRUE(sheet.SaveToFile(WidePath(dir / "out.css")));
  EXPECT_EQ(ReadBytes(dir / "out.css"), "p\r\n{\r\n\ta:b;\r\n}\r\nq\r\n{\r\n\tc:d;\r\n}\r\n");
  EXPECT_EQ(sheet.last_error, 0);
  EXPECT_FALSE(sheet.SaveToFile(WidePath(dir / "folder.css")));
  EXPECT_EQ(sheet.last_error, 23);
}

}  // namespace
