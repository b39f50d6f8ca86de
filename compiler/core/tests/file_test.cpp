#include "file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "file_byte_sink.h"
#include "file_filter.h"
#include "file_test_util.h"

namespace {

// Opens `name` in a fresh scratch folder, where it holds "old" beforehand or
// is missing, then writes "new" when the file is writable.
struct OpenCase {
  uint32_t flags;
  bool exists_before;
  bool opens;
  const char* content_after;  // the file after Close; "<missing>" when absent
};

TEST(File, OpenFlagsTable) {
  const OpenCase kCases[] = {
      {0x37, false, true, "new"},  // read+write, create always, share read
      {0x37, true, true, "new"},   // ... truncates what was there
      {0x17, true, true, "new"},   // the same without sharing
      {0x29, true, true, "old"},   // read, open existing, share read
      {0x29, false, false, "<missing>"},
      {0x04 | 3, false, true, "new"},  // create new
      {0x04 | 3, true, false, "old"},  // ... never over an existing file
      {0x0C | 3, false, true, "new"},  // open always
      {0x0C | 3, true, true, "new"},   // ... keeps the file, overwrites from 0
      {0x0C | 1, true, true, "old"},
      {0x10 | 3, true, true, "new"},  // truncate existing
      {0x10 | 3, false, false, "<missing>"},
      {0x10 | 1, true, false, "old"},  // truncating needs write access
      {0x00 | 3, true, false, "old"},  // invalid dispositions
      {0x18 | 3, true, false, "old"},
      {0x1C | 3, false, false, "<missing>"},
      {0x37 | 0x80, false, true, "<missing>"},  // delete on close
      {0x29 | 0x80, true, true, "<missing>"},
  };
  for (const OpenCase& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "flags 0x" << std::hex << c.flags << " exists " << c.exists_before);
    ScratchDir dir;
    std::string path = dir / "f.bin";
    if (c.exists_before) {
      ASSERT_TRUE(WriteBytes(path, "old"));
    }
    File file;
    EXPECT_EQ(file.Open(Wide(path).c_str(), c.flags), c.opens);
    EXPECT_EQ(file.IsOpen(), c.opens);
    if (file.IsOpen() && (c.flags & kFileAccessWrite)) {
      EXPECT_EQ(file.Write(3, "new"), 3u);
    }
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadBytes(path), c.content_after);
  }
}

TEST(File, InvalidDispositionsTable) {
  const struct {
    uint32_t flags;
    int expected;
  } kCases[] = {{0x04, O_CREAT | O_EXCL},  {0x08, 0},  {0x0C, O_CREAT}, {0x10, O_TRUNC},
                {0x14, O_CREAT | O_TRUNC}, {0x00, -1}, {0x18, -1},      {0x1C, -1},
                {0x37, O_CREAT | O_TRUNC}};
  for (const auto& c : kCases)
    EXPECT_EQ(File::CreationDispositionFromFlags(c.flags), c.expected) << std::hex << c.flags;
}

TEST(File, ReadWritePositionsAndSize) {
  ScratchDir dir;
  File file((Wide(dir / "a.txt")).c_str(), 0x37);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.GetPosition(), 0);
  EXPECT_EQ(file.Write(10, "0123456789"), 10u);
  EXPECT_EQ(file.GetPosition(), 10);
  EXPECT_EQ(file.GetSize(), 10);
  ASSERT_TRUE(file.SetPosition(4));
  char buffer[16] = {};
  EXPECT_EQ(file.Read(16, buffer), 6u);  // short only at the end of the file
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(file.Read(4, buffer), 0u);
  EXPECT_EQ(file.path(), dir / "a.txt");
}

// The position is followed through reads, writes, moves and truncation, so
// asking for it never reaches the system; only the moves do. Each step is
// checked against where the bytes really went.
TEST(File, PositionIsKnownWithoutAskingTheSystem) {
  struct Step {
    char op;  // 'w' write text, 'r' read count, 's' set position, 't' truncate
    const char* text;
    uint32_t value;
    int64_t position_after;
  };
  const Step kSteps[] = {
      {'w', "0123456789", 0, 10},
      {'s', "", 3, 3},
      {'r', "", 4, 7},
      {'w', "ab", 0, 9},
      {'t', "", 5, 9},
      {'w', "Z", 0, 10},
      {'s', "", 0, 0},
      {'r', "", 64, 10},
      {'r', "", 4, 10},
  };
  ScratchDir dir;
  for (uint32_t buffer : {0u, 4u, 4096u}) {
    SCOPED_TRACE(buffer);
    File file(Wide(dir / "p.bin").c_str(), 0x37);
    ASSERT_TRUE(file.IsOpen());
    if (buffer != 0) {
      ASSERT_TRUE(file.BufferWrites(buffer));
    }
    const uint64_t seeks_before = File::SystemSeeks();
    uint64_t moves = 0;
    char block[64];
    for (const Step& s : kSteps) {
      SCOPED_TRACE(std::string(1, s.op) + s.text + std::to_string(s.value));
      if (s.op == 'w') {
        const uint32_t n = static_cast<uint32_t>(std::strlen(s.text));
        ASSERT_EQ(file.Write(n, s.text), n);
      } else if (s.op == 'r') {
        file.Read(s.value, block);
      } else if (s.op == 's') {
        ASSERT_TRUE(file.SetPosition(s.value));
        ++moves;
      } else {
        ASSERT_TRUE(file.Truncate(s.value));
      }
      EXPECT_EQ(file.GetPosition(), s.position_after);
    }
    EXPECT_EQ(File::SystemSeeks() - seeks_before, moves);
    file.Close();
    // "0123456789", "ab" over 7-8, cut at 5, "Z" at 9 with zeros between.
    EXPECT_EQ(ReadBytes(dir / "p.bin"), std::string("01234\0\0\0\0Z", 10));
  }
}

TEST(File, TruncateShortensOrExtendsAndKeepsThePosition) {
  ScratchDir dir;
  File file(Wide(dir / "t.bin").c_str(), 0x37);
  ASSERT_EQ(file.Write(6, "abcdef"), 6u);
  ASSERT_TRUE(file.SetPosition(2));
  EXPECT_TRUE(file.Truncate(4));
  EXPECT_EQ(file.GetSize(), 4);
  EXPECT_EQ(file.GetPosition(), 2);
  EXPECT_TRUE(file.Truncate(9));  // beyond the end: extended with zeros
  EXPECT_EQ(file.GetSize(), 9);
  file.Close();
  EXPECT_EQ(ReadBytes(dir / "t.bin"), std::string("abcd\0\0\0\0\0", 9));
  EXPECT_FALSE(file.Truncate(0));  // closed
}

TEST(File, ClosedFileAnswersNothing) {
  File file;
  char byte = 0;
  EXPECT_EQ(file.Read(1, &byte), 0u);
  EXPECT_EQ(file.Write(1, "x"), 0u);
  EXPECT_EQ(file.GetPosition(), -1);
  EXPECT_EQ(file.GetSize(), -1);
  EXPECT_FALSE(file.SetPosition(0));
  file.Close();  // harmless
  EXPECT_FALSE(file.Open(nullptr, 0x37));
  EXPECT_FALSE(file.Open(u"", 0x37));
}

TEST(File, RefusesAFolder) {
  ScratchDir dir;
  File file;
  EXPECT_FALSE(file.Open(Wide(dir.path()).c_str(), 0x29));
}

TEST(File, ReadOnlyAttributeMakesACreatedFileReadOnly) {
  ScratchDir dir;
  {
    File file(Wide(dir / "ro").c_str(), 0x37, kFileAttributeReadOnly);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Write(2, "ok"), 2u);  // the creating handle may still write
  }
  struct stat info;
  ASSERT_EQ(stat((dir / "ro").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  File plain(Wide(dir / "rw").c_str(), 0x37, kFileAttributeNormal);
  ASSERT_EQ(stat((dir / "rw").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & 0200, 0u);
}

TEST(File, NonAsciiNamesReachTheDiskAsUtf8) {
  ScratchDir dir;
  File file(Wide(dir / "caf\xC3\xA9.txt").c_str(), 0x37);
  ASSERT_TRUE(file.IsOpen());
  file.Close();
  EXPECT_TRUE(Exists(dir / "caf\xC3\xA9.txt"));
}

// Adds the file position to every byte, so a block decodes right only when
// the filter is told where it lies.
class PositionFilter : public FileFilter {
 public:
  void Decode(uint8_t* bytes, uint32_t count, uint64_t position) override {
    for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] - (position + i));
  }
  void Encode(uint8_t* bytes, uint32_t count, uint64_t position) override {
    for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] + (position + i));
  }
};

TEST(File, FilterEncodesWritesAndDecodesReadsAtTheirPosition) {
  ScratchDir dir;
  PositionFilter filter;
  // Longer than one internal block, so the block boundaries are crossed.
  std::string plain;
  for (int i = 0; i < 10000; ++i) plain += static_cast<char>('a' + i % 26);
  File file(Wide(dir / "f").c_str(), 0x37);
  file.SetFilter(&filter);
  ASSERT_EQ(file.Write(static_cast<uint32_t>(plain.size()), plain.data()), plain.size());
  std::string stored = ReadBytes(dir / "f");
  ASSERT_EQ(stored.size(), plain.size());
  EXPECT_NE(stored, plain);
  EXPECT_EQ(static_cast<uint8_t>(stored[5000]), static_cast<uint8_t>(plain[5000] + 5000));

  char block[7];
  ASSERT_TRUE(file.SetPosition(4100));
  ASSERT_EQ(file.Read(7, block), 7u);
  EXPECT_EQ(std::string(block, 7), plain.substr(4100, 7));
  file.SetFilter(nullptr);
  ASSERT_TRUE(file.SetPosition(4100));
  ASSERT_EQ(file.Read(7, block), 7u);
  EXPECT_EQ(std::string(block, 7), stored.substr(4100, 7));
}

// The same steps on a File that writes at once and on Files that buffer
// their writes (buffers smaller and larger than the pieces, with and without
// a filter): every answer and the bytes on disk are the same.
TEST(File, BufferedWritesReadBackAsWrittenAtOnce) {
  ScratchDir dir;
  std::string big;
  for (int i = 0; i < 300; ++i) big += static_cast<char>('A' + i % 26);
  // Runs the steps on a File and gives every answer and the stored bytes.
  auto run = [&](const char* name, uint32_t buffer, bool filtered) {
    PositionFilter filter;
    File file(Wide(dir / name).c_str(), 0x37);
    if (buffer != 0) {
      EXPECT_TRUE(file.BufferWrites(buffer));
    }
    if (filtered) file.SetFilter(&filter);
    std::string answers;
    auto note = [&answers](int64_t value) { answers += std::to_string(value) + " "; };
    for (int i = 0; i < 40; ++i) note(file.Write(3, "abc"));
    note(file.GetPosition());
    note(file.GetSize());
    note(file.Write(static_cast<uint32_t>(big.size()), big.data()));
    note(file.Write(1, "z"));
    const int64_t end = file.GetPosition();
    note(end);
    note(file.SetPosition(10));
    note(file.Write(4, "PPPP"));
    note(file.GetPosition());
    note(file.GetSize());
    char block[8] = {};
    note(file.Read(8, block));
    answers += std::string(block, 8) + " ";
    note(file.SetPosition(static_cast<uint64_t>(end)));
    note(file.Write(5, "tail!"));
    note(file.Truncate(static_cast<uint64_t>(end) + 2));
    note(file.Write(2, "xy"));
    note(file.GetSize());
    note(file.Flush());
    file.Close();
    return answers + "| " + ReadBytes(dir / name);
  };
  for (bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "filtered" : "plain");
    const std::string direct = run("direct", 0, filtered);
    if (!filtered) {
      EXPECT_NE(direct.find("PPPP"), std::string::npos);  // the patch landed
    }
    for (uint32_t buffer : {1u, 7u, 64u, 4096u}) {
      SCOPED_TRACE(buffer);
      EXPECT_EQ(run("buffered", buffer, filtered), direct);
    }
  }
}

// A disk that takes nothing: the buffered bytes fail where they are handed
// over, and every later write, move and flush fails too, so the first failure
// is the one a caller reports; a reopened File starts afresh.
TEST(File, BufferedWritesShowAFullDisk) {
  File file;
  ASSERT_TRUE(file.OpenNative("/dev/full", kFileAccessWrite | kFileOpenExisting));
  ASSERT_TRUE(file.BufferWrites(16));
  EXPECT_EQ(file.Write(10, "0123456789"), 10u);  // still in the buffer
  EXPECT_EQ(file.Write(10, "0123456789"), 0u);   // the first ten go out and fail
  EXPECT_EQ(file.Write(1, "x"), 0u);
  EXPECT_EQ(file.Write(40, "0123456789012345678901234567890123456789"), 0u);
  EXPECT_FALSE(file.Flush());
  EXPECT_FALSE(file.SetPosition(0));

  ASSERT_TRUE(file.OpenNative("/dev/full", kFileAccessWrite | kFileOpenExisting));
  EXPECT_EQ(file.Write(4, "abcd"), 4u);
  EXPECT_FALSE(file.Flush());
  EXPECT_EQ(file.Write(4, "abcd"), 0u);
  ASSERT_TRUE(file.OpenNative("/dev/full", kFileAccessWrite | kFileOpenExisting));
  EXPECT_FALSE(file.SetPosition(0) && file.Write(4, "abcd") == 4u && file.Flush());
}

TEST(FileByteSink, WritesRewindsAndKnowsWhetherOpen) {
  ScratchDir dir;
  File file;
  FileByteSink sink(&file);
  EXPECT_FALSE(sink.IsOpen());
  EXPECT_EQ(sink.Write("x", 1), 0u);
  EXPECT_FALSE(sink.Rewind());
  ASSERT_TRUE(file.Open(Wide(dir / "sink.css").c_str(), 0x37));
  EXPECT_TRUE(sink.IsOpen());
  EXPECT_EQ(sink.Write("body{}", 6), 6u);
  EXPECT_TRUE(sink.Rewind());
  EXPECT_EQ(file.GetPosition(), 0);
  EXPECT_EQ(sink.Write("BO", 2), 2u);
  file.Close();
  EXPECT_EQ(ReadBytes(dir / "sink.css"), "BOdy{}");
}

}  // namespace
