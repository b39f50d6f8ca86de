// Large buffers: which ones are given the huge-page hint, and how much of
// them.

#include "large_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core_string.h"
#include "file_test_util.h"
#include "string_test_util.h"

namespace {

constexpr size_t kMB = size_t{1} << 20;

TEST(LargeBuffer, HintCoversTheWholeHugePagesInsideALargeBuffer) {
  const struct {
    size_t bytes;
    size_t least, most;  // bytes hinted
  } kCases[] = {
      {0, 0, 0},
      {1, 0, 0},
      {kLargeBufferBytes - 1, 0, 0},
      // At least the buffer less a 2 MB head and tail, never more than it.
      {kLargeBufferBytes, 0, kLargeBufferBytes},
      {9 * kMB, 6 * kMB, 8 * kMB},
      {16 * kMB + 5, 14 * kMB, 16 * kMB},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes");
    const uint64_t before = LargeBufferBytesAdvised();
    void* data = AllocateLargeBuffer(c.bytes == 0 ? 1 : c.bytes);
    ASSERT_NE(data, nullptr);
    const uint64_t hinted = LargeBufferBytesAdvised() - before;
    EXPECT_GE(hinted, c.least);
    EXPECT_LE(hinted, c.most);
    EXPECT_EQ(hinted % (2 * kMB), 0u);
    // The memory is the caller's to use and to free as any malloc block.
    std::memset(data, 0x5A, c.bytes == 0 ? 1 : c.bytes);
    std::free(data);
  }
}

// A page loaded whole and an attribute as long as it are the buffers a page
// of one huge attribute is made of: each came fresh and 4 KB page by 4 KB
// page from the kernel before.
TEST(LargeBuffer, WholeTextsOfStringsAreHinted) {
  const std::string page(10 * kMB, 'a');
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / "page.html", page));

  uint64_t before = LargeBufferBytesAdvised();
  String loaded;
  ASSERT_TRUE(WidePath(dir / "page.html").LoadFromFile(&loaded));
  EXPECT_GE(LargeBufferBytesAdvised() - before, 6 * kMB) << "file loaded";

  before = LargeBufferBytesAdvised();
  loaded.SetSelection(1, static_cast<uint32_t>(page.size() - 1));
  String value;
  value.Assign(loaded);
  EXPECT_EQ(value.length(), page.size() - 2);
  EXPECT_GE(LargeBufferBytesAdvised() - before, 6 * kMB) << "selection copied";

  before = LargeBufferBytesAdvised();
  loaded.SelectAll();
  ASSERT_TRUE(loaded.ConvertToUtf16());
  EXPECT_GE(LargeBufferBytesAdvised() - before, 16 * kMB) << "converted";

  // Small texts stay as they were.
  before = LargeBufferBytesAdvised();
  String small = Text("short");
  small.Append(Text(" and short"));
  EXPECT_EQ(LargeBufferBytesAdvised(), before);
}

}  // namespace
