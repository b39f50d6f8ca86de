/*
 * Runs the build context through the steps of a build and checks its tables, its temporary text
 * files and its console output. Resetting opens the files; text, media, links, metadata and
 * documents are then recorded; resolving links fills in their targets, and writing hyperlinks
 * replaces the placeholder digits in the text. Resolving therefore has to come before writing
 * whenever links are present. Layout marking, embedded names and code page conversion are tested
 * on their own. Console captures are taken piecewise, because the expected messages are compared
 * whole.
 */
#include "build_context.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "console_capture.h"
#include "file_filter.h"
#include "html_test_util.h"

namespace {

namespace fs = std::filesystem;

// Makes `dir`/`name` of `size` bytes.
std::string MakeFile(const ScratchDir& dir, const std::string& name, size_t size) {
  // The content is filler, so a media kind found for such a file can come only from its media type
  // or its name.
  WriteBytes(dir / name, std::string(size, 'm'));
  return dir / name;
}

// $TMPDIR pointed at a fresh folder for the life of the object.
class TempDirOverride {
 public:
  TempDirOverride() {
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // not outlive a change of that variable.
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_ = old, had_ = true;
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  // Runs before dir_ is destroyed, so TMPDIR no longer names the scratch folder when that goes. A
  // variable that was not set before is removed rather than set to an empty value.
  ~TempDirOverride() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // Lists what lies in the folder now, which lets a test count the temporary files a context has
  // made or left behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
  const ScratchDir& dir() const { return dir_; }

 private:
  ScratchDir dir_;
  std::string old_;
  bool had_ = false;
};

TEST(BuildContext, MediaKindsAndRecordCounts) {
  struct Case {
    const char* media_type;
    const char* name;
    size_t size;
    bool resize;
    uint32_t kind;
    uint32_t records;
  };
  // A record holds 64512 bytes here: that size fits in 1 record and 64513 bytes take 2, 130000
  // take 3 and 200000 take 4. Images count as 1 record at 200000 bytes too, and so does the sound
  // with resizeImages off.
  const Case cases[] = {
      {"", "a.jpg", 50000, true, kMediaImage, 1},
      {"IMAGE/x-anything", "a.bin", 200000, true, kMediaImage, 1},
      {"text/plain", "a.PNG", 10, true, kMediaImage, 1},  // no kind by type: the extension
      {"audio/mpeg", "a.mp3", 200000, true, kMediaMpeg, 4},
      {"audio/mpeg", "b.mp3", 200000, false, kMediaMpeg, 1},
      {"", "a.ogg", 64512, true, kMediaOgg, 1},
      {"audio/x-ogg", "b.dat", 64513, true, kMediaOgg, 2},
      {"AUDIO/WMA", "x", 10, true, kMediaWma, 1},
      {"", "y.wma", 10, true, kMediaWma, 1},
      {"audio/midi", "x", 10, true, kMediaMidi, 1},
      {"", "s.MID", 10, true, kMediaMidi, 1},
      {"", "a.mp3", 10, true, kMediaOther, 1},  // mp3 is known only by its media type
      {"", "a.txt", 130000, true, kMediaOther, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture console;
    ScratchDir dir;
    BuildContext context;
    context.resizeImages = c.resize;
    // Numbering goes on from what was allocated before.
    context.nextMediaRecord = 7;
    // -2 is neither a record number nor the -1 that marks a missing file, so a call that leaves
    // the output alone is noticed.
    int32_t record = -2;
    EXPECT_TRUE(context.EmbedMediaFile(Utf8String(MakeFile(dir, c.name, c.size)),
                                       Utf8String(c.media_type), &record, false, true, 0, 0));
    EXPECT_EQ(record, 7);
    ASSERT_EQ(context.embeddedFiles.Count(), 1u);
    const EmbeddedFileEntry& entry = context.embeddedFiles[0];
    EXPECT_EQ(entry.kind, c.kind);
    EXPECT_EQ(entry.firstRecord, 7);
    // The end is one past the last record: a sound of 4 records starting at 7 ends at 11, and 11
    // is the next number given out.
    EXPECT_EQ(entry.endRecord, 7 + c.records);
    EXPECT_EQ(context.nextMediaRecord, 7 + c.records);
    EXPECT_EQ(console.Take(), "");
  }
}

TEST(BuildContext, OneEntryPerNameJpegAndSize) {
  ConsoleCapture console;
  ScratchDir dir;
  const String a = Utf8String(MakeFile(dir, "a.gif", 10));
  // No file of this name is made. Where the file system minds case, the request can succeed only
  // if the table is searched before the disk.
  const String a_upper = Utf8String(dir / "A.GIF");  // names compare ignoring case
  const String b = Utf8String(MakeFile(dir, "b.gif", 10));
  String b_utf16 = b;  // names compare by character whatever their encoding
  b_utf16.ConvertToUtf16();
  BuildContext context;
  const String none;
  struct Request {
    const String* name;
    bool jpeg;
    uint32_t width, height;
    int32_t record;
  };
  // The key is the name, the JPEG setting and both sizes. A change of one pixel in width or height
  // makes a new entry. The width 65536 + 180 differs from 180 only above the low 16 bits, so it
  // gets record 6 only when the full width is compared; the last request still finds record 2.
  const Request requests[] = {
      {&a, true, 0, 0, 0},      {&a, true, 0, 0, 0},      {&a_upper, true, 0, 0, 0},
      {&a, false, 0, 0, 1},     {&a, false, 180, 240, 2}, {&a, false, 180, 240, 2},
      {&a, false, 181, 240, 3}, {&a, false, 180, 241, 4}, {&b, true, 0, 0, 5},
      {&b_utf16, true, 0, 0, 5}, {&a, false, 65536 + 180, 240, 6}, {&a, false, 180, 240, 2},
  };
  for (const Request& r : requests) {
    int32_t record = -2;
    EXPECT_TRUE(context.EmbedMediaFile(*r.name, none, &record, true, r.jpeg, r.width, r.height));
    EXPECT_EQ(record, r.record);
  }
  // Records 0 to 6, one for each distinct request in the table above.
  EXPECT_EQ(context.embeddedFiles.Count(), 7u);
  // A new build starts a new table.
  ASSERT_TRUE(context.ResetForBuild(true));
  int32_t record = -2;
  EXPECT_TRUE(context.EmbedMediaFile(b, none, &record, true, true, 0, 0));
  EXPECT_EQ(record, 0);
  EXPECT_EQ(context.embeddedFiles.Count(), 1u);
  EXPECT_EQ(console.Take(), "");
}

TEST(BuildContext, AMissingImageIsWarnedOnceAndGetsNoFixup) {
  ScratchDir dir;
  WriteBytes(dir / "empty.gif", "");
  // Three ways for an image to be of no use: absent, without content, or not a regular file. They
  // are expected to give the same warning.
  fs::create_directory(dir / "folder.gif");
  for (const char* name : {"missing.gif", "empty.gif", "folder.gif"}) {
    SCOPED_TRACE(name);
    ConsoleCapture console;
    BuildContext context;
    ImageRef reference;
    reference.targetFile = Utf8String(dir / name);
    reference.position = 5;
    // The first call adds an entry whose first record is -1. The later calls find that entry, so
    // they fail again without a second warning.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(context.AddLinkFixup(reference));
    EXPECT_EQ(context.mediaFixups.Count(), 0u);
    ASSERT_EQ(context.embeddedFiles.Count(), 1u);
    EXPECT_EQ(context.embeddedFiles[0].firstRecord, -1);
    EXPECT_EQ(context.embeddedFiles[0].endRecord, 0u);
    // A failed file uses up no record number, which keeps the numbers of the images after it
    // without a gap.
    EXPECT_EQ(context.nextMediaRecord, 0u);
    EXPECT_EQ(context.last_warning, 73);
    EXPECT_EQ(console.Take(), "Warning(quirebuild): image file not found  " + (dir / name) + "\n");
  }
}

TEST(BuildContext, FixupsOfImagesAndOtherMedia) {
  ConsoleCapture console;
  ScratchDir dir;
  BuildContext context;
  // Fixups carry no JPEG setting of their own in this test; the entries are expected to take it
  // from the context.
  context.jpegAllowed = 0;
  ImageRef picture;
  picture.targetFile = Utf8String(MakeFile(dir, "p.jpg", 10));
  picture.position = 40;
  // Copied after the file name is set, so both references name one file and differ in the
  // thumbnail fields and the position.
  ImageRef thumbnail = picture;
  thumbnail.thumbnail = 1;
  thumbnail.thumbnailWidth = 180;
  thumbnail.thumbnailHeight = 240;
  thumbnail.position = 50;
  ImageRef sound;
  sound.targetFile = Utf8String(MakeFile(dir, "s.ogg", 10));
  sound.position = 60;
  sound.mainFlow = 0;
  EXPECT_TRUE(context.AddLinkFixup(picture));
  EXPECT_TRUE(context.AddLinkFixup(thumbnail));
  EXPECT_TRUE(context.AddLinkFixup(sound));
  ASSERT_EQ(context.mediaFixups.Count(), 3u);
  EXPECT_EQ(context.mediaFixups[0].recordNumber, 0);
  // The thumbnail needs a record of its own although its source file is the one already embedded,
  // because its size is part of the key.
  EXPECT_EQ(context.mediaFixups[1].recordNumber, 1);
  EXPECT_EQ(context.mediaFixups[2].recordNumber, 2);
  EXPECT_EQ(context.mediaFixups[2].textOffset, 60u);
  EXPECT_EQ(context.mediaFixups[2].mainFlow, 0);
  EXPECT_EQ(context.embeddedFiles[0].jpegAllowed, 0);  // the context's setting
  EXPECT_EQ(context.embeddedFiles[1].thumbnailWidth, 180u);
  // A sound referenced as an image draws the unsupported format warning but is still embedded and
  // gets its fixup.
  EXPECT_EQ(console.Take(),
            "Warning(quirebuild): image file format not supported  " + (dir / "s.ogg") + "\n");

  ConsoleCapture package;
  // Embedding the same file from the package, with its media type, is silent. A missing one is
  // reported as a media file, not as an image.
  EXPECT_TRUE(
      context.EmbedPackageMediaFile(Utf8String(dir / "s.ogg"), Utf8String("audio/x-ogg"), true));
  EXPECT_FALSE(context.EmbedPackageMediaFile(Utf8String(dir / "gone.ogg"), String(), true));
  EXPECT_EQ(package.Take(),
            "Warning(quirebuild): media file not found  " + (dir / "gone.ogg") + "\n");
}

// A context with its files open and `text` written as the book text.
void StartText(BuildContext& context, const std::string& text) {
  // An ASSERT returns from the function it stands in, so a failure here ends this helper but not
  // the test that called it. It also requires a function returning void.
  ASSERT_TRUE(context.ResetForBuild(true));
  ASSERT_EQ(context.textFile.Write(text.size(), text.data()), text.size());
}

// Returns the new link so that the caller can change further fields, such as mainFlow for a link
// in the slave text.
LinkRef* AddLink(BuildContext& context, const char* file, const char* anchor, uint32_t position) {
  LinkRef* link = context.linkReferences.AppendNew();
  link->targetFile = Utf8String(file);
  link->targetAnchor = Utf8String(anchor);
  link->position = position;
  return link;
}

FileposRef* AddTarget(BuildContext& context, const char* file, const char* anchor,
                      uint32_t position) {
  FileposRef* target = context.linkTargets.AppendNew();
  target->targetFile = Utf8String(file);
  target->targetAnchor = Utf8String(anchor);
  target->position = position;
  return target;
}

TEST(BuildContext, PatchesTenAndFiveDigitPlaceholders) {
  ConsoleCapture console;
  BuildContext context;
  //                  0         1         2         3         4
  //                  01234567890123456789012345678901234567890123456789
  const std::string main = "<a filepos=XXXXXXXXXX >x</a><img recindex=\"XXXXX\">";
  // The digits of the link start at 11, behind "<a filepos=", and those of the image at 43: 28
  // bytes of link and 15 of "<img recindex=\"".
  StartText(context, main);
  const std::string slave = "<a filepos=XXXXXXXXXX ><img recindex=\"XXXXX\">";
  ASSERT_EQ(context.slaveFile.Write(slave.size(), slave.data()), slave.size());
  AddTarget(context, "/b/one.html", "", 1234567);
  // The largest 32-bit position fills the ten digits exactly, while 1234567 has to be padded with
  // zeros.
  AddTarget(context, "/b/one.html", "end", 4294967295u);
  AddLink(context, "/b/ONE.html", "", 11);
  AddLink(context, "/b/one.html", "END", 11)->mainFlow = 0;
  // The text carries record numbers counted from 1, so record 41 is written as 00042. Record 99998
  // further down becomes 99999, the largest value that fits in five digits.
  context.mediaFixups.AppendNew()->recordNumber = 41;
  context.mediaFixups[0].textOffset = 43;
  MediaFixup* slave_fixup = context.mediaFixups.AppendNew();
  slave_fixup->recordNumber = 99998;
  slave_fixup->textOffset = 38;
  slave_fixup->mainFlow = 0;
  // Puts the slave text behind the main text in one file. Slave offsets are relative to their own
  // text until then: with 50 bytes of main text, the slave link at 11 is patched at 61 and the
  // image at 38 is patched at 88.
  ASSERT_TRUE(context.LoadOutputText());
  EXPECT_EQ(context.SlaveTextOffset(), main.size());
  context.ResolveLinks();
  context.WriteHyperlinks();
  EXPECT_EQ(ReadOpenFile(context.textFile),
            "<a filepos=0001234567 >x</a><img recindex=\"00042\">"
            "<a filepos=4294967295 ><img recindex=\"99999\">");
  // Patching moves about in the file, but the position has to end up behind the whole text again,
  // at 50 + 45 bytes.
  EXPECT_EQ(context.textFile.GetPosition(), static_cast<int64_t>(main.size() + slave.size()));
  EXPECT_EQ(context.last_error, 0);
  EXPECT_EQ(console.Take(), "Info(quirebuild): Resolving hyperlinks\n");
}

// Counts the stretches of the text file read and written (blocks that
// continue the one before count with it) and the bytes written, leaving the
// bytes as they are.
class CountingFilter : public FileFilter {
 public:
  void Decode(uint8_t*, uint32_t count, uint64_t position) override {
    // A block that begins where the previous one ended belongs to the same stretch. Only a jump to
    // another position raises the count.
    if (position != read_end_) ++reads;
    read_end_ = position + count;
  }
  void Encode(uint8_t*, uint32_t count, uint64_t position) override {
    if (position != write_end_) ++writes;
    write_end_ = position + count;
    bytes_written += count;
  }
  uint32_t reads = 0, writes = 0;
  uint64_t bytes_written = 0;

 private:
  // No block ends at this value, so the first block is counted even when it starts at position 0.
  uint64_t read_end_ = UINT64_MAX, write_end_ = UINT64_MAX;
};

// Regression: every placeholder was patched by a move and a write of its
// own, 200,000 calls into the system for a table of contents of 100,000
// links. The text is now read, patched and written back a stretch at a
// time: a handful of writes for 3,000 links over 90 KB, each byte of text
// written back once at most.
TEST(BuildContext, PlaceholdersArePatchedAStretchAtATime) {
  ConsoleCapture console;
  BuildContext context;
  const std::string link = "<a filepos=XXXXXXXXXX >x</a>";  // digits at 11
  const std::string image = "<img recindex=\"XXXXX\">";      // digits at 15
  constexpr uint32_t kLinks = 3000;
  std::string text, expected;
  std::vector<uint32_t> links, images;
  for (uint32_t i = 0; i < kLinks; ++i) {
    links.push_back(static_cast<uint32_t>(text.size()) + 11);
    text += link;
    // Odd links go to the target "far" and even ones to the start of the file, so neighbouring
    // placeholders get different digits and a mix-up between them would show.
    expected += i % 2 == 1 ? "<a filepos=4000000000 >x</a>" : "<a filepos=0000000007 >x</a>";
    if (i % 100 == 0) {
      images.push_back(static_cast<uint32_t>(text.size()) + 15);
      text += image;
      char digits[8];
      // Image k of the list follows link 100 * k and gets record 100 * k, written one higher: for
      // link 100 that is record 100 and the digits 00101.
      std::snprintf(digits, sizeof digits, "%05u", i + 1);
      expected += "<img recindex=\"" + std::string(digits) + "\">";
    }
  }
  StartText(context, text);
  AddTarget(context, "/b/one.html", "", 7);
  AddTarget(context, "/b/one.html", "far", 4000000000u);
  for (uint32_t i = 0; i < kLinks; ++i) AddLink(context, "/b/one.html", i % 2 ? "far" : "", links[i]);
  for (uint32_t i = 0; i < images.size(); ++i) {
    MediaFixup* fixup = context.mediaFixups.AppendNew();
    fixup->recordNumber = static_cast<int32_t>(100 * i);
    fixup->textOffset = images[i];
  }
  // The text written during the setup must reach the disk before the filter is attached, or its
  // writes would be counted as well.
  ASSERT_TRUE(context.textFile.Flush());
  CountingFilter filter;
  context.textFile.SetFilter(&filter);
  context.ResolveLinks();
  context.WriteHyperlinks();
  // Detached before the text is read back, so that the check's own reads are not counted.
  context.textFile.SetFilter(nullptr);
  const std::string patched = ReadOpenFile(context.textFile);
  // Compared as a truth value so that a failure prints 200 characters and not the whole text
  // twice.
  EXPECT_TRUE(patched == expected) << patched.substr(0, 200);
  EXPECT_EQ(context.textFile.GetPosition(), static_cast<int64_t>(text.size()));
  EXPECT_EQ(context.last_error, 0);
  // The text has 3000 * 28 + 30 * 22 = 84660 bytes, which makes two stretches of up to 65536
  // bytes.
  const uint32_t stretches = static_cast<uint32_t>(text.size() / 65536 + 1);
  EXPECT_LE(filter.writes, stretches);
  EXPECT_LE(filter.reads, stretches);
  EXPECT_LE(filter.bytes_written, text.size());
}

// The text files gather their writes; on a disk that takes nothing the
// failure shows at the first hand-over (here the move to the first link's
// digits) as the error of a refused write, and the build has failed.
TEST(BuildContext, AFullDiskFailsTheBuildWhereTheTextIsHandedOver) {
  struct stat info;
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full";
  ConsoleCapture console;
  BuildContext context;
  ASSERT_TRUE(context.ResetForBuild(true));
  // The reset opens the temporary files first; the text file alone is then reopened on the device
  // whose writes fail for want of space.
  ASSERT_TRUE(context.textFile.OpenNative("/dev/full", kFileAccessWrite | kFileOpenExisting));
  const std::string text = "<a filepos=XXXXXXXXXX >x</a>";
  EXPECT_EQ(context.textFile.Write(text.size(), text.data()), text.size());  // buffered
  EXPECT_EQ(context.last_error, 0);
  // The link and its target give WriteHyperlinks digits to patch. Moving to them pushes the
  // buffered text out, and there the write is refused.
  AddLink(context, "a.html", "x", 11);
  AddTarget(context, "a.html", "x", 0);
  context.ResolveLinks();
  context.WriteHyperlinks();
  EXPECT_EQ(context.last_error, 23);
  const std::string out = console.Take();
  EXPECT_NE(out.find("Error(parsing): Could not access file."), std::string::npos) << out;
}

TEST(BuildContext, ARecordNumberBeyondFiveDigitsIsNotWritten) {
  ConsoleCapture console;
  BuildContext context;
  StartText(context, "recindex=\"XXXXX\"");
  // Written one higher, 99999 would need the six digits 100000 and run over the closing quote. The
  // placeholder stays as it was and error 179 is recorded.
  context.mediaFixups.AppendNew()->recordNumber = 99999;
  context.mediaFixups[0].textOffset = 10;
  context.WriteHyperlinks();
  EXPECT_EQ(ReadOpenFile(context.textFile), "recindex=\"XXXXX\"");
  EXPECT_EQ(context.last_error, 179);
}

TEST(BuildContext, TenLinksToOneMissingAnchorWarnOnce) {
  ConsoleCapture console;
  BuildContext context;
  // Filler long enough to hold ten digits at the highest link position used, 119. The text does
  // not matter here, since the warnings and the tables are what is compared.
  StartText(context, std::string(200, '.'));
  AddTarget(context, "/b/a.html", "", 0);
  AddTarget(context, "/b/a.html", "m", 10);
  AddTarget(context, "/b/a.html", "M", 20);  // the same target again: the first added wins
  AddLink(context, "/b/a.html", "m", 100);
  for (uint32_t i = 0; i < 10; ++i) AddLink(context, "/b/a.html", "b", 110 + i);
  context.ResolveLinks();
  // Still in insertion order; the first link to the missing "b" reports it.
  ASSERT_EQ(context.linkReferences.Count(), 11u);
  // The pointer leads into the target table itself, so the context's tables must keep their order
  // while links are resolved.
  EXPECT_EQ(context.linkReferences[0].resolvedTarget, &context.linkTargets[1]);
  EXPECT_EQ(context.linkTargets[1].referenced, 1u);
  EXPECT_EQ(context.linkTargets[2].referenced, 0u);
  EXPECT_EQ(context.linkTargets[0].referenced, 0u);
  for (uint32_t i = 1; i < 11; ++i) {
    EXPECT_EQ(context.linkReferences[i].position, 109 + i);
    EXPECT_EQ(context.linkReferences[i].resolvedTarget, nullptr);
    // Ten links share one missing target; the mark stays on the first in document order, which is
    // the link at position 110.
    EXPECT_EQ(context.linkReferences[i].reportIfUnresolved, i == 1 ? 1u : 0u) << i;
  }
  EXPECT_EQ(context.linkTargets[2].targetAnchor.CompareWithWide(u"M", false), 0);
  // Drops what ResolveLinks printed, so that the next Take returns just the output of
  // WriteHyperlinks.
  console.Take();
  context.WriteHyperlinks();
  EXPECT_EQ(console.Take(),
            "Warning(quirebuild): Hyperlink not resolved:  /b/a.html#b\n"
            "Warning(quirebuild): Some hyperlinks could not be resolved.\n");
}

// Both links to z.html sort behind the single target a.html. Unlike the repeated links of the test
// before, these two keep their marks although they are the same.
TEST(BuildContext, LinksAfterEveryTargetAllKeepTheirReport) {
  ConsoleCapture console;
  BuildContext context;
  StartText(context, std::string(100, '.'));
  AddTarget(context, "/b/a.html", "", 0);
  AddLink(context, "/b/z.html", "", 10);
  AddLink(context, "", "gone", 20);  // a global anchor sorts first: reported
  AddLink(context, "/b/z.html", "", 30);
  context.ResolveLinks();
  EXPECT_EQ(context.linkReferences[0].reportIfUnresolved, 1u);
  EXPECT_EQ(context.linkReferences[1].reportIfUnresolved, 1u);
  EXPECT_EQ(context.linkReferences[2].reportIfUnresolved, 1u);
  console.Take();
  context.WriteHyperlinks();
  // The warnings follow the order in which the links were added, not the sorted order, and an
  // empty file name is shown as "global". The closing summary line comes once.
  EXPECT_EQ(console.Take(),
            "Warning(quirebuild): Hyperlink not resolved:  /b/z.html#\n"
            "Warning(quirebuild): Hyperlink not resolved:  global#gone\n"
            "Warning(quirebuild): Hyperlink not resolved:  /b/z.html#\n"
            "Warning(quirebuild): Some hyperlinks could not be resolved.\n");
  FileposRef probe;
  probe.targetFile = Utf8String("/B/A.HTML");
  probe.targetAnchor = Utf8String("");
  // Added after the links were resolved: a later lookup must find new targets too, and not just
  // those known at that time.
  AddTarget(context, "/b/c.html", "", 77);
  EXPECT_EQ(context.FindLinkTarget(probe), 0u);
  probe.targetFile = Utf8String("/b/C.html");
  EXPECT_EQ(context.FindLinkTarget(probe), 77u);
}

TEST(BuildContext, MetadataBudget) {
  const std::string kib(1024, 'v');
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, std::string>> records;  // type, value
    std::vector<size_t> lengths;                            // of each value afterwards
    int32_t warning, error;
  };
  // The budget is 30720 bytes. In the first case 25600 + 10240 is 5120 too much, which comes off
  // the Review. In the second, 1000 + 3000 + 28000 is 1280 too much: the Review gives its 1000 and
  // the Description 280, leaving 2720. The further Review of 2000 then finds the budget full and
  // is cut to nothing.
  const Case cases[] = {
      {"35 KB with a 10 KB Review: the Review is cut to 5 KB",
       {{100, std::string(25 * 1024, 'a')}, {107, std::string(10 * 1024, 'r')}},
       {25 * 1024, 5 * 1024},
       85,
       0},
      {"the Review, then the Description; later the last Review is the one cut",
       {{107, std::string(1000, 'r')},
        {103, std::string(3000, 'd')},
        {100, std::string(28000, 'a')},
        {107, std::string(2000, 'r')}},
       {0, 2720, 28000, 0},
       85,
       0},
      {"nothing to cut: error 232", {{100, std::string(30721, 'a')}}, {30721}, 0, 232},
      {"exactly 30 KB fits", {{100, std::string(30720, 'a')}}, {30720}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleCapture console;
    BuildContext context;
    for (const auto& [type, value] : c.records) {
      // There is no closing step; the cuts, the warning and the error are read straight after the
      // last record has been collected.
      context.CollectMetadataRecords(Utf8String(value), kCodePageUtf8, type);
    }
    // A value cut to nothing keeps its entry with length 0, so the number of values stays equal to
    // the number of records.
    ASSERT_EQ(context.textMetadataValues.Count(), c.lengths.size());
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      EXPECT_EQ(context.textMetadataValues[static_cast<uint32_t>(i)].length(), c.lengths[i]) << i;
    }
    EXPECT_EQ(context.last_warning, c.warning);
    EXPECT_EQ(context.last_error, c.error);
  }
}

TEST(BuildContext, MetadataIsCutBetweenCharacters) {
  ConsoleCapture console;
  BuildContext context;
  context.CollectMetadataRecords(Utf8String(std::string(30000, 'a')), kCodePageUtf8, 100);
  // 400 two-byte characters: 80 bytes over the budget.
  std::string review;
  for (int i = 0; i < 400; ++i) review += "\xC3\xA9";
  // Numeric records count towards the same budget: 30000 + 4 bytes leave 716 of the 30720, which
  // is 358 whole two-byte characters of the Review.
  context.ReadStartReadingPosition(0);  // 4 bytes
  context.CollectMetadataRecords(Utf8String(review), kCodePageUtf8, 107);
  EXPECT_EQ(context.textMetadataValues[1].length(), 716u);  // 720 allowed less the odd bytes
  EXPECT_EQ(ToUtf8(context.textMetadataValues[1]), review.substr(0, 716));
  EXPECT_EQ(context.last_error, 0);
}

TEST(BuildContext, MetadataReportLines) {
  ConsoleCapture console;
  BuildContext context;
  context.CollectMetadataRecords(Utf8String("A Book"), kCodePageUtf8, 99);
  // The value is stored in the code page given, where the accented letter takes one byte, hence
  // length 4 further down. The console line shows it in UTF-8 all the same.
  context.CollectMetadataRecords(Utf8String("Caf\xC3\xA9"), kCodePageWindows1252, 100);
  context.CollectMetadataRecords(Utf8String("x"), kCodePageUtf8, 200);
  // No label is known for type 113, so its line shows the value alone.
  context.CollectMetadataRecords(Utf8String("other"), kCodePageUtf8, 113);
  context.ReadStartReadingPosition(0x1A2B);
  EXPECT_EQ(console.Take(),
            "Info(quirebuild): Added metadata dc:Title        \"A Book\"\n"
            "Info(quirebuild): Added metadata dc:Creator      \"Caf\xC3\xA9\"\n"
            "Info(quirebuild): Added metadata Short dic label \"x\"\n"
            "Info(quirebuild): Added metadata \"other\"\n"
            "Info(quirebuild): Added metadata Start reading   \"1A2B\"\n");
  EXPECT_EQ(context.textMetadataValues[1].code_page(), kCodePageWindows1252);
  EXPECT_EQ(context.textMetadataValues[1].length(), 4u);
  // The start reading position is kept in the numeric tables, apart from the texts, under type
  // 116. Its report line shows the number in hexadecimal.
  EXPECT_EQ(context.numericMetadataTypes[0], 116u);
}

TEST(BuildContext, GuideText) {
  ConsoleCapture console;
  BuildContext context;
  // The arguments are title, type, href and onclick. An item without a title is dropped with a
  // warning, and nothing is added to the guide text.
  context.ReadGuideReferences(String(), Utf8String("cover"), Utf8String("c.html"), String(),
                              kCodePageUtf8);
  EXPECT_EQ(console.Take(), "Warning(quirebuild): Guide title is empty. Item is ignored\n");
  EXPECT_EQ(context.guideText.length(), 0u);
  context.ReadGuideReferences(Utf8String("Couverture \xC3\xA9"), Utf8String("cover"),
                              Utf8String("c.html#top"), String(), kCodePageUtf8);
  // With an onclick value and no href, the reference carries onclick in its place. The empty type
  // is still written out as an attribute.
  context.ReadGuideReferences(Utf8String("Go"), String(), String(), Utf8String("go()"),
                              kCodePageUtf8);
  EXPECT_EQ(ToUtf8(context.guideText),
            "<reference title=\"Couverture \xC3\xA9\" type=\"cover\" href=\"c.html#top\" />"
            "<reference title=\"Go\" type=\"\" onclick=\"go()\" />");
  EXPECT_EQ(context.guideText.code_page(), kCodePageUtf8);
  EXPECT_EQ(console.Take(), "");
}

TEST(BuildContext, DocumentsAndTheirStart) {
  ConsoleCapture console;
  console.reporter().SetVerbose(true);
  BuildContext context;
  StartText(context, "abc");
  // The target takes the document's file name without the "#part" fragment, and its position is
  // the length of the text written so far, 3 bytes. The message shows the name behind the last
  // slash, with the fragment kept.
  context.BeginDocument(Utf8String("/books/x/chapter.html#part"));
  ASSERT_EQ(context.linkTargets.Count(), 1u);
  EXPECT_EQ(ToUtf8(context.linkTargets[0].targetFile), "/books/x/chapter.html");
  EXPECT_EQ(context.linkTargets[0].targetAnchor.length(), 0u);
  EXPECT_EQ(context.linkTargets[0].position, 3u);
  EXPECT_EQ(context.linkTargets[0].mainFlow, 1);
  EXPECT_EQ(console.Take(), "Info(quirebuild): Parsing file     URL: chapter.html#part\n");
  context.BeginDocument(String());  // nothing for a nameless document
  EXPECT_EQ(context.linkTargets.Count(), 1u);

  bool is_new = false;
  DocumentRecord* frame = context.FindOrAddDocument(Utf8String("f.html"), &is_new);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(is_new);
  EXPECT_EQ(frame->index, 1);  // 0 is the main text
  // The name is matched without regard to case, so the same record comes back and is_new is turned
  // to false.
  EXPECT_EQ(context.FindOrAddDocument(Utf8String("F.HTML"), &is_new), frame);
  EXPECT_FALSE(is_new);
  // A document without a name is added as a new record, and is_new, false since the call before,
  // has to be set to true again.
  DocumentRecord* nameless = context.FindOrAddDocument(String(), &is_new);
  EXPECT_TRUE(is_new);
  EXPECT_EQ(nameless->index, 2);
  String* name = context.AppendDocumentRecord();
  ASSERT_NE(name, nullptr);
  // The main text, f.html, the nameless document and the record just appended.
  EXPECT_EQ(context.documents.Count(), 4u);
}

TEST(BuildContext, BreakPositions) {
  BuildContext context;
  context.AddBreakPosition(100, kBreakSectionStart);
  context.AddBreakPosition(199, kBreakPage);
  // Positions and kinds are kept in two arrays, where entry i of one belongs to entry i of the
  // other.
  ASSERT_EQ(context.breakPositions.Count(), 2u);
  EXPECT_EQ(context.breakPositions[1], 199u);
  EXPECT_EQ(context.breakKinds[0], kBreakSectionStart);
}

TEST(BuildContext, TemporaryFilesGoOnEveryPath) {
  // Declared ahead of the contexts, because a context reserves its temporary names as soon as it
  // is constructed and TMPDIR must point at the scratch folder by then.
  TempDirOverride temp;
  {
    BuildContext context;
    EXPECT_EQ(temp.Entries().size(), 2u);  // the two names are reserved at once
    ASSERT_TRUE(context.ResetForBuild(true));
    // Both files get content, so the check after the block covers files that were opened and
    // written, not just reserved names.
    context.textFile.Write(3, "abc");
    context.slaveFile.Write(3, "def");
  }
  EXPECT_TRUE(temp.Entries().empty());
  {
    ConsoleCapture console;
    BuildContext context;
    ASSERT_TRUE(context.ResetForBuild(true));
    context.CollectMetadataRecords(Utf8String(std::string(40000, 'a')), kCodePageUtf8, 100);
    EXPECT_EQ(context.last_error, 232);  // a failed build
  }
  EXPECT_TRUE(temp.Entries().empty());
  try {
    // The context lives inside the try block: the exception unwinds it before the handler is
    // entered. Without a matching handler its destructor might not run at all.
    BuildContext context;
    ASSERT_TRUE(context.ResetForBuild(true));
    throw std::runtime_error("out of memory in a driver");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(temp.Entries().empty());
}

TEST(BuildContext, NoTemporaryFolderIsError184) {
  TempDirOverride temp;
  // Overwrites the variable that temp has just set; the old value still comes back when temp is
  // destroyed.
  setenv("TMPDIR", (temp.dir() / "missing").c_str(), 1);
  ConsoleCapture console;
  BuildContext context;
  // Constructing the context in a folder that does not exist raises nothing by itself; the failure
  // is reported when the reset wants to open the files.
  EXPECT_FALSE(context.ResetForBuild(true));
  EXPECT_EQ(context.last_error, 184);
  EXPECT_EQ(console.Take(),
            "Error(quirebuild): cannot create the temp file. Please check there is enough disk "
            "space.\n");
}

TEST(OutputCodePage, OnlyWindows1252Stays) {
  // 1252 and 65001, which is UTF-8, come back unchanged. Other values become UTF-8, including -1,
  // which is no code page.
  EXPECT_EQ(OutputCodePage(1252), 1252);
  EXPECT_EQ(OutputCodePage(65001), 65001);
  EXPECT_EQ(OutputCodePage(932), 65001);
  EXPECT_EQ(OutputCodePage(1250), 65001);
  EXPECT_EQ(OutputCodePage(-1), 65001);
}

}  // namespace

namespace {

TEST(BuildContext, EmbeddedFileNames) {
  ScratchDir dir;
  const std::string package = dir / "book";
  struct Case {
    const char* what;
    std::string file;
    bool keep_folders;
    const char* name;  // null: refused with warning 97
  };
  // With the package in "book", the file "bookx/a.png" begins with the same characters but lies in
  // another folder, so comparing the paths as mere prefixes would wrongly accept it. With folders
  // not kept, the place of the file does not matter and its bare name is taken. None of these
  // files is made on disk; the names are worked out from the paths.
  const Case cases[] = {
      {"inside the package folder", package + "/images/a.png", true, "images/a.png"},
      {"one folder above it", dir / "a.png", true, nullptr},
      {"beside it with a longer name", package + "x/a.png", true, nullptr},
      {"only the file name while folders are not kept", dir / "a.png", false, "a.png"},
      {"deeper folders", package + "/a/b/c.ogg", true, "a/b/c.ogg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleCapture console;
    BuildContext context;
    // The package path names the .opf file, and packageFolderIsFile says so. The folder that names
    // are relative to is the part before "book.opf".
    context.packageFolder = Utf8String(package + "/book.opf");
    context.packageFolderIsFile = 1;
    context.keepDynamicFolders = c.keep_folders ? 1 : 0;
    String name;
    const bool registered =
        context.RegisterEmbeddedFileName(&name, Utf8String(c.file), kCodePageWindows1252);
    EXPECT_EQ(registered, c.name != nullptr);
    if (c.name != nullptr) {
      EXPECT_EQ(ToUtf8(name), c.name);
      // The registered name is given back in the code page asked for, not in the UTF-8 of the path
      // passed in.
      EXPECT_EQ(name.code_page(), kCodePageWindows1252);
      EXPECT_EQ(console.Take(), "");
    } else {
      EXPECT_EQ(console.Take(),
                "Warning(quirebuild): Cannot register name in embedding table (file outside of "
                "embedding path, ie., OPF directory) in file: " +
                    c.file + "\n");
    }
  }
}

}  // namespace

namespace {

TEST(StartFreshLayout, AnEmptyRootHoldingTheMainFlow) {
  LayoutNode node;
  node.flags = 1;  // kept: the section's crossable bit
  // The node starts out with wrong values and two children, and the cursor and insertion index
  // with values of their own, so a field that the call fails to reset is noticed.
  node.kind = 9;
  node.contentNumber = 4;
  ASSERT_TRUE(node.InsertChild(LayoutNode(), -1));
  ASSERT_TRUE(node.InsertChild(LayoutNode(), -1));
  LayoutNode dummy;
  LayoutNode* cursor = &dummy;
  int32_t insertion = 5;
  ASSERT_TRUE(StartFreshLayout(&node, &cursor, &insertion));
  // A null cursor with insertion -1 is the state in which no frame has entered the layout yet.
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(insertion, -1);
  EXPECT_EQ(node.kind, kLayoutContainer);
  EXPECT_EQ(node.value, 0u);
  EXPECT_EQ(node.orientation, 0u);
  EXPECT_EQ(node.contentNumber, -1);
  EXPECT_EQ(node.flags, 1u);
  ASSERT_EQ(node.ChildCount(), 1u);
  // The single child is the main flow: a container with value 1 and content number 0, where the
  // root has 0 and -1.
  const LayoutNode& flow = node.Child(0);
  EXPECT_EQ(flow.kind, kLayoutContainer);
  EXPECT_EQ(flow.value, 1u);
  EXPECT_EQ(flow.contentNumber, 0);
  EXPECT_EQ(flow.ChildCount(), 0u);
}

TEST(BuildContext, EveryDocumentGetsAFreshLayout) {
  ConsoleCapture console;
  BuildContext context;
  StartText(context, "");
  context.BeginDocument(Utf8String("/b/a.html"));
  // A document without a name adds no link target, but it still gets a layout of its own.
  context.BeginDocument(String());
  ASSERT_EQ(context.sectionLayouts.Count(), 2u);
  EXPECT_EQ(context.sectionLayouts[1].tree.ChildCount(), 1u);
  // No text was written, so the second document's layout starts at 0 like the first one's.
  EXPECT_EQ(context.sectionLayouts[1].start, 0u);
  EXPECT_EQ(context.layoutCursor, nullptr);
  EXPECT_EQ(context.layoutInsertion, -1);
  ASSERT_TRUE(context.ResetForBuild(true));
  EXPECT_EQ(context.sectionLayouts.Count(), 0u);
}

TEST(BuildContext, MarkReachableSections) {
  struct Case {
    const char* what;
    std::vector<uint32_t> starts;                    // of the layouts, in creation order
    std::vector<std::pair<uint32_t, bool>> targets;  // position, referenced; in order added
    std::vector<int> reachable;
  };
  // A referenced target marks the last layout that starts at or before it: with starts 0, 100 and
  // 200, position 220 marks the third and leaves the second alone. Targets are taken in the order
  // added. In the case where 150 comes first, it marks the last layout and ends the walk, so the
  // target at 20 is not looked at and the first layout stays unmarked.
  const Case cases[] = {
      {"one target per section", {0, 100, 200}, {{50, true}, {150, true}, {250, true}}, {1, 1, 1}},
      {"unreferenced targets mark nothing", {0, 100, 200}, {{50, false}, {150, true}}, {0, 1, 0}},
      {"a target at a section's start belongs to it", {0, 100}, {{100, true}}, {0, 1}},
      {"a jump over a section", {0, 100, 200}, {{10, true}, {220, true}}, {1, 0, 1}},
      {"targets before the first layout start", {50, 100}, {{10, true}, {60, true}}, {1, 0}},
      {"once the last layout is marked the walk ends", {0, 100}, {{150, true}, {20, true}}, {0, 1}},
      {"no layouts", {}, {{10, true}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuildContext context;
    for (uint32_t start : c.starts) context.sectionLayouts.AppendNew()->start = start;
    for (auto [position, referenced] : c.targets) {
      FileposRef* target = context.linkTargets.AppendNew();
      target->position = position;
      target->referenced = referenced ? 1 : 0;
    }
    // Depends on the layouts being in order of their starts and on the referenced marks, which
    // this test sets by hand.
    context.MarkReachableSections();
    std::vector<int> marks;
    for (uint32_t i = 0; i < context.sectionLayouts.Count(); ++i) {
      marks.push_back(context.sectionLayouts[i].reachable);
    }
    EXPECT_EQ(marks, c.reachable);
  }
}

}  // namespace

namespace {

// Characters the book's code page lacks are lost without -unicode: the
// warning names the text, cut to 60 characters, and says that -unicode
// keeps them (regression: it said only that a conversion was inexact).
TEST(ConvertForBook, NamesTheTextThatLostCharacters) {
  std::string long_title;
  // Three UTF-8 bytes for each of the 70 characters. The warning keeps 60 of them, which is why
  // the expected text is cut at 180 bytes.
  for (int i = 0; i < 70; ++i) long_title += "\xE6\x9C\xAC";  // U+672C
  const std::string warning =
      "Warning(quirebuild): The book's code page lacks characters of this text, which became "
      "\"?\" (-unicode keeps them):  ";
  const struct {
    std::string text;  // UTF-8
    int32_t code_page;
    std::string converted;
    std::string console;
  } kCases[] = {
      {"caf\xC3\xA9", kCodePageWindows1252, "caf\xE9", ""},
      {"\xE7\xAC\xAC\xE4\xB8\x80 1", kCodePageWindows1252, "?? 1",
       warning + "\xE7\xAC\xAC\xE4\xB8\x80 1\n"},
      {long_title, kCodePageWindows1252, std::string(70, '?'),
       warning + long_title.substr(0, 180) + "\n"},
      {"\xE7\xAC\xAC", kCodePageUtf8, "\xE7\xAC\xAC", ""},
  };
  for (const auto& c : kCases) {
    ConsoleCapture console;
    // A new context for each text, so last_warning starts at 0 and a warning from the case before
    // cannot carry over.
    BuildContext context;
    String text = Utf8String(c.text);
    // Lost characters are a warning and not a failure: the call returns true even when the whole
    // text has become question marks.
    EXPECT_TRUE(ConvertForBook(text, c.code_page, &context)) << c.text;
    text.SelectAll();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data()), text.length()), c.converted);
    EXPECT_EQ(console.Take(), c.console) << c.text;
    // 124 is expected exactly when a message was printed; a conversion without loss leaves no
    // warning behind.
    EXPECT_EQ(context.last_warning, c.console.empty() ? 0 : 124);
  }
}

}  // namespace
