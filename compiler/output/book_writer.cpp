#include "book_writer.h"

#include <memory>
#include <new>

#include "merge_sort.h"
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
  if (outputDatabase) SaveOutputDatabase();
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

bool BookWriter::CreateOutputDatabase(const String& path, uint32_t compressionCode) {
  outputPath = path;
  compression = compressionCode;
  String wide;
  if (WidePath(path, &wide)) {
    outputDatabase = OpenRecordDatabase(wide.AsWideCString(), kOpenForBook, "TAVR", "BOOK");
  }
  if (!outputDatabase) {
    Reporter::ReportError(kErrorCannotWriteOutput, this,
                          Reporter::RegisterText(path, kSlotKindFileName));
    return false;
  }
  return true;
}

bool BookWriter::SaveOutputDatabase() {
  return SaveAndClose(outputDatabase, outputPath, kErrorCannotWriteOutput);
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
