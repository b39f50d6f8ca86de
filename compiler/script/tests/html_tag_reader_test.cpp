#include "html_tag_reader.h"

#include <gtest/gtest.h>

#include "byte_order.h"
#include "fuzz_seed_util.h"
#include "html_test_util.h"

namespace {

constexpr char16_t kBody[] = u"<html><body>";
constexpr char kBodyEvents[] = "<HTML> <BODY>";

std::string SeedBytes(const std::u16string& page) {
  std::string bytes;
  for (char16_t c : page) bytes += static_cast<char>(c < 0x80 ? c : '?');
  return bytes;
}

// The reader's edge cases inside a BODY, each read whole and in pieces of 1
// and 3 units (tokens then span pages).
TEST(HtmlTagReader, EdgeCaseTable) {
  const struct {
    const char16_t* page;
    const char* events;
  } cases[] = {
      // A quoted value holding '>' cuts the tag there; the cut attribute is
      // dropped.
      {u"<p class=\"x>y\">z", "<P> t:y\">z"},
      {u"<p id=a class=\"x>y\">z", "<P ID=a> t:y\">z"},
      // A tag name starting with a digit is no tag: skipped up to '>'.
      {u"a<3>b", "t:a t:b"},
      {u"a< p>b", "t:a <P> t:b"},
      {u"a<>b", "t:a t:b"},
      // No-break space belongs to the word; a tab makes two.
      {u"a\u00A0b", "t:a\\u00A0b"},
      {u"a\tb", "t:a _ t:b"},
      // Implicit closing.
      {u"<ul><li>a<li>b</ul>", "<UL> <LI> t:a </LI> <LI> t:b </LI> </UL>"},
      {u"<table inline><tr><td>a<td>b</table>",
       "<TABLE INLINE=> <TR> <TD> t:a </TD> <TD> t:b </TD> </TR> </TABLE>"},
      {u"<table inline><tr><td>a<tr><td>b</table>",
       "<TABLE INLINE=> <TR> <TD> t:a </TD> </TR> <TR> <TD> t:b </TD> </TR> </TABLE>"},
      {u"<p>a<p>b", "<P> t:a </P> <P> t:b"},
      {u"<b><i>x</b>y", "<B> <I> t:x </I> </B> t:y"},
      {u"<dl><dt>a<dd>b</dl>", "<DL> <DT> t:a </DT> <DD> t:b </DD> </DL>"},
      // Rejected tags.
      {u"</div>x", "! t:x"},
      {u"a</br>b", "t:a ! t:b"},
      {u"<table>x", "! t:x"},
      {u"<table inline><tr><td><table inline>x", "<TABLE INLINE=> <TR> <TD> ! t:x"},
      {u"<p tvx:ignore>x", "! t:x"},
      {u"<tr>x", "! t:x"},
      // Empty elements are self-contained; a self-contained DIV is not pushed.
      {u"<br>x", "<BR/> t:x"},
      {u"<div/>x</div>", "<DIV/> t:x !"},
      // Attributes: value-less before '>' and "/>", unknown ones skipped with
      // their values, none on end tags, values decoded and unquoted.
      {u"<input checked>", "<INPUT CHECKED=/>"},
      {u"<input checked/>", "<INPUT CHECKED=/>"},
      {u"<input checked disabled value=1>", "<INPUT CHECKED= DISABLED= VALUE=1/>"},
      {u"<input value=>", "<INPUT VALUE=/>"},
      {u"<p foo=\"a b\" bar class=c>", "<P CLASS=c>"},
      {u"<p>x</p class=y>", "<P> t:x </P>"},
      {u"<a href=a/b.htm>", "<A HREF=a/b.htm>"},
      {u"<a href='x&amp;y' name = \"n\">", "<A HREF=x&y NAME=n>"},
      {u"<br clear=all/>", "<BR/>"},
      // Skipped: declarations, processing instructions, comments, unknown
      // elements.
      {u"<!DOCTYPE html><?xml x?><!-- a<b> -->t", "t:t"},
      {u"<!-x>t<![CDAT>u", "t:t t:u"},
      {u"<foo a=1>x</foo>", "t:x"},
      // Joining: a word or reference followed by '&' or a combining mark is
      // held back, at most five times in a row; ZWNJ and CJK text never.
      {u"a&amp;b", "! t:a& t:b"},
      {u"&eacute;\u0301x", "! t:\\u00E9\\u0301x"},
      {u"a&b&c&d&e&f&g&h", "! ! ! ! ! t:a&b&c&d&e&f ! t:&g&h"},
      {u"\u4E2D&amp;", "t:\\u4E2D t:&"},
      {u"&zwnj;&amp;", "t: t:&"},
      // References in text; a word or reference right before '&' joins.
      {u"&lt;b&gt; &#150;&#x1F600;", "t:< ! t:b> _ ! t:\\u2013\\uD83D\\uDE00"},
  };
  for (const auto& c : cases) {
    std::u16string page = std::u16string(kBody) + c.page;
    std::string expected = std::string(kBodyEvents) + " " + c.events;
    EXPECT_EQ(PageEvents(page), expected) << Printable(c.page);
    EXPECT_EQ(PageEvents(page, {1}), expected) << Printable(c.page) << " in 1-unit pieces";
    EXPECT_EQ(PageEvents(page, {3}), expected) << Printable(c.page) << " in 3-unit pieces";
    WriteFuzzSeed("html_tag_reader", "edge" + std::to_string(&c - cases), SeedBytes(page));
  }
}

TEST(HtmlTagReader, TopLevel) {
  const struct {
    const char16_t* page;
    const char* events;
  } cases[] = {
      // With no open element only the structure and root groups start, and
      // empty elements only when head-level.
      {u"<p>x<html>", "! t:x <HTML>"},
      {u"<meta><br>", "<META/> !"},
      {u"<head><title>T</title></head>", "<HEAD> <TITLE> t:T </TITLE> </HEAD>"},
      {u"", ""},
      {u"   ", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(PageEvents(c.page), c.events) << Printable(c.page);
}

TEST(HtmlTagReader, ScriptRawPieces) {
  const struct {
    const char16_t* page;
    const char* events;
  } cases[] = {
      // Each "</" ends a piece; a name other than SCRIPT after it is dropped.
      {u"<script>if (a<b) x(\"</b>y\");</script>z",
       "<SCRIPT> r:if (a<b) x(\" r:>y\"); </SCRIPT> t:z"},
      {u"<script></script>z", "<SCRIPT> </SCRIPT> t:z"},
      {u"<script>a</3x</script>", "<SCRIPT> r:a r:3x </SCRIPT>"},
      {u"<script>a</ b c</SCRIPT >", "<SCRIPT> r:a r: c </SCRIPT>"},
      {u"<script>a<</script>", "<SCRIPT> r:a< </SCRIPT>"},
      // The end of the text ends the last piece.
      {u"<script>abc", "<SCRIPT> r:abc"},
      {u"<script>abc<", "<SCRIPT> r:abc<"},
      // A self-contained SCRIPT has no raw text.
      {u"<script src=\"x\"/>a<b>c</b>", "<SCRIPT SRC=x/> t:a <B> t:c </B>"},
      // An unquoted value takes the '/': the tag is a plain start tag.
      {u"<script src=x/>a</script>", "<SCRIPT SRC=x/> r:a </SCRIPT>"},
  };
  for (const auto& c : cases) {
    std::u16string page = std::u16string(kBody) + c.page;
    std::string expected = std::string(kBodyEvents) + " " + c.events;
    EXPECT_EQ(PageEvents(page), expected) << Printable(c.page);
    EXPECT_EQ(PageEvents(page, {1}), expected) << Printable(c.page) << " in 1-unit pieces";
    WriteFuzzSeed("html_tag_reader", "script" + std::to_string(&c - cases), SeedBytes(page));
  }
}

TEST(HtmlTagReader, CdataSections) {
  const std::u16string page = u"<html><body>a<![CDATA[x<y]]]>b<![CDATA[unclosed";
  EXPECT_EQ(PageEvents(page, {}, true), "<HTML> <BODY> t:a c:x<y] t:b");
  EXPECT_EQ(PageEvents(page, {}, false), "<HTML> <BODY> t:a t:b");
  EXPECT_EQ(PageEvents(page, {2}, true), "<HTML> <BODY> t:a c:x<y] t:b");
}

// The position while closed elements are reported is the start of the tag
// that closed them; attributes belong to that tag only.
TEST(HtmlTagReader, PendingClosesPosition) {
  MemoryScriptSource source;
  const std::u16string page = u"<html><body><ul><li>a<li class=k>b";
  source.AddText(Slice(page));
  HtmlTagReader reader;
  reader.SetSource(&source, 0);
  const int64_t secondLi = static_cast<int64_t>(page.find(u"<li class"));
  std::vector<std::string> events;
  while (reader.Next() != kHtmlEventEnd) {
    std::string e = DescribeEvent(reader, reader.LastEvent());
    if (e == "</LI>") {
      EXPECT_EQ(reader.Position(), secondLi);
      EXPECT_EQ(reader.AttributeCount(), 0u);
      EXPECT_EQ(reader.Depth(), 3u) << "the LI is already off the stack";
    }
    if (e == "<LI CLASS=k>") {
      EXPECT_EQ(reader.Position(), secondLi + 12);
      EXPECT_EQ(reader.Depth(), 4u);
    }
    events.push_back(e);
  }
  EXPECT_EQ(JoinEvents(events), "<HTML> <BODY> <UL> <LI> t:a </LI> <LI CLASS=k> t:b");
}

// A document with every kind of event whose states can be saved anywhere.
constexpr char16_t kStatePage[] =
    u"<html><head><title>T</title></head><body><ul><li>one<li>two</ul>"
    u"<table inline><tr><td>a<td>b<tr><td>c</table><p>x<script>if (a</b) f();</script>"
    u"<dl><dt>t<dd>d</dl><p>end &amp; more</p></body></html>";

std::vector<std::string> AllEvents(HtmlTagReader& reader) {
  std::vector<std::string> out;
  for (int32_t e; (e = reader.Next()) != kHtmlEventEnd;) out.push_back(DescribeEvent(reader, e));
  return out;
}

TEST(HtmlTagReader, SaveAndRestoreGiveTheSameEvents) {
  MemoryScriptSource source;
  AddPieces(source, kStatePage, {7});
  HtmlTagReader whole;
  whole.SetSource(&source, 0);
  const std::vector<std::string> expected = AllEvents(whole);
  ASSERT_GT(expected.size(), 40u);

  for (size_t k = 0; k <= expected.size(); ++k) {
    HtmlTagReader reader;
    reader.SetSource(&source, 0);
    for (size_t i = 0; i < k; ++i) reader.Next();
    if (reader.LastEvent() == kHtmlEventNothing) continue;  // held text is not saved
    ByteStream state;
    const uint8_t filler[3] = {9, 9, 9};
    state.WriteBytes(filler, k % 4);  // a record need not start aligned
    ASSERT_TRUE(reader.SaveState(state));
    EXPECT_EQ((state.Count() - k % 4) % 4, 0u) << "record padded from its own start";
    ASSERT_TRUE(state.Skip(static_cast<uint32_t>(k % 4)));

    HtmlTagReader restored;
    restored.SetSource(&source, 0);
    ASSERT_TRUE(restored.RestoreState(state)) << k;
    EXPECT_EQ(state.Cursor(), state.Count()) << k;
    std::vector<std::string> rest = AllEvents(restored);
    std::vector<std::string> want(expected.begin() + static_cast<std::ptrdiff_t>(k),
                                  expected.end());
    EXPECT_EQ(JoinEvents(rest), JoinEvents(want)) << "saved after event " << k;
  }
}

TEST(HtmlTagReader, SavedStateBytes) {
  MemoryScriptSource source;
  const std::u16string page = u"<html><body><table inline><tr><td>a<tr>";
  source.AddText(Slice(page));
  HtmlTagReader reader;
  reader.SetSource(&source, 0);
  std::string events;
  while (events.find("</TD>") == std::string::npos && reader.Next() != kHtmlEventEnd) {
    events += DescribeEvent(reader, reader.LastEvent());
  }
  // After </TD>, </TR> is still pending; the second <TR> waits behind it.
  ByteStream state;
  ASSERT_TRUE(reader.SaveState(state));
  const uint32_t at = static_cast<uint32_t>(page.rfind(u"<tr>"));
  const uint8_t expected[] = {
      0,          0,
      0,          static_cast<uint8_t>(at),  // position: the start of the second <tr>
      0,          0,
      0,          3,  // depth: HTML, BODY, TABLE
      0,          0,
      0,          1,  // one pending end tag
      kHtmlHtml,  kHtmlBody,
      kHtmlTable,  // the stack
      kHtmlTr,     // the pending end tag
      0,          0,
      0,          static_cast<uint8_t>(at),  // where the pending end tag applies
  };
  ASSERT_EQ(state.Count(), sizeof expected);
  uint8_t bytes[sizeof expected];
  state.ReadRange(0, sizeof bytes, bytes);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes),
            std::vector<uint8_t>(expected, expected + sizeof expected));

  HtmlTagReader restored;
  restored.SetSource(&source, 0);
  ASSERT_TRUE(restored.RestoreState(state));
  EXPECT_EQ(ReadAll(restored), "</TR> <TR>");
}

TEST(HtmlTagReader, RestoreRefusesShortOrDamagedRecords) {
  const struct {
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "11 bytes"},
      {{0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0, kHtmlHtml}, "stack cut short"},
      {{0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, "name number 0"},
      {{0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, kHtmlHref, 0, 0, 0}, "an attribute on the stack"},
      {{0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, kHtmlLi, 0, 0, 0}, "pending position missing"},
      {{0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, "huge depth"},
  };
  MemoryScriptSource source;
  source.AddText(Slice(u"<html><body>x"));
  for (const auto& c : cases) {
    HtmlTagReader reader;
    reader.SetSource(&source, 0);
    ByteStream state;
    state.WriteBytes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_FALSE(reader.RestoreState(state)) << c.why;
    EXPECT_EQ(state.Cursor(), 0u) << c.why;
    EXPECT_EQ(ReadAll(reader), "<HTML> <BODY> t:x") << c.why << ": the reader is unchanged";
  }
}

TEST(HtmlTagReader, SeekBackReportsWithoutValidation) {
  MemoryScriptSource source;
  MemoryScriptSource longer;  // outlives the reader that reads it
  const std::u16string page = u"<html><body>x</i><b>y</b><br>";
  source.AddText(Slice(page));
  HtmlTagReader reader;
  reader.SetSource(&source, 0);
  EXPECT_EQ(ReadAll(reader), "<HTML> <BODY> t:x ! <B> t:y </B> <BR/>");
  EXPECT_EQ(reader.Depth(), 2u);
  reader.SeekBack(12);
  // The stray </I> was rejected the first time; read again it is reported,
  // and no tag changes the stack. Empty elements are still judged.
  std::vector<std::string> events;
  for (int32_t e; (e = reader.Next()) != kHtmlEventEnd;) {
    events.push_back(DescribeEvent(reader, e));
    EXPECT_EQ(reader.Depth(), 2u) << events.back();
  }
  EXPECT_EQ(JoinEvents(events), "t:x </I> <B> t:y </B> <BR/>");
  reader.SeekBack(page.size() + 5);  // not behind the reader: nothing happens
  EXPECT_EQ(reader.Next(), kHtmlEventEnd);

  // Past the mark tags are judged again.
  longer.AddText(Slice(u"<html><body><b>y</b></i>"));
  reader.SetSource(&longer, 0);
  for (int i = 0; i < 5; ++i) reader.Next();  // up to </B>
  reader.SeekBack(12);
  EXPECT_EQ(ReadAll(reader), "<B> t:y </B> !");
}

TEST(HtmlTagReader, ResetInsideADocument) {
  MemoryScriptSource source;
  const std::u16string page = u"<html><body>hello world<p>x</p>";
  source.AddText(Slice(page));
  const struct {
    int64_t position;
    bool skip;
    const char* events;
  } cases[] = {
      {14, true, "_ t:world <P> t:x </P>"},  // inside "hello": on to the white space
      {14, false, "t:llo _ t:world <P> t:x </P>"},
      {12, true, "t:hello _ t:world <P> t:x </P>"},  // right after '>'
      {23, true, "<P> t:x </P>"},                    // at '<'
      {24, true, "t:x !"},  // inside a tag: past its '>' (the P was never opened)
      {0, true, "<HTML> <BODY> t:hello _ t:world <P> t:x </P>"},
  };
  for (const auto& c : cases) {
    HtmlTagReader reader;
    reader.SetSource(&source, 0);
    reader.Reset(c.position, c.skip);
    EXPECT_EQ(reader.Depth(), c.position == 0 ? 0u : 2u);
    EXPECT_EQ(ReadAll(reader), c.events) << c.position << " " << c.skip;
  }
}

TEST(HtmlTagReader, SkipElement) {
  MemoryScriptSource source;
  source.AddText(Slice(u"<html><body><div>a<div>b<br></div>c</div>d<br>e"));
  HtmlTagReader reader;
  reader.SetSource(&source, 0);
  for (int i = 0; i < 3; ++i) reader.Next();  // up to the outer <DIV>
  ASSERT_EQ(DescribeEvent(reader, reader.LastEvent()), "<DIV>");
  reader.SkipElement();
  EXPECT_EQ(DescribeEvent(reader, reader.LastEvent()), "</DIV>");
  EXPECT_EQ(reader.Depth(), 2u);
  reader.Next();
  reader.Next();
  ASSERT_EQ(DescribeEvent(reader, reader.LastEvent()), "<BR/>");
  reader.SkipElement();  // self-contained: nothing happens
  EXPECT_EQ(ReadAll(reader), "t:e");
}

TEST(HtmlTagReader, TableFlags) {
  const std::u16string page = u"<html><body><table><tr><td><table inline>";
  MemoryScriptSource source;
  source.AddText(Slice(page));
  HtmlTagReader reader;
  reader.SetSource(&source, 0);
  reader.SetInlineTablesOnly(false);
  EXPECT_EQ(ReadAll(reader), "<HTML> <BODY> <TABLE> <TR> <TD> !");
  reader.SetSource(&source, 0);
  reader.SetNoNestedTables(false);
  EXPECT_EQ(ReadAll(reader), "<HTML> <BODY> <TABLE> <TR> <TD> <TABLE INLINE=>");
}

// A page whose pages the reader gives back as it goes: only what the last
// event still refers to stays loaded.
TEST(HtmlTagReader, ReleasesPagesAsItReads) {
  std::u16string page = u"<html><body>";
  for (int i = 0; i < 200; ++i) page += u"<p class=c>word</p> ";
  CountingSource source(page, 16);
  HtmlTagReader reader;
  reader.SetSource(&source, 0);
  int held = 0;
  while (reader.Next() != kHtmlEventEnd) held = std::max(held, source.HeldPages());
  EXPECT_LE(held, 3);
  reader.SetSource(nullptr, 0);
  EXPECT_EQ(source.HeldPages(), 0);
}

}  // namespace
