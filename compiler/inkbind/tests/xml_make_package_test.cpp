// Reading a package: plug-in loading, ids, process descriptions, star
// patterns and the item instances, on packages written by the tests.

#include <gtest/gtest.h>

#include "item_build_test_util.h"

namespace {

// Covers what happens to a package before anything is built: plug-ins are loaded, ids and process
// references resolved, star patterns matched, and an item is copied into one instance for each of
// its steps. The tables for errors and limits go through a full load, while the instance table
// stops after ReadPackage and calls BuildItemInstances itself. Other tests send broken or too
// broad requests and check the error left behind. Each case has a package and an XmlMake of its
// own, so that last_error and printed text do not carry over.
struct LoadCase {
  const char* name;
  std::string manifest;
  // True does not mean free of errors: the last cases load and still leave error 255.
  bool loads;
  int32_t error;       // XmlMake's last error afterwards
  std::string output;  // everything printed
};

// Errors in ids, process references and patterns stop the load, while declarations that cannot be
// read only cost the item its products. Where two descriptions refer to each other, d1 leads to d2
// by a process element and d2 back by process-id; the message names d1, the description reached a
// second time.
TEST(XmlMakeLoading, ErrorsAsPrintedAndWhetherLoadingGoesOn) {
  // Prefix and suffix of a pattern must not share characters: ab*ba needs a value of at least
  // four, so it fails on aba. Two stars give error 266 in an attribute that is to be filled in and
  // 267 in a pattern that is to be matched, where it would be unclear which part each star stands
  // for.
  const LoadCase cases[] = {
      {"unknown plug-in id", "<item id=\"a\" href=\"a.html\" plugin-id=\"foo\"/>\n", false, 252,
       "Error(xmlmake): Failed memory allocation\n"},
      {"plug-in refusing to start", "<item id=\"a\" href=\"a.html\" plugin-id=\"refuse\"/>\n",
       false, 262, "Error(xmlmake): Could not load plugin refuse\n"},
      {"two items with one id",
       "<item id=\"ch1\" href=\"a.html\"/>\n<item id=\"ch1\" href=\"b.html\"/>\n", false, 263,
       "Error(xmlmake): Item or process id already used: ch1\n"},
      {"an item and a description with one id",
       "<item id=\"d\" href=\"a.html\"/>\n<process-description id=\"d\"/>\n", false, 263,
       "Error(xmlmake): Item or process id already used: d\n"},
      {"process id naming nothing",
       "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\" process-id=\"nowhere\"/>\n", false, 265,
       "Error(xmlmake): Bad process id (not a process or not a valid id): nowhere\n"},
      {"process element naming an item",
       "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\"><process idref=\"b\"/></item>\n"
       "<item id=\"b\" href=\"b.html\"/>\n",
       false, 265, "Error(xmlmake): Bad process id (not a process or not a valid id): b\n"},
      {"descriptions referring to each other",
       "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\" process-id=\"d1\"/>\n"
       "<process-description id=\"d1\"><process idref=\"d2\"/></process-description>\n"
       "<process-description id=\"d2\" process-id=\"d1\"/>\n",
       false, 265, "Error(xmlmake): Bad process id (not a process or not a valid id): d1\n"},
      {"description referring to itself",
       "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\"><process idref=\"d\"/></item>\n"
       "<process-description id=\"d\"><process/><process idref=\"d\"/></process-description>\n",
       false, 265, "Error(xmlmake): Bad process id (not a process or not a valid id): d\n"},
      {"two stars in an instance attribute",
       "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\" process-id=\"d\"/>\n"
       "<process-description id=\"d\"><process><input href=\"x*y*z\"/></process>"
       "</process-description>\n",
       false, 266,
       "Error(xmlmake): Patterns use must contain at most one star: a\n      in pattern: href\n"},
      {"two stars in a pattern",
       "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\"><process href=\"a*b*c\"/></item>\n",
       false, 267,
       "Error(xmlmake): Pattern definition must contain one star: a\n      in pattern: a*b*c\n"},
      {"pattern not matching",
       "<item id=\"ch1\" href=\"ch1.htm\" plugin-id=\"deps\"><process href=\"*.html\"/></item>\n",
       false, 268,
       "Error(xmlmake): Pattern definition does not match attribute value: ch1\n"
       "      in pattern: *.html\n"},
      {"prefix and suffix overlapping in the value",
       "<item id=\"x\" href=\"aba\" plugin-id=\"deps\"><process href=\"ab*ba\"/></item>\n", false,
       268,
       "Error(xmlmake): Pattern definition does not match attribute value: x\n"
       "      in pattern: ab*ba\n"},
      // A plug-in that cannot declare leaves a package file behind; loading
      // goes on.
      {"product without file",
       "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\"><product id=\"p\"/></item>\n", true, 255,
       "Error(xmlmake): Product(=output) has no file associated for p\n"
       "Error(xmlmake): could not find dependencies for item a\n"},
      {"product without file or id",
       "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\"><output/></item>\n", true, 255,
       "Error(xmlmake): Product(=output) has no file associated for a\n"
       "Error(xmlmake): could not find dependencies for item a\n"},
      {"dependency with file and id",
       "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\"><input href=\"x.xml\" idref=\"p\"/>"
       "<product href=\"a.out\"/></item>\n",
       true, 255,
       "Error(xmlmake): Dependency should have one exactly of file or id for a\n"
       "Error(xmlmake): could not find dependencies for item a\n"},
      {"dependency with neither",
       "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\"><dependency/><product href=\"a.out\"/>"
       "</item>\n",
       true, 255,
       "Error(xmlmake): Dependency should have one exactly of file or id for a\n"
       "Error(xmlmake): could not find dependencies for item a\n"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchPackage package(c.manifest);
    PackageRun& run = package.run();
    EXPECT_EQ(run.Load(), c.loads);
    EXPECT_EQ(run.make().last_error, c.error);
    EXPECT_EQ(package.Output(), c.output);
  }
}

TEST(XmlMakeLoading, RequestWithSyntaxErrorFailsReading) {
  ScratchDir dir;
  ConsoleCapture capture;
  ASSERT_TRUE(WriteBytes(dir / "book.opf", PackageText("<item id=\"a\" href=\"a.html\"/>\n")));
  XmlParser document;
  document.ParseFile(WidePath(dir / "book.opf"));
  XmlMakeParameters parameters = XmlMakeParameters::ForOpfPackage();
  // The bracket is left open, so the expression cannot be parsed. Reading has to fail then, and
  // not treat the package as one without items.
  parameters.texts[kXmlMakeItemsRequest] = String(u"/package/manifest/item[");
  XmlMake make;
  EXPECT_FALSE(make.ReadPackage(document, parameters, WidePath(dir / "book.opf")));
  EXPECT_EQ(make.last_error, 24);
  EXPECT_NE(capture.Take().find("Error(parsing): Unknown error in class XmlParser."),
            std::string::npos);
}

TEST(XmlMakeLoading, TextRequestSelectingSeveralNodes) {
  ScratchPackage package("<item id=\"a\" href=\"a.html\"/>\n");
  PackageRun& run = package.run();
  ASSERT_TRUE(run.Load());
  String text;
  // The attributes request finds both id and href, but a text can come from one node only. The
  // call returns false, leaves the text empty and sets error 253.
  EXPECT_FALSE(run.make().GetRequestText(text, run.Item("a"), kXmlMakeAttributesRequest));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(run.make().last_error, 253);
  EXPECT_EQ(package.Output(),
            "Internal Error(xmlmake): bad text request returns several text nodes.\n");
  // The item has no media-type, so no node is found. That returns false as well, and the result
  // alone does not tell it from too many nodes.
  EXPECT_FALSE(run.make().GetRequestText(text, run.Item("a"), kXmlMakeMediaTypeRequest));
  EXPECT_TRUE(run.make().GetRequestText(text, run.Item("a"), kXmlMakeHrefRequest));
  EXPECT_EQ(Narrow(text), "a.html");
}

// Two ids appear in two spellings each, so a lookup that minded case would create a second plug-in
// and return a different pointer.
TEST(XmlMakeLoading, PluginsLoadedOncePerIdIgnoringCase) {
  ScratchPackage package(
      "<item id=\"t1\" href=\"t1.html\" plugin-id=\"TOC\"/>\n"
      "<item id=\"t2\" href=\"t2.html\" plugin-id=\"toc\"/>\n"
      "<item id=\"a1\" href=\"a1.wav\" plugin-id=\"audio-convert\"/>\n"
      "<item id=\"a2\" href=\"a2.wav\" plugin-id=\"AUDIO-Convert\"/>\n"
      "<item id=\"x\" href=\"x.html\" plugin-id=\"xmlmake\"/>\n");
  PackageRun& run = package.run();
  ASSERT_TRUE(run.Load());
  // One creation is logged for the two toc items; the audio plug-in is not among those this log
  // counts.
  EXPECT_EQ(run.log().created, 1);
  XmlMake& make = run.make();
  XmlMakePlugin* toc = make.FindLoadedPlugin(run.Item("t1"), run.document());
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(make.FindLoadedPlugin(run.Item("t2"), run.document()), toc);
  XmlMakePlugin* audio = make.FindLoadedPlugin(run.Item("a1"), run.document());
  ASSERT_NE(audio, nullptr);
  EXPECT_NE(audio, toc);
  EXPECT_EQ(make.FindLoadedPlugin(run.Item("a2"), run.document()), audio);
  // xmlmake names no plug-in and the item has no record at all.
  EXPECT_EQ(make.FindLoadedPlugin(run.Item("x"), run.document()), nullptr);
  for (const std::string& record : run.Records(package.folder()))
    EXPECT_EQ(record.find(":x:"), std::string::npos) << record;
  EXPECT_EQ(package.Output(), "");
}

// A manifest, the item to expand and the markup expected, one string for each step in step order.
// The order of attributes is part of the comparison: those a step sets come after those kept from
// the item.
struct InstanceCase {
  const char* name;
  std::string manifest;
  std::string item;
  std::vector<std::string> instances;  // markup of each instance of the item
};

// In the two-step case *.html matches ch1.html and the star is ch1, which makes ch1.xml of the
// input. The second step fills the same star into *.txt, giving ch1.txt, and its toc replaces the
// item's deps. The input of the first step is not passed on to the second.
TEST(XmlMakeInstances, StepsMergedIntoCopiesOfTheItem) {
  // The stars of id and href are kept apart. With the pattern chap-* the star of chap-7 is 7, so
  // src-* becomes src-7 and out-* becomes out-7; href has no pattern there, so its star is the
  // whole value and *.x becomes c7.html.x. In the last case ab*ba uses up abba, the star is empty
  // and [*] turns into []. A process that contains others is no step itself, so the nested case
  // gives two instances, not three.
  const InstanceCase cases[] = {
      {"two-step description",
       "<process-description id=\"d\">"
       "<process href=\"*.html\"><input href=\"*.xml\"/></process>"
       "<process href=\"*.txt\" plugin-id=\"toc\"/>"
       "</process-description>\n"
       "<item id=\"ch1\" href=\"ch1.html\" process-id=\"d\" plugin-id=\"deps\" "
       "media-type=\"x\"/>\n",
       "ch1",
       {"<item id=\"ch1\" plugin-id=\"deps\" media-type=\"x\" href=\"ch1.html\">"
        "<input href=\"ch1.xml\"/></item>",
        "<item id=\"ch1\" media-type=\"x\" href=\"ch1.txt\" plugin-id=\"toc\"/>"}},
      {"item without process: a plain copy, stars kept",
       "<item id=\"ch1\" href=\"*.html\" plugin-id=\"deps\"><input href=\"*.xml\"/></item>\n",
       "ch1",
       {"<item id=\"ch1\" href=\"*.html\" plugin-id=\"deps\"><input href=\"*.xml\"/></item>"}},
      {"id and idref stars from the id pattern",
       "<item id=\"chap-7\" href=\"c7.html\" plugin-id=\"deps\">"
       "<process id=\"chap-*\"><input idref=\"src-*\"/><output id=\"out-*\" href=\"*.x\"/>"
       "</process></item>\n",
       "chap-7",
       {"<item href=\"c7.html\" plugin-id=\"deps\" id=\"chap-7\"><input idref=\"src-7\"/>"
        "<output id=\"out-7\" href=\"c7.html.x\"/></item>"}},
      {"nested process elements each a step",
       "<item id=\"ch1\" href=\"ch1.html\" plugin-id=\"deps\">"
       "<process><process step=\"1\"/><process step=\"2\"/></process></item>\n",
       "ch1",
       {"<item id=\"ch1\" href=\"ch1.html\" plugin-id=\"deps\" step=\"1\"></item>",
        "<item id=\"ch1\" href=\"ch1.html\" plugin-id=\"deps\" step=\"2\"></item>"}},
      {"pattern of a description without steps",
       "<process-description id=\"d\" href=\"*.html\"><input href=\"*.xml\"/>"
       "</process-description>\n"
       "<item id=\"ch1\" href=\"ch1.html\" process-id=\"d\" plugin-id=\"deps\"/>\n",
       "ch1",
       {"<item plugin-id=\"deps\" id=\"d\" href=\"ch1.html\"><input href=\"ch1.xml\"/></item>"}},
      {"prefix and suffix meeting in the value",
       "<item id=\"ch1\" href=\"abba\" plugin-id=\"deps\"><process href=\"ab*ba\">"
       "<input href=\"[*]\"/></process></item>\n",
       "ch1",
       {"<item id=\"ch1\" plugin-id=\"deps\" href=\"abba\"><input href=\"[]\"/></item>"}},
  };
  for (const InstanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchPackage package(c.manifest);
    PackageRun& run = package.run();
    ASSERT_TRUE(run.make().ReadPackage(run.document(), XmlMakeParameters::ForOpfPackage(),
                                       WidePath(package.path())));
    XmlParser work;
    // The instances become the children of the top node of work, in step order, which the loop
    // below relies on.
    ASSERT_TRUE(run.make().BuildItemInstances(run.Item(c.item), work, false));
    std::vector<std::string> instances;
    const XmlNode& top = work.NodeAt(0);
    for (uint32_t i = 0; i < top.ChildCount(); ++i) {
      String markup;
      work.GetNodeMarkup(-1, top.Child(i), markup, true);
      instances.push_back(Narrow(markup));
    }
    EXPECT_EQ(instances, c.instances);
    EXPECT_EQ(package.Output(), "");
  }
}

// Descriptions each naming the next one twice double the steps at every
// level: nine levels make 512 instances, twenty would make a million.
TEST(XmlMakeInstances, ExpansionOfHostileProcessesStops) {
  // Nine levels give 512 steps, still under the limit of 1000, while ten would already give 1024.
  // With twenty the load must fail and name the limit.
  const struct {
    int levels;
    bool loads;
    std::string output;
    std::string limit;  // the line printed after the message
  } cases[] = {{9, true, "", ""},
               {20, false, "Error(xmlmake): could not find dependencies for item a\n",
                "     the process has more than 1000 steps (the limit of process steps)\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    std::string manifest =
        "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\" process-id=\"d0\"/>\n";
    for (int i = 0; i < c.levels; ++i) {
      std::string next = "d" + std::to_string(i + 1);
      manifest += "<process-description id=\"d" + std::to_string(i) + "\"><process idref=\"" +
                  next + "\"/><process idref=\"" + next + "\"/></process-description>\n";
    }
    // The last description names no other, so each path down ends in one step. Without it the
    // level above would refer to an unknown id, which is a different error.
    manifest += "<process-description id=\"d" + std::to_string(c.levels) + "\"/>\n";
    ScratchPackage package(manifest);
    PackageRun& run = package.run();
    // The line about the limit goes to standard output and the error message to the package's own
    // capture, so the two are read separately. Capturing has to start before Load prints.
    testing::internal::CaptureStdout();
    EXPECT_EQ(run.Load(), c.loads);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.limit);
    EXPECT_EQ(package.Output(), c.output);
    if (c.loads) {
      Stack<uint32_t> steps;
      EXPECT_TRUE(run.make().ExpandProcess(run.Item("a"), steps, false));
      // The stack holds one entry besides the steps, hence the subtraction.
      EXPECT_EQ(steps.Count() - 1, 512u);
    }
  }
}

// Regression: processes nested past their limit, in the item itself or
// through a chain of descriptions, ended the package with "Error(xmlmake):
// Failed memory allocation", as did too many steps: now error 255 names the
// item and the next line the limit it passed.
TEST(XmlMakeInstances, ProcessLimitsNameTheLimit) {
  // An item past either limit gets this same message, and only the line on standard output tells
  // which limit it was.
  const std::string message = "Error(xmlmake): could not find dependencies for item a\n";
  const std::string nesting =
      "     the processes nest deeper than 256 (the limit of process nesting)\n";
  // `depth` process elements, each inside the one before, in the item.
  auto nested = [](int depth) {
    std::string item = "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\">";
    for (int i = 0; i < depth; ++i) item += "<process>";
    for (int i = 0; i < depth; ++i) item += "</process>";
    return item + "</item>\n";
  };
  // An item naming the first of `length` descriptions that each name the
  // next.
  auto chained = [](int length) {
    std::string manifest =
        "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\" process-id=\"d0\"/>\n";
    for (int i = 0; i < length; ++i) {
      manifest += "<process-description id=\"d" + std::to_string(i) + "\"";
      // The last description gets no process-id, so the chain ends there. Pointing it back at an
      // earlier one would make a cycle and give error 265 instead.
      if (i + 1 < length) manifest += " process-id=\"d" + std::to_string(i + 1) + "\"";
      manifest += "/>\n";
    }
    return manifest;
  };
  // 200 and 300 lie on either side of the limit of 256. Both depths are tried with elements inside
  // each other and with references from one description to the next, because both count as
  // nesting.
  const struct {
    const char* name;
    std::string manifest;
    bool loads;
    std::string output;
    std::string limit;  // the line printed after the message
  } cases[] = {
      {"200 nested process elements", nested(200), true, "", ""},
      {"300 nested process elements", nested(300), false, message, nesting},
      {"a chain of 200 descriptions", chained(200), true, "", ""},
      {"a chain of 300 descriptions", chained(300), false, message, nesting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchPackage package(c.manifest);
    PackageRun& run = package.run();
    testing::internal::CaptureStdout();
    EXPECT_EQ(run.Load(), c.loads);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.limit);
    EXPECT_EQ(package.Output(), c.output);
    // Error 255 is also what unreadable declarations leave, but there the load goes on. Here it
    // ends, so the result and the error are both checked.
    EXPECT_EQ(run.make().last_error, c.loads ? 0 : 255);
  }
}

// The spine lists b before a, so b gets position 0 and a gets 1, while the result keeps the order
// of the manifest. Item c is not in the spine and gets -1.
TEST(XmlMakeSelection, SpinePositionsOfSelectedItems) {
  ScratchPackage package(
      "<item id=\"a\" href=\"a.html\"/>\n"
      "<item id=\"b\" href=\"b.html\"/>\n"
      "<item id=\"c\" href=\"c.html\"/>\n",
      "<itemref idref=\"b\"/><itemref idref=\"a\"/>");
  PackageRun& run = package.run();
  ASSERT_TRUE(run.Load());
  Storage<SelectedItem> selected;
  ASSERT_TRUE(
      run.make().SelectItems(String(u"/package/manifest/item"), String(u"@href"), selected));
  std::vector<std::string> seen;
  for (uint32_t i = 0; i < selected.Count(); ++i)
    seen.push_back(Narrow(selected[i].id) + " " + Narrow(selected[i].text) + " " +
                   std::to_string(selected[i].spinePosition));
  EXPECT_EQ(seen, (std::vector<std::string>{"a a.html 1", "b b.html 0", "c c.html -1"}));

  // The request for the items is the same as before, so the open bracket in the second one alone
  // makes the call fail, with the same error 24 as a broken request in ReadPackage.
  EXPECT_FALSE(
      run.make().SelectItems(String(u"/package/manifest/item"), String(u"@href["), selected));
  EXPECT_EQ(run.make().last_error, 24);
}

}  // namespace
