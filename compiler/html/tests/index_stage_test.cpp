/*
 * These tests drive WriteIndexSet over small index sets built in memory and check what it leaves
 * behind. Each test fills the set of a StageRun, calls Run once, then reads the result slots, the
 * captured console text, and the set itself. A slot holds the record number at which an index was
 * written, or -1 if there was none. Errors appear in last_error, while warnings come back from
 * CheckTables and leave the run successful.
 */
#include "index_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_context.h"
#include "console_capture.h"
#include "html_test_util.h"

namespace {

// The pointer borrows the string's storage and carries no length, so callers pass the size
// separately. A temporary such as Bytes("main") stays valid until the end of the full expression
// that contains the call.
const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// A set with the tables the cases name ("" is the unnamed table), each
// holding the given keys with a position tag.
struct StageRun {
  std::unique_ptr<IndexSet> set = IndexSet::Create(kCodePageWindows1252, 0x409);
  std::unique_ptr<RecordDatabase> database =
      OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
  // These slots have no initial value, so they may be read only after Run has filled them.
  int32_t results[kIndexResultCount];
  bool failed = false;
  std::string console;

  // Returns the table's index within the set, not the record number it later gets in the database.
  // With no keys the loop is skipped and the table stays without entries, which is how the
  // skipped-index case is built.
  int32_t AddTable(const std::string& name, std::vector<std::string> keys) {
    const int32_t table =
        name.empty() ? set->GetUnnamedTable() : set->GetTable(Bytes(name), uint32_t(name.size()));
    for (const std::string& key : keys) {
      int32_t entry = -1;
      const uint32_t position = 100;
      set->Table(table)->AddKeyText(uint32_t(key.size()), Bytes(key), false, &position, 257, &entry,
                                    kCodePageWindows1252);
    }
    return table;
  }
  void Run(const std::string& default_index = "", const std::string& default_key = "") {
    // A fresh capture for each call keeps console limited to the messages of this run. Verbose
    // mode is switched on before the write because the tests also match informational lines.
    ConsoleCapture capture;
    capture.reporter().SetVerbose(true);
    failed = WriteIndexSet(*set, database.get(), Utf8String(default_index), Utf8String(default_key),
                           results);
    console = capture.Take();
  }
  std::vector<int32_t> Results() const { return {results, results + kIndexResultCount}; }
};

TEST(IndexStage, AnEmptySetWritesNothingAndFailsNothing) {
  StageRun run;
  run.Run();
  EXPECT_FALSE(run.failed);
  EXPECT_EQ(run.database->GetRecordCount(), 0u);
  // With no tables, every slot must read -1, since 0 is a valid record number.
  EXPECT_EQ(run.Results(), std::vector<int32_t>(kIndexResultCount, -1));
  EXPECT_EQ(run.set->last_error, 0);
  EXPECT_EQ(run.set->CheckTables(), 0);
  // Only the inflection step's own count.
  EXPECT_EQ(run.console,
            "Info(quirebuild/inflections): Compiling inflections\n"
            "Info(quirebuild/inflections): Number of old (infl=) inflection rules:     0000000\n");
}

TEST(IndexStage, OneNamedIndexIsTheDefault) {
  StageRun run;
  run.AddTable("main", {"apple", "pear"});
  run.Run();
  EXPECT_FALSE(run.failed);
  EXPECT_EQ(run.results[kResultDefaultIndex], 0);
  // Greater than 0 rules out both -1 and record 0, which the default index already occupies.
  EXPECT_GT(run.results[kResultNamingIndex], 0);
  EXPECT_NE(run.console.find("The default lookup index is: \"main\""), std::string::npos)
      << run.console;
  // The naming index names the table with its record.
  IndexTable& naming = *run.set->namingIndex;
  const int32_t entry = naming.Find(Bytes("main"), 4);
  ASSERT_GE(entry, 0);
  Storage<uint32_t> values;
  ASSERT_TRUE(naming.GetTagValues(uint32_t(entry), 257, &values));
  // The tag's value is the record number from the default index slot, here 0, and not the position
  // 100 given to the keys.
  EXPECT_EQ(values[0], 0u);
}

TEST(IndexStage, TheUnnamedIndexMustBeTheDefault) {
  StageRun run;
  run.AddTable("", {"meta"});
  run.set->markupInUnnamedTable = 1;  // an idx:entry without a name
  run.AddTable("other", {"x"});
  // The table was added as "other", so this also checks that the default index name is matched
  // without regard to case.
  run.Run("OTHER");
  EXPECT_EQ(run.set->last_error, 230);
  EXPECT_NE(run.console.find("index with no name is not the default lookup index"),
            std::string::npos)
      << run.console;
  // Both indexes still get a record of their own despite the error.
  EXPECT_NE(run.results[kResultUnnamedIndex], -1);
  EXPECT_NE(run.results[kResultDefaultIndex], -1);
  EXPECT_NE(run.results[kResultDefaultIndex], run.results[kResultUnnamedIndex]);
}

// A book whose unnamed table holds only the metadata of its table of
// contents names its dictionary index the default and builds.
TEST(IndexStage, AnUnnamedTableOfContentsNeedNotBeTheDefault) {
  StageRun run;
  run.AddTable("", {"meta"});
  run.AddTable("words", {"x"});
  // Unlike the previous test, markupInUnnamedTable keeps its initial value here, so an unnamed
  // table beside a named default raises no error 230.
  run.Run("words");
  EXPECT_FALSE(run.failed);
  EXPECT_EQ(run.set->last_error, 0);
  EXPECT_EQ(run.console.find("index with no name"), std::string::npos) << run.console;
  EXPECT_NE(run.results[kResultUnnamedIndex], -1);
  EXPECT_NE(run.results[kResultDefaultIndex], run.results[kResultUnnamedIndex]);
  EXPECT_NE(run.console.find("The default lookup index is: \"words\""), std::string::npos)
      << run.console;
}

struct StageWarningCase {
  const char* what;
  std::vector<std::pair<std::string, std::vector<std::string>>> tables;
  const char* default_index;
  const char* default_key;
  const char* message;
  int32_t warning;
};

TEST(IndexStage, WarningTable) {
  const StageWarningCase cases[] = {
      {"an index without entries is skipped",
       {{"empty", {}}, {"full", {"a"}}},
       "",
       "",
       "This index is empty and has been skipped.",
       122},
      {"a default index that names no table",
       {{"main", {"a"}}},
       "nothing",
       "",
       "The default lookup index you specified was not found:  nothing",
       109},
  };
  for (const StageWarningCase& c : cases) {
    SCOPED_TRACE(c.what);
    StageRun run;
    for (const auto& [name, keys] : c.tables) run.AddTable(name, keys);
    run.Run(c.default_index, c.default_key);
    EXPECT_FALSE(run.failed);
    // A warning must not show up as an error: for "nothing", last_error stays 0 while CheckTables
    // gives 109.
    EXPECT_EQ(run.set->last_error, 0);
    EXPECT_EQ(run.set->CheckTables(), c.warning);
    EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
  }
}

TEST(IndexStage, KeyTablesAndTheDefaultKey) {
  StageRun run;
  const int32_t main = run.AddTable("main", {"apple"});
  int32_t tag = 0;
  // The key table is tied to the "main" table through its index, so that table has to be added
  // first.
  const int32_t key = run.set->GetKeyTable(Bytes("colour"), 6, main, &tag);
  int32_t entry = -1;
  const uint32_t position = 5;
  run.set->KeyTable(key)->AddKeyText(3, Bytes("red"), false, &position, 257, &entry,
                                     kCodePageWindows1252);
  run.Run("", "shape");
  EXPECT_NE(run.console.find("The default lookup key you specified was not found:  shape"),
            std::string::npos)
      << run.console;
  EXPECT_EQ(run.set->CheckTables(), 110);
  // The unknown default key affects only its own slot; the "colour" key table is still written.
  EXPECT_NE(run.results[kResultFirstKeyTable], -1);
  EXPECT_EQ(run.results[kResultDefaultKey], -1);

  StageRun found;
  const int32_t t = found.AddTable("main", {"apple"});
  const int32_t k = found.set->GetKeyTable(Bytes("colour"), 6, t, &tag);
  found.set->KeyTable(k)->AddKeyText(3, Bytes("red"), false, &position, 257, &entry,
                                     kCodePageWindows1252);
  // "Colour" has to find the table named "colour", and the message prints the table's own
  // spelling.
  found.Run("", "Colour");
  EXPECT_EQ(found.results[kResultDefaultKey], found.results[kResultFirstKeyTable]);
  EXPECT_NE(found.console.find("The default lookup key is: \"colour\""), std::string::npos)
      << found.console;
  // The naming index: the key with its record and the table that uses it.
  IndexTable& naming = *found.set->namingIndex;
  const int32_t key_entry = naming.Find(Bytes("colour"), 6);
  ASSERT_GE(key_entry, 0);
  Storage<uint32_t> values;
  ASSERT_TRUE(naming.GetTagValues(uint32_t(key_entry), 518, &values));
  EXPECT_EQ(values[0], uint32_t(found.results[kResultDefaultIndex]));
  // Only the low byte is stored: 293 - 256 = 37.
  EXPECT_EQ(values[1], 293u & 0xFF);
}

TEST(IndexStage, BuiltInTablesAndPositions) {
  StageRun run;
  BuildContext context;
  // The embedding index and the external anchors, through the context.
  context.indexSet = std::move(run.set);
  context.keepDynamicFolders = 0;
  context.RegisterDocumentInIndex({0, 0, 40, 90, 0}, Utf8String("/b/page.html"));
  FileposRef anchor;
  anchor.targetFile = Utf8String("/b/page.html");
  anchor.targetAnchor = Utf8String("top");
  anchor.position = 12;
  context.AddExternalAnchor(anchor);
  run.set = std::move(context.indexSet);
  run.Run();
  EXPECT_FALSE(run.failed);
  // The embedding index is the first record written to the empty database.
  EXPECT_EQ(run.results[kResultEmbeddingIndex], 0);
  EXPECT_NE(run.results[kResultExternalAnchors], -1);
  EXPECT_EQ(run.results[kResultGlobalNames], -1);
  EXPECT_EQ(run.results[kResultSpareTable], -1);
  // The document's position entry now names the embedding index's record
  // and its entry's rank.
  ASSERT_EQ(run.set->positions.Count(), 1u);
  EXPECT_EQ(run.set->positions[0].indexNumber, run.results[kResultEmbeddingIndex]);
  // The embedding index has a single entry, so its rank is 0.
  EXPECT_EQ(run.set->positions[0].entryNumber, 0);
  // The text start is the 40 passed at registration; the stage fills in the index fields and
  // leaves this one unchanged.
  EXPECT_EQ(run.set->positions[0].textStart, 40u);
}

}  // namespace
