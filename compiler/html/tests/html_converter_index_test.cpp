// The index mark-up in the converter: what reaches the book text, and the
// word lists it files in the index set.
#include <gtest/gtest.h>

#include <string>

#include "html_test_util.h"
#include "index_set.h"

namespace {

struct Indexed {
  std::string text;
  IndexSet* set = nullptr;
};

// Converts the body (without its start tag) with an index set in the
// context, as the build drivers do.
Indexed ConvertWithIndexSet(BuildContext& context, const std::string& body) {
  ScratchDir dir;
  WriteBytes(dir / "page.html", "<html><body>" + body + "</body></html>");
  context.ResetForBuild(true);
  EXPECT_TRUE(context.CreateIndexSet(kCodePageUtf8, 0, String(), String()));
  HtmlConverter converter(&context);
  StringScanner text;
  int32_t code_page = -1;
  EXPECT_TRUE(converter.LoadSourceText(Utf8String(dir / "page.html"), &text, &code_page, -1));
  EXPECT_TRUE(converter.ParseSource(&context.textFile, text, code_page, false));
  return {ReadOpenFile(context.textFile), context.indexSet.get()};
}

bool Has(const SortedDictionary& words, const std::string& word) {
  return words.Find(reinterpret_cast<const uint8_t*>(word.data()),
                    static_cast<uint32_t>(word.size())) >= 0;
}

TEST(HtmlConverterIndex, MarkupTagsStayOutOfTheText) {
  const struct {
    const char* body;
    const char* text;
  } kCases[] = {
      // The blanks after an entry are dropped, as after white space.
      {"<idx:entry name=\"main\"><idx:orth value=\"cat\"/><b>cat</b>: a pet</idx:entry>\n  "
       "<idx:entry><idx:orth value=\"dog\"/>dog</idx:entry> <p>x</p>",
       "<b>cat</b>: a petdog<p>x</p> "},
      {"<tei-ms:entry><tei-ms:orth>Dog</tei-ms:orth> <tei-ms:gramgrp>n</tei-ms:gramgrp> "
       "<tei-ms:key value=\"k\"/>x</tei-ms:entry>",
       "Dog n x "},
      {"<idx:entry><idx:short><i>a</i></idx:short><idx:key>b</idx:key><idx:subentry name=\"s\">"
       "c</idx:subentry><idx:string name=\"n\" value=\"v\"/><idx:infl><idx:iform value=\"ds\"/>"
       "</idx:infl><idx:link/><idx:uint/><idx:int/></idx:entry>",
       "<i>a</i>bc "},
      {"<idx:ext-subentry name=\"n\" extends=\"e\">more</idx:ext-subentry>", "more "},
      // Other elements of the namespace pass as they are.
      {"<idx:other>x</idx:other>", "<idx:other>x</idx:other> "},
  };
  for (const auto& c : kCases) {
    BuildContext context;
    EXPECT_EQ(ConvertWithIndexSet(context, c.body).text, c.text) << c.body;
  }
}

TEST(HtmlConverterIndex, ExcludeAndCompoundWordLists) {
  BuildContext context;
  Indexed r = ConvertWithIndexSet(
      context,
      "<idx:exclude-keys value=\" The, OF ,,a \"/>x<idx:compound-keys value=\"New,York\"/>y"
      "<idx:exclude-keys value=\"and\"/>");
  EXPECT_EQ(r.text, "xy ");
  ASSERT_NE(r.set, nullptr);
  EXPECT_EQ(r.set->excludeKeys.Count(), 4u);
  for (const char* word : {"the", "of", "a", "and"}) EXPECT_TRUE(Has(r.set->excludeKeys, word));
  EXPECT_EQ(r.set->compoundKeys.Count(), 2u);
  EXPECT_TRUE(Has(r.set->compoundKeys, "new"));
  EXPECT_TRUE(Has(r.set->compoundKeys, "york"));
}

}  // namespace
