/*
 * Follows a mapped file through its states: opened by the constructor, mapped again by Remap and
 * ended by Close. An empty file is open but has no view, so a null data pointer alone does not
 * mean failure; IsOpen tells the two apart. A failed open or a failed Remap leaves the object
 * closed.
 */
#include "mapped_file.h"

#include <gtest/gtest.h>

#include <string>

#include "file_test_util.h"

namespace {

TEST(MappedFile, EmptyFileOpensWithoutAView) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / "empty", ""));
  MappedFile file(Wide(dir / "empty").c_str(), 0x29);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.data(), nullptr);
  EXPECT_EQ(file.size(), 0u);
  EXPECT_TRUE(file.CheckFile());
  EXPECT_TRUE(file.Remap());
  EXPECT_EQ(file.data(), nullptr);
}

TEST(MappedFile, MapsTheWholeFileForReading) {
  ScratchDir dir;
  std::string content(70000, 'x');  // more than one page
  content[0] = 'A';
  content[69999] = 'Z';
  ASSERT_TRUE(WriteBytes(dir / "book.pdb", content));
  MappedFile file(Wide(dir / "book.pdb").c_str(), 0x29);
  ASSERT_TRUE(file.IsOpen());
  ASSERT_EQ(file.size(), 70000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 70000), content);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.data(), nullptr);
  EXPECT_TRUE(Exists(dir / "book.pdb"));
}

TEST(MappedFile, WritableMappingReachesTheFile) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / "rw", "abcdef"));
  {
    // The inner scope ends the mapping before the file is read back, so the check sees what the
    // finished object left in the file.
    MappedFile file(Wide(dir / "rw").c_str(), 0x0B);  // read and write, open existing
    ASSERT_TRUE(file.IsOpen());
    ASSERT_EQ(file.size(), 6u);
    file.data()[2] = 'C';
  }
  EXPECT_EQ(ReadBytes(dir / "rw"), "abCdef");
}

TEST(MappedFile, FailuresLeaveItClosed) {
  ScratchDir dir;
  const struct {
    const char* name;
    uint32_t flags;
  } kCases[] = {{"missing", 0x29}, {"", 0x29}, {"exists", 0x18 | 1}};
  // This file must be there, so that the third case fails because of its flags and not for want of
  // a file.
  ASSERT_TRUE(WriteBytes(dir / "exists", "data"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MappedFile file(Wide(dir / c.name).c_str(), c.flags);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.data(), nullptr);
    EXPECT_FALSE(file.Remap());
  }
}

TEST(MappedFile, RemapSeesTheFileAsItIsNow) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / "grows", "abc"));
  MappedFile file(Wide(dir / "grows").c_str(), 0x29);
  ASSERT_EQ(file.size(), 3u);
  ASSERT_TRUE(WriteBytes(dir / "grows", "abcdefgh"));
  // Remap has to take the size from the file again: it was 3 at the open and is 8 now.
  ASSERT_TRUE(file.Remap());
  ASSERT_EQ(file.size(), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 8), "abcdefgh");
  ASSERT_EQ(std::remove((dir / "grows").c_str()), 0);
  // With the name gone there is nothing to open again, and the failure must close the object
  // rather than keep the old view.
  EXPECT_FALSE(file.Remap());
  EXPECT_FALSE(file.IsOpen());
}

TEST(MappedFile, DeleteOnCloseRemovesTheFileAtCloseOnly) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / "temp", "1234"));
  // The added 0x80 asks for the file to be deleted at the close; 0x29 alone leaves it in place.
  MappedFile file(Wide(dir / "temp").c_str(), 0x29 | 0x80);
  ASSERT_TRUE(file.IsOpen());
  ASSERT_TRUE(file.Remap());  // a remap closes the handles but keeps the file
  EXPECT_TRUE(Exists(dir / "temp"));
  file.Close();
  EXPECT_FALSE(Exists(dir / "temp"));
}

}  // namespace
