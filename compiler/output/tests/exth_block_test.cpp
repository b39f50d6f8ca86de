/*
 * Checks how an ExthBlock orders, replaces and serializes its typed records. SetRecord and
 * SetRecordNumber change one list, whose order Count, Type and Data show and Build writes out as
 * bytes. The last argument of both setters decides whether a record whose type is already present
 * is added beside the old one or takes its place.
 */
#include "exth_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

String Text(const std::string& bytes) {
  return String(bytes.data(), uint32_t(bytes.size()), 65001);
}

// "type=data" for each record, in list order.
std::vector<std::string> Records(const ExthBlock& block) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < block.Count(); ++i) {
    const String& d = block.Data(i);
    out.push_back(std::to_string(block.Type(i)) + "=" +
                  std::string(reinterpret_cast<const char*>(d.data()), d.length()));
  }
  return out;
}

TEST(ExthBlockTest, ReplacingKeepsTheFirstPlaceAndMovesTheLastIntoRemovedOnes) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, std::string>> before;
    bool severalAllowed;
    std::vector<std::string> after;  // after SetRecord(100, "new")
  } cases[] = {
      {"absent type appended", {{101, "x"}}, false, {"101=x", "100=new"}},
      {"two of the type, flag off",
       {{100, "a"}, {101, "x"}, {100, "b"}, {102, "y"}},
       false,
       {"100=new", "101=x", "102=y"}},
      {"the moved record is the type too",
       {{100, "a"}, {100, "b"}, {101, "x"}, {100, "c"}},
       false,
       {"100=new", "101=x"}},
      {"the last record is removed",
       {{101, "x"}, {100, "a"}, {100, "b"}},
       false,
       {"101=x", "100=new"}},
      {"two of the type, flag on",
       {{100, "a"}, {101, "x"}, {100, "b"}},
       true,
       {"100=a", "101=x", "100=b", "100=new"}},
  };
  // In the third case "new" takes the place of "a". The last record, "c", moves into the place of
  // "b", but is of type 100 too and has to go as well, so "x" ends up there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExthBlock block;
    // Set with the flag on, since otherwise the starting list could not hold a type twice.
    for (const auto& [type, data] : c.before) ASSERT_TRUE(block.SetRecord(type, Text(data), true));
    ASSERT_TRUE(block.SetRecord(100, Text("new"), c.severalAllowed));
    EXPECT_EQ(Records(block), c.after);
  }
}

TEST(ExthBlockTest, BuildWritesTheRecordsAndPadsToFour) {
  ExthBlock block;
  uint32_t size = 99;
  EXPECT_EQ(block.Build(&size), nullptr);
  // An empty block gives no bytes, and the size is still written: 0 replaces the 99.
  EXPECT_EQ(size, 0u);

  ASSERT_TRUE(block.SetRecord(100, Text("Ann"), true));
  ASSERT_TRUE(block.SetRecordNumber(204, 1, false));
  ASSERT_TRUE(block.SetRecordNumber(204, 7, false));  // replaces
  const uint8_t* bytes = block.Build(&size);
  ASSERT_NE(bytes, nullptr);
  // 12 + (3 + 8) + (4 + 8) = 35, padded to 36.
  std::string expected = std::string("EXTH") + std::string("\0\0\0\x24", 4) +
                         std::string("\0\0\0\x02", 4) + std::string("\0\0\0\x64\0\0\0\x0B", 8) +
                         "Ann" + std::string("\0\0\0\xCC\0\0\0\x0C\0\0\0\x07", 12) +
                         std::string(1, '\0');
  // The block's length field, 0x24 = 36, includes the padding byte. Each record's length includes
  // its own 8-byte head: 0x0B = 8 + 3 and 0x0C = 8 + 4.
  ASSERT_EQ(size, 36u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), expected);
}

TEST(ExthBlockTest, RecordsKeepThePlaceWhereTheirTypeWasFirstSet) {
  ExthBlock block;
  block.SetRecord(100, Text("author"), true);
  block.SetRecord(503, Text("title"), true);
  block.SetRecordNumber(300, 0, false);
  for (uint32_t type : {204u, 205u, 206u, 207u}) block.SetRecordNumber(type, 1, false);
  block.SetRecordNumber(201, 0, false);
  block.SetRecordNumber(203, 0, false);
  block.SetRecordNumber(202, 1, false);
  block.SetRecordNumber(204, 1, false);  // set again later: keeps its place
  // Type 300 was first set to 0 and now gets its final value, yet it stays third in the list.
  block.SetRecordNumber(300, 9, false);
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < block.Count(); ++i) order.push_back(block.Type(i));
  EXPECT_EQ(order, (std::vector<uint32_t>{100, 503, 300, 204, 205, 206, 207, 201, 203, 202}));
}

}  // namespace
