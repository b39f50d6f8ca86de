/*
 * Stores images and media files through BookWriter and reads back the records of its media
 * database: their sizes, their bytes and the kind written into each ImageRecord. Two tests drive a
 * writer directly on files made in a scratch folder; the third runs the make_test_book program and
 * has the inspector judge the finished book. Inputs are matched to results by record number, so
 * the order in which files are added matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_writer.h"
#include "console_capture.h"
#include "image_fixtures.h"
#include "image_info.h"
#include "inspect_util.h"
#include "pdb_test_util.h"

namespace {

const std::vector<Rgb> kPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {253, 254, 255}};

// With no kind given, the record asks for an image whose kind the writer still has to find out;
// the tests pass 40 for media files.
ImageRecord Record(const std::string& path, int32_t kind = kMediaImageToConvert) {
  ImageRecord record;
  record.fileName = String(Wide(path).c_str());
  record.kind = kind;
  return record;
}

std::vector<uint32_t> MediaSizes(BookWriter& writer) {
  std::vector<uint32_t> sizes;
  for (uint32_t i = 0; i < writer.mediaDatabase->GetRecordCount(); ++i) {
    uint32_t size = 0;
    writer.mediaDatabase->GetRecordSize(i, &size);
    sizes.push_back(size);
  }
  return sizes;
}

TEST(BookWriterImagesTest, MediaFilesAreCutIntoRecordsOnlyWithTheLimit) {
  ScratchDir dir;
  std::string media(100000, 'a');
  // Every seventh byte takes the low 8 bits of its index, so the joined records can be compared by
  // content and not just by length.
  for (size_t i = 0; i < media.size(); i += 7) media[i] = char(i);
  ASSERT_TRUE(WriteBytes(dir / "sound.ogg", media));
  for (bool limit : {true, false}) {
    BookWriter writer;
    ImageRecord record = Record(dir / "sound.ogg", 40);
    writer.AddImageFile(record, limit);
    EXPECT_EQ(record.kind, 40);  // media keep their kind
    // With the limit, 100000 bytes fill one record of 64512 and leave 35488 for the next; without
    // it the file stays whole.
    const std::vector<uint32_t> expected =
        limit ? std::vector<uint32_t>{64512, 35488} : std::vector<uint32_t>{100000};
    EXPECT_EQ(MediaSizes(writer), expected);
    std::string joined;
    for (uint32_t i = 0; i < writer.mediaDatabase->GetRecordCount(); ++i) {
      joined += RecordBytes(writer.mediaDatabase.get(), i);
    }
    EXPECT_EQ(joined, media);
  }
}

TEST(BookWriterImagesTest, ImagesGetTheirKindAndBadOnesAPlaceholder) {
  ScratchDir dir;
  ConsoleCapture console;
  ASSERT_TRUE(WriteBytes(dir / "a.gif", MakeGif(20, 20, kPalette, GifPalette::kGlobal)));
  ASSERT_TRUE(WriteBytes(dir / "b.bmp", MakeBmp(20, 20, 8, kPalette)));
  ASSERT_TRUE(WriteBytes(dir / "c.jpg", MakeJpeg(40, 30, 10, 75)));
  // Begins like a JPEG, so it fails on its content and not on its first bytes.
  ASSERT_TRUE(WriteBytes(dir / "broken.jpg", "\xFF\xD8\xFF\xE0 broken"));
  ASSERT_TRUE(WriteBytes(dir / "noise.jpg", MakeJpeg(400, 400, 100, 95)));
  BookWriter writer;
  std::vector<ImageRecord> records = {Record(dir / "a.gif"),       Record(dir / "broken.jpg"),
                                      Record(dir / "b.bmp"),       Record(dir / "c.jpg"),
                                      Record(dir / "missing.png"), Record(dir / "gone.ogg", 40)};
  for (ImageRecord& r : records) writer.AddImageFile(r, true);
  // An image that cannot fit its budget becomes a placeholder too.
  ImageRecord tooLarge = Record(dir / "noise.jpg");
  writer.AddImageRecord(false, tooLarge, &tooLarge.kind);
  EXPECT_EQ(tooLarge.kind, kMediaJpeg);  // without the limit it fits
  std::string output = console.Take();
  EXPECT_NE(output.find("Image invalid and was not built with the book :   " + dir / "broken.jpg"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("media file not found  " + dir / "gone.ogg"), std::string::npos) << output;

  EXPECT_EQ(records[0].kind, kMediaGif);
  EXPECT_EQ(records[1].kind, kMediaImageToConvert);
  EXPECT_EQ(records[2].kind, kMediaBmp);
  EXPECT_EQ(records[3].kind, kMediaJpeg);
  // GIF (with its 13-byte palette block), placeholder, BMP, JPEG,
  // placeholder: the later images keep their numbers.
  std::vector<uint32_t> sizes = MediaSizes(writer);
  // Seven inputs give six records: the missing gone.ogg adds none, while the missing image holds
  // its number with a placeholder.
  ASSERT_EQ(sizes.size(), 6u);
  EXPECT_EQ(sizes[1], 4u);
  EXPECT_EQ(sizes[4], 4u);
  EXPECT_EQ(RecordBytes(writer.mediaDatabase.get(), 1), std::string(4, '\0'));
  EXPECT_EQ(RecordBytes(writer.mediaDatabase.get(), 3).substr(0, 3), "\xFF\xD8\xFF");
  std::string gif = RecordBytes(writer.mediaDatabase.get(), 0);
  EXPECT_NE(gif.find("TVXW"), std::string::npos);
  EXPECT_NE(output.find("Image invalid and was not built with the book :   " + dir / "missing.png"),
            std::string::npos);
}

TEST(BookWriterImagesTest, ABookWithImagesPassesTheChecker) {
  ScratchDir dir;
  std::vector<Rgb> many;
  // i * 3 wraps from entry 86 on (258 becomes 2), but the colours stay distinct because red is i
  // itself.
  for (int i = 0; i < 200; ++i) many.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
  ASSERT_TRUE(WriteBytes(dir / "a.gif", MakeGif(30, 30, many, GifPalette::kLocal)));
  // A negative height in a BMP means that its rows run from top to bottom.
  ASSERT_TRUE(WriteBytes(dir / "b.bmp", MakeBmp(21, -13, 8, kPalette)));
  ASSERT_TRUE(WriteBytes(dir / "c.jpg", WithMetadata(MakeJpeg(50, 40, 10, 75), 3000)));
  ASSERT_TRUE(WriteBytes(dir / "d.png", MakePng(60, 45)));
  ASSERT_TRUE(WriteBytes(dir / "e.ogg", std::string(70000, 'o')));
  std::string text = dir / "book.txt";
  ASSERT_TRUE(WriteBytes(text, std::string(5000, 't')));
  std::string book = dir / "images.tavr";
  CommandResult run =
      RunCommand(std::string(FOLIVANE_BINARY_DIR) + "/tests/make_test_book -image " +
                 dir / "a.gif" + " -image " + dir / "b.bmp" + " -image " + dir / "c.jpg" +
                 " -image " + dir / "d.png:gif" + " -image " + dir / "c.jpg:180x240" + " -media " +
                 dir / "e.ogg" + " -cover 2 -thumbnail 4 " + text + " " + book);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  InspectResult result = RunInspector("--no-reencode " + book);
  EXPECT_EQ(result.exitCode, 0) << result.json;
  // Six files give seven records: the PNG requested as gif is listed as one, c.jpg was passed
  // twice, and 70000 bytes of media are cut into 64512 and 5488.
  EXPECT_TRUE(result.Has("images",
                         "[\"gif\", \"bmp\", \"jpeg\", \"gif\", \"jpeg\", \"media\", "
                         "\"media\"]"))
      << result.json;
}

}  // namespace
