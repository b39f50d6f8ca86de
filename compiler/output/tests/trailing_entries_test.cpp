/*
 * Checks the entries appended behind the text in each record: bytes of a split character, break
 * positions and index positions. The first test feeds text ranges to the builders through Entries
 * and compares the result as hex. The second goes the whole way: BookWriter collects the lists and
 * writes the text records, WriteRecordsWithEntries appends the entries, and the inspector must
 * recover the text and the breaks. One break or position builder serves all records of a text,
 * which are passed to it in order.
 */
#include "trailing_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "book_writer.h"
#include "inspect_util.h"
#include "pdb_test_util.h"

namespace {

struct Range {
  uint64_t start, end;
};

// The entries of consecutive records, "|"-joined; "overflow" when a builder
// ran out of room.
using Builder = std::function<uint32_t(Range, uint8_t*, uint32_t, bool*)>;
std::string Entries(const std::vector<Range>& records, const Builder& build, uint32_t room) {
  std::string out;
  for (const Range& r : records) {
    // The buffer is one byte longer than the room the builder is told of, and that byte keeps 0xEE
    // unless the builder writes too far. On overflow the returned length is not used and later
    // records are not tried.
    std::vector<uint8_t> buffer(room + 1, 0xEE);
    bool overflow = false;
    uint32_t n = build(r, buffer.data(), room, &overflow);
    EXPECT_EQ(buffer[room], 0xEE) << "written past the room";
    if (overflow) return out + (out.empty() ? "" : "|") + "overflow";
    out += (out.empty() ? "" : "|") + Hex(buffer.data(), n);
  }
  return out;
}

std::string Multibyte(const std::string& text, const std::vector<Range>& records,
                      uint32_t room = 32768) {
  return Entries(
      records,
      [&](Range r, uint8_t* out, uint32_t space, bool* overflow) {
        return BuildMultibyteEntry(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                   r.start, r.end, out, space, overflow);
      },
      room);
}

std::string Breaks(const std::vector<std::pair<uint32_t, uint8_t>>& breaks,
                   const std::vector<Range>& records, uint32_t room = 32768) {
  Storage<uint32_t> positions;
  Storage<uint8_t> flags;
  for (auto [at, flag] : breaks) {
    positions.Append(at);
    flags.Append(flag);
  }
  BreakEntryBuilder builder(positions, flags);
  return Entries(
      records,
      [&](Range r, uint8_t* out, uint32_t space, bool* overflow) {
        return builder.Build(r.start, r.end, out, space, overflow);
      },
      room);
}

std::string Positions(const std::vector<IndexPosition>& entries, const std::vector<Range>& records,
                      uint32_t room = 32768) {
  Storage<IndexPosition> list;
  for (const IndexPosition& e : entries) list.Append(e);
  PositionEntryBuilder builder(list);
  return Entries(
      records,
      [&](Range r, uint8_t* out, uint32_t space, bool* overflow) {
        return builder.Build(r.start, r.end, out, space, overflow);
      },
      room);
}

// Entries nested in each other, consecutive in index 2 from entry number
// `first`: entry k starts at k and ends at 2000 - k.
std::vector<IndexPosition> NestedRun(uint32_t count, int32_t first) {
  std::vector<IndexPosition> entries;
  // The second field is a length, not an end: k plus 2000 - 2k gives 2000 - k. In the case of 300
  // entries all of them end inside the second range, where the run is written as ff and 2d, 255
  // plus 45.
  for (uint32_t k = 0; k < count; ++k) entries.push_back({k, 2000 - 2 * k, 2, first + int32_t(k)});
  return entries;
}

std::string Trailer(uint32_t dataLength) {
  std::vector<uint8_t> entry(dataLength + 5, 0);
  bool overflow = false;
  // The size counts its own bytes. 126 data bytes give 127, which fits in seven bits as ff, while
  // 127 give 129 in two bytes, 81 01. The set high bit is on the first byte, so the number can be
  // read backwards from its end.
  uint32_t n = AppendEntrySize(dataLength, entry.data(), uint32_t(entry.size()), &overflow);
  return Hex(entry.data() + dataLength, n);
}

TEST(TrailingEntriesTest, BuildersWriteTheBytesOfEachCase) {
  // In the count byte the low digit is the number of bytes copied from the next record, the high
  // digit the number at this record's start that the previous one already copied. Cutting after E2
  // gives 82 ac 02, and the following record, which begins with those two bytes, gives 20.
  const std::string euro =
      "ab\xE2\x82\xAC"
      "cd";                                                          // the euro sign is E2 82 AC
  const std::string long_run = "a" + std::string(20, '\x80') + "b";  // invalid UTF-8
  std::vector<IndexPosition> limit;
  for (uint32_t k = 0; k < 6; ++k) limit.push_back({10 + 10 * k, 5, 0, int32_t(2 * k)});
  // Breaks are stored as steps in units of 8 bytes. Unflagged 20 rounds down to 2 and 40 is 5, a
  // step of 3, hence 82 83; flagged 20 rounds up to 3, hence 83 82. The closing 83 is the size,
  // two steps and itself.
  struct Case {
    const char* what;
    std::string got;
    std::string expected;
  } cases[] = {
      {"record ending on a character boundary", Multibyte(euro, {{0, 2}}), "00"},
      {"three-byte character split after its first byte", Multibyte(euro, {{0, 3}, {3, 7}}),
       "82ac02|20"},
      {"twenty continuation bytes: three copied and counted",
       Multibyte(long_run, {{0, 1}, {1, 21}}), "80808003|30"},
      {"last record copies nothing", Multibyte(euro, {{5, 7}}), "00"},
      {"multibyte entry without room", Multibyte(euro, {{0, 3}}, 2), "overflow"},
      {"record without a break", Breaks({{5000, 0}}, {{0, 4096}}), "81"},
      {"unflagged break 20 bytes in: 2, reference +16", Breaks({{20, 0}, {40, 0}}, {{0, 4096}}),
       "828383"},
      {"flagged break 20 bytes in: 3, reference +24", Breaks({{20, 1}, {40, 1}}, {{0, 4096}}),
       "838283"},
      {"breaks in later records count from the record start",
       Breaks({{4100, 0}, {9000, 1}}, {{0, 4096}, {4096, 8192}, {8192, 12288}}), "81|8082|e582"},
      {"a break right behind a rounded-up one stands at 0", Breaks({{20, 1}, {22, 0}}, {{0, 4096}}),
       "838083"},
      {"breaks without room", Breaks({{20, 0}, {40, 0}}, {{0, 4096}}, 3), "overflow"},
      {"trailer of 126 data bytes", Trailer(126), "ff"},
      {"trailer of 127 data bytes: value 129 in two bytes", Trailer(127), "8101"},
      {"trailer of 16,381 data bytes", Trailer(16381), "ff7f"},
      {"trailer of 16,382 data bytes", Trailer(16382), "810001"},
      {"entry spanning three records, then ending in the third",
       Positions({{0, 12000, 0, 5}}, {{0, 4096}, {4096, 8192}, {8192, 12288}}),
       "ab808084|ab808084|aa8083"},
      {"entry nested in a spanning one", Positions({{0, 5000, 0, 1}, {100, 50, 0, 7}}, {{0, 4096}}),
       "8b8080e085"},
      {"entry of another index, then going back in it",
       Positions({{10, 5, 0, 9}, {20, 5, 3, 1}, {30, 5, 3, 0}}, {{0, 4096}}), "ca808a839886"},
      {"run of eleven with the limit reset off",
       Positions(NestedRun(11, 10), {{0, 11}, {11, 4096}}), "*|d6820b84"},
      {"run of 300: the run byte stops at 255",
       Positions(NestedRun(300, 0), {{0, 300}, {300, 4096}}), "*|8682ff942d86"},
      {"sixth separate entry: limit reset with its position", Positions(limit, {{0, 4096}}),
       "8280a0a0a0a1bca089"},
      {"an entry listed once per record", Positions({{0, 100, 0, 3}, {0, 100, 0, 3}}, {{0, 4096}}),
       "9a8083"},
      {"record without entries", Positions({{9000, 5, 0, 1}}, {{0, 4096}}), "81"},
      {"position entry without room", Positions({{0, 100, 0, 3}}, {{0, 4096}}, 10), "overflow"},
  };
  for (const Case& c : cases) {
    std::string got = c.got;
    // A star stands for the first record's entry, which holds the starts of a whole run and is not
    // pinned down; only what follows the first bar is compared.
    if (c.expected.rfind("*|", 0) == 0) got = "*" + got.substr(got.find('|'));
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// Text records as the book carries them: stored data, then the multibyte,
// break and position entries, built here record by record over what the
// writer collected. Returns the path of the database.
std::string WriteRecordsWithEntries(BookWriter& writer, const std::string& text,
                                    const std::string& path) {
  auto source = OpenDb(Utf8(writer.textFileName), kOpenForReading);
  auto target = OpenDb(path, kOpenForTemporary);
  EXPECT_TRUE(source && target);
  if (!source || !target) return path;
  BreakEntryBuilder breaks(writer.breakPositions, writer.breakFlags);
  PositionEntryBuilder positions(writer.positionEntries);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (uint32_t i = 0; i < source->GetRecordCount(); ++i) {
    // Ranges are counted in the uncompressed text, whatever length the stored record has after
    // compression.
    uint64_t start = uint64_t{i} * writer.recordSize;
    uint64_t end = std::min<uint64_t>(start + writer.recordSize, text.size());
    uint8_t trailing[32768];
    bool overflow = false;
    uint32_t n = BuildMultibyteEntry(bytes, text.size(), start, end, trailing, 32768, &overflow);
    // Each builder gets only the room left by the ones before it, and n keeps the sum; another
    // order would change the record's layout.
    n += breaks.Build(start, end, trailing + n, 32768 - n, &overflow);
    n += positions.Build(start, end, trailing + n, 32768 - n, &overflow);
    EXPECT_FALSE(overflow);
    std::string record = RecordBytes(source.get(), i);
    record.append(reinterpret_cast<const char*>(trailing), n);
    EXPECT_TRUE(AddBytes(target.get(), record));
  }
  return path;
}

TEST(TrailingEntriesTest, TheCheckerFindsTextBreaksAndCharactersBehindTheEntries) {
  ScratchDir dir;
  std::string text;
  while (text.size() < 10000) text += "Un \xC3\xA9t\xC3\xA9 au caf\xC3\xA9, ";
  text.replace(4094, 3, "\xE2\x82\xAC");  // split after its second byte
  text.replace(8191, 2, "\xC3\xA9");      // split after its first byte
  BookWriter writer;
  writer.compression = kCompressionPalmDoc;
  writer.textCodePage = 65001;
  writer.trailingFlags = kTrailingMultibyte;
  Storage<uint32_t> breakAt;
  Storage<uint8_t> breakFlag;
  // 100 becomes 96, 200 already lies on the grid, 4100 is 4 into record 1 and becomes 4096, and
  // 5000 is 904 into it, 113 steps of 8.
  for (auto [at, flag] : {std::pair<uint32_t, uint8_t>{100, 0}, {200, 1}, {4100, 0}, {5000, 1}}) {
    breakAt.Append(at);
    breakFlag.Append(flag);
  }
  Storage<IndexPosition> entries;
  // Spans all three records and ends in the last, with the second entry nested inside it; the
  // third, in another index, crosses the cut at 4096.
  entries.Append({0, 9000, 0, 1});
  entries.Append({300, 20, 0, 2});
  entries.Append({4090, 30, 1, 5});
  ASSERT_FALSE(writer.CollectBreakPositions(breakAt, breakFlag));
  ASSERT_FALSE(writer.CollectPositionEntries(entries));
  ASSERT_EQ(writer.trailingFlags, 7u);
  writer.WriteTextRecords(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
  ASSERT_EQ(writer.last_error, 0);

  std::string path = WriteRecordsWithEntries(writer, text, dir / "entries.pdb");
  std::string dump = dir / "text.out";
  std::string arguments =
      std::string("--text-db --compression 2 --record-size 4096 --trailing-flags 7 ") +
      "--text-length " + std::to_string(text.size()) + " --dump-text " + dump + " ";
  InspectResult result = RunInspector(arguments + path);
  EXPECT_EQ(result.exitCode, 0) << result.json;
  EXPECT_EQ(ReadBytes(dump), text);
  // Unflagged breaks round down to the 8-byte grid, flagged ones up.
  EXPECT_TRUE(result.Has("breaks", "[96, 200, 4096, 5000]")) << result.json;

  // A multibyte entry that copies the wrong bytes is caught.
  std::string bytes = ReadBytes(path);
  uint32_t record0End = GetBigEndian(bytes, 78 + 8, 4);
  // The search runs backwards from the end of record 0, because the break and position entries
  // follow the copied byte.
  size_t copied = bytes.rfind("\xAC\x01", record0End);  // the copy, then the count byte
  ASSERT_NE(copied, std::string::npos);
  // AD is a continuation byte as well, so only a comparison with the next record's first byte can
  // tell that the copy is wrong.
  bytes[copied] = '\xAD';
  ASSERT_TRUE(WriteBytes(path, bytes));
  EXPECT_EQ(RunInspector(arguments + path).exitCode, 1);
}

}  // namespace
