#include "book_writer.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "merge_sort.h"
#include "native_path.h"
#include "path_services.h"

namespace {

constexpr uint32_t kTempNameUnits = 261;

// A path as zero-terminated UTF-16 for the record store; false when the
// String cannot be converted.
bool WidePath(const String& path, String* wide) {
  // The whole text, whatever the String's selection.
  *wide = String(path.data(), path.length(), path.code_page());
  wide->mute = true;
  return !path.empty() && wide->ConvertToUtf16() && wide->AsWideCString() != nullptr;
}

// A fresh file name in the folder of `path` (its current folder when it has
// none). The name is reserved by creating the file, which is then removed
// again, so the book made under it gets the permissions any new file gets.
bool ReserveStagingName(const String& path, String* staged) {
  String folder(path.data(), path.length(), path.code_page());
  folder.mute = true;
  folder.SelectDirectory(true);
  folder.CropToSelection();
  if (folder.length() == 0) {
    folder.InitFromWide(u".");
  }
  char16_t buffer[kTempNameUnits * 4];
  uint32_t capacity = kTempNameUnits * 4;
  if (!CreateTempFileName(folder, buffer, &capacity)) return false;
  staged->InitFromWide(buffer);
  DeleteTree(*staged);
  return true;
}

}  // namespace

BookWriter::BookWriter() {
  for (int32_t& slot : indexRecords) slot = -1;
  char16_t buffer[kTempNameUnits];
  uint32_t capacity = kTempNameUnits;
  // The reserved file keeps the name, and with it the six names made from
  // it, to this run until the destructor deletes it.
  if (CreateTempFileNameInTempDir(buffer, &capacity)) reservedName_.InitFromWide(buffer);
  CreateTemporary(reservedName_, ".mhuf", kOpenForTemporary, &huffFileName, &huffDatabase);
  CreateTemporary(reservedName_, ".mtxt", kOpenForTemporary, &textFileName, &textDatabase);
  CreateTemporary(reservedName_, ".mdic", kOpenForTemporary, &cdicFileName, &cdicDatabase);
  CreateTemporary(reservedName_, ".midx", kOpenForBook, &indexFileName, &indexDatabase);
  CreateTemporary(reservedName_, ".mmed", kOpenForBook, &mediaFileName, &mediaDatabase);
  CreateTemporary(reservedName_, ".frm", kOpenForBook, &layoutFileName, &layoutDatabase);
}

BookWriter::~BookWriter() {
  // The temporaries are deleted with their files, so saving them first
  // would be wasted work.
  DropTemporary(huffDatabase, huffFileName);
  DropTemporary(cdicDatabase, cdicFileName);
  DropTemporary(textDatabase, textFileName);
  DropTemporary(indexDatabase, indexFileName);
  DropTemporary(mediaDatabase, mediaFileName);
  DropTemporary(layoutDatabase, layoutFileName);
  // A staged book takes its place only through an explicit save: a writer
  // given up half way (an exception unwinding the build) leaves the earlier
  // book as it was.
  if (outputDatabase && stagedPath_.empty()) SaveOutputDatabase();
  DiscardOutputDatabase();
  if (!reservedName_.empty()) DeleteTree(reservedName_);
}

void BookWriter::CreateTemporary(const String& prefix, const char* extension, uint32_t flags,
                                 String* fileName, std::unique_ptr<RecordDatabase>* database) {
  if (prefix.empty()) return;
  *fileName = prefix;
  for (const char* c = extension; *c; ++c) fileName->AppendChar(static_cast<uint8_t>(*c));
  fileName->SelectAll();
  String wide;
  if (!WidePath(*fileName, &wide)) return;
  *database = OpenRecordDatabase(wide.AsWideCString(), flags, "TAVR", "TEMP");
}

void BookWriter::DropTemporary(std::unique_ptr<RecordDatabase>& database, const String& fileName) {
  if (database) {
    database->Discard();
    database.reset();
  }
  if (!fileName.empty()) DeleteTree(fileName);
}

bool BookWriter::CloseTemporaryDatabase(std::unique_ptr<RecordDatabase>& database,
                                        const String& fileName) {
  return SaveAndClose(database, fileName, kErrorCannotOpenFile);
}

bool BookWriter::SaveAndClose(std::unique_ptr<RecordDatabase>& database, const String& fileName,
                              int32_t error) {
  if (!database) return true;
  // Saved here rather than by the destructor, whose result is lost: a file
  // that did not reach the disk whole fails the build.
  bool saved = database->Save();
  database->Discard();
  database.reset();
  if (!saved)
    Reporter::ReportError(error, this, Reporter::RegisterText(fileName, kSlotKindFileName));
  return saved;
}

bool BookWriter::CreateOutputDatabase(const String& path, uint32_t compressionCode, bool staged) {
  outputPath = path;
  compression = compressionCode;
  RemoveStagedOutput();
  String target = path;
  if (staged && ReserveStagingName(path, &stagedPath_)) target = stagedPath_;
  String wide;
  if ((!staged || !stagedPath_.empty()) && WidePath(target, &wide)) {
    outputDatabase = OpenRecordDatabase(wide.AsWideCString(), kOpenForBook, "TAVR", "BOOK");
  }
  if (!outputDatabase) {
    RemoveStagedOutput();
    Reporter::ReportError(kErrorCannotWriteOutput, this,
                          Reporter::RegisterText(path, kSlotKindFileName));
    return false;
  }
  return true;
}

bool BookWriter::SaveOutputDatabase() {
  bool saved = SaveAndClose(outputDatabase, outputPath, kErrorCannotWriteOutput);
  if (stagedPath_.empty()) return saved;
  std::string from, to;
  if (saved &&
      !(NativePathFromString(stagedPath_, &from) && NativePathFromString(outputPath, &to) &&
        std::rename(from.c_str(), to.c_str()) == 0)) {
    Reporter::ReportError(kErrorCannotWriteOutput, this,
                          Reporter::RegisterText(outputPath, kSlotKindFileName));
    saved = false;
  }
  if (saved) {
    stagedPath_.Clear();
  } else {
    RemoveStagedOutput();
  }
  return saved;
}

void BookWriter::DiscardOutputDatabase() {
  if (outputDatabase) {
    outputDatabase->Discard();
    outputDatabase.reset();
  }
  RemoveStagedOutput();
}

void BookWriter::RemoveStagedOutput() {
  if (!stagedPath_.empty()) DeleteTree(stagedPath_);
  stagedPath_.Clear();
}

bool BookWriter::CollectPositionEntries(const Storage<IndexPosition>& positions) {
  uint32_t valid = 0;
  for (uint32_t i = 0; i < positions.Count(); ++i) valid += positions[i].indexNumber != -1;
  positionEntries.Clear();
  if (valid == 0) return false;
  std::unique_ptr<IndexPosition[]> items(new (std::nothrow) IndexPosition[valid]);
  std::unique_ptr<IndexPosition[]> scratch(new (std::nothrow) IndexPosition[valid]);
  if (!items || !scratch || !positionEntries.Reserve(valid)) return true;
  uint32_t n = 0;
  for (uint32_t i = 0; i < positions.Count(); ++i) {
    if (positions[i].indexNumber != -1) items[n++] = positions[i];
  }
  // Stable: entries with the same start and length keep the list's order.
  MergeSortRange(
      items.get(), 0, n, scratch.get(), [](const IndexPosition& a, const IndexPosition& b) {
        return a.textStart != b.textStart ? a.textStart < b.textStart : a.length > b.length;
      });
  for (uint32_t i = 0; i < n; ++i) positionEntries.Append(items[i]);
  trailingFlags |= kTrailingPositions;
  return false;
}

bool BookWriter::CollectBreakPositions(const Storage<uint32_t>& positions,
                                       const Storage<uint8_t>& flags) {
  breakPositions.Clear();
  breakFlags.Clear();
  const uint32_t count = positions.Count();
  if (count == 0) return false;
  if (!breakPositions.Reserve(count) || !breakFlags.Reserve(count)) return true;
  for (uint32_t i = 0; i < count; ++i) {
    breakPositions.Append(positions[i]);
    // A missing flag byte counts as 0: the break is rounded down.
    breakFlags.Append(i < flags.Count() ? flags[i] : 0);
  }
  trailingFlags |= kTrailingBreaks;
  return false;
}
