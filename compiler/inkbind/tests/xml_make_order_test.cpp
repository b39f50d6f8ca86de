// Declarations, product tables and the build order, on packages written by
// the tests.

#include <gtest/gtest.h>

#include "item_build_test_util.h"

namespace {

// Writes small package manifests to a scratch folder, loads them, and compares what was recorded,
// the order found and the text printed. A record is compared as kind:id:file, where kind 0 is a
// product, 1 a plain package file and 2 a dependency. The table covers duplicate products, bad
// references, cycles and declarations that are turned down; the last test follows single records
// through the lookup methods. Loading comes first in each test, because it fills the records and
// the order that the checks read.
TEST(XmlMakeOrder, PackageWithoutPluginItemsLeavesNothingBesideIt) {
  ScratchPackage package(
      "<item id=\"a\" href=\"a.html\" media-type=\"text/html\"/>\n"
      "<item id=\"b\" href=\"my%20file.html\"/>\n"
      "<item href=\"no-id.html\"/>\n");
  PackageRun& run = package.run();
  ASSERT_TRUE(run.LoadAndBuild());
  // Three items give two records: the one without an id is left out. The href is unescaped on the
  // way, so my%20file.html is recorded as my file.html.
  EXPECT_EQ(run.Records(package.folder()),
            (std::vector<std::string>{"1:a:a.html", "1:b:my file.html"}));
  // No build step stands behind a plain package file, so its instance is -1 and the build order
  // stays empty.
  EXPECT_EQ(run.make().records()[0].instance, -1);
  EXPECT_EQ(Narrow(run.make().records()[0].mediaType), "text/html");
  EXPECT_EQ(run.make().BuildOrderCount(), 0u);
  EXPECT_FALSE(Exists(package.folder() + "/book_opfcache"));
  EXPECT_EQ(package.Output(), "");
}

// One manifest with what loading it should give. Records are expected in failing cases too,
// because they are collected before products and dependencies are checked against each other; only
// the order is empty then.
struct OrderCase {
  const char* name;
  std::string manifest;
  bool loads;
  std::vector<std::string> records;  // kind:id:file, files below the package folder relative
  // One entry for each step, so an item with two processes appears twice.
  std::vector<std::string> order;    // instance ids
  std::string output;
};

// Where a plug-in cannot declare, the item falls back to a plain record of kind 1 and loading goes
// on. This happens to products outside the package folder: sub/../../outside.out climbs one level
// above it, and sub/.. is the folder itself. It also happens to xmm:prev on a first step, which
// has no earlier product; on a second step it becomes that product's file, hence the record
// 2::one.out.
TEST(XmlMakeOrder, DeclarationsAndOrder) {
  const std::string deps = " plugin-id=\"deps\"";
  // An input by an id that no record carries fails the load, but an input by a file that no item
  // produces, like outside.txt, is accepted and holds nothing back. In the three-level case c
  // reads b.out and b reads a.out, so the manifest order c, b, a turns into a, b, c. In the cycle
  // a and b wait for each other and both files are named, while c.out, which waits for nothing, is
  // not.
  const OrderCase cases[] = {
      {"reading a later item's product by id",
       "<item id=\"b\" href=\"b.html\"" + deps +
           "><input idref=\"a-out\"/><product href=\"b.out\"/></item>\n"
           "<item id=\"a\" href=\"a.html\"" +
           deps + "><product id=\"a-out\" href=\"a.out\"/></item>\n",
       true,
       {"2:a-out:", "0::b.out", "0:a-out:a.out"},
       {"a", "b"},
       ""},
      {"reading products by file, three levels",
       "<item id=\"c\" href=\"c.html\"" + deps +
           "><input href=\"b.out\"/><product href=\"c.out\"/></item>\n"
           "<item id=\"b\" href=\"b.html\"" +
           deps +
           "><input href=\"a.out\"/><input href=\"outside.txt\"/><product href=\"b.out\"/>"
           "</item>\n"
           "<item id=\"a\" href=\"a.html\"" +
           deps + "><product href=\"a.out\"/></item>\n",
       true,
       {"2::b.out", "0::c.out", "2::a.out", "2::outside.txt", "0::b.out", "0::a.out"},
       {"a", "b", "c"},
       ""},
      {"the same product file twice",
       "<item id=\"a\" href=\"a.html\"" + deps + "><product href=\"x.out\"/></item>\n" +
           "<item id=\"b\" href=\"b.html\"" + deps + "><product href=\"x.out\"/></item>\n",
       false,
       {"0::x.out", "0::x.out"},
       {},
       "Error(xmlmake): Same product(=output) for several items, file is DIR/x.out\n"},
      {"the same product id twice",
       "<item id=\"a\" href=\"a.html\"" + deps + "><product id=\"p\" href=\"a.out\"/></item>\n" +
           "<item id=\"b\" href=\"b.html\"" + deps + "><product id=\"p\" href=\"b.out\"/></item>\n",
       false,
       {"0:p:a.out", "0:p:b.out"},
       {},
       "Error(xmlmake): Same product(=output) for several items, file is p\n"},
      {"a product with the id of a package file",
       "<item id=\"p\" href=\"p.html\"/>\n<item id=\"b\" href=\"b.html\"" + deps +
           "><product id=\"p\" href=\"b.out\"/></item>\n",
       false,
       {"1:p:p.html", "0:p:b.out"},
       {},
       "Error(xmlmake): Same product(=output) for several items, file is p\n"},
      {"a dependency on an unknown id",
       "<item id=\"a\" href=\"a.html\"" + deps +
           "><input idref=\"nobody\"/><product href=\"a.out\"/></item>\n",
       false,
       {"2:nobody:", "0::a.out"},
       {},
       "Error(xmlmake): Bad dependency on nobody\n"},
      {"a dependency on the id of an xmlmake item",
       "<item id=\"x\" href=\"x.html\" plugin-id=\"xmlmake\"/>\n<item id=\"a\" href=\"a.html\"" +
           deps + "><input idref=\"x\"/><product href=\"a.out\"/></item>\n",
       false,
       {"2:x:", "0::a.out"},
       {},
       "Error(xmlmake): Bad dependency on x\n"},
      {"two items reading each other's product",
       "<item id=\"a\" href=\"a.html\"" + deps +
           "><input href=\"b.out\"/><product href=\"a.out\"/></item>\n"
           "<item id=\"b\" href=\"b.html\"" +
           deps +
           "><input href=\"a.out\"/><product href=\"b.out\"/></item>\n"
           "<item id=\"c\" href=\"c.html\"" +
           deps + "><product href=\"c.out\"/></item>\n",
       false,
       {"2::b.out", "0::a.out", "2::a.out", "0::b.out", "0::c.out"},
       {},
       "Error(xmlmake): Could not find build order, following product may cycle: DIR/b.out\n"
       "Error(xmlmake): Could not find build order, following product may cycle: DIR/a.out\n"},
      {"cmd: declares nothing",
       "<item id=\"c\" href=\"c.html\" plugin-id=\"cmd:make all\"/>\n",
       true,
       {"1:c:c.html"},
       {},
       "Error(xmlmake): could not find dependencies for item c\n"},
      {"xmm:prev on a first step",
       "<item id=\"a\" href=\"a.html\"" + deps +
           "><input href=\"xmm:prev\"/><product href=\"a.out\"/></item>\n",
       true,
       {"1:a:a.html"},
       {},
       ""},
      {"xmm:prev on a second step",
       "<item id=\"a\" href=\"a.html\"" + deps +
           "><process><product href=\"one.out\"/></process>"
           "<process><input href=\"xmm:prev\"/><product href=\"two.out\"/></process></item>\n",
       true,
       {"0::one.out", "2::one.out", "0::two.out"},
       {"a", "a"},
       ""},
      {"dependencies without product",
       "<item id=\"a\" href=\"a.html\"" + deps + "><input href=\"in.xml\"/></item>\n",
       true,
       {"1:a:a.html"},
       {},
       "Error(xmlmake): Dependencies found but no product for item a\n"},
      {"a product leaving the package folder",
       "<item id=\"a\" href=\"a.html\"" + deps +
           "><product href=\"sub/../../outside.out\"/></item>\n",
       true,
       {"1:a:a.html"},
       {},
       "Error(xmlmake): could not find dependencies for item a\n"},
      {"a product elsewhere by absolute path",
       "<item id=\"a\" href=\"a.html\"" + deps + "><product href=\"/etc/passwd\"/></item>\n",
       true,
       {"1:a:a.html"},
       {},
       "Error(xmlmake): could not find dependencies for item a\n"},
      {"the package folder itself as product",
       "<item id=\"a\" href=\"a.html\"" + deps + "><product href=\"sub/..\"/></item>\n",
       true,
       {"1:a:a.html"},
       {},
       "Error(xmlmake): could not find dependencies for item a\n"},
      {"an audio product outside",
       "<item id=\"s\" href=\"../s.wav\" plugin-id=\"audio-convert\"/>\n",
       true,
       {"1:s:../s.wav"},
       {},
       "Error(xmlmake): could not find dependencies for item s\n"},
      {"a product in a sub-folder",
       "<item id=\"a\" href=\"a.html\"" + deps + "><product href=\"gen/a%20b.out\"/></item>\n",
       true,
       {"0::gen/a b.out"},
       {"a"},
       ""},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchPackage package(c.manifest);
    PackageRun& run = package.run();
    EXPECT_EQ(run.Load(), c.loads);
    EXPECT_EQ(run.Records(package.folder()), c.records);
    EXPECT_EQ(run.Order(), c.order);
    EXPECT_EQ(package.Output(), c.output);
  }
}

// Four records are expected in this sequence: the product of the first step, the input and the
// product of the second, then the plain file p. The checks below index them by these positions.
TEST(XmlMakeOrder, RecordsCarryItemInstanceAndPreviousProduct) {
  ScratchPackage package(
      "<item id=\"a\" href=\"a.html\" plugin-id=\"deps\">"
      "<process><product href=\"one.out\"/></process>"
      "<process><input href=\"xmm:prev\"/><product id=\"two\" "
      "href=\"two.out\" media-type=\"text/x\"/></process></item>\n"
      "<item id=\"p\" href=\"p.html\" media-type=\"text/html\"/>\n");
  PackageRun& run = package.run();
  ASSERT_TRUE(run.Load());
  XmlMake& make = run.make();
  const Storage<XmlMakeDependency>& records = make.records();
  ASSERT_EQ(records.Count(), 4u);
  for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(records[r].item, static_cast<int32_t>(run.Item("a")));
  EXPECT_EQ(records[0].instance, make.BuildOrderKey(0).instance);
  EXPECT_EQ(records[1].instance, make.BuildOrderKey(1).instance);
  // Records of one step share its instance, which ties the input one.out to the product two.out.
  EXPECT_EQ(records[2].instance, records[1].instance);
  EXPECT_NE(records[0].declaredBy, nullptr);
  // The lookup takes the instance of the step whose product is wanted: the first gives one.out,
  // the second gives two.out at index 2 and not the input at index 1. The results point into the
  // records themselves.
  EXPECT_EQ(make.FindPreviousProduct(run.Item("a"), records[0].instance), &records[0]);
  EXPECT_EQ(make.FindPreviousProduct(run.Item("a"), records[1].instance), &records[2]);
  EXPECT_EQ(make.FindPreviousProduct(run.Item("p"), 12345), nullptr);

  EXPECT_EQ(make.CountProducts(), 2);
  String id, file, media;
  // The index counts products only, so 1 means records[2], and 2 is already past the end.
  ASSERT_TRUE(make.GetProduct(1, id, file, media));
  EXPECT_EQ(Narrow(id) + " " + Narrow(file) + " " + Narrow(media),
            "two " + package.folder() + "/two.out" + " text/x");
  EXPECT_FALSE(make.GetProduct(2, id, file, media));
  // Ids are compared without regard to case, and a product comes back with its full path.
  ASSERT_TRUE(make.FindProductById(Utf8("TWO"), file, media));
  EXPECT_EQ(Narrow(file), package.folder() + "/two.out");
  ASSERT_TRUE(make.FindProductById(Utf8("p"), file, media));
  // The same call finds a plain file, but its path is the one from the manifest, without the
  // package folder.
  EXPECT_EQ(Narrow(file) + " " + Narrow(media), "p.html text/html");
  // Item a is represented by the records of its steps, so its own id finds nothing.
  EXPECT_FALSE(make.FindProductById(Utf8("a"), file, media));
  // Collected again, the records are new and so is what the ids find.
  ASSERT_TRUE(make.CollectDependencies());
  ASSERT_TRUE(make.FindProductById(Utf8("Two"), file, media));
  EXPECT_EQ(Narrow(file) + " " + Narrow(media), package.folder() + "/two.out text/x");
  EXPECT_FALSE(make.FindProductById(Utf8("a"), file, media));
  EXPECT_EQ(package.Output(), "");
}

}  // namespace
