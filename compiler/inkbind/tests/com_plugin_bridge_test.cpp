// Outside plug-ins named "com:<ProgID>", through XmlMake on packages, with
// the test library (tests/plugins/test_plugin.cpp) in a plug-in folder under
// the ProgIDs it answers to.

#include "com/com_plugin_bridge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "com/class_registry.h"
#include "com/com_module.h"
#include "com/error_info.h"
#include "com/plugin_libraries.h"
#include "scoped_env.h"
#include "xsl_test_util.h"

namespace {

// Gives each test a book folder with one library copied under four file names. The file name
// without ".so" is the ProgID that a package writes after "com:".
class OutsidePlugins : public BookFolder {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(Path("plugins").c_str(), 0755), 0);
    for (const char* name : {"Test.NotImpl", "Test.Declares", "Test.Probe", "Test.Fails"})
      std::filesystem::copy_file(INKBIND_TEST_PLUGIN, Path("plugins/" + std::string(name) + ".so"));
    // Where "com:../x" would lead if a ProgID could be a path.
    std::filesystem::copy_file(INKBIND_TEST_PLUGIN, Path("x.so"));
    ASSERT_TRUE(module_.Start());
    module_.AddPluginLibraries({Path("plugins")});
  }

  // Lines the test library wrote when it was loaded.
  std::string Loaded() { return ReadBytes(Path("loaded.txt")); }

  // Loads the package without building it and returns each dependency as "kind:id:file:media
  // type". A product n.out with the id nout, for instance, becomes "0:nout:n.out:", its empty
  // media type leaving the last colon bare.
  std::vector<std::string> Records(const std::string& manifest) {
    Write("book.opf", PackageText(manifest));
    CompilerRun run(Path("book.opf"));
    EXPECT_TRUE(run.Load());
    std::vector<std::string> records;
    for (uint32_t r = 0; r < run.make().records().Count(); ++r) {
      const XmlMakeDependency& d = run.make().records()[r];
      std::string file = Narrow(d.file);
      // Cuts the scratch folder and its slash off the front, so expected values do not depend on
      // where the test runs. A file outside the folder keeps its full path.
      if (file.rfind(dir_.path() + "/", 0) == 0) file = file.substr(dir_.path().size() + 1);
      records.push_back(std::to_string(d.kind) + ":" + Narrow(d.id) + ":" + file + ":" +
                        Narrow(d.mediaType));
    }
    return records;
  }

  // The order of these members matters: markEnv_ is built from the characters of mark_, and
  // module_ comes last so that it is destroyed first, while the variable is still set.
  const std::string mark_ = dir_ / "loaded.txt";
  ScopedEnv markEnv_{"INKBIND_TEST_PLUGIN_MARK", mark_.c_str()};
  ComModule module_;
};

TEST_F(OutsidePlugins, NotImplementedGivesTheStandardDeclaration) {
  const std::string manifest =
      "<item id=\"n\" href=\"n.txt\" plugin-id=\"com:Test.NotImpl\">"
      "<input href=\"in.txt\"/><product href=\"n.out\" id=\"nout\"/></item>\n";
  // The input gives a record of kind 2 and the product one of kind 0. The file in.txt does not
  // exist yet, so loading alone does not need it.
  EXPECT_EQ(Records(manifest), (std::vector<std::string>{"2::in.txt:", "0:nout:n.out:"}));
  EXPECT_EQ(Output(), "");
  // Built: the library saw the item and its cache folder.
  Write("in.txt", "x");
  EXPECT_EQ(Run(manifest), BuiltLine("n", "com:Test.NotImpl"));
  EXPECT_EQ(ReadBytes(Path("book_opfcache/executed.txt")),
            "<item id=\"n\" href=\"n.txt\" plugin-id=\"com:Test.NotImpl\"><input href=\"in.txt\"/>"
            "<product href=\"n.out\" id=\"nout\"/></item>\n");
  // Loaded once, and only the library the package named.
  EXPECT_EQ(Loaded(), "loaded\n");
}

// The product no.out must not appear: the second step's library declares records itself, and those
// take the place of what its children say.
TEST_F(OutsidePlugins, DeclaredRecordsReplaceTheStandardOnes) {
  // The first step declares through its children, the second through the
  // library; both steps' records stay.
  EXPECT_EQ(Records("<item id=\"d\" href=\"d.txt\">"
                    "<process id=\"d1\" plugin-id=\"com:Test.NotImpl\"><product href=\"one.out\"/>"
                    "</process>"
                    "<process id=\"d2\" plugin-id=\"com:Test.Declares\"><product href=\"no.out\"/>"
                    "</process></item>\n"),
            (std::vector<std::string>{"0::one.out:", "0:two:two.out:text/plain", "2::in.txt:"}));
}

TEST_F(OutsidePlugins, HostObjectsAnswerAtTheirEdges) {
  Records(
      "<item id=\"p\" href=\"p.txt\" plugin-id=\"com:Test.Probe\"><product href=\"p.out\"/>"
      "</item>\n");
  // The library reports its calls in one message, with results as hexadecimal HRESULTs: 80070057
  // is E_INVALIDARG, 80004003 E_POINTER, 80004001 E_NOTIMPL and 8000FFFF E_UNEXPECTED. A progress
  // of -1 is refused, for example, while 7 is accepted with 0.
  EXPECT_EQ(
      Output(),
      PluginLine("Info", "com:Test.Probe", "p",
                 "message3=80070057 progress-1=80070057 range-1=80070057 progress7=0 "
                 "valid=0(true) validnull=80004003 emptytext=0(null) xml=0 xml=0(same) "
                 "a=80004001 b=8000FFFF c=8000FFFF cnull=80004003 d=80004001 dnull=80004003"));
}

TEST_F(OutsidePlugins, FailedExecuteReportsTheErrorInformation) {
  Write("in.txt", "x");
  EXPECT_EQ(Run("<item id=\"f\" href=\"f.txt\" plugin-id=\"com:Test.Fails\">"
                "<input href=\"in.txt\"/><product href=\"f.out\"/></item>\n"),
            PluginLine("Error", "com:Test.Fails", "f",
                       "Error code: 80004005, Description: the input is bad, Source: Test.Fails") +
                "Error(xmlmake): could not build item f\n");
  EXPECT_FALSE(ok_);
  // A plug-in that ran and failed ends with 254, whereas one that could not be loaded ends with
  // 262, as the next test shows.
  EXPECT_EQ(lastError_, 254);
}

TEST_F(OutsidePlugins, ProgIdsThatNameNoLibraryLoadNothing) {
  // Besides an unknown name, these are paths, an empty name, a name with a blank, and a real
  // library's name with its ".so" left on. The path "../x" would reach the x.so that SetUp placed
  // beside the plug-in folder.
  const char* ids[] = {"com:Unknown.Id", "com:../x",          "com:/tmp/x",    "com:x/../x",
                       "com:",           "com:Test.Probe.so", "com:Test Probe"};
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    Run("<item id=\"u\" href=\"u.txt\" plugin-id=\"" + std::string(id) + "\"/>\n");
    EXPECT_EQ(lastError_, 262);
    EXPECT_FALSE(ok_);
  }
  EXPECT_EQ(Run("<item id=\"u\" href=\"u.txt\" plugin-id=\"com:Unknown.Id\"/>\n"),
            "Error(xmlmake): Could not load plugin com:Unknown.Id\n");
  // The mark file was never created, so none of the runs above loaded a library.
  EXPECT_EQ(Loaded(), "<missing>");
  // Letter case does not matter for a ProgID that names a library.
  Run("<item id=\"c\" href=\"c.txt\" plugin-id=\"COM:test.notimpl\"><product href=\"c.out\"/>"
      "</item>\n");
  EXPECT_TRUE(ok_);
  EXPECT_EQ(Loaded(), "loaded\n");
}

// Just two of these names count. The others fail for a blank, a double dot, a letter outside
// ASCII, another extension, an empty name or being a folder, and b/good.one.so repeats
// a/Good.One.so in other letter case.
TEST(PluginLibraries, OnlyValidNamesOfRegularFilesAreRegistered) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "b").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "a/Folder.so").c_str(), 0755), 0);
  for (const char* name : {"a/Good.One.so", "a/bad name.so", "a/two..dots.so", "a/caf\xC3\xA9.so",
                           "a/notes.txt", "a/.so", "b/good.one.so", "b/Other-2_x.so"})
    ASSERT_TRUE(WriteBytes(dir / name, "not a library"));
  ComModule module;
  ASSERT_TRUE(module.Start());
  // Taken after Start, so the test holds however many classes the program itself registers.
  const uint32_t host_classes = module.RegisteredCount();
  // A folder that does not exist is passed over and those after it are still read. Order decides
  // between equal ProgIDs: the error source checked below names the copy in "a".
  module.AddPluginLibraries({dir / "a", dir / "missing", dir / "b"});
  EXPECT_EQ(module.RegisteredCount(), host_classes + 2);
  Guid good{}, other{};
  EXPECT_EQ(CLSIDFromProgID(u"GOOD.ONE", &good), S_OK);
  EXPECT_EQ(CLSIDFromProgID(u"Other-2_x", &other), S_OK);
  EXPECT_FALSE(good == other);
  // Not a library: creation fails, with the reason in the error information.
  void* object = nullptr;
  // The files hold plain text and were registered all the same, so a bad library shows only when
  // an object is created from it.
  EXPECT_EQ(CoCreateInstance(good, nullptr, CLSCTX_ALL, IID_IDispatch, &object),
            REGDB_E_CLASSNOTREG);
  String text;
  // The text draws on error information left behind by the failed creation, so it is formatted
  // straight after that call.
  ASSERT_TRUE(FormatComError(text, REGDB_E_CLASSNOTREG));
  EXPECT_NE(Narrow(text).find("Source: " + dir / "a/Good.One.so"), std::string::npos)
      << Narrow(text);
}

// An absolute XDG_DATA_HOME wins; a relative or missing one gives way to HOME. With neither, only
// the installed folder is left, which is why the expected size falls from two to one.
TEST(PluginLibraries, FoldersOfTheUserAndTheInstalledTree) {
  struct {
    const char* xdg;
    const char* home;
    std::string first;
  } cases[] = {
      {"/data", "/home/u", "/data/inkbind/plugins"},
      {"relative", "/home/u", "/home/u/.local/share/inkbind/plugins"},
      {nullptr, "/home/u", "/home/u/.local/share/inkbind/plugins"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg), home("HOME", c.home);
    const std::vector<std::string> folders = PluginFolders();
    // Stops here on an empty list, since the lines below read its first and last elements.
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.size(), c.first.empty() ? 1u : 2u);
    if (!c.first.empty()) {
      EXPECT_EQ(folders[0], c.first);
    }
    EXPECT_EQ(folders.back(), ProgramFolder() + "/../lib/inkbind/plugins");
  }
}

}  // namespace
