#include "document_info_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "fuzz_seed_util.h"
#include "memory_script_source.h"
#include "script_test_util.h"

namespace {

std::string Describe(const DocumentInfoEntry& e) {
  return "{" + std::to_string(e.kind) + ", " + Printable(Units(e.type)) + ", " +
         Printable(Units(e.value)) + ", " + Printable(Units(e.link)) + ", " +
         std::to_string(e.filePosition) + "}";
}

struct Info {
  std::string entries;
  std::string title;
  int32_t language = 0;
};

// What a memory source holding the page answers.
Info InfoOf(const std::u16string& page) {
  MemoryScriptSource source;
  AddPieces(source, page, {5});
  Info info;
  int32_t count = source.InfoCount(kDocumentInfoGuide);
  for (int32_t i = 0; i < count; ++i) {
    DocumentInfoEntry entry;
    EXPECT_TRUE(source.GetInfo(i, kDocumentInfoGuide, entry));
    info.entries += (info.entries.empty() ? "" : " ") + Describe(entry);
  }
  TextSlice title;
  if (source.GetTitle(title)) info.title = Printable(Units(title));
  info.language = source.Language();
  return info;
}

TEST(DocumentInfoReader, Pages) {
  const struct {
    const char16_t* page;
    const char* entries;
    const char* title;
    int32_t language;
  } cases[] = {
      {u"<html><head><guide><reference type=\"toc\" title=\"T\" filepos=\"0000000123\"/></guide>"
       u"</head><body>x</body></html>",
       "{2, toc, T, , 123}", "", 0},
      // Without FILEPOS the link is HREF, else ONCLICK as a script.
      {u"<html><head><guide><reference type=a href=\"#x\"><reference type=b onclick=\"go()\">"
       u"<reference type=c href=\"\" onclick=\"f()\"><reference type=d></guide></head>",
       "{2, a, , #x, -1} {2, b, , go(), -2} {2, c, , f(), -2}", "", 0},
      // A REFERENCE outside GUIDE counts for nothing; METADATA needs HREF and FILEPOS.
      {u"<html><head><reference type=a filepos=1><metadata href=x filepos=0000000042>"
       u"<metadata filepos=7><metadata href=y></head>",
       "{2, eBook Info, eBook Info, , 42}", "", 0},
      // DC:TITLE gives the title, one space per white-space run; TITLE is not read.
      {u"<html><head><title>Page</title><dc:title>A\nB  &amp; C</dc:title>"
       u"<dc:language> EN-us </dc:language></head>",
       "", "A B & C", 1033},
      {u"<html><head><dc:language>zz</dc:language></head>", "", "", 0},
      // BODY and </HEAD> end the scan.
      {u"<html><body><guide><reference type=a filepos=1></guide><dc:title>X</dc:title>", "", "", 0},
      {u"<html><head></head><guide><reference type=a filepos=1></guide>", "", "", 0},
      {u"", "", "", 0},
  };
  for (const auto& c : cases) {
    Info info = InfoOf(c.page);
    EXPECT_EQ(info.entries, c.entries) << Printable(c.page);
    EXPECT_EQ(info.title, c.title) << Printable(c.page);
    EXPECT_EQ(info.language, c.language) << Printable(c.page);
    std::string seed;
    for (const char16_t* p = c.page; *p; ++p) seed += static_cast<char>(*p);
    WriteFuzzSeed("html_tag_reader", "info" + std::to_string(&c - cases), seed);
  }
}

// The scan runs once, on the first question, and only for HTML sources.
TEST(DocumentInfoReader, ReadOnceByTheMemorySource) {
  MemoryScriptSource source;
  source.AddText(Slice(u"<html><head><dc:title>T</dc:title></head>"));
  TextSlice title;
  ASSERT_TRUE(source.GetTitle(title));
  EXPECT_EQ(Units(title), u"T");
  source.SetTitle(Slice(u"Other"));  // set after the scan: kept
  ASSERT_TRUE(source.GetTitle(title));
  EXPECT_EQ(Units(title), u"Other");
}

}  // namespace
