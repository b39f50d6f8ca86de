/*
 * Tests the set of index tables and the build context's use of it. Tables come first; keys,
 * properties and entry ids then refer to them by number, and references recorded by id are turned
 * into tags by ResolveExternalSubentries at the end. Results are read back as lists of values
 * under a tag word. Failures show up as a returned code or as last_error, last_warning and a
 * console message, depending on the call. The ContextIndex tests go through BuildContext, which
 * fills the set's embedding, anchor and global name tables.
 */
#include "index_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_context.h"
#include "console_capture.h"
#include "html_test_util.h"

namespace {

// The pointer borrows the string's bytes. In a call such as Bytes("apple") the temporary string
// lives to the end of the full expression, so the result must not be kept beyond it.
const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}
uint32_t Size(const std::string& text) { return static_cast<uint32_t>(text.size()); }

int32_t GetTable(IndexSet& set, const std::string& name) {
  return set.GetTable(Bytes(name), Size(name));
}

// The values an entry holds under a tag word.
std::vector<uint32_t> Values(const IndexTable& table, int32_t entry, uint32_t tag) {
  Storage<uint32_t> values;
  std::vector<uint32_t> out;
  // When the lookup fails the list stays empty, which is how the tests below assert that an entry
  // lacks a tag.
  if (table.GetTagValues(static_cast<uint32_t>(entry), tag, &values)) {
    for (uint32_t i = 0; i < values.Count(); ++i) out.push_back(values[i]);
  }
  return out;
}

// The entry of a key (bytes as the table stores them), -1 when absent.
int32_t EntryOf(const IndexTable& table, const std::string& key) {
  return table.Find(Bytes(key), Size(key));
}

// Asking again for a name gives its old number, and the unnamed table is likewise made once. It
// shares the numbering, so it becomes 2 here. A number past the end gives null and leaves
// last_error alone.
TEST(IndexSet, TablesAreNumberedAndNamed) {
  auto set = IndexSet::Create(kCodePageWindows1252, 0x409);
  ASSERT_TRUE(set);
  EXPECT_EQ(GetTable(*set, "main"), 0);
  EXPECT_EQ(GetTable(*set, "second"), 1);
  EXPECT_EQ(GetTable(*set, "main"), 0);
  EXPECT_EQ(set->GetUnnamedTable(), 2);
  EXPECT_EQ(set->GetUnnamedTable(), 2);
  EXPECT_EQ(set->TableCount(), 3u);
  EXPECT_EQ(ToUtf8(set->Table(1)->name()), "second");
  EXPECT_EQ(set->Table(0)->code_page(), kCodePageWindows1252);
  EXPECT_EQ(set->Table(0)->language(), 0x409);
  EXPECT_EQ(set->Table(3), nullptr);
  EXPECT_EQ(set->last_error, 0);
}

// One key used in 16 tables is still one key table: the call returns its number, 0, each time and
// only the tag moves, from 293 to 308. Unlike the plain name table, the set reports code 208
// itself, in last_error and on the console.
TEST(IndexSet, KeyTagsAndTheSeventeenthTable) {
  ConsoleCapture console;
  auto set = IndexSet::Create(kCodePageUtf8, 0);
  ASSERT_TRUE(set);
  const std::string key = "headword";
  int32_t tag = 0;
  for (int i = 0; i < 16; ++i) {
    const int32_t table = GetTable(*set, "t" + std::to_string(i));
    EXPECT_EQ(set->GetKeyTable(Bytes(key), Size(key), table, &tag), 0);
    EXPECT_EQ(tag, 293 + i) << "table " << i;
  }
  EXPECT_EQ(set->KeyTableCount(), 1u);
  EXPECT_EQ(ToUtf8(set->KeyTable(0)->name()), "headword");
  EXPECT_EQ(set->last_error, 0);
  const int32_t seventeenth = GetTable(*set, "t16");
  EXPECT_EQ(set->GetKeyTable(Bytes(key), Size(key), seventeenth, &tag), -1);
  EXPECT_EQ(tag, -1);
  EXPECT_EQ(set->last_error, 208);
  EXPECT_NE(console.Take().find("key limit reached"), std::string::npos);
  // A bad table number gives -1 without a message.
  set->last_error = 0;
  // last_error was cleared just above because the 208 would otherwise remain and hide whether this
  // call sets anything.
  EXPECT_EQ(set->GetKeyTable(Bytes(key), Size(key), 99, &tag), -1);
  EXPECT_EQ(set->last_error, 0);
}

// All 17 keys are created in the other table, which works because the limit of 16 counts the
// tables of one key, not the keys of one table. Foreign key tags are limited per table, so the
// last key fails in main.
TEST(IndexSet, ForeignKeyTagsUpTo324) {
  ConsoleCapture console;
  auto set = IndexSet::Create(kCodePageUtf8, 0);
  ASSERT_TRUE(set);
  const int32_t table = GetTable(*set, "main");
  const int32_t other = GetTable(*set, "other");
  int32_t tag = 0;
  for (int k = 0; k < 17; ++k) {
    const std::string name = "k" + std::to_string(k);
    const int32_t key = set->GetKeyTable(Bytes(name), Size(name), other, &tag);
    ASSERT_EQ(key, k);
    EXPECT_EQ(set->AssignForeignKeyTag(table, key), k < 16 ? 309 + k : -1) << k;
  }
  EXPECT_EQ(set->AssignForeignKeyTag(table, 3), 312);   // stored
  EXPECT_EQ(set->AssignForeignKeyTag(other, 16), 309);  // numbered per table
  // The error from the seventeenth key is still there after two later calls that succeeded.
  EXPECT_EQ(set->last_error, 208);
}

// gender and plural take the first two of the 32 ordinary places, so the later loop starts at 2.
// The eight external ranges count separately, from 613 to 620. Redefining gender with another type
// gives 199.
TEST(IndexSet, PropertyCodes) {
  auto set = IndexSet::Create(kCodePageUtf8, 0);
  ASSERT_TRUE(set);
  const int32_t table = GetTable(*set, "main");
  int32_t tag = 0, property = 0;
  auto define = [&](const std::string& name, int32_t type) {
    return set->DefineProperty(Bytes(name), Size(name), table, type, &tag, &property);
  };
  EXPECT_EQ(define("gender", kPropertyString), 0);
  EXPECT_EQ(tag, 325);
  EXPECT_EQ(define("plural", kPropertySubentry), 0);
  EXPECT_EQ(tag, 326);
  EXPECT_EQ(define("gender", kPropertyExternalRange), 199);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(define("x" + std::to_string(i), kPropertyExternalRange), 0);
    EXPECT_EQ(tag, 613 + i);
  }
  EXPECT_EQ(define("x8", kPropertyExternalRange), 210);
  for (int i = 2; i < 32; ++i) EXPECT_EQ(define("p" + std::to_string(i), kPropertyString), 0);
  EXPECT_EQ(define("p32", kPropertyString), 209);
  EXPECT_EQ(set->DefineProperty(Bytes("q"), 1, 5, kPropertyString, &tag, &property), 186);
  // Codes are the caller's to report.
  EXPECT_EQ(set->last_error, 0);
}

// A set's code page, whether it gets a table and a key in it, and the expected answer.
struct UnicodeCase {
  int32_t code_page;
  bool named;
  bool keyed;
  bool unicode;
};

// A Unicode code page alone is not enough: an empty UTF-8 set answers false, and one table is what
// turns it to true, even without a key. With Windows-1252 the answer stays false although table
// and key exist.
TEST(IndexSet, UsesUnicodeKeysTable) {
  const UnicodeCase cases[] = {
      {kCodePageUtf8, false, false, false},
      {kCodePageUtf8, true, false, true},
      {kCodePageUtf16, true, true, true},
      {kCodePageWindows1252, true, true, false},
  };
  for (const UnicodeCase& c : cases) {
    auto set = IndexSet::Create(c.code_page, 0);
    ASSERT_TRUE(set);
    if (c.named) {
      const int32_t table = GetTable(*set, "t");
      int32_t tag = 0;
      if (c.keyed) set->GetKeyTable(Bytes("k"), 1, table, &tag);
    }
    EXPECT_EQ(set->UsesUnicodeKeys(), c.unicode) << c.code_page << " " << c.named;
  }
}

// The order of the search matters here: a table's warning wins over the set's own, so 114 replaces
// the 121 that was returned just before.
TEST(IndexSet, CheckTablesReadsTheFirstWarning) {
  ConsoleCapture console;
  auto set = IndexSet::Create(kCodePageWindows1252, 0x409);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->CheckTables(), 0);
  set->last_warning = 121;
  EXPECT_EQ(set->CheckTables(), 121);  // the set's own, when no table has one
  // A key of 300 bytes is cut with warning 114 in its table, which comes first.
  const int32_t table = GetTable(*set, "main");
  const std::string long_key(300, 'a');
  int32_t entry = -1;
  set->Table(table)->AddKeyIfNew(Bytes(long_key), Size(long_key), false, &entry,
                                 kCodePageWindows1252);
  EXPECT_EQ(set->CheckTables(), 114);
}

// False means that no error occurred; a reference to an undefined id is just a warning and is
// passed over.
TEST(IndexSet, ResolveExternalSubentries) {
  ConsoleCapture console;
  auto set = IndexSet::Create(kCodePageUtf8, 0);
  ASSERT_TRUE(set);
  const int32_t table = GetTable(*set, "main");
  IndexTable& main = *set->Table(table);
  int32_t entry = -1;
  main.AddKeyIfNew(Bytes("apple"), 5, false, &entry, kCodePageUtf8);
  ASSERT_GE(entry, 0);
  EXPECT_EQ(set->entryIds.DefineEntry(Utf8String("e1"), entry, table), 0);
  auto name = [&](const std::string& text) {
    return set->externalSubentryNames.Insert(Bytes(text), Size(text), false);
  };
  int32_t id = -1;
  // A scriptable reference with its end, and one without a range.
  set->entryIds.AddReference(Utf8String("e1"), true, name("ranged"), 100, &id);
  // The value passed is the end position, not a length: 130 - 100 gives the 30 found under tag
  // 613.
  set->entryIds.SetRefLength(name("ranged"), id, 130);
  set->entryIds.AddReference(Utf8String("e1"), false, name("plain"), 200, &id);
  // A reference to an id nobody defines.
  set->entryIds.AddReference(Utf8String("missing"), false, name("lost"), 300, &id);

  EXPECT_FALSE(set->ResolveExternalSubentries());
  EXPECT_EQ(set->last_error, 0);
  EXPECT_EQ(set->last_warning, 121);
  EXPECT_NE(console.Take().find("does not exist:  missing"), std::string::npos);
  // The range is stored as start and length under an external tag, while the reference without an
  // end stores its start alone under an ordinary tag.
  EXPECT_EQ(Values(main, entry, 613), (std::vector<uint32_t>{100, 30}));
  EXPECT_EQ(Values(main, entry, 325), (std::vector<uint32_t>{200}));
  EXPECT_EQ(set->names.PropertyCount(), 2u);  // "lost" made no property
  // One position entry is made, for the scriptable reference; the plain one adds none.
  ASSERT_EQ(set->positions.Count(), 1u);
  EXPECT_EQ(set->positions[0].textStart, 100u);
  EXPECT_EQ(set->positions[0].length, 30u);
  EXPECT_EQ(set->positions[0].indexNumber, table);
  EXPECT_EQ(set->positions[0].entryNumber, entry);
}

// True means failure, with the reason in last_error.
TEST(IndexSet, ResolveExternalSubentriesErrors) {
  ConsoleCapture console;
  auto set = IndexSet::Create(kCodePageUtf8, 0);
  ASSERT_TRUE(set);
  const int32_t table = GetTable(*set, "main");
  int32_t entry = -1, id = -1, tag = 0, property = 0;
  set->Table(table)->AddKeyIfNew(Bytes("apple"), 5, false, &entry, kCodePageUtf8);
  set->entryIds.DefineEntry(Utf8String("e1"), entry, table);
  // A scriptable reference whose end never came: error 243.
  const int32_t open = set->externalSubentryNames.Insert(Bytes("open"), 4, false);
  set->entryIds.AddReference(Utf8String("e1"), true, open, 10, &id);
  EXPECT_TRUE(set->ResolveExternalSubentries());
  EXPECT_EQ(set->last_error, 243);
  // A name already defined with another type in that table: 199.
  set->last_error = 0;
  // A new set is used because the first still holds the open reference, which would fail again and
  // mask the type clash.
  auto fresh = IndexSet::Create(kCodePageUtf8, 0);
  const int32_t t = GetTable(*fresh, "main");
  fresh->Table(t)->AddKeyIfNew(Bytes("apple"), 5, false, &entry, kCodePageUtf8);
  fresh->entryIds.DefineEntry(Utf8String("e1"), entry, t);
  fresh->DefineProperty(Bytes("gender"), 6, t, kPropertyString, &tag, &property);
  const int32_t gender = fresh->externalSubentryNames.Insert(Bytes("gender"), 6, false);
  fresh->entryIds.AddReference(Utf8String("e1"), false, gender, 10, &id);
  EXPECT_TRUE(fresh->ResolveExternalSubentries());
  EXPECT_EQ(fresh->last_error, 199);
  EXPECT_NE(console.Take().find("property type mismatch"), std::string::npos);
}

// As with resolving subentries, false is the good result. A name is merged when it is found as the
// kind asked for: drugs as a named table, classes as a key table. The set then points at the
// existing table instead of a new one.
TEST(IndexSet, PrepareMedicalTables) {
  ConsoleCapture console;
  auto set = IndexSet::Create(kCodePageWindows1252, 0x409);
  ASSERT_TRUE(set);
  const int32_t drugs = GetTable(*set, "drugs");
  int32_t tag = 0;
  const int32_t classes = set->GetKeyTable(Bytes("classes"), 7, drugs, &tag);
  ASSERT_EQ(classes, 0);
  EXPECT_FALSE(set->PrepareMedicalTables(Utf8String("drugs"), kMedicalNamedTable,
                                         Utf8String("classes"), kMedicalKeyTable,
                                         kCodePageWindows1252));
  EXPECT_EQ(set->drugDefinitions, set->Table(drugs));
  EXPECT_EQ(set->drugInteractions, set->KeyTable(classes));
  EXPECT_EQ(set->definitionsMerged, 1);
  EXPECT_EQ(set->interactionsMerged, 1);
  ASSERT_TRUE(set->medicalWorkingTable);
  std::string out = console.Take();
  EXPECT_NE(out.find("will be merged into an existing table"), std::string::npos);

  // Names that are no table (or no merge asked): tables of their own.
  EXPECT_FALSE(set->PrepareMedicalTables(Utf8String("none"), kMedicalNamedTable,
                                         Utf8String("drugs"), kMedicalOwnTable,
                                         kCodePageWindows1252));
  EXPECT_NE(set->drugDefinitions, nullptr);
  EXPECT_NE(set->drugDefinitions, set->Table(drugs));
  EXPECT_NE(set->drugInteractions, set->Table(drugs));
  EXPECT_EQ(set->definitionsMerged, 0);
  EXPECT_EQ(set->interactionsMerged, 0);
  // The separate tables are held outside the numbered ones, so the count does not grow.
  EXPECT_EQ(set->TableCount(), 1u);
  out = console.Take();
  EXPECT_NE(out.find("Drug definitions database will be built into a separate table"),
            std::string::npos);
}

// The context's own entries: embedded files, external anchors and global
// script functions.
class ContextIndex : public ::testing::Test {
 protected:
  // The index set is created after the reset, and the package path names the .opf file itself,
  // which the flag of 1 says. Entry names are then relative to the folder around it: img/a.jpg,
  // not the full path.
  void SetUp() override {
    ASSERT_TRUE(context.ResetForBuild(true));
    ASSERT_TRUE(context.CreateIndexSet(kCodePageUtf8, 0, String(), String()));
    context.packageFolder = Utf8String(dir / "book.opf");
    context.packageFolderIsFile = 1;
  }
  // Members are destroyed in reverse order, so the context goes first, while the directory and the
  // capture still exist.
  ConsoleCapture console;
  ScratchDir dir;
  BuildContext context;
};

// The third and fourth numbers of a record are a start and an end, stored under 613 as start and
// length: 3 and 4 give 3, 1, and 10 and 90 give 10, 80. The last number goes under 326, and the
// image's 0 adds no such tag.
TEST_F(ContextIndex, RegisterDocumentInIndex) {
  IndexTable& index = *context.indexSet->embeddingIndex;
  // An image: kind and record range.
  EmbeddingRecord image{kMediaImage, 0, 3, 4, 0};
  context.RegisterDocumentInIndex(image, Utf8String(dir / "img/a.jpg"));
  int32_t entry = EntryOf(index, "img/a.jpg");
  ASSERT_GE(entry, 0);
  EXPECT_EQ(Values(index, entry, 325), (std::vector<uint32_t>{kMediaImage}));
  EXPECT_EQ(Values(index, entry, 613), (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(Values(index, entry, 326), (std::vector<uint32_t>{}));
  // Ogg audio with its extra word.
  context.RegisterDocumentInIndex({kMediaOgg, 0, 4, 8, 77}, Utf8String(dir / "s.ogg"));
  entry = EntryOf(index, "s.ogg");
  EXPECT_EQ(Values(index, entry, 613), (std::vector<uint32_t>{4, 4}));
  EXPECT_EQ(Values(index, entry, 326), (std::vector<uint32_t>{77}));
  // A document with a position, and one without (a position entry).
  context.RegisterDocumentInIndex({0, 500, 10, 90, 0}, Utf8String(dir / "d1.html"));
  entry = EntryOf(index, "d1.html");
  EXPECT_EQ(Values(index, entry, 613), (std::vector<uint32_t>{10, 80}));
  EXPECT_EQ(Values(index, entry, 261), (std::vector<uint32_t>{500}));
  // An end of -1 means there is no range yet: no 613 tag is written, and a position entry pointing
  // back to this index entry is recorded instead.
  context.RegisterDocumentInIndex({3, 0, 0, -1, 0}, Utf8String(dir / "p.asp"));
  entry = EntryOf(index, "p.asp");
  EXPECT_EQ(Values(index, entry, 325), (std::vector<uint32_t>{3}));
  EXPECT_EQ(Values(index, entry, 613), (std::vector<uint32_t>{}));
  ASSERT_EQ(context.indexSet->positions.Count(), 1u);
  EXPECT_EQ(context.indexSet->positions[0].indexNumber, kPositionEmbeddingIndex);
  EXPECT_EQ(context.indexSet->positions[0].entryNumber, entry);
  EXPECT_EQ(console.Take(), "");
  // The same name again: warning 98, nothing added.
  context.RegisterDocumentInIndex(image, Utf8String(dir / "img/a.jpg"));
  EXPECT_EQ(context.last_warning, 98);
  EXPECT_NE(console.Take().find("name already exists"), std::string::npos);
  // Outside the package folder: warning 97 and no entry.
  context.RegisterDocumentInIndex(image, Utf8String("/elsewhere/b.jpg"));
  EXPECT_EQ(context.last_warning, 97);
  // The four keys are the image, the audio and the two documents; neither warned call added one.
  EXPECT_EQ(index.KeyCount(), 4u);
}

// An anchor is keyed by its name without its file. A repeated name raises warning 106, but its
// position is still appended, so both 120 and 480 are found under the one key.
TEST_F(ContextIndex, ExternalAnchors) {
  FileposRef anchor;
  anchor.targetFile = Utf8String("/book/a.html");
  anchor.targetAnchor = Utf8String("chapter1");
  anchor.position = 120;
  // Starting a document provides the section layout whose reachable flag AddExternalAnchor sets
  // from 0 to 1.
  context.BeginDocument(String());
  EXPECT_EQ(context.sectionLayouts.Last()->reachable, 0);
  context.AddExternalAnchor(anchor);
  EXPECT_EQ(context.sectionLayouts.Last()->reachable, 1);
  EXPECT_EQ(console.Take(), "");
  anchor.position = 480;
  context.AddExternalAnchor(anchor);
  EXPECT_EQ(context.last_warning, 106);
  const std::string out = console.Take();
  EXPECT_NE(out.find("Name of the anchor: chapter1"), std::string::npos) << out;
  EXPECT_NE(out.find("/book/a.html"), std::string::npos) << out;
  IndexTable& table = *context.indexSet->externalAnchors;
  EXPECT_EQ(Values(table, EntryOf(table, "chapter1"), 257), (std::vector<uint32_t>{120, 480}));
}

// Positions come in as two pairs of start and end and are stored as start and length: 30 and 45
// become 30, 15. The key is the name with "{" in front, which keeps functions apart from other
// names in the same table.
TEST_F(ContextIndex, GlobalScriptFunctions) {
  IndexTable& table = *context.indexSet->globalNames;
  // In the main text: positions as they are, no document.
  context.AddGlobalScriptFunction(Utf8String("show"), 10, 20, 30, 45, true);
  int32_t entry = EntryOf(table, "{show");
  ASSERT_GE(entry, 0);
  EXPECT_EQ(Values(table, entry, 520), (std::vector<uint32_t>{10, 10}));
  EXPECT_EQ(Values(table, entry, 521), (std::vector<uint32_t>{30, 15}));
  EXPECT_EQ(Values(table, entry, 259), (std::vector<uint32_t>{0}));
  EXPECT_EQ(Values(table, entry, 260), (std::vector<uint32_t>{}));
  // In a page of the slave-frame text: relative to the newest document.
  bool is_new = false;
  DocumentRecord* page = context.FindOrAddDocument(Utf8String("/book/p.asp"), &is_new);
  // The start has to be set before the function is added, since it is subtracted: 1010 - 1000
  // gives 10. The page's index goes under tag 260, which a main text function lacks.
  page->start = 1000;
  context.AddGlobalScriptFunction(Utf8String("hide"), 1010, 1020, 1030, 1040, false);
  entry = EntryOf(table, "{hide");
  EXPECT_EQ(Values(table, entry, 520), (std::vector<uint32_t>{10, 10}));
  EXPECT_EQ(Values(table, entry, 260), (std::vector<uint32_t>{uint32_t(page->index)}));
  EXPECT_EQ(context.last_error, 0);
  // A form of the same name is another key.
  EXPECT_EQ(EntryOf(table, "show"), -1);
  // A name used twice: error 225, and the tags still added.
  context.AddGlobalScriptFunction(Utf8String("show"), 50, 60, 70, 80, true);
  EXPECT_EQ(context.last_error, 225);
  EXPECT_NE(console.Take().find("Following function name was already used: show"),
            std::string::npos);
  // The second pair, 50 to 60, is appended as 50, 10 behind the first, so the error does not undo
  // or replace anything.
  EXPECT_EQ(Values(table, EntryOf(table, "{show"), 520), (std::vector<uint32_t>{10, 10, 50, 10}));
}

}  // namespace
