/*
 * Checks how an ASP page becomes script: literal text turns into Response.Write calls that name a
 * literal by its number, <% %> code is copied, and <%= %> code is wrapped in a Response.Write.
 * Translate feeds a page to AspTranslator through a memory source and copies out the pieces and
 * literals held afterwards, so that tests can compare the joined script or look at single pieces.
 * A page needs the language declaration ahead of its other blocks, and literals 0 and 1 are
 * written even when both are empty.
 */
#include "asp_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_test_util.h"

namespace {

struct Translation {
  bool ok = false;
  std::u16string script;
  std::vector<std::u16string> pieces;
  std::vector<std::u16string> literals;
};

// Translates the whole page, read from a source cut into pieces of
// `piece` units (0: one piece).
Translation Translate(const std::u16string& page, uint32_t piece = 0) {
  MemoryScriptSource source;
  AddPieces(source, page, piece == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{piece});
  AspTranslator translator;
  Translation t;
  t.ok = translator.Translate(&source, 0, 0, static_cast<int64_t>(page.size()));
  for (uint32_t i = 0; i < translator.PieceCount(); ++i) {
    t.pieces.push_back(Units(translator.Piece(i)));
    t.script += t.pieces.back();
  }
  for (uint32_t i = 0; i < translator.LiteralCount(); ++i) {
    t.literals.push_back(Units(translator.Literal(i)));
  }
  return t;
}

// Goes ahead of a test's own page text. Literal 0 is then empty, literal 1 is the text up to the
// next block, and text after that block is literal 2.
const std::u16string kDeclaration = u"<%@Language=Javascript%>";

TEST(AspTranslator, ExamplePage) {
  const std::u16string page = u"<%@Language=Javascript%>\nHello <%= name %>!";
  // Sizes 1, 2, 3 and 7 cut the markers and the declaration at different places; the outcome must
  // equal that of the uncut source (0).
  for (uint32_t piece : {0u, 1u, 2u, 3u, 7u}) {
    Translation t = Translate(page, piece);
    ASSERT_TRUE(t.ok) << piece;
    // The \r\n stands for the one line end inside literal 1. Of the two blanks before name, one
    // comes with the wrapper, as "( x);" for <%=x%> shows, and one from the page.
    EXPECT_EQ(Printable(t.script),
              Printable(u"Response.Write (__litteralstr 0);Response.Write (__litteralstr 1);\r\n"
                        u"Response.Write (  name );Response.Write (__litteralstr 2);"))
        << piece;
    EXPECT_EQ(t.literals, (std::vector<std::u16string>{u"", u"\nHello ", u"!"})) << piece;
  }
}

TEST(AspTranslator, Pages) {
  const struct {
    std::u16string page;
    bool ok;
    std::u16string script;  // what follows the declaration's two writes
  } cases[] = {
      {u"<%=x%>", true, u"Response.Write ( x);"},
      {u"<%x = 1;%>", true, u"x = 1;"},
      {u"<% x = 1 %>", true, u" x = 1 "},
      {u"<%= a + b %>", true, u"Response.Write (  a + b );"},
      // The blank keeps x from gluing onto the next statement.
      {u"<%x%>t", true, u"x Response.Write (__litteralstr 2);"},
      {u"<%f()%>t", true, u"f()Response.Write (__litteralstr 2);"},
      {u"<%%>", true, u""},
      {u"a%>b", true, u""},  // "%>" in literal text is text: literal 1
      {u"<% x = 1", false, u""},
      {u"<% x = 1 %", false, u""},
  };
  for (const auto& c : cases) {
    Translation t = Translate(kDeclaration + c.page);
    EXPECT_EQ(t.ok, c.ok) << Printable(c.page);
    if (!c.ok || !t.ok) continue;
    std::u16string writes = u"Response.Write (__litteralstr 0);Response.Write (__litteralstr 1);";
    // Has to be an ASSERT: the substr below would throw on a script shorter than the two writes.
    ASSERT_EQ(t.script.substr(0, writes.size()), writes) << Printable(c.page);
    EXPECT_EQ(Printable(t.script.substr(writes.size())), Printable(c.script)) << Printable(c.page);
  }
}

TEST(AspTranslator, LanguageDeclaration) {
  // White space is accepted before the @ and before the closing marker, but a blank after the @,
  // another letter case or a further attribute is refused.
  const struct {
    std::u16string page;
    bool ok;
  } cases[] = {
      {u"<%@Language=Javascript%>", true},
      {u"<% \r\n@Language=Javascript\t%>", true},
      {u"<%@ Language=Javascript%>", false},
      {u"<%@Language=JavaScript%>", false},
      {u"<%@Language=Javascript Codepage=1252%>", false},
      {u"text only", false},
      {u"", false},
      {u"<%x%><%@Language=Javascript%>", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Translate(c.page).ok, c.ok) << Printable(c.page);
  }
}

TEST(AspTranslator, LineEndsFollowTheLiteral) {
  Translation t = Translate(kDeclaration + std::u16string(30, u'\n') + u"<%x%>");
  ASSERT_TRUE(t.ok);
  // Literal 1: its write, its number, then 30 line ends as 14 + 14 + 2.
  ASSERT_GE(t.pieces.size(), 7u);
  EXPECT_EQ(t.pieces[2], u"Response.Write (__litteralstr ");
  EXPECT_EQ(t.pieces[3], u"1);");
  EXPECT_EQ(t.pieces[4].size(), 28u);
  EXPECT_EQ(t.pieces[5].size(), 28u);
  EXPECT_EQ(t.pieces[6], u"\r\n\r\n");
  std::u16string ends;
  for (int i = 4; i <= 6; ++i) ends += t.pieces[i];
  for (int i = 0; i < 30; ++i) EXPECT_EQ(ends.substr(2 * i, 2), u"\r\n");
}

TEST(AspTranslator, RangeOfTheSource) {
  // The page lies inside a longer text; a range past the text still needs
  // the declaration.
  const std::u16string text = u"xx<%@Language=Javascript%>A<%=b%>yy";
  MemoryScriptSource source;
  source.AddText(Slice(text));
  AspTranslator translator;
  // The end is exclusive: units 2 to 32 are the declaration (24), A (1) and <%=b%> (6). The yy
  // behind them stays out, so there is no literal 2.
  ASSERT_TRUE(translator.Translate(&source, 0, 2, 33));
  ASSERT_EQ(translator.LiteralCount(), 2u);
  EXPECT_EQ(Units(translator.Literal(1)), u"A");
  EXPECT_TRUE(translator.Translate(&source, 0, 2, 1000));
  EXPECT_FALSE(translator.Translate(&source, 0, 0, -1));
  EXPECT_FALSE(translator.Translate(nullptr, 0, 0, 10));
  EXPECT_FALSE(translator.Translate(&source, 0, 40, 1000));  // nothing read: no declaration
}

}  // namespace
