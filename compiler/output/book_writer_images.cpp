// BookWriter: image and media records.
#include <memory>

#include "book_writer.h"
#include "file.h"
#include "image_info.h"
#include "image_preparation.h"

namespace {

// Turns the book's image and media files into records appended to the media database. AddImageFile
// splits the work by kind: an image to convert goes through AddImageRecord, which loads or scales
// it and stores the result as one record, while other files are read straight into records. An
// image that fails at some step ends in AddInvalidImageRecord, so it still takes up a number; a
// media file that fails adds only a warning.
constexpr uint32_t kLimitedRecord = 64512;  // 0xFC00
constexpr int32_t kWarningMediaNotFound = 74;
constexpr int32_t kWarningInvalidImage = 76;

}  // namespace

void BookWriter::AddInvalidImageRecord(const String& fileName) {
  RecordView* view = mediaDatabase ? mediaDatabase->AddRecord(kPdbAppend, 4) : nullptr;
  if (view) {
    mediaDatabase->ReleaseRecord(view);
  } else {
    Reporter::ReportError(kErrorNotEnoughMemory, this);
  }
  Reporter::ReportWarning(kWarningInvalidImage, this,
                          Reporter::RegisterText(fileName, kSlotKindFileName));
}

void BookWriter::AddImageRecord(bool limit, ImageRecord& record, int32_t* kind) {
  const uint32_t budget = limit ? kLimitedRecord : kUnlimitedBudget;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t length = 0;
  int32_t format = kImageUnknown;
  bool made;
  // Only when both sizes are zero does the loader choose the format; one non-zero size is enough
  // for scaling, with the format fixed beforehand by jpegAllowed.
  if (record.width == 0 && record.height == 0) {
    made = LoadImageForBook(record.fileName, &bytes, &length, &format, budget,
                            record.jpegAllowed != 0);
  } else {
    format = record.jpegAllowed ? kImageJpeg : kImageGif;
    made = MakeScaledImage(&record.fileName, &bytes, &length, format, budget, record.width,
                           record.height);
  }
  std::unique_ptr<uint8_t[]> stored;
  uint32_t storedLength = 0;
  if (made && format == kImageJpeg) {
    stored = std::move(bytes);
    storedLength = length;
  } else if (made && (format == kImageGif || format == kImageBmp)) {
    ImageInfo info;
    if (info.ParseGifOrBmp(bytes.get(), length) && info.IsUsable()) {
      // The copy can outgrow the source by the palette block, so the buffer has room for both and
      // the record takes the length the copy returns.
      stored = ImageKit::Allocate(uint64_t{length} + info.PaletteBlockSize());
      if (stored) storedLength = info.CopyWithPaletteMapping(stored.get());
    }
  }
  RecordView* view = storedLength > 0 && mediaDatabase
                         ? mediaDatabase->AddRecord(kPdbAppend, storedLength)
                         : nullptr;
  // Every failure above leaves storedLength at 0 or view null and so ends here, before *kind is
  // written: the caller's kind stays as it was.
  if (!view) {
    AddInvalidImageRecord(record.fileName);
    return;
  }
  view->Write(0, stored.get(), storedLength);
  mediaDatabase->ReleaseRecord(view);
  *kind = format == kImageBmp ? kMediaBmp : format == kImageGif ? kMediaGif : kMediaJpeg;
}

void BookWriter::AddImageFile(ImageRecord& record, bool limit) {
  if (record.kind == kMediaImageToConvert) {
    AddImageRecord(limit, record, &record.kind);
    return;
  }
  // A media file is copied as it is, piece by piece into its records.
  auto notFound = [&] {
    Reporter::ReportWarning(kWarningMediaNotFound, this,
                            Reporter::RegisterText(record.fileName, kSlotKindFileName));
  };
  String wide(record.fileName.data(), record.fileName.length(), record.fileName.code_page());
  wide.mute = true;
  File file;
  if (record.fileName.empty() || !wide.ConvertToUtf16() ||
      !file.Open(wide.AsWideCString(), kFileAccessRead | kFileOpenExisting | kFileShareRead)) {
    notFound();
    return;
  }
  const int64_t size = file.GetSize();
  if (size < 0 || !mediaDatabase) {
    notFound();
    return;
  }
  uint64_t left = uint64_t(size);
  // With the limit, 150,000 bytes become records of 64,512, 64,512 and 20,976 bytes; without it,
  // one record. An empty file adds no record and gives no warning.
  while (left > 0) {
    const uint64_t piece = limit && left > kLimitedRecord ? kLimitedRecord : left;
    RecordView* view = piece <= kPdbMaxRecordSize
                           ? mediaDatabase->AddRecord(kPdbAppend, uint32_t(piece))
                           : nullptr;
    uint8_t* out = view ? view->LockForWrite() : nullptr;
    const bool read = out && file.Read(uint32_t(piece), out) == piece;
    if (view) {
      // The number is taken while the view is still held, because the deletion comes after the
      // release.
      const uint32_t number = view->Index();
      mediaDatabase->ReleaseRecord(view);
      if (!read) mediaDatabase->DeleteRecord(number);  // no half-read record
    }
    if (!read) {
      notFound();
      return;
    }
    left -= piece;
  }
}
