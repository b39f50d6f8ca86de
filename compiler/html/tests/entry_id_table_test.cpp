#include "entry_id_table.h"

#include <gtest/gtest.h>

#include "html_test_util.h"

namespace {

TEST(EntryIdTable, DefinitionsAndReferences) {
  EntryIdTable table;
  int32_t first = -1, second = -1, again = -1;
  // A reference may come before the entry it names.
  EXPECT_EQ(table.AddReference(Utf8String("e1"), true, 7, 100, &first), 0);
  EXPECT_EQ(table.AddReference(Utf8String("e2"), false, 8, 150, &second), 0);
  EXPECT_EQ(table.AddReference(Utf8String("e1"), false, 9, 200, &again), 0);
  EXPECT_EQ(again, first);
  EXPECT_NE(second, first);
  EXPECT_FALSE(table.IsDefined(first));
  EXPECT_EQ(table.DefineEntry(Utf8String("e1"), 12, 3), 0);
  EXPECT_EQ(table.DefineEntry(Utf8String("e1"), 13, 3), 187);
  EXPECT_EQ(table.DefineEntry(Utf8String("E1"), 14, 3), 0);  // ids compare exactly
  EXPECT_TRUE(table.IsDefined(first));
  EXPECT_EQ(table.DefiningEntry(first), 12);
  EXPECT_EQ(table.DefiningTable(first), 3);
  EXPECT_EQ(table.DefiningEntry(second), -1);

  table.SetRefLength(7, first, 130);
  ASSERT_EQ(table.ReferenceCount(first), 2u);
  EntryIdReference r = table.Reference(first, 0);
  EXPECT_EQ(r.nameKey, 7);
  EXPECT_EQ(r.start, 100);
  EXPECT_EQ(r.length, 30);
  EXPECT_EQ(r.scriptable, 1);
  r = table.Reference(first, 1);
  EXPECT_EQ(r.nameKey, 9);
  EXPECT_EQ(r.length, -1);  // its end tag has not come
  EXPECT_EQ(r.scriptable, 0);
  EXPECT_EQ(table.IdCount(), 3u);
  uint32_t length = 0;
  const uint8_t* bytes = table.IdBytes(second, &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), "e2");
}

}  // namespace
