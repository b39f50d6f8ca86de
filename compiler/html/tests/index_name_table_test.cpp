/*
 * Tests how names of tables, keys and properties get numbers and tags, and how comma lists become
 * dictionary entries. Tables and keys must be added first, because the tag calls take their
 * numbers and answer an unknown one with code 186. Tags are handed out in order of first use and
 * then stay stored. The tested ranges lie side by side: 293 to 308 for keys, 309 to 324 for
 * foreign keys and 325 to 356 for ordinary properties, so a higher limit would run into the next
 * range.
 */
#include "index_name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_string.h"

namespace {

int32_t Table(IndexNameTable& names, const std::string& name) {
  bool is_new = false;
  return names.FindOrAddTable(reinterpret_cast<const uint8_t*>(name.data()),
                              static_cast<uint32_t>(name.size()), &is_new);
}

int32_t Key(IndexNameTable& names, const std::string& name) {
  bool is_new = false;
  return names.FindOrAddKey(reinterpret_cast<const uint8_t*>(name.data()),
                            static_cast<uint32_t>(name.size()), &is_new);
}

// Returns the code of DefineProperty, 0 on success, and passes the tag out; the property's own
// number is dropped.
int32_t Property(IndexNameTable& names, const std::string& name, int32_t table, int32_t type,
                 int32_t* tag) {
  int32_t property = -1;
  return names.DefineProperty(reinterpret_cast<const uint8_t*>(name.data()),
                              static_cast<uint32_t>(name.size()), table, type, tag, &property);
}

// The tag is 293 plus the count of tables the key already has, so 16 tables use 293 to 308. A
// refused call stores nothing.
TEST(IndexNameTable, KeyTagsAcrossTablesUpToTheSixteenth) {
  IndexNameTable names;
  const int32_t key = Key(names, "headword");
  EXPECT_EQ(key, 0);
  int32_t code = -1;
  for (int i = 0; i < 16; ++i) {
    const int32_t table = Table(names, "t" + std::to_string(i));
    EXPECT_EQ(names.KeyTag(key, table, &code), 293 + i) << i;
    EXPECT_EQ(code, 0);
  }
  EXPECT_EQ(names.KeyTag(key, 3, &code), 296);  // stored
  const int32_t seventeenth = Table(names, "t16");
  EXPECT_EQ(names.KeyTag(key, seventeenth, &code), -1);
  EXPECT_EQ(code, 208);
  // Another key numbers on its own; a table added later gets -1 in every row.
  const int32_t other = Key(names, "other");
  EXPECT_EQ(names.KeyTag(other, seventeenth, &code), 293);
  EXPECT_EQ(names.StoredKeyTag(0, 16), -1);
  EXPECT_EQ(names.KeyTag(other, 99, &code), -1);
  EXPECT_EQ(code, 186);
  EXPECT_EQ(Table(names, "t0"), 0);  // known names keep their numbers
  EXPECT_EQ(Key(names, "other"), 1);
}

// Here the table does the counting: key 15 gets 324 in a but 309 in b, being the first one there.
TEST(IndexNameTable, ForeignKeyTagsPerTable) {
  IndexNameTable names;
  const int32_t a = Table(names, "a");
  const int32_t b = Table(names, "b");
  int32_t code = -1;
  for (int k = 0; k < 16; ++k) {
    Key(names, "k" + std::to_string(k));
    EXPECT_EQ(names.ForeignKeyTag(a, k, &code), 309 + k);
  }
  EXPECT_EQ(names.ForeignKeyTag(a, 5, &code), 314);
  EXPECT_EQ(names.ForeignKeyTag(b, 15, &code), 309);  // each table counts its own
  Key(names, "k16");
  EXPECT_EQ(names.ForeignKeyTag(a, 16, &code), -1);
  EXPECT_EQ(code, 208);
  // Key 16 exists but is one too many for the table (208), while number 17 was never added (186).
  EXPECT_EQ(names.ForeignKeyTag(a, 17, &code), -1);
  EXPECT_EQ(code, 186);
  EXPECT_EQ(names.StoredForeignKeyTag(b, 0), -1);
}

TEST(IndexNameTable, PropertyTags) {
  IndexNameTable names;
  const int32_t t = Table(names, "dict");
  const int32_t u = Table(names, "other");
  int32_t tag = -1;
  EXPECT_EQ(Property(names, "pos", t, kPropertySubentry, &tag), 0);
  EXPECT_EQ(tag, 325);
  EXPECT_EQ(Property(names, "note", t, kPropertyString, &tag), 0);
  EXPECT_EQ(tag, 326);
  EXPECT_EQ(Property(names, "pos", t, kPropertySubentry, &tag), 0);
  EXPECT_EQ(tag, 325);
  // Defined as a string, then used as an external subentry in the table.
  EXPECT_EQ(Property(names, "note", t, kPropertyExternalRange, &tag), 199);
  // The type clash holds within one table, so the same name may be external in another.
  EXPECT_EQ(Property(names, "note", u, kPropertyExternalRange, &tag), 0);
  EXPECT_EQ(tag, 613);
  EXPECT_EQ(Property(names, "x", u, kPropertyExternalAnchor, &tag), 0);
  EXPECT_EQ(tag, 325);  // type 3 counts with the ordinary properties
  EXPECT_EQ(Property(names, "x", 5, kPropertySubentry, &tag), 186);
  // The limits: 32 ordinary properties, 8 external ones per table.
  for (int i = 2; i < 32; ++i) {
    // Counting starts at 2 because pos and note already hold two of the 32 places; the last tag is
    // therefore 325 + 31 = 356.
    EXPECT_EQ(Property(names, "p" + std::to_string(i), t, kPropertyString, &tag), 0);
  }
  EXPECT_EQ(tag, 356);
  EXPECT_EQ(Property(names, "p32", t, kPropertyString, &tag), 209);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Property(names, "e" + std::to_string(i), t, kPropertyExternalRange, &tag), 0);
  }
  EXPECT_EQ(tag, 620);
  EXPECT_EQ(Property(names, "e8", t, kPropertyExternalRange, &tag), 210);
  EXPECT_EQ(names.Property(0, 0).tag, 325);
  // The first argument is the property and the second the table: pos was never defined in the
  // second table.
  EXPECT_EQ(names.Property(0, 1).tag, -1);
}

// The second "the" adds nothing, and the walk yields keys in sorted order, not in the order of the
// list.
TEST(AddCommaListToDictionary, TrimsLowerCasesAndSkipsEmptyItems) {
  SortedDictionary words;
  String list;
  list.InitFromMultiByte(" The, a ,,AN,the ,\tof\n", 1252);
  EXPECT_TRUE(AddCommaListToDictionary(list, &words));
  std::vector<std::string> keys;
  SortedDictionaryIterator walk;
  walk.Start(&words);
  for (int32_t entry = walk.Next(); entry >= 0; entry = walk.Next()) {
    uint32_t length = 0;
    const uint8_t* key = words.GetKey(static_cast<uint32_t>(entry), &length);
    keys.emplace_back(reinterpret_cast<const char*>(key), length);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "an", "of", "the"}));
}

}  // namespace
