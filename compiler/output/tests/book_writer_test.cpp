/*
 * Checks what a BookWriter leaves on disk and in its fields at its various stages: the temporary
 * databases, the record size, the text records, the collected positions and the output book.
 * Stages are run alone: a test sets the public fields that a stage reads, such as compression and
 * textCodePage, calls it, and looks at last_error, the databases and the console text. Where the
 * end of a writer matters, it lives in an inner scope, because its destruction removes the
 * temporary files and settles an unsaved output.
 */
#include "book_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console_capture.h"
#include "inspect_util.h"
#include "pdb_test_util.h"

namespace {

String PathString(const std::string& path) { return String(Wide(path).c_str()); }

// The six temporary files and the reserved name of a writer.
std::vector<std::string> TemporaryFiles(const BookWriter& writer) {
  std::vector<std::string> files;
  // The tests use this order by index: entry i goes with extensions[i], entry 4 is the media file,
  // and the reserved name comes last as entry 6.
  for (const String* name :
       {&writer.huffFileName, &writer.textFileName, &writer.cdicFileName, &writer.indexFileName,
        &writer.mediaFileName, &writer.layoutFileName}) {
    files.push_back(Utf8(*name));
  }
  std::string reserved = files[0].substr(0, files[0].size() - 5);  // without ".mhuf"
  files.push_back(reserved);
  return files;
}

TEST(BookWriterTest, TemporaryFilesShareOneReservedNameAndAllGo) {
  std::vector<std::string> files;
  {
    BookWriter writer;
    // The names are copied out while the writer lives, since the last loop needs them after it is
    // gone.
    files = TemporaryFiles(writer);
    ASSERT_TRUE(writer.textDatabase && writer.huffDatabase && writer.cdicDatabase &&
                writer.indexDatabase && writer.mediaDatabase && writer.layoutDatabase);
    const char* extensions[] = {".mhuf", ".mtxt", ".mdic", ".midx", ".mmed", ".frm"};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(files[i], files[6] + extensions[i]);
      EXPECT_NE(files[6].find("/qbt"), std::string::npos);
    }
    EXPECT_TRUE(Exists(files[6]));  // still reserved while the writer lives
    // A stage saves its database, as the text records do.
    ASSERT_TRUE(AddBytes(writer.mediaDatabase.get(), "image"));
    // Closing leaves a real file under the .mmed name, so the writer's end has to delete a saved
    // file as well as databases that were never saved.
    EXPECT_TRUE(writer.CloseTemporaryDatabase(writer.mediaDatabase, writer.mediaFileName));
    EXPECT_TRUE(Exists(files[4]));
    // The build stops here with an error: the files still go.
    Reporter::ReportError(kErrorNotEnoughMemory, &writer);
  }
  for (const std::string& f : files) EXPECT_FALSE(Exists(f)) << f;
}

TEST(BookWriterTest, TwoWritersNeverShareTemporaryFiles) {
  // Both writers live at once, so the second has to choose its name while the first still holds
  // its own.
  BookWriter a, b;
  EXPECT_NE(Utf8(a.textFileName), Utf8(b.textFileName));
}

TEST(BookWriterTest, OutputThatCannotBeWrittenIsErrorOneEightyTwo) {
  ScratchDir dir;
  ConsoleCapture console;
  {
    BookWriter writer;
    std::string missing = dir / "no/such/folder/book.tavr";
    // A missing folder already fails when the output is created, unlike the full device below.
    EXPECT_FALSE(writer.CreateOutputDatabase(PathString(missing), kCompressionPalmDoc));
    EXPECT_EQ(writer.last_error, kErrorCannotWriteOutput);
    EXPECT_NE(console.Take().find(missing), std::string::npos);
  }
  struct stat info;
  // Linux lets /dev/full be opened but fails writes to it for lack of space, so creation succeeds
  // and the error comes only with the save. Systems without the device skip this part.
  if (stat("/dev/full", &info) == 0) {
    BookWriter writer;
    ASSERT_TRUE(writer.CreateOutputDatabase(PathString("/dev/full"), kCompressionNone));
    ASSERT_TRUE(AddBytes(writer.outputDatabase.get(), "record 0"));
    EXPECT_FALSE(writer.SaveOutputDatabase());
    EXPECT_EQ(writer.last_error, kErrorCannotWriteOutput);
    // A failed save still gives up the database, so the pointer is empty afterwards just as after
    // a good one.
    EXPECT_FALSE(writer.outputDatabase);
    EXPECT_NE(console.Take().find("/dev/full"), std::string::npos);
  }
}

// A staged book replaces the file at its path only when it is saved; a
// discarded one, or one whose writer ends unsaved, leaves the earlier book as
// it was and no file of its own.
TEST(BookWriterTest, AStagedOutputReplacesTheBookOnlyWhenSaved) {
  ScratchDir dir;
  ConsoleCapture console;
  const std::string path = dir / "book.tavr";
  enum Ending { kSaved, kDiscarded, kWriterEnds };
  for (Ending ending : {kSaved, kDiscarded, kWriterEnds}) {
    SCOPED_TRACE(ending);
    // Written anew for each ending, because the saved pass replaces the earlier book.
    WriteBytes(path, "the earlier book");
    {
      BookWriter writer;
      // The last argument, true, asks for a staged output; the tests that leave it out write
      // straight to the path.
      ASSERT_TRUE(writer.CreateOutputDatabase(PathString(path), kCompressionNone, true));
      ASSERT_TRUE(AddBytes(writer.outputDatabase.get(), "record zero"));
      if (ending == kSaved) {
        EXPECT_TRUE(writer.SaveOutputDatabase());
      } else if (ending == kDiscarded) {
        writer.DiscardOutputDatabase();
      }
    }
    // Listed after the writer has ended, so that a staging file left behind under whatever name
    // would show up as a second entry.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"book.tavr"});
    if (ending == kSaved) {
      auto db = OpenDb(path, kOpenForReading);
      ASSERT_TRUE(db);
      EXPECT_EQ(RecordBytes(db.get(), 0), "record zero");
      struct stat info;
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      // The mask can be read only by setting it, so it is set to 0 and put back at once. With a
      // mask of 022 the book must have 0666 & ~022 = 0644; a staging file that kept private 0600
      // rights would fail here.
      const mode_t mask = umask(0);
      umask(mask);
      EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);  // as any new file
    } else {
      EXPECT_EQ(ReadBytes(path), "the earlier book");
    }
  }
  // A folder that cannot take the book names the book's path.
  BookWriter writer;
  const std::string missing = dir / "no/book.tavr";
  EXPECT_FALSE(writer.CreateOutputDatabase(PathString(missing), kCompressionNone, true));
  EXPECT_EQ(writer.last_error, kErrorCannotWriteOutput);
  EXPECT_NE(console.Take().find(missing), std::string::npos);
}

TEST(BookWriterTest, TheOutputIsWrittenByTheSaveOrAtTheEnd) {
  ScratchDir dir;
  for (bool explicitSave : {true, false}) {
    std::string path = dir / (explicitSave ? "saved.tavr" : "at_end.tavr");
    {
      BookWriter writer;
      ASSERT_TRUE(writer.CreateOutputDatabase(PathString(path), kCompressionPalmDoc));
      EXPECT_EQ(writer.compression, kCompressionPalmDoc);
      ASSERT_TRUE(AddBytes(writer.outputDatabase.get(), "record zero"));
      // Without the explicit save the book is written when the writer ends. This holds for an
      // output that is not staged; a staged one is dropped in the same situation.
      if (explicitSave) {
        EXPECT_TRUE(writer.SaveOutputDatabase());
      }
      EXPECT_EQ(writer.last_error, 0);
    }
    auto db = OpenDb(path, kOpenForReading);
    ASSERT_TRUE(db);
    // The eight bytes cover the 4-byte type and the creator that follows it in the PDB header.
    // Neither is zero-terminated, hence memcmp.
    EXPECT_EQ(std::memcmp(db->GetHeader()->type, "BOOKTAVR", 8), 0);
    EXPECT_EQ(RecordBytes(db.get(), 0), "record zero");
  }
}

// The PalmDOC bound shows in the numbers: 251658240 is 4096 * 61440, so one byte less still gets
// records of 4096 and the exact product moves on to 8192. Huffdic has already left 4096 at
// 220200960, which is 4096 * 53760.
TEST(BookWriterTest, RecordSizeGrowsWithTheText) {
  struct Case {
    uint32_t compression;
    uint64_t length;
    // 0 means that no record size will do. For PalmDOC the last accepted length is 3963617280 =
    // 61440 * 64512, and one byte more gives 0.
    uint32_t size;
  } cases[] = {
      {kCompressionNone, 8192, 4096},           {kCompressionPalmDoc, 251658239, 4096},
      {kCompressionPalmDoc, 251658240, 8192},  // the bounds are exclusive
      {kCompressionPalmDoc, 1006632960, 32768}, {kCompressionNone, 1992294400, 61440},
      {kCompressionHuffdic, 220200960, 8192},   {kCompressionHuffdic, 1887436799, 32768},
      {kCompressionHuffdic, 1887436800, 61440}, {kCompressionPalmDoc, 3963617280, 61440},
      {kCompressionPalmDoc, 3963617281, 0},     {kCompressionHuffdic, 3963617281, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BookWriter::ChooseRecordSize(c.compression, c.length), c.size)
        << c.compression << " " << c.length;
  }
}

TEST(BookWriterTest, TooMuchTextIsErrorTwoTwentyFourAndNoRecords) {
  for (uint32_t compression : {kCompressionNone, kCompressionPalmDoc, kCompressionHuffdic}) {
    BookWriter writer;
    writer.compression = compression;
    const uint8_t byte = 'x';
    // The length is refused before a byte of the text is read.
    writer.WriteTextRecords(&byte, 3963617281u);
    EXPECT_EQ(writer.last_error, kErrorTooMuchText);
    // The refused text leaves the database open and empty, whereas a successful run saves it and
    // clears the pointer.
    ASSERT_TRUE(writer.textDatabase);
    EXPECT_EQ(writer.textDatabase->GetRecordCount(), 0u);
  }
}

std::string SampleText(size_t length, bool utf8) {
  std::string text;
  // The fixed seed gives the same text on every run, so a failure can be repeated.
  std::mt19937 random(5);
  const char* words[] = {"the ",         "reader ",  "and ", "book ", "\xC3\xA9t\xC3\xA9 ",
                         "\xE2\x82\xAC", "caf\xE9 ", "\n",   "page "};
  while (text.size() < length) {
    std::string w = words[random() % 9];
    // Without UTF-8, the two words that start with a multi-byte character become "e". The word
    // with a lone \xE9 stays in both kinds of text, so the UTF-8 samples also contain bytes that
    // are not valid UTF-8.
    if (!utf8 && (w[0] & 0x80) && w.size() > 2) w = "e";
    text += w;
  }
  // The cut gives the exact length and may fall inside a multi-byte character.
  text.resize(length);
  return text;
}

TEST(BookWriterTest, TextRecordsDecodeToTheTextInTheChecker) {
  ScratchDir dir;
  struct Case {
    uint32_t compression;
    size_t length;
    bool utf8;
    // Full records of 4096 and then the rest: 10000 = 4096 + 4096 + 1808, and 5000 = 4096 + 904.
    std::vector<uint32_t> sizes;  // uncompressed bytes per record
  } cases[] = {
      {kCompressionNone, 8192, false, {4096, 4096}},
      {kCompressionPalmDoc, 10000, true, {4096, 4096, 1808}},
      {kCompressionPalmDoc, 1, false, {1}},
      {kCompressionHuffdic, 5000, true, {4096, 904}},  // falls back to PalmDOC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.compression << " " << c.length);
    ConsoleCapture console;
    BookWriter writer;
    writer.compression = c.compression;
    writer.textCodePage = c.utf8 ? 65001 : 1252;
    std::string text = SampleText(c.length, c.utf8);
    writer.WriteTextRecords(reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<uint32_t>(text.size()));
    EXPECT_EQ(writer.last_error, 0);
    EXPECT_FALSE(writer.textDatabase);  // saved and closed
    EXPECT_EQ(writer.recordSize, 4096u);
    // The writer changes its own compression field when it falls back, so a huffdic request ends
    // as 2, the same as PalmDOC. The inspector below has to be given this stored value and not the
    // requested one.
    uint32_t stored = c.compression == kCompressionNone ? 1 : 2;
    EXPECT_EQ(writer.compression, stored);
    if (c.compression == kCompressionHuffdic) {
      EXPECT_NE(console.Take().find("Performing DOC compression instead."), std::string::npos);
    }
    bool signature = false;
    // Writing the text also sets an EXTH record of type 300; its presence is checked here, not its
    // data.
    for (uint32_t i = 0; i < writer.exth.Count(); ++i) signature |= writer.exth.Type(i) == 300;
    EXPECT_TRUE(signature);

    // The writer must stay alive until the inspector has run, since its end deletes this file.
    std::string path = Utf8(writer.textFileName);
    auto db = OpenDb(path, kOpenForReading);
    ASSERT_TRUE(db);
    ASSERT_EQ(db->GetRecordCount(), c.sizes.size());
    std::string dump = dir / "text.out";
    // The temporary database holds text records alone, with no record 0 to describe them, so
    // compression, record size and text length are passed as options.
    InspectResult result = RunInspector(
        "--text-db --compression " + std::to_string(stored) + " --record-size 4096 --text-length " +
        std::to_string(c.length) + " --dump-text " + dump + " " + path);
    EXPECT_EQ(result.exitCode, 0) << result.json;
    EXPECT_EQ(ReadBytes(dump), text);
  }
}

TEST(BookWriterTest, AMissingTextDatabaseIsReportedWithItsName) {
  ConsoleCapture console;
  BookWriter writer;
  // Drops the database before the text is written. The writer keeps the file name in a field of
  // its own, so the message can still name the .mtxt file.
  writer.textDatabase->Discard();
  writer.textDatabase.reset();
  const uint8_t text[] = "text";
  writer.WriteTextRecords(text, 4);
  EXPECT_EQ(writer.last_error, kErrorCannotOpenFile);
  EXPECT_NE(console.Take().find(".mtxt"), std::string::npos);
}

TEST(BookWriterTest, PositionEntriesAreSortedAndTheInvalidLeftOut) {
  BookWriter writer;
  Storage<IndexPosition> positions;
  // The result is false for an empty list and for a filled one alike; trailingFlags is what tells
  // whether entries were collected.
  EXPECT_FALSE(writer.CollectPositionEntries(positions));
  EXPECT_EQ(writer.trailingFlags, 0u);
  positions.Append({50, 5, 0, 1});
  positions.Append({10, 3, 0, 2});
  positions.Append({10, 9, -1, 3});  // invalid
  positions.Append({10, 9, 1, 4});
  positions.Append({10, 3, 0, 5});  // equal to entry 2: stays after it
  EXPECT_FALSE(writer.CollectPositionEntries(positions));
  EXPECT_EQ(writer.trailingFlags, kTrailingPositions);
  std::vector<int32_t> order;
  for (uint32_t i = 0; i < writer.positionEntries.Count(); ++i) {
    order.push_back(writer.positionEntries[i].entryNumber);
  }
  // The first number sorts upwards and the second downwards: {10, 9} comes before both {10, 3},
  // which keep their order of arrival, and {50, 5} is last. Entry 3 is gone because of its -1.
  EXPECT_EQ(order, (std::vector<int32_t>{4, 2, 5, 1}));
}

TEST(BookWriterTest, BreakPositionsAreCopiedWithTheirFlags) {
  BookWriter writer;
  Storage<uint32_t> positions;
  Storage<uint8_t> flags;
  EXPECT_FALSE(writer.CollectBreakPositions(positions, flags));
  EXPECT_EQ(writer.trailingFlags, 0u);
  positions.Append(20);
  positions.Append(9000);
  // One flag byte for two positions: the second flag cannot come from this list, so the writer has
  // to supply it.
  flags.Append(1);
  EXPECT_FALSE(writer.CollectBreakPositions(positions, flags));
  EXPECT_EQ(writer.trailingFlags, kTrailingBreaks);
  ASSERT_EQ(writer.breakPositions.Count(), 2u);
  EXPECT_EQ(writer.breakPositions[1], 9000u);
  EXPECT_EQ(writer.breakFlags[0], 1);
  EXPECT_EQ(writer.breakFlags[1], 0);  // a missing flag byte rounds down
}

}  // namespace
