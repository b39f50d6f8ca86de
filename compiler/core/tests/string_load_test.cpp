// String::LoadFromFile: byte-order marks, the file slot and error 7.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console_capture.h"
#include "core_string.h"
#include "file_filter.h"
#include "file_test_util.h"
#include "string_test_util.h"

namespace {

// One row: the bytes written to disk and the state the target must be in after the load. In the
// rows shown, kind 1 goes with code page 20105, kind 2 with 65002 and kind 3 with 65001.
struct LoadCase {
  std::string bytes;
  int32_t kind;
  int32_t code_page;
  std::string text;  // the target's bytes
  int32_t error;
};

TEST(LoadFromFile, ByteOrderMarkTable) {
  auto capture = std::make_unique<ConsoleCapture>();
  // Strings holding zero bytes need the explicit length, since a plain literal would stop at the
  // first zero. UTF-16 text is expected low byte first whichever mark the file had. In the odd
  // row, 7 bytes less the 2 of the mark leave two whole characters and a lone X: both characters
  // are kept, yet the load fails with error 7.
  const LoadCase kCases[] = {
      {"", 1, 20105, "", 0},
      {"A", 1, 20105, "A", 0},
      {"plain text", 1, 20105, "plain text", 0},
      {std::string("\xFF\xFEh\0i\0", 6), 2, 65002, std::string("h\0i\0", 4), 0},
      {std::string("\xFE\xFF\0h\0i", 6), 2, 65002, std::string("h\0i\0", 4), 0},   // swapped
      {std::string("\xFE\xFF\0h\0iX", 7), 2, 65002, std::string("h\0i\0", 4), 7},  // odd length
      {std::string("\xFF\xFE", 2), 2, 65002, "", 0},
      {"\xEF\xBB\xBF"
       "abc",
       3, 65001, "abc", 0},
      {"\xEF\xBB\xBF", 3, 65001, "", 0},
      {"\xEF\xBB", 1, 20105, "\xEF\xBB", 0},  // too short for the UTF-8 mark
      {"\xEF\xBBx!", 1, 20105, "\xEF\xBBx!", 0},
      {"\xFFx", 1, 20105, "\xFFx", 0},
  };
  ScratchDir dir;
  for (const LoadCase& c : kCases) {
    SCOPED_TRACE(Show(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                      static_cast<uint32_t>(c.bytes.size()), false));
    ASSERT_TRUE(WriteBytes(dir / "in.txt", c.bytes));
    // The target starts out dirty, with text, the wipe flag and a warning, so state that survives
    // the load shows up below. The empty file is the sharpest case: nothing of "old text" may
    // remain.
    String target = Text("old text");
    target.set_wipe_on_release(true);
    target.last_warning = 2;
    String name = WidePath(dir / "in.txt");
    EXPECT_EQ(name.LoadFromFile(&target), c.error == 0);
    EXPECT_EQ(target.kind(), c.kind);
    EXPECT_EQ(target.code_page(), c.code_page);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.data()), target.length()), c.text);
    EXPECT_EQ(target.last_error, c.error);
    EXPECT_EQ(target.last_warning, 0);
    EXPECT_EQ(target.selection_start(), 0u);
    EXPECT_EQ(target.selection_end(), target.length());
    EXPECT_EQ(target.cursor(), -1);
    EXPECT_FALSE(target.wipe_on_release());
    // Two spare bytes past the text are required even when the text is empty.
    EXPECT_GE(target.capacity(), target.length() + 2);
    EXPECT_EQ(Narrow(capture->reporter().SlotText(target.file_slot())), dir / "in.txt");
  }
}

TEST(LoadFromFile, MissingFileOrFolderIsError7NamingTheFile) {
  auto capture = std::make_unique<ConsoleCapture>();
  ScratchDir dir;
  for (const std::string& path : {dir / "missing.htm", dir.path()}) {
    SCOPED_TRACE(path);
    String target;
    EXPECT_FALSE(Text(path).LoadFromFile(&target));
    EXPECT_EQ(target.last_error, 7);
    // The slot is assigned although the load fails, which lets the message name the file.
    EXPECT_GE(target.file_slot(), 0);
    EXPECT_EQ(capture->Take(),
              "Error(core): Could not access file.\n      in file: " + path + "\n");
  }
}

// Inverts every byte, in both directions.
class InvertFilter : public FileFilter {
 public:
  void Decode(uint8_t* bytes, uint32_t count, uint64_t) override { Flip(bytes, count); }
  void Encode(uint8_t* bytes, uint32_t count, uint64_t) override { Flip(bytes, count); }

 private:
  static void Flip(uint8_t* bytes, uint32_t count) {
    // The complement is computed as an int, so the cast cuts it back to a byte: 0xEF becomes 0x10.
    // Flipping twice restores the input, which is why both directions share this.
    for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
  }
};

TEST(LoadFromFile, BytesPassThroughTheFilterMarkIncluded) {
  auto capture = std::make_unique<ConsoleCapture>();
  ScratchDir dir;
  std::string stored =
      "\xEF\xBB\xBF"
      "ok";
  // On disk the mark becomes 10 44 40, which is no known mark. Code page 65001 can only be found
  // if the bytes are decoded before the mark is looked for.
  for (char& c : stored) c = static_cast<char>(~c);
  ASSERT_TRUE(WriteBytes(dir / "hidden", stored));
  InvertFilter filter;
  String target;
  EXPECT_TRUE(WidePath(dir / "hidden").LoadFromFile(&target, &filter));
  EXPECT_EQ(target.code_page(), 65001);
  EXPECT_EQ(All(target), "ok");
}

}  // namespace
