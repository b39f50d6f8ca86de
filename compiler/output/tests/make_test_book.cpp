// make_test_book: a test driver (not a product) that writes a tavr book from
// a plain text file through the book writer, the way the compiler's build
// step drives it, so the container can be checked end to end before the
// compiler's front end exists. Messages go to standard output. Exit status:
// 0 built, 1 built with warnings, 2 failed (bad arguments included).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "book_writer.h"
#include "console_reporter.h"
#include "platform.h"

namespace {

// Filled completely from the command line before any file is opened, so a bad option leaves no
// half-written book. The defaults are what a run without options uses; -1 is handed on unchanged
// as the cover or thumbnail number when none was given.
struct Options {
  std::string textFile, bookFile, title = "Test book", databaseName;
  int32_t codePage = 1252;
  uint32_t compression = kCompressionPalmDoc;
  bool minimise = true, verbose = false, fakeCover = false;
  int32_t cover = -1, thumbnail = -1;
  std::vector<std::string> merged, exth;
  std::vector<std::pair<uint32_t, uint8_t>> breaks;
  std::vector<IndexPosition> positions;
  bool fixedTick = false;
  uint32_t tick = 0;
  // One list for both kinds, so -image and -media files enter the book in the order they stand on
  // the command line.
  std::vector<ImageRecord> images;  // images and media, in book order
  bool limit = true;
};

// One row per option; the usage text is made from this table.
struct OptionRow {
  const char* name;
  const char* argument;  // null: a switch
  const char* help;
  // Gets null for a switch. Returning false makes main print "bad value" and exit with 2, so a row
  // may already have changed the options before it refuses.
  bool (*apply)(Options&, const char*);
};

// Accepts a whole decimal number up to 4294967295 and writes the value only on success. The test
// for an empty text is needed because strtoull would give 0 for it with nothing left over. A
// number too long for 64 bits comes back as the largest one and fails the range test.
bool ParseNumber(const char* text, uint32_t* value) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (!*text || *end || v > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

const OptionRow kOptions[] = {
    {"-codepage", "N", "text code page: 1252 (default) or 65001",
     [](Options& o, const char* a) {
       uint32_t v;
       if (!ParseNumber(a, &v) || (v != 1252 && v != 65001)) return false;
       o.codePage = int32_t(v);
       return true;
     }},
    {"-compression", "N", "1 stored, 2 PalmDOC (default), 17480 huffdic",
     [](Options& o, const char* a) {
       return ParseNumber(a, &o.compression) &&
              (o.compression == 1 || o.compression == 2 || o.compression == 17480);
     }},
    {"-title", "TEXT", "the book's title (full name), in the text code page",
     [](Options& o, const char* a) {
       o.title = a;
       return true;
     }},
    {"-dbname", "TEXT", "an explicit database name",
     [](Options& o, const char* a) {
       o.databaseName = a;
       return true;
     }},
    {"-nominimise", nullptr, "keep file format version 7",
     [](Options& o, const char*) {
       o.minimise = false;
       return true;
     }},
    {"-merge", "FILE", "append the records of a Palm database (repeatable)",
     [](Options& o, const char* a) {
       o.merged.push_back(a);
       return true;
     }},
    {"-break", "POS[:up]", "a page break at a text offset, rounded up with :up (repeatable)",
     [](Options& o, const char* a) {
       std::string s = a;
       // "120:up" gives offset 120 with flag 1, and "120" gives flag 0. The suffix needs something
       // before it, so ":up" alone goes to ParseNumber whole and is refused.
       bool up = s.size() > 3 && s.compare(s.size() - 3, 3, ":up") == 0;
       uint32_t v;
       if (!ParseNumber(s.substr(0, up ? s.size() - 3 : s.size()).c_str(), &v)) return false;
       o.breaks.push_back({v, uint8_t(up)});
       return true;
     }},
    {"-position", "START:LENGTH:INDEX:ENTRY", "a dictionary entry's text span (repeatable)",
     [](Options& o, const char* a) {
       uint32_t v[4];
       std::string s = a;
       for (int i = 0; i < 4; ++i) {
         size_t colon = s.find(':');
         // The first three numbers must be followed by a colon and the fourth must not, so both
         // too few and too many fields are refused. "10:5:0:3" passes: colons are found for i = 0
         // to 2 and none for i = 3.
         if ((colon == std::string::npos) != (i == 3)) return false;
         if (!ParseNumber(s.substr(0, colon).c_str(), &v[i])) return false;
         s = colon == std::string::npos ? "" : s.substr(colon + 1);
       }
       o.positions.push_back({v[0], v[1], int32_t(v[2]), int32_t(v[3])});
       return true;
     }},
    {"-exth", "TYPE:TEXT", "an extended-header record from the build (repeatable)",
     [](Options& o, const char* a) {
       o.exth.push_back(a);
       // main splits the record at its first colon without looking again, so one without a colon
       // has to be refused here. Later colons belong to the text.
       return std::strchr(a, ':') != nullptr;
     }},
    {"-image", "FILE[:gif][:WxH]", "an image: GIF rather than JPEG, a target size (repeatable)",
     [](Options& o, const char* a) {
       std::string s = a;
       ImageRecord image;
       size_t size = s.rfind(':');
       // The last colon starts a size only if an x follows it; then both sides of the x must be
       // numbers. With "a.png:gif:600x800" the size is taken off first, giving 600 by 800, and
       // only then does ":gif" stand at the end, where the next test looks for it.
       if (size != std::string::npos && s.find('x', size) != std::string::npos) {
         std::string wh = s.substr(size + 1);
         size_t x = wh.find('x');
         if (!ParseNumber(wh.substr(0, x).c_str(), &image.width) ||
             !ParseNumber(wh.substr(x + 1).c_str(), &image.height)) {
           return false;
         }
         s.resize(size);
       }
       if (s.size() > 4 && s.compare(s.size() - 4, 4, ":gif") == 0) {
         image.jpegAllowed = 0;
         s.resize(s.size() - 4);
       }
       image.fileName = String(s.data(), uint32_t(s.size()), 65001);
       o.images.push_back(image);
       return true;
     }},
    {"-media", "FILE", "a media file copied as it is (repeatable)",
     [](Options& o, const char* a) {
       ImageRecord media;
       media.fileName = String(a, uint32_t(std::strlen(a)), 65001);
       media.kind = 40;
       // Goes into the images list, so main passes it to AddImageFile like any picture, and
       // -nolimit applies to it as well.
       o.images.push_back(media);
       return true;
     }},
    {"-nolimit", nullptr, "images and media records of any size",
     [](Options& o, const char*) {
       o.limit = false;
       return true;
     }},
    {"-cover", "N", "cover image number",
     [](Options& o, const char* a) {
       uint32_t v;
       if (!ParseNumber(a, &v)) return false;
       o.cover = int32_t(v);
       return true;
     }},
    {"-thumbnail", "N", "thumbnail image number",
     [](Options& o, const char* a) {
       uint32_t v;
       if (!ParseNumber(a, &v)) return false;
       o.thumbnail = int32_t(v);
       return true;
     }},
    {"-fakecover", nullptr, "the cover was generated",
     [](Options& o, const char*) {
       o.fakeCover = true;
       return true;
     }},
    {"-tick", "MS", "a fixed tick count, so the unique id is known",
     [](Options& o, const char* a) {
       o.fixedTick = true;
       // A tick of 0 is a valid choice, which is why a separate flag records that one was given.
       return ParseNumber(a, &o.tick);
     }},
    {"-verbose", nullptr, "print every progress message",
     [](Options& o, const char*) {
       o.verbose = true;
       return true;
     }},
};

void Usage() {
  std::printf("usage: make_test_book [options] TEXT_FILE BOOK_FILE\n");
  for (const OptionRow& row : kOptions) {
    // The column is 34 wide because the longest entry, -position with its argument, takes exactly
    // that; a longer one would push its help text out of line.
    std::string left =
        std::string(row.name) + (row.argument ? " " : "") + (row.argument ? row.argument : "");
    std::printf("  %-34s %s\n", left.c_str(), row.help);
  }
}

// The tick source is a plain function without arguments, so the chosen value has to reach it
// through a variable at this level.
uint32_t fixedTick = 0;
uint32_t FixedTick() { return fixedTick; }

String Text(const std::string& bytes, int32_t codePage) {
  return String(bytes.data(), uint32_t(bytes.size()), codePage);
}

// File names are taken as UTF-8 whatever -codepage says; that option governs the title, the
// database name and the -exth texts.
String Path(const std::string& path) { return Text(path, 65001); }

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> files;
  // Options and file names may be mixed in any order. For an option with a single value the last
  // use wins, while the repeatable ones add up.
  for (int i = 1; i < argc; ++i) {
    const OptionRow* row = nullptr;
    for (const OptionRow& r : kOptions) {
      if (std::strcmp(argv[i], r.name) == 0) row = &r;
    }
    if (!row) {
      // Anything else that starts with a dash is an error, so a file name cannot start with one.
      if (argv[i][0] == '-') {
        std::printf("Error: unknown option %s\n", argv[i]);
        Usage();
        return 2;
      }
      files.push_back(argv[i]);
      continue;
    }
    const char* argument = nullptr;
    if (row->argument) {
      if (i + 1 >= argc) {
        std::printf("Error: %s needs %s\n", row->name, row->argument);
        return 2;
      }
      // The next word is taken as it is, even if it starts with a dash, and the loop then skips
      // it.
      argument = argv[++i];
    }
    if (!row->apply(o, argument)) {
      std::printf("Error: bad value for %s\n", row->name);
      return 2;
    }
  }
  if (files.size() != 2) {
    Usage();
    return 2;
  }
  // Binary mode keeps line ends as they are, so the offsets given to -break and -position count
  // the bytes of the file itself.
  std::ifstream in(files[0], std::ios::binary);
  if (!in) {
    std::printf("Error: cannot read %s\n", files[0].c_str());
    return 2;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  ConsoleReporter console;
  console.SetVerbose(o.verbose);
  // Set before the writer exists, so that whatever it takes from the clock uses the fixed value.
  if (o.fixedTick) {
    fixedTick = o.tick;
    SetTickCountSource(FixedTick);
  }

  int status = 0;
  {
    // The block ends the writer's life before the tick source is reset below, while the console,
    // declared earlier, outlives it.
    BookWriter writer;
    writer.title = Text(o.title, o.codePage);
    if (!o.databaseName.empty()) writer.databaseName = Text(o.databaseName, o.codePage);
    writer.textLength = uint32_t(text.size());
    writer.textCodePage = o.codePage;
    if (o.codePage == 65001) {
      writer.utf8Flag = 1;
      // Added to the flags already there, so other trailing data keeps its bits.
      writer.trailingFlags |= kTrailingMultibyte;
    }
    for (const std::string& m : o.merged) writer.mergedFiles.Append(Path(m));
    writer.coverNumber = o.cover;
    writer.thumbnailNumber = o.thumbnail;
    writer.generatedCover = o.fakeCover;
    // On failure all the writing is skipped and the exit status comes from the writer's last_error
    // and last_warning.
    if (writer.CreateOutputDatabase(Path(files[1]), o.compression)) {
      for (const std::string& record : o.exth) {
        size_t colon = record.find(':');
        // strtoul stops at the colon, so the type is the number in front of it and the text is all
        // that follows.
        writer.exth.SetRecord(uint32_t(std::strtoul(record.c_str(), nullptr, 10)),
                              Text(record.substr(colon + 1), o.codePage), true);
      }
      for (ImageRecord& image : o.images) writer.AddImageFile(image, o.limit);
      // Closed only after the last AddImageFile, and before the text is written.
      writer.CloseTemporaryDatabase(writer.mediaDatabase, writer.mediaFileName);
      writer.CloseTemporaryDatabase(writer.indexDatabase, writer.indexFileName);
      Storage<IndexPosition> positions;
      for (const IndexPosition& p : o.positions) positions.Append(p);
      Storage<uint32_t> breaks;
      Storage<uint8_t> flags;
      // Two lists side by side: flag i belongs to break i, so they must grow together.
      for (auto [at, up] : o.breaks) {
        breaks.Append(at);
        flags.Append(up);
      }
      // A result other than zero means failure. If the position entries fail, the break positions
      // are not collected.
      if (writer.CollectPositionEntries(positions) || writer.CollectBreakPositions(breaks, flags)) {
        Reporter::ReportError(kErrorTrailingBytes, &writer);
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
      // Text records come before AssembleBook, and each step runs only while no error is recorded.
      // SaveOutputDatabase is called in either case.
      if (writer.last_error == 0) writer.WriteTextRecords(bytes, uint32_t(text.size()));
      if (writer.last_error == 0) writer.AssembleBook(o.minimise, bytes, uint32_t(text.size()));
      writer.SaveOutputDatabase();
    }
    // An error outranks a warning. Both are read here because the writer is gone after the block.
    status = writer.last_error != 0 ? 2 : writer.last_warning != 0 ? 1 : 0;
  }
  SetTickCountSource(nullptr);
  return status;
}
