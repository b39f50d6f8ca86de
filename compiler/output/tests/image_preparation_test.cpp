/*
 * Runs the picture preparation functions on generated files and decodes what they return, to show
 * that the result is still a picture of the right kind and size. Source bytes are copied into a
 * heap buffer, which CleanJpeg edits in place and PrepareImageForBook receives by address together
 * with its length, so both can change. MakeScaledImage and ReadImageDimensions start from a path
 * and therefore work on files in a scratch folder. The kit's record of its largest allocation is
 * shared by all ImageKit objects, so a test that reads it resets it first, after building its own
 * pictures.
 */
#include "image_preparation.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "fuzz_seed_util.h"
#include "image_fixtures.h"
#include "image_info.h"
#include "pdb_test_util.h"

namespace {

const std::vector<Rgb> kFour = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// The copy carries no length and no terminator, so callers keep the byte count from the source
// string.
std::unique_ptr<uint8_t[]> Buffer(const std::string& bytes) {
  auto out = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(out.get(), bytes.data(), bytes.size());
  return out;
}

// `w` and `h` may be null, and they are left untouched when decoding fails.
bool Decodes(const uint8_t* data, uint32_t length, uint32_t* w = nullptr, uint32_t* h = nullptr) {
  ImageKit image;
  if (!image.Decode(data, length)) return false;
  if (w) *w = image.width();
  if (h) *h = image.height();
  return true;
}

// A JPEG of about 40,000 bytes: the picture grows until it is that large.
std::string JpegOfAbout40000() {
  // Steps of 4 keep the 4:3 height exact, as in 60 x 45 and 64 x 48, and small enough for the size
  // to creep into the accepted range. An empty result means that no width landed there, which the
  // caller asserts against.
  for (uint32_t w = 60; w < 1200; w += 4) {
    std::string jpeg = MakeJpeg(w, w * 3 / 4, 30, 75);
    if (jpeg.size() >= 38000 && jpeg.size() <= 42000) return jpeg;
  }
  return "";
}

TEST(ImagePreparationTest, CleanJpegDropsMetadataAndNeverGrows) {
  std::string plain = MakeJpeg(64, 48, 10, 75);
  // Adds 5,004 bytes in all: the marker, the two length bytes and the 5,000 of metadata.
  std::string tagged = WithMetadata(plain, 5000);
  auto data = Buffer(tagged);
  uint32_t cleaned = CleanJpeg(uint32_t(tagged.size()), data.get());
  ASSERT_GT(cleaned, 0u);
  // The allowance of 100 bytes leaves room for small differences in the rewritten file but is far
  // below the 5,004 that were added.
  EXPECT_LT(cleaned, plain.size() + 100);
  std::string out(reinterpret_cast<const char*>(data.get()), cleaned);
  // Searching the whole file works because compressed JPEG data follows an FF byte with 00 or a
  // restart marker, so E1 after FF does not turn up there by chance.
  EXPECT_EQ(out.find("\xFF\xE1"), std::string::npos);
  EXPECT_TRUE(Decodes(data.get(), cleaned));

  // Already without metadata: the result would not be shorter, so 0 and the
  // bytes as they were.
  data = Buffer(plain);
  EXPECT_EQ(CleanJpeg(uint32_t(plain.size()), data.get()), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), plain.size()), plain);
  // Starts with the four bytes of a real JPEG, so the refusal has to come from what follows them.
  std::string broken = "\xFF\xD8\xFF\xE0 this is no JPEG at all";
  data = Buffer(broken);
  EXPECT_EQ(CleanJpeg(uint32_t(broken.size()), data.get()), 0u);
  EXPECT_EQ(CleanJpeg(0, data.get()), 0u);
}

TEST(ImagePreparationTest, PicturesAreKeptOrEncodedAgainWithinTheBudget) {
  std::string jpeg40000 = JpegOfAbout40000();
  ASSERT_FALSE(jpeg40000.empty());
  // GIF rows allow 64,246 bytes, which is 64,512 less 266, the size of the mapping block for a
  // palette of 256 colours. A row expected to be kept must therefore fit that smaller figure when
  // it is a GIF.
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t budget;
    bool jpegAllowed;
    bool ok;
    int32_t kind;
    bool keptAsItIs;
    uint32_t most;  // the result's largest allowed size
  } cases[] = {
      {"paletted BMP", MakeBmp(40, 30, 8, kFour), 64512, true, true, kImageBmp, true, 64512},
      {"24-bit BMP, JPEG allowed", MakeBmp(40, 30, 24), 64512, true, true, kImageJpeg, false,
       64512},
      {"24-bit BMP as GIF", MakeBmp(40, 30, 24), 64512, false, true, kImageGif, false, 64246},
      {"40,000-byte JPEG kept", jpeg40000, 64512, true, true, kImageJpeg, true, 64512},
      {"40,000-byte JPEG as GIF", jpeg40000, 64512, false, true, kImageGif, false, 64246},
      {"40,000-byte JPEG in 12,000 bytes", jpeg40000, 12000, true, true, kImageJpeg, false, 12000},
      {"one-frame GIF kept", MakeGif(20, 20, kFour, GifPalette::kGlobal), 64512, true, true,
       kImageGif, true, 64246},
      {"three-frame GIF: its first frame again", MakeGif(20, 20, kFour, GifPalette::kGlobal, "", 3),
       64512, true, true, kImageGif, false, 64246},
      {"PNG", MakePng(50, 40), 64512, true, true, kImageJpeg, false, 64512},
      {"noise that cannot fit 300 bytes", MakeJpeg(300, 300, 100, 90), 300, true, false, kImageJpeg,
       false, 0},
      {"no picture", "plain text", 64512, true, false, kImageUnknown, false, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto data = Buffer(c.bytes);
    uint32_t length = uint32_t(c.bytes.size());
    int32_t kind = -1;
    ASSERT_EQ(PrepareImageForBook(&data, &length, &kind, c.budget, c.jpegAllowed), c.ok);
    // The kind is also checked for refused input: the noisy JPEG is still reported as a JPEG, and
    // plain text as unknown.
    EXPECT_EQ(kind, c.kind);
    if (!c.ok) continue;
    EXPECT_LE(length, c.most);
    // Byte equality is asked of kept BMP and GIF files; a kept JPEG is judged by its kind, its
    // size and whether it decodes.
    if (c.keptAsItIs && c.kind != kImageJpeg) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), length), c.bytes);
    }
    EXPECT_TRUE(Decodes(data.get(), length));
  }
}

TEST(ImagePreparationTest, ScaledCopiesArePaddedAndNamed) {
  ScratchDir dir;
  ImageKit picture;
  FillPicture(&picture, 400, 300, 0);
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t length = 0;
  picture.SetJpegQuality(90);
  ASSERT_TRUE(picture.Encode(kImageJpeg, &bytes, &length));
  std::string file = dir / "cover.jpg";
  ASSERT_TRUE(WriteBytes(file, std::string(reinterpret_cast<const char*>(bytes.get()), length)));

  // A side of 0 is worked out from the 400 x 300 source: height 150 gives 150 * 400 / 300 = 200,
  // and width 100 gives 100 * 300 / 400 = 75. The file name carries the numbers asked for, not
  // those worked out, and ends in .jpg even for GIF output.
  struct Case {
    uint32_t w, h;
    int32_t kind;
    uint32_t outW, outH;
    const char* name;
  } cases[] = {
      {200, 200, kImageGif, 200, 200, "cover_thumb200x200.jpg"},
      {180, 240, kImageJpeg, 180, 240, "cover_thumb180x240.jpg"},
      {0, 150, kImageJpeg, 200, 150, "cover_thumb0x150.jpg"},
      {100, 0, kImageGif, 100, 75, "cover_thumb100x0.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is both input and output: it goes in naming the source and comes back naming the
    // copy, so every round starts from a fresh one.
    String path(Wide(file).c_str());
    std::unique_ptr<uint8_t[]> out;
    uint32_t size = 0;
    ASSERT_TRUE(MakeScaledImage(&path, &out, &size, c.kind, 64512, c.w, c.h));
    EXPECT_EQ(Utf8(path), dir / c.name);
    ImageKit scaled;
    ASSERT_TRUE(scaled.Decode(out.get(), size));
    EXPECT_EQ(scaled.format(), c.kind);
    EXPECT_EQ(scaled.width(), c.outW);
    EXPECT_EQ(scaled.height(), c.outH);
  }

  // 400 x 300 at 200 x 200: 200 x 150, with 25 rows of padding above and below.
  String path(Wide(file).c_str());
  std::unique_ptr<uint8_t[]> out;
  uint32_t size = 0;
  ASSERT_TRUE(MakeScaledImage(&path, &out, &size, kImageGif, 64512, 200, 200));
  ImageKit scaled;
  ASSERT_TRUE(scaled.Decode(out.get(), size));
  EXPECT_EQ(scaled.transparentIndex(), 255);
  const uint8_t* p = scaled.pixels();
  // The top left pixel lies in the padding and serves as the reference. GIF pixels take one byte
  // each, so pixel x of row y is at y * 200 + x.
  auto rowIsFill = [&](uint32_t y) {
    for (uint32_t x = 0; x < 200; ++x) {
      if (p[y * 200 + x] != p[0]) return false;
    }
    return true;
  };
  // The picture fills rows 25 to 174, since 25 + 150 = 175. The checks take both ends of each
  // padding band, and the next line takes the picture's first and last rows.
  for (uint32_t y : {0u, 24u, 175u, 199u}) EXPECT_TRUE(rowIsFill(y)) << y;
  for (uint32_t y : {25u, 174u}) EXPECT_FALSE(rowIsFill(y)) << y;
  EXPECT_FALSE(MakeScaledImage(&path, &out, &size, kImageGif, 100, 200, 200));  // over budget
}

TEST(ImagePreparationTest, DimensionsOfPictureFiles) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / "a.png", MakePng(30, 20)));
  ASSERT_TRUE(WriteBytes(dir / "b.txt", "no picture"));
  uint32_t w = 0, h = 0;
  EXPECT_TRUE(ReadImageDimensions(String(Wide(dir / "a.png").c_str()), &w, &h));
  EXPECT_EQ(w, 30u);
  EXPECT_EQ(h, 20u);
  EXPECT_FALSE(ReadImageDimensions(String(Wide(dir / "b.txt").c_str()), &w, &h));
  EXPECT_FALSE(ReadImageDimensions(String(Wide(dir / "none.png").c_str()), &w, &h));
  EXPECT_FALSE(ReadImageDimensions(String(Wide(dir.path()).c_str()), &w, &h));  // a folder
}

// A PNG whose header claims the size (its CRC right, its data missing).
std::string PngHeaderOnly(uint32_t w, uint32_t h) {
  // The chunk type is part of the string because a PNG checksum covers type and data, though not
  // the length field.
  std::string ihdr = "IHDR";
  for (uint32_t v : {w, h}) {
    for (int k = 3; k >= 0; --k) ihdr.push_back(char(v >> (8 * k)));
  }
  // Bit depth 8, colour type 2 (RGB), then default compression, filter and interlace. With the two
  // sizes that makes 4 + 4 + 5 = 13 data bytes, the 0x0D written below.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), uInt(ihdr.size())));
  std::string out = "\x89PNG\r\n\x1a\n";
  out += std::string("\0\0\0\x0D", 4) + ihdr;
  for (int k = 3; k >= 0; --k) out.push_back(char(crc >> (8 * k)));
  return out;
}

TEST(ImagePreparationTest, HostilePicturesAreRefusedBeforeTheirPixelsCost) {
  std::string gif = MakeGif(64, 64, kFour, GifPalette::kGlobal);
  std::string bmp = MakeBmp(64, 64, 8, kFour);
  std::string jpeg = MakeJpeg(64, 64, 20, 75);
  std::string png = MakePng(64, 64);
  std::string hugeGif = MakeGif(2, 2, kFour, GifPalette::kGlobal);
  for (size_t at : {6u, 8u}) hugeGif[at] = hugeGif[at + 1] = char(0xFF);  // screen 65,535 square
  // The first comma is the descriptor, because the signature, the screen fields and a palette of
  // only 0 and 255 contain none. Width and height follow it at offsets 5 and 7, after left and
  // top.
  const size_t descriptor = hugeGif.find(',');
  for (size_t at : {descriptor + 5, descriptor + 7}) hugeGif[at] = hugeGif[at + 1] = char(0xFF);
  std::string hugeBmp = bmp;
  // Width and height are 32-bit little-endian fields. Clearing their upper halves keeps the value
  // at 65,535; with FF there too, the height would be negative and mean a top-down picture.
  for (size_t at : {18u, 22u}) {
    hugeBmp[at] = hugeBmp[at + 1] = char(0xFF);
    hugeBmp[at + 2] = hugeBmp[at + 3] = 0;
  }
  std::string hugeJpeg = jpeg;
  // FF C0 opens the baseline frame header. Two marker bytes, two length bytes and one precision
  // byte come before the height at 5 and the width at 7.
  const size_t sof = hugeJpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  for (size_t at : {sof + 5, sof + 7}) hugeJpeg[at] = hugeJpeg[at + 1] = char(0xFF);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"GIF cut in its pixels", gif.substr(0, gif.size() - 40)},
      {"BMP cut in its pixels", bmp.substr(0, bmp.size() - 100)},
      {"BMP palette past the end", bmp.substr(0, 62)},
      {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2)},
      {"PNG cut in half", png.substr(0, png.size() / 2)},
      {"GIF of 65,535 x 65,535", hugeGif},
      {"BMP of 65,535 x 65,535", hugeBmp},
      {"JPEG of 65,535 x 65,535", hugeJpeg},
      {"PNG of 65,535 x 65,535", PngHeaderOnly(65535, 65535)},
  };
  // Must come after the fixtures are built, since encoding them goes through the kit as well and
  // would count.
  ImageKit::ResetLargestAllocation();
  int seed = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFuzzSeed("image_prepare", "hostile" + std::to_string(seed++), c.bytes);
    auto data = Buffer(c.bytes);
    uint32_t length = uint32_t(c.bytes.size());
    int32_t kind = -1;
    EXPECT_FALSE(PrepareImageForBook(&data, &length, &kind, 64512, true));
    ImageInfo info;
    std::string copy = c.bytes;
    if (info.ParseGifOrBmp(reinterpret_cast<uint8_t*>(copy.data()), uint32_t(copy.size())) &&
        info.IsUsable()) {
      // What the probe accepts must be safe to map: the writes stay inside.
      std::string out(copy.size() + info.PaletteBlockSize(), '\0');
      info.CopyWithPaletteMapping(reinterpret_cast<uint8_t*>(out.data()));
    }
  }
  // Pixel buffers were never asked for: only small things were allocated.
  EXPECT_LT(ImageKit::LargestAllocation(), 1u << 20);
  EXPECT_LE(ImageKit::LargestAllocation(), ImageKit::kMaxAllocation);
}

TEST(ImagePreparationTest, KitTargetsObeyTheSizeLimit) {
  ImageKit image;
  FillPicture(&image, 8, 8, 0);
  ImageKit::ResetLargestAllocation();
  // Only 200,000 pixels in all, so this refusal is about the length of one side; the next one has
  // a large area as well.
  EXPECT_FALSE(image.Resample(20000, 10));
  EXPECT_FALSE(image.Resample(16384, 16384));  // 256 megapixels
  EXPECT_FALSE(image.Expand(0, 0, 16384, 0, {}));
  // Zero shows that the three refusals came before any buffer was requested. The small resample
  // that follows shows the image can still be used after them.
  EXPECT_EQ(ImageKit::LargestAllocation(), 0u);
  EXPECT_TRUE(image.Resample(16, 4));
}

}  // namespace
