/*
 * Feeds small GIF, BMP and JPEG byte strings to ImageInfo and checks what its parsers report, then
 * checks the device-colour mapping it writes for a palette. The order of calls matters: a
 * successful parse comes first, PaletteBlockSize then tells how many bytes the output needs beyond
 * the input, and CopyWithPaletteMapping fills a buffer of that size. A GIF gains an extension
 * block in front of its first image descriptor, while a BMP keeps its length and has bytes changed
 * in place. Expected mappings are computed with FindNearestPaletteColor, so the tests hold no
 * table of device colours.
 */
#include "image_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz_seed_util.h"
#include "image_fixtures.h"
#include "palette.h"

namespace {

const std::vector<Rgb> kFour = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// The 4 is the length of the name TVXW. `count` then serves as the length byte of the next
// sub-block, so it must equal mapping.size(), or a reader would look for the closing zero in the
// wrong place.
std::string Tvxw(uint8_t count, const std::string& mapping) {
  std::string block = "\x21\xFF\x04TVXW";
  block.push_back(char(count));
  block += mapping;
  block.push_back('\0');
  return block;
}

TEST(ImageInfoTest, ProbesRecogniseWhatTheyShould) {
  // The explicit length 8 is needed because the bytes contain zeros: built from the bare literal,
  // the string would end after 21 F9 04 01.
  const std::string gce = std::string("\x21\xF9\x04\x01\x00\x00\x02\x00", 8);  // transparent 2
  std::string jpeg = MakeJpeg(16, 16, 0, 75);
  std::string noApp = jpeg;
  // The APP0 length at bytes 4 and 5 counts itself but not the two marker bytes, hence the extra
  // 2: a stored length of 16 removes 18 bytes.
  noApp.erase(2, 2 + (uint8_t(jpeg[4]) << 8 | uint8_t(jpeg[5])));  // drop APP0: FF D8 FF DB
  // The cuts are placed by offset. With four colours a GIF's image descriptor starts at 13 + 12 =
  // 25, so 30 bytes end inside it; a BMP's palette covers bytes 54 to 69, so 60 bytes end inside
  // that.
  struct Case {
    const char* what;
    std::string bytes;
    bool recognised;
    int32_t kind;
    uint32_t paletteCount;
    int16_t transparent;
    bool mapping;
    // Separate from `recognised`: a GIF without a palette parses, yet is not usable.
    bool usable;
  } cases[] = {
      {"GIF with a global palette", MakeGif(4, 3, kFour, GifPalette::kGlobal, gce), true, kInfoGif,
       4, 2, false, true},
      {"GIF with a local palette", MakeGif(4, 3, kFour, GifPalette::kLocal), true, kInfoGif, 4, -1,
       false, true},
      {"GIF without a palette", MakeGif(4, 3, kFour, GifPalette::kNone), true, kInfoGif, 0, -1,
       false, false},
      {"GIF carrying a TVXW block",
       MakeGif(4, 3, kFour, GifPalette::kGlobal, Tvxw(4, "\x01\x02\x03\x04")), true, kInfoGif, 4,
       -1, true, true},
      {"GIF cut short", MakeGif(4, 3, kFour, GifPalette::kGlobal).substr(0, 30), false, kInfoGif, 4,
       -1, false, false},
      {"BMP of height -100", MakeBmp(10, -100, 8, kFour), true, kInfoBmp, 4, -1, false, true},
      {"BMP of 24 bits", MakeBmp(10, 10, 24), false, kInfoBmp, 0, -1, false, false},
      {"BMP whose palette runs past the end", MakeBmp(10, 10, 8, kFour).substr(0, 60), false,
       kInfoBmp, 4, -1, false, false},
      {"JPEG", jpeg, true, kInfoJpeg, 0, -1, false, true},
      {"JPEG without APPn first (FF D8 FF DB)", noApp, false, kInfoNone, 0, -1, false, false},
      {"nothing", "hello", false, kInfoNone, 0, -1, false, false},
  };
  int seed = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFuzzSeed("image_prepare", "probe" + std::to_string(seed++), c.bytes);
    ImageInfo info;
    std::string bytes = c.bytes;
    EXPECT_EQ(info.Parse(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), true),
              c.recognised);
    // The kind is compared for refused input too, since a GIF that is cut short still reports
    // kInfoGif.
    EXPECT_EQ(info.kind, c.kind);
    if (c.recognised) {
      EXPECT_EQ(info.paletteCount, c.paletteCount);
      EXPECT_EQ(info.transparentIndex, c.transparent);
      EXPECT_EQ(info.mappingTable != nullptr, c.mapping);
    }
    EXPECT_EQ(info.IsUsable(), c.usable);
  }
  // The details of two of them.
  std::string bmp = MakeBmp(10, -100, 8, kFour);
  // One object parses two files in turn, so the second Parse has to replace what the first left:
  // the height goes from 100 to 3.
  ImageInfo info;
  ASSERT_TRUE(info.Parse(reinterpret_cast<uint8_t*>(bmp.data()), uint32_t(bmp.size()), true));
  EXPECT_TRUE(info.topDown);
  EXPECT_EQ(info.height, 100);
  std::string tvxw = MakeGif(4, 3, kFour, GifPalette::kGlobal, Tvxw(4, "\x01\x02\x03\x04"));
  ASSERT_TRUE(info.Parse(reinterpret_cast<uint8_t*>(tvxw.data()), uint32_t(tvxw.size()), true));
  EXPECT_EQ(info.mappingCount, 4);
  EXPECT_EQ(info.mappingTable[3], 4);
  // The zero is the terminator that Tvxw puts behind the four mapping bytes.
  EXPECT_EQ(info.byteAfterMapping, 0);
  EXPECT_EQ(info.width, 4);
  EXPECT_EQ(info.height, 3);
}

TEST(ImageInfoTest, PaletteBlocksMapEveryEntryToTheNearestDeviceColour) {
  for (uint32_t colours : {2u, 256u}) {
    SCOPED_TRACE(colours);
    std::vector<Rgb> palette;
    for (uint32_t i = 0; i < colours; ++i) {
      palette.push_back({uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11)});
    }
    std::string gif = MakeGif(16, 16, palette, GifPalette::kGlobal);
    ImageInfo info;
    ASSERT_TRUE(info.ParseGifOrBmp(reinterpret_cast<uint8_t*>(gif.data()), uint32_t(gif.size())));
    // 7 bytes of introducer and name, the length bytes, one byte per colour and a terminator: 7 +
    // 1 + 2 + 1 = 11, or 7 + 2 + 256 + 1 = 266. A GIF sub-block holds at most 255 bytes, so 256
    // entries need two of them.
    const uint32_t size = colours == 256 ? 266 : 11;
    ASSERT_EQ(info.PaletteBlockSize(), size);
    std::string out(gif.size() + size, '\0');
    ASSERT_EQ(info.CopyWithPaletteMapping(reinterpret_cast<uint8_t*>(out.data())),
              gif.size() + size);
    // The block sits right before the first image descriptor.
    const size_t at = info.firstDescriptorOffset;
    EXPECT_EQ(out.substr(0, at), gif.substr(0, at));
    EXPECT_EQ(out.substr(at, 7), "\x21\xFF\x04TVXW");
    EXPECT_EQ(out.substr(at + size), gif.substr(at));
    std::string expected;
    for (uint32_t i = 0; i < colours; ++i) {
      // Entries are split at 128, which gives two sub-blocks of 128 for 256 colours and a single
      // one of 2 for two colours.
      if (i == 0) expected.push_back(char(colours > 128 ? 0x80 : colours));
      if (i == 128) expected.push_back(char(colours - 128));
      const Rgb& c = palette[i];
      // Red sits in the lowest byte of the packed colour, so 10, 20, 30 becomes 0x1E140A.
      expected.push_back(char(FindNearestPaletteColor(c.r | c.g << 8 | c.b << 16)));
    }
    expected.push_back('\0');
    EXPECT_EQ(out.substr(at + 7, size - 7), expected);
  }
}

TEST(ImageInfoTest, BmpPalettesGetDeviceColoursAndTheMarkerColour) {
  std::vector<Rgb> palette = {{10, 20, 30}, {253, 254, 255}, {0, 1, 2}, {255, 255, 255}};
  std::string bmp = MakeBmp(8, 8, 8, palette);
  ImageInfo info;
  ASSERT_TRUE(info.ParseGifOrBmp(reinterpret_cast<uint8_t*>(bmp.data()), uint32_t(bmp.size())));
  EXPECT_EQ(info.PaletteBlockSize(), 0u);
  std::string out(bmp.size(), '\0');
  ASSERT_EQ(info.CopyWithPaletteMapping(reinterpret_cast<uint8_t*>(out.data())), bmp.size());
  for (uint32_t i = 0; i < 4; ++i) {
    const Rgb& c = palette[i];
    // The palette follows 14 + 40 header bytes with four bytes per entry in the order blue, green,
    // red, spare. The device colour goes into the spare byte, for entry 1 at 54 + 4 + 3 = 61.
    EXPECT_EQ(uint8_t(out[54 + 4 * i + 3]), FindNearestPaletteColor(c.r | c.g << 8 | c.b << 16));
    EXPECT_EQ(out.substr(54 + 4 * i, 3), bmp.substr(54 + 4 * i, 3));  // colours stay
  }
  // The first marker colour is entry 1: planes = 1 + 2.
  EXPECT_EQ(uint8_t(out[26]), 3);
  EXPECT_EQ(uint8_t(out[27]), 0);
  // Parsing the output again shows that the index survives in the file itself: a planes field of 3
  // reads back as transparent entry 1.
  ImageInfo again;
  ASSERT_TRUE(again.ParseGifOrBmp(reinterpret_cast<uint8_t*>(out.data()), uint32_t(out.size())));
  EXPECT_EQ(again.transparentIndex, 1);
}

}  // namespace
