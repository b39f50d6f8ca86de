// The index mark-up in the converter: what reaches the book text, and the
// word lists it files in the index set.
#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "fuzz_seed_util.h"
#include "html_test_util.h"
#include "index_name_table.h"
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
  const std::string page = "<html><body>" + body + "</body></html>";
  WriteBytes(dir / "page.html", page);
  static int seed = 0;
  WriteFuzzSeed("index_markup", "page" + std::to_string(seed++), std::string(1, '\0') + page);
  context.ResetForBuild(true);
  EXPECT_TRUE(context.CreateIndexSet(kCodePageWindows1252, 0, String(), String()));
  HtmlConverter converter(&context);
  StringScanner text;
  int32_t code_page = -1;
  EXPECT_TRUE(converter.LoadSourceText(Utf8String(dir / "page.html"), &text, &code_page, -1));
  EXPECT_TRUE(converter.ParseSource(&context.textFile, text, code_page, false));
  return {ReadOpenFile(context.textFile), context.indexSet.get()};
}

std::string Key(const SortedDictionary& table, uint32_t entry) {
  uint32_t length = 0;
  const uint8_t* key = table.GetKey(entry, &length);
  return std::string(reinterpret_cast<const char*>(key), key == nullptr ? 0 : length);
}

// "holder>target" for every waiting link of the tag, the targets read in
// `targets`.
std::string Links(const IndexTable& table, uint32_t tag, const SortedDictionary& targets) {
  std::string out;
  for (uint32_t i = 0; i < table.LinkCount(tag & 0xFF); ++i) {
    const IndexLink link = table.LinkAt(tag & 0xFF, i);
    out += (out.empty() ? "" : " ") + Key(table, link.entry) + ">" + Key(targets, link.target);
  }
  return out;
}

std::string Values(const IndexTable& table, uint32_t entry, uint32_t tag) {
  Storage<uint32_t> values(4);
  if (!table.GetTagValues(entry, tag, &values)) return "none";
  std::string out;
  for (uint32_t i = 0; i < values.Count(); ++i) out += (i ? " " : "") + std::to_string(values[i]);
  return out;
}

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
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

// Headwords, grammar groups, the entry's position and text, its id.
TEST(HtmlConverterIndex, EntriesWithHeadwordsAndGroups) {
  ConsoleCapture console;
  BuildContext context;
  Indexed r = ConvertWithIndexSet(
      context,
      "<p>before</p><idx:entry name=\"main\" id=\"e1\" scriptable=\"yes\">"
      "<idx:orth value=\"cat\" indent=\"2\" style=\"bold, numbered\"/>"
      "<idx:orth>kitty</idx:orth> <idx:gramgrp value=\"noun\"/><b><idx:orth value=\"moggy\"/>"
      "</b><idx:gramgrp>n2</idx:gramgrp><idx:gramgrp>n3</idx:gramgrp>text</idx:entry>"
      "<idx:entry><idx:orth value=\"\"/>no headword</idx:entry>"
      "<idx:entry name=\"main\"><tei-ms:orth orth=\"cat\"/>again</idx:entry>");
  EXPECT_EQ(r.text, "<p>before</p>kitty <b></b>n2n3textno headwordagain ");
  ASSERT_NE(r.set, nullptr);
  // The entry without a headword still made the unnamed table.
  ASSERT_EQ(r.set->TableCount(), 2u);
  EXPECT_EQ(r.set->unnamedTable, 1);
  const IndexTable& main = *r.set->Table(0);
  ASSERT_EQ(main.KeyCount(), 4u);
  EXPECT_EQ(Key(main, 0), "cat");
  EXPECT_EQ(Key(main, 1), "kitty");
  EXPECT_EQ(Key(main, 2), "moggy");
  EXPECT_EQ(Key(main, 3), "cat");  // every headword is an entry of its own
  // 257: where the entry starts; 258: the length of its text.
  const size_t start = std::string("<p>before</p>").size();
  EXPECT_EQ(Values(main, 0, 257), std::to_string(start));
  EXPECT_EQ(Values(main, 0, 258), std::to_string(std::string("kitty <b></b>n2n3text").size()));
  EXPECT_EQ(Values(main, 3, 257),
            std::to_string(std::string("<p>before</p>kitty <b></b>n2n3textno headword").size()));
  EXPECT_EQ(Values(main, 3, 258), "none");  // not scriptable
  EXPECT_EQ(main.EntryAt(0).indent, 2);
  EXPECT_EQ(main.EntryAt(0).style, 1 | 0x1E0);  // bold and numbered
  const SortedDictionary& groups = *r.set->inflections->rule_index();
  EXPECT_EQ(Links(main, 278, main), "kitty>cat moggy>cat");
  EXPECT_EQ(Links(main, 296, groups), "cat>noun kitty>noun moggy>n2 moggy>n3");
  ASSERT_EQ(r.set->positions.Count(), 1u);
  EXPECT_EQ(r.set->positions[0].textStart, start);
  EXPECT_EQ(r.set->positions[0].entryNumber, 0);
  ASSERT_EQ(r.set->entryIds.IdCount(), 1u);
  EXPECT_EQ(r.set->entryIds.DefiningEntry(0), 0);
  const std::string out = console.Take();
  EXPECT_NE(out.find("Warning(quirebuild): encountered an \"idx:entry\" definition without an "
                     "\"idx:orth\" parameter."),
            std::string::npos)
      << out;
}

TEST(HtmlConverterIndex, InflectionGroupsAndTheirWarnings) {
  ConsoleCapture console;
  BuildContext context;
  Indexed r = ConvertWithIndexSet(
      context,
      "<idx:entry><idx:orth value=\"run\"><idx:infl><idx:iform name=\"past\" value=\"ran\"/>"
      "<idx:iform name=\"ing\"/><idx:iform value=\"runs\"/></idx:infl><idx:infl/></idx:orth>"
      "</idx:entry><idx:entry id=\"e1\"><idx:orth value=\"a\"/></idx:entry>"
      "<idx:entry id=\"e1\"><idx:orth value=\"b\"/></idx:entry>");
  ASSERT_NE(r.set, nullptr);
  ASSERT_EQ(r.set->TableCount(), 1u);
  EXPECT_EQ(r.set->unnamedTable, 0);
  // The rule names are keys of the rule index, the empty name too.
  const SortedDictionary& names = *r.set->inflections->rule_index();
  EXPECT_TRUE(Has(names, "past"));
  EXPECT_TRUE(Has(names, ""));
  const std::string out = console.Take();
  EXPECT_NE(out.find("Warning(quirebuild): Missing value attribute on <idx:iform> tag."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Warning(quirebuild): No inflections found in inflections group tag "
                     "<idx:infl>."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Error(quirebuild): Two <idx:entry> tags cannot have the same id."),
            std::string::npos)
      << out;
}

// Keys: each word behind its compound words and without the excluded ones,
// or the whole text; exact keys; a scriptable key linked from its entry.
TEST(HtmlConverterIndex, Keys) {
  ConsoleCapture console;
  BuildContext context;
  Indexed r = ConvertWithIndexSet(
      context,
      "<idx:exclude-keys value=\"the\"/><idx:compound-keys value=\"new\"/>"
      "<idx:entry name=\"main\"><idx:orth value=\"city\"/>"
      "<idx:key name=\"words\" each-word=\"yes\" value=\"The New York, city\"/>"
      "<idx:key type=\"words\" key=\"Big Apple\"/><idx:key name=\"exact\" exact=\"yes\">NYC"
      "</idx:key><idx:key name=\"alias\" scriptable=\"yes\" value=\"gotham\" indent=\"1\" "
      "style=\"italic\"/><idx:key name=\"words\" value=\"\"/>x</idx:entry>"
      "<idx:entry name=\"main\"><idx:orth value=\"town\"/><idx:key name=\"exact\" value=\"twn\"/>"
      "</idx:entry><idx:entry name=\"main\"><idx:orth value=\"u\"/><idx:key name=\"URL\" "
      "value=\"u\"/></idx:entry>");
  EXPECT_EQ(r.text, "NYCx ");
  ASSERT_NE(r.set, nullptr);
  ASSERT_EQ(r.set->KeyTableCount(), 3u);  // words, exact, alias; never URL
  const IndexTable& main = *r.set->Table(0);
  const IndexTable& words = *r.set->KeyTable(0);
  const IndexTable& exact = *r.set->KeyTable(1);
  const IndexTable& alias = *r.set->KeyTable(2);
  // Key tag 293 (the first table that uses the key) links back to the entry.
  EXPECT_EQ(Links(words, 293, main), "new york>city city>city Big Apple>city");
  EXPECT_EQ(Links(exact, 293, main), "NYC>city twn>town");
  EXPECT_TRUE(exact.exact_keys());
  EXPECT_EQ(Links(alias, 293, main), "gotham>city");
  EXPECT_EQ(alias.EntryAt(0).indent, 1);
  EXPECT_EQ(alias.EntryAt(0).style, 2);
  // The scriptable key: the entry points at it under its foreign-key tag.
  const int32_t foreign = r.set->AssignForeignKeyTag(0, 2);
  EXPECT_EQ(Links(main, static_cast<uint32_t>(foreign), alias), "city>gotham");
  const std::string out = console.Take();
  EXPECT_NE(out.find("Warning(quirebuild): encountered an empty \"idx:key\" tag."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Error(quirebuild): Inconsistent exact=\"yes\" usage on <idx:key>."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Error(quirebuild): Property name error:"), std::string::npos) << out;
}

// The tag of a property that exists already (DefineProperty answers it).
uint32_t PropertyTag(IndexSet& set, const std::string& name, int32_t type) {
  int32_t tag = -1, property = -1;
  EXPECT_EQ(
      set.DefineProperty(Bytes(name), static_cast<uint32_t>(name.size()), 0, type, &tag, &property),
      0)
      << name;
  return static_cast<uint32_t>(tag);
}

// Subentries: their offset in the entry's text; strings: their value.
TEST(HtmlConverterIndex, SubentriesAndStrings) {
  ConsoleCapture console;
  BuildContext context;
  Indexed r = ConvertWithIndexSet(
      context,
      "<p>x</p><idx:entry name=\"main\"><idx:orth value=\"cat\"/>Cat: <idx:subentry "
      "name=\"usage\">use</idx:subentry><idx:subentry name=\"Usage\">dup</idx:subentry>"
      "<idx:string name=\"colour\" value=\"grey\"/><idx:string name=\"URL\" value=\"x\"/>"
      "<idx:string name=\"n\"/></idx:entry><idx:entry name=\"main\"><idx:orth value=\"dog\"/>"
      "<idx:subentry>a</idx:subentry><idx:subentry name=\"late\">b</idx:subentry></idx:entry>");
  EXPECT_EQ(r.text, "<p>x</p>Cat: usedupab ");
  ASSERT_NE(r.set, nullptr);
  const IndexTable& main = *r.set->Table(0);
  EXPECT_EQ(Values(main, 0, PropertyTag(*r.set, "usage", kPropertySubentry)), "5");
  const uint32_t colour = PropertyTag(*r.set, "colour", kPropertyString);
  EXPECT_NE(Values(main, 0, colour), "none");
  EXPECT_EQ(Values(main, 1, colour), "none");
  // After the unnamed subentry no further subentry of the entry is read.
  int32_t tag = -1, property = -1;
  EXPECT_EQ(r.set->DefineProperty(Bytes("late"), 4, 0, kPropertySubentry, &tag, &property), 0);
  EXPECT_EQ(Values(main, 1, static_cast<uint32_t>(tag)), "none");
  const std::string out = console.Take();
  EXPECT_EQ(Count(out, "Error(quirebuild): Property name error:"), 2) << out;
  EXPECT_NE(out.find("Error(quirebuild): The <idx:string> tag must have both \"name\" and "
                     "\"value\" attributes."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Error(quirebuild): Unnamed subentry:"), std::string::npos) << out;
  EXPECT_NE(context.last_error, 0);  // the build fails
}

// Short parts: one that covers the entry (520), two apart (518 each), and
// short parts beside a nested entry (194).
TEST(HtmlConverterIndex, ShortParts) {
  ConsoleCapture console;
  BuildContext context;
  Indexed r = ConvertWithIndexSet(
      context,
      "<p>x</p><idx:entry name=\"main\"><idx:orth value=\"cat\"/><idx:short><b>Cat</b>: a pet"
      "</idx:short> </idx:entry><idx:entry name=\"main\"><idx:orth value=\"dog\"/><idx:short>Dog"
      "</idx:short> barks, <tei-ms:short>woof</tei-ms:short><i></i></idx:entry>"
      "<idx:entry name=\"main\"><idx:orth value=\"a\"/><idx:short>s</idx:short><idx:entry "
      "name=\"main\"><idx:orth value=\"b\"/>t</idx:entry></idx:entry>");
  EXPECT_EQ(r.text, "<p>x</p><b>Cat</b>: a pet Dog barks, woof<i></i>st ");
  ASSERT_NE(r.set, nullptr);
  const IndexTable& main = *r.set->Table(0);
  // "<b>Cat</b>: a pet" from 8 to 25, widened over the blank to the entry's
  // end.
  EXPECT_EQ(Values(main, 0, 520), "8 18");
  EXPECT_EQ(Values(main, 0, 518), "none");
  // "Dog" at 26, "woof<i></i>" from 37 to the entry's end at 48: the mark-up
  // after the last part belongs to it.
  EXPECT_EQ(Values(main, 1, 518), "26 3 37 11");
  EXPECT_EQ(Values(main, 1, 520), "none");
  const std::string out = console.Take();
  EXPECT_EQ(Count(out,
                  "Error(quirebuild): nested entries (<idx:entry> in <idx:entry>) and short "
                  "entries (<idx:short>) are incompatible."),
            1)
      << out;
}

// External subentries: references to the entry whose id they extend, made
// properties of it when the index set resolves them.
TEST(HtmlConverterIndex, ExternalSubentries) {
  ConsoleCapture console;
  BuildContext context;
  Indexed r = ConvertWithIndexSet(
      context,
      "<idx:ext-subentry name=\"note\" extends=\"cat\" scriptable=\"yes\">More <b>on</b> cats"
      "</idx:ext-subentry><idx:entry name=\"main\" id=\"cat\"><idx:orth value=\"cat\"/>Cat"
      "</idx:entry><idx:ext-subentry name=\"see\" extends=\"cat\">x</idx:ext-subentry>"
      "<idx:ext-subentry name=\"lost\" extends=\"nobody\">y</idx:ext-subentry>"
      "<idx:ext-subentry extends=\"cat\">z</idx:ext-subentry><idx:ext-subentry name=\"n\">w"
      "</idx:ext-subentry>");
  EXPECT_EQ(r.text, "More <b>on</b> catsCatxyzw ");
  ASSERT_NE(r.set, nullptr);
  ASSERT_EQ(r.set->entryIds.IdCount(), 2u);  // cat and nobody
  const int32_t cat = r.set->entryIds.DefiningEntry(0) >= 0 ? 0 : 1;
  ASSERT_EQ(r.set->entryIds.ReferenceCount(cat), 2u);
  EXPECT_EQ(r.set->entryIds.Reference(cat, 0).start, 0);
  EXPECT_EQ(r.set->entryIds.Reference(cat, 0).length, 19);  // "More <b>on</b> cats"
  EXPECT_EQ(r.set->entryIds.Reference(cat, 1).length, -1);  // not scriptable
  std::string out = console.Take();
  EXPECT_NE(out.find("Error(quirebuild): Unnamed subentry:"), std::string::npos) << out;
  EXPECT_NE(out.find("Error(quirebuild): Mandatory \"extends\" attribute missing."),
            std::string::npos)
      << out;

  EXPECT_FALSE(r.set->ResolveExternalSubentries());
  const IndexTable& main = *r.set->Table(0);
  int32_t tag = -1, property = -1;
  ASSERT_EQ(r.set->DefineProperty(Bytes("note"), 4, 0, kPropertyExternalRange, &tag, &property), 0);
  EXPECT_EQ(tag, 613);
  EXPECT_EQ(Values(main, 0, 613), "0 19");
  ASSERT_EQ(r.set->DefineProperty(Bytes("see"), 3, 0, kPropertyExternalAnchor, &tag, &property), 0);
  EXPECT_EQ(Values(main, 0, static_cast<uint32_t>(tag)),
            std::to_string(std::string("More <b>on</b> catsCat").size()));
  // The scriptable one's text range is a position entry.
  ASSERT_EQ(r.set->positions.Count(), 1u);
  EXPECT_EQ(r.set->positions[0].length, 19u);
  out = console.Take();
  EXPECT_NE(out.find("Warning(index build): The entry referenced in the \"extends\" attribute does "
                     "not exist:"),
            std::string::npos)
      << out;
}

}  // namespace
