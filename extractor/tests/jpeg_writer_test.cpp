/*
 * Writes small images with JpegWriter and inspects the files in two ways: by their raw JPEG
 * markers, for the kind of frame and the size of the Huffman tables, and by decoding them with
 * libjpeg, for size and colours. The remaining tests expect failures to come back as a nonzero
 * result with a message in lastError(), and the writer to stay usable afterwards.
 */
#include "jpeg_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "decoded_jpeg.h"
#include "test_dir.h"

namespace {

// A file that cannot be opened gives an empty vector, which the callers' size checks turn into a
// test failure.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Index of the first marker 0xFF `code` in the file, or -1.
long FindMarker(const std::vector<uint8_t>& bytes, uint8_t code) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == code) return long(i);
  }
  return -1;
}

TEST(JpegWriter, OneWhitePixelIsBaselineJpegOfOnePixel) {
  TestDir dir;
  const std::string path = dir.path() + "/white.jpg";
  const uint8_t white[3] = {255, 255, 255};
  JpegWriter writer(1, 1, 75, 0);
  ASSERT_EQ(0, writer.writeFile(path.c_str(), white)) << writer.lastError();
  EXPECT_TRUE(writer.lastError().empty());

  std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(0xFF, bytes[0]);
  EXPECT_EQ(0xD8, bytes[1]);  // start of image
  EXPECT_GE(FindMarker(bytes, 0xC0), 0) << "baseline frame header (SOF0) expected";
  EXPECT_EQ(-1, FindMarker(bytes, 0xC2)) << "no progressive frame";

  DecodedJpeg d = DecodeJpeg(path);
  EXPECT_EQ(1, d.width);
  EXPECT_EQ(1, d.height);
  ASSERT_EQ(3, d.components);
  // JPEG is lossy, so white is checked with a small tolerance.
  for (uint8_t v : d.pixels) EXPECT_GE(v, 250);
}

// Total length of all DHT (Huffman table) segments, walking the marker
// segments from the start of the file up to the start of scan.
size_t HuffmanTableBytes(const std::vector<uint8_t>& bytes) {
  size_t total = 0;
  size_t i = 2;  // after SOI
  while (i + 4 <= bytes.size() && bytes[i] == 0xFF && bytes[i + 1] != 0xDA) {
    // The length is big-endian and counts its own two bytes but not the marker's two, hence the
    // step of 2 + length: a segment of length 31 takes 33 bytes. The walk must stop at the start
    // of scan (0xDA), because the compressed data after that header has no lengths to follow.
    const size_t length = size_t(bytes[i + 2]) << 8 | bytes[i + 3];
    if (bytes[i + 1] == 0xC4) total += length;
    i += 2 + length;
  }
  return total;
}

TEST(JpegWriter, HuffmanTablesAreOptimised) {
  // Optimised tables are fitted to the image, so a flat image needs a few
  // codes, while libjpeg's standard tables carry 2 x (12 + 162) symbols.
  TestDir dir;
  const std::string path = dir.path() + "/flat.jpg";
  std::vector<uint8_t> pixels(16 * 16 * 3, 200);
  JpegWriter writer(16, 16, 75, 0);
  ASSERT_EQ(0, writer.writeFile(path.c_str(), pixels.data())) << writer.lastError();
  const size_t table_bytes = HuffmanTableBytes(ReadBytes(path));
  // A walk that found no table at all would also pass the upper limit. The standard tables come to
  // 348 symbols plus 17 bytes for each of four tables, 416 bytes before the length fields.
  EXPECT_GT(table_bytes, 0u);
  EXPECT_LT(table_bytes, 150u) << "standard tables take over 400 bytes";
}

TEST(JpegWriter, RowsKeepTheirOrderAndColours) {
  // 8 x 16: top half red, bottom half blue; the decoded image keeps them apart.
  TestDir dir;
  const std::string path = dir.path() + "/rows.jpg";
  const int w = 8, h = 16;
  std::vector<uint8_t> pixels(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &pixels[(size_t(y) * w + x) * 3];
      p[0] = y < h / 2 ? 255 : 0;
      p[2] = y < h / 2 ? 0 : 255;
    }
  }
  for (int smoothing : {0, 10}) {
    JpegWriter writer(w, h, 75, smoothing);
    ASSERT_EQ(0, writer.writeFile(path.c_str(), pixels.data())) << "smoothing " << smoothing;
    DecodedJpeg d = DecodeJpeg(path);
    ASSERT_EQ(w, d.width);
    ASSERT_EQ(h, d.height);
    // The first and last rows lie farthest from the colour edge at y = 8, where compression and
    // smoothing mix red and blue. The wide limits of 200 and 60 allow for the remaining loss.
    const std::vector<uint8_t> top = d.at(0, 0);
    const std::vector<uint8_t> bottom = d.at(0, h - 1);
    EXPECT_GT(top[0], 200) << "smoothing " << smoothing;
    EXPECT_LT(top[2], 60) << "smoothing " << smoothing;
    EXPECT_LT(bottom[0], 60) << "smoothing " << smoothing;
    EXPECT_GT(bottom[2], 200) << "smoothing " << smoothing;
  }
}

TEST(JpegWriter, FailuresAreReportedNotFatal) {
  TestDir dir;
  const uint8_t white[3] = {255, 255, 255};
  // The first two paths cannot be opened for writing. /dev/full opens normally and refuses the
  // data for lack of space, so the writer has to notice failed writes as well.
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing folder", dir.path() + "/no/such/folder/out.jpg"},
      {"path is a folder", dir.path()},
      {"full device", "/dev/full"},
  };
  for (const Case& c : cases) {
    JpegWriter writer(1, 1, 75, 0);
    EXPECT_NE(0, writer.writeFile(c.path.c_str(), white)) << c.what;
    EXPECT_NE(std::string::npos, writer.lastError().find(c.path))
        << c.what << ": " << writer.lastError();
  }
  // The same writer works again after a failure.
  JpegWriter writer(1, 1, 75, 0);
  EXPECT_NE(0, writer.writeFile("/dev/full", white));
  const std::string good = dir.path() + "/after.jpg";
  EXPECT_EQ(0, writer.writeFile(good.c_str(), white)) << writer.lastError();
  // A success must also clear the message that the failure before it left.
  EXPECT_TRUE(writer.lastError().empty());
}

TEST(JpegWriter, EmptyImageIsRejected) {
  TestDir dir;
  const std::string path = dir.path() + "/empty.jpg";
  const uint8_t white[3] = {255, 255, 255};
  // The size has to be refused without leaving a file behind. A negative width matters because,
  // converted to an unsigned size, it would become a huge number.
  for (auto [w, h] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-3, 5}}) {
    JpegWriter writer(w, h, 75, 0);
    EXPECT_NE(0, writer.writeFile(path.c_str(), white)) << w << "x" << h;
    EXPECT_FALSE(std::filesystem::exists(path)) << w << "x" << h;
  }
}

}  // namespace
