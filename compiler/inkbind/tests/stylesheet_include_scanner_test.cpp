// Stylesheet includes: the scanner on its own, and the dependencies XmlMake
// adds for them while it collects an apply-xsl item's files.

#include "stylesheet_include_scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "xsl_test_util.h"

namespace {

// Each href becomes one include line, in the order given. A leading "import:" (7 characters, cut
// off again) makes it an xsl:import instead, so {"a.xsl", "import:sub/b.xsl"} gives an include of
// a.xsl and then an import of sub/b.xsl. The href goes in unescaped, so it must already be valid
// attribute text.
std::string Including(const std::vector<std::string>& hrefs) {
  std::string body;
  for (const std::string& href : hrefs) {
    const bool import = href.rfind("import:", 0) == 0;
    body += std::string("<xsl:") + (import ? "import" : "include") + " href=\"" +
            (import ? href.substr(7) : href) + "\"/>\n";
  }
  return Stylesheet(body);
}

class IncludeScan : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::vector<std::string>& hrefs) {
    ASSERT_TRUE(WriteBytes(dir_ / name, Including(hrefs))) << name;
  }
  // The files AddIncludeDependencies gives for the stylesheet, relative to
  // the folder; "<scan failed>" or "<add failed>".
  std::vector<std::string> Dependencies(const std::string& name, bool skip_root = true) {
    const String path = WidePath(dir_ / name);
    // The scan has to come first: adding dependencies works from what the scanner has learned and
    // fails for a stylesheet that was not scanned.
    if (!scanner_.ScanIncludes(path)) return {"<scan failed>"};
    Storage<XmlMakeDependency> list;
    if (!scanner_.AddIncludeDependencies(path, list, skip_root)) return {"<add failed>"};
    std::vector<std::string> files;
    for (uint32_t r = 0; r < list.Count(); ++r) {
      // The scanner fills in only the kind and the file; the id stays empty and the item stays at
      // -1.
      EXPECT_EQ(list[r].kind, kXmlMakeDependency);
      EXPECT_TRUE(list[r].id.empty());
      EXPECT_EQ(list[r].item, -1);
      std::string file = Narrow(list[r].file);
      // A path that does not start with the test's folder is kept whole, so a wrongly resolved
      // file shows up in the comparison.
      files.push_back(file.rfind(dir_.path() + "/", 0) == 0 ? file.substr(dir_.path().size() + 1)
                                                            : file);
    }
    return files;
  }

  ScratchDir dir_;
  ConsoleCapture capture_;
  // One scanner serves all calls within a test, so what an earlier call learned or failed on
  // affects the later ones. Each test starts with a fresh scanner.
  StylesheetIncludeScanner scanner_;
};

TEST_F(IncludeScan, EveryReferenceGivesARecord) {
  Write("main.xsl", {"a.xsl", "import:sub/b.xsl", "a.xsl"});
  Write("a.xsl", {"c.xsl"});
  ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0755), 0);
  Write("sub/b.xsl", {"../c.xsl", "my%20d.xsl"});
  Write("c.xsl", {});
  Write("sub/my d.xsl", {});
  // The list is depth first, one record for each of the six references. c.xsl appears under both
  // a.xsl and sub/b.xsl. The second a.xsl gets its own record, but its includes are not listed
  // again. References resolve against the including file's folder, and %20 becomes a space.
  EXPECT_EQ(Dependencies("main.xsl"), (std::vector<std::string>{"a.xsl", "c.xsl", "sub/b.xsl",
                                                                "c.xsl", "sub/my d.xsl", "a.xsl"}));
  EXPECT_EQ(Dependencies("main.xsl", false)[0], "main.xsl");
  // Known stylesheets are not read again: a changed file changes nothing in
  // this build.
  Write("c.xsl", {"new.xsl"});
  // new.xsl does not exist, so reading c.xsl again would make this fail.
  EXPECT_EQ(Dependencies("a.xsl"), std::vector<std::string>{"c.xsl"});
}

TEST_F(IncludeScan, CyclesEnd) {
  Write("self.xsl", {"self.xsl"});
  Write("p.xsl", {"q.xsl"});
  Write("q.xsl", {"r.xsl"});
  Write("r.xsl", {"p.xsl", "q.xsl"});
  // The root itself is skipped, but a reference back to it is still a reference and gives a
  // record.
  EXPECT_EQ(Dependencies("self.xsl"), std::vector<std::string>{"self.xsl"});
  // The four references are p to q, q to r, r to p and r to q. Each stylesheet is expanded once,
  // which is what ends the cycle.
  EXPECT_EQ(Dependencies("p.xsl"), (std::vector<std::string>{"q.xsl", "r.xsl", "p.xsl", "q.xsl"}));
  // r.xsl is already known from the scan of p.xsl; the order follows the root asked for, not the
  // order of reading.
  EXPECT_EQ(Dependencies("r.xsl"), (std::vector<std::string>{"p.xsl", "q.xsl", "r.xsl", "q.xsl"}));
}

TEST_F(IncludeScan, FailuresAddNothing) {
  Write("missing.xsl", {"nowhere.xsl"});
  Write("empty.xsl", {""});
  Write("above.xsl", {"missing.xsl"});
  ASSERT_TRUE(WriteBytes(dir_ / "plain.xsl", Stylesheet("")));
  EXPECT_EQ(Dependencies("missing.xsl"), std::vector<std::string>{"<scan failed>"});
  // An empty href counts as a failed include, not as one to pass over.
  EXPECT_EQ(Dependencies("empty.xsl"), std::vector<std::string>{"<scan failed>"});
  // Known from before, but its scan failed.
  EXPECT_EQ(Dependencies("above.xsl"), std::vector<std::string>{"<add failed>"});
  EXPECT_EQ(Dependencies("plain.xsl"), std::vector<std::string>{});
  Storage<XmlMakeDependency> list;
  // Without a scan of its own the stylesheet is unknown, and adding refuses it rather than
  // scanning it now.
  EXPECT_FALSE(scanner_.AddIncludeDependencies(WidePath(dir_ / "unscanned.xsl"), list, true));
  capture_.Take();  // the parser's own message for the missing file
}

TEST_F(IncludeScan, ChainsEndAtTheDepthLimit) {
  // Two links more than the limit leave one stylesheet that the failing scan never reaches. With a
  // limit of 3 there would be 5 links and files s0 to s5: s0 to s3 fail, s4 is not reached and s5
  // includes nothing.
  const int links = StylesheetIncludeScanner::kMaxDepth + 2;
  for (int i = 0; i < links; ++i)
    Write("s" + std::to_string(i) + ".xsl", {"s" + std::to_string(i + 1) + ".xsl"});
  Write("s" + std::to_string(links) + ".xsl", {});
  EXPECT_EQ(Dependencies("s0.xsl"), std::vector<std::string>{"<scan failed>"});
  // Every stylesheet of the failed chain stays failed; one not reached
  // then scans on its own.
  EXPECT_EQ(Dependencies("s" + std::to_string(links - 2) + ".xsl"),
            std::vector<std::string>{"<add failed>"});
  EXPECT_EQ(Dependencies("s" + std::to_string(links - 1) + ".xsl"),
            std::vector<std::string>{"s" + std::to_string(links) + ".xsl"});
}

TEST_F(IncludeScan, NothingOutsideTheReadRoot) {
  ASSERT_EQ(mkdir((dir_ / "work").c_str(), 0755), 0);
  Write("work/main.xsl", {"inside.xsl", "../outside.xsl"});
  Write("work/inside.xsl", {});
  // The file exists, so the failure below comes from the read root and not from a missing include.
  Write("outside.xsl", {});
  scanner_.SetReadRoot(WidePath(dir_ / "work"));
  EXPECT_EQ(Dependencies("work/main.xsl"), std::vector<std::string>{"<scan failed>"});
  scanner_.SetReadRoot(String());
  // The failure of main.xsl does not spread down to the stylesheets it includes.
  EXPECT_EQ(Dependencies("work/inside.xsl"), std::vector<std::string>{});
}

class IncludeBuild : public BookFolder {};

TEST_F(IncludeBuild, RecordsOfTheItemAndRebuildWhenAnIncludeChanges) {
  Write("chapter.xml", "<chapter><p>One</p></chapter>");
  Write("main.xsl",
        Stylesheet("<xsl:include href=\"part.xsl\"/>\n<xsl:include href=\"part2.xsl\"/>"
                   "<xsl:template match=\"/\"><html><body>"
                   "<xsl:apply-templates select=\"//p\"/></body></html></xsl:template>"));
  Write("part.xsl", Stylesheet("<xsl:template match=\"p\"><p>(<xsl:value-of select=\".\"/>)</p>"
                               "</xsl:template>"));
  Write("part2.xsl", Stylesheet(""));
  const std::string manifest =
      "<item id=\"ch\" plugin-id=\"apply-xsl\" href=\"chapter.xml\" stylesheet=\"main.xsl\"/>\n";
  Write("book.opf", PackageText(manifest));
  {
    // This run only loads the package: the records, those for the includes among them, are there
    // before anything is built.
    CompilerRun run(Path("book.opf"));
    ASSERT_TRUE(run.Load());
    std::vector<std::string> files;
    for (uint32_t r = 0; r < run.make().records().Count(); ++r) {
      const XmlMakeDependency& d = run.make().records()[r];
      // Only the last part of the path is kept. Without a slash, rfind gives npos, and adding 1
      // wraps to 0, which keeps the whole name.
      files.push_back(std::to_string(d.kind) + ":" +
                      Narrow(d.file).substr(Narrow(d.file).rfind('/') + 1));
      EXPECT_NE(d.instance, -1);
    }
    // Kind 0 is the product and kind 2 a file it depends on. The includes follow the stylesheet
    // that names them, in document order.
    EXPECT_EQ(files, (std::vector<std::string>{"0:chapter.html", "2:chapter.xml", "2:main.xsl",
                                               "2:part.xsl", "2:part2.xsl"}));
  }
  EXPECT_EQ(Run(manifest), BuiltLine("ch", "apply-xsl"));
  EXPECT_EQ(ReadUtf16File(Path("chapter.html")), "<html><body><p>(One)</p></body></html>\n");
  // All inputs are set a day older than the product, so the next run has nothing to do.
  for (const char* name : {"chapter.xml", "main.xsl", "part.xsl", "part2.xsl", "book.opf"})
    Touch(Path(name), "2020-01-01 00:00:00");
  Touch(Path("chapter.html"), "2020-01-02 00:00:00");
  EXPECT_EQ(Run(manifest), "");

  Write("part.xsl", Stylesheet("<xsl:template match=\"p\"><p>[<xsl:value-of select=\".\"/>]</p>"
                               "</xsl:template>"));
  // Only the included file is now newer than chapter.html, so the rebuild can come only from its
  // record.
  Touch(Path("part.xsl"), "2020-01-03 00:00:00");
  EXPECT_EQ(Run(manifest), BuiltLine("ch", "apply-xsl"));
  EXPECT_EQ(ReadUtf16File(Path("chapter.html")), "<html><body><p>[One]</p></body></html>\n");
}

}  // namespace
