// BookWriter: the book text cut into text records.
#include <memory>
#include <new>

#include "book_writer.h"

namespace {

constexpr uint32_t kExthFontSignature = 300;

// Longest text of each record size (exclusive), by compression: PalmDOC and
// stored records, then huffdic. Above the last bound the records are 61,440
// bytes, up to the limit below.
struct SizeStep {
  uint32_t recordSize;
  uint64_t plainBelow;
  uint64_t huffdicBelow;
};
constexpr SizeStep kSizeSteps[] = {
    {4096, 251658240, 220200960},
    {8192, 503316480, 461373440},
    {16384, 1006632960, 943718400},
    {32768, 1992294400, 1887436800},
};
constexpr uint32_t kLargestRecord = 61440;
// The most text a book takes: 64,512 records of 61,440 bytes, which leaves
// room in the record list for everything else.
constexpr uint64_t kMostText = 3963617280;

}  // namespace

uint32_t BookWriter::ChooseRecordSize(uint32_t compressionCode, uint64_t length) {
  for (const SizeStep& step : kSizeSteps) {
    uint64_t below = compressionCode == kCompressionHuffdic ? step.huffdicBelow : step.plainBelow;
    if (length < below) return step.recordSize;
  }
  return length > kMostText ? 0 : kLargestRecord;
}

void BookWriter::WriteTextRecords(const uint8_t* text, uint32_t length) {
  for (;;) {
    // Checked before the text is read at all: nothing of an oversized text
    // is used.
    recordSize = ChooseRecordSize(compression, length);
    if (recordSize == 0) {
      Reporter::ReportError(kErrorTooMuchText, this);
      return;
    }
    fontSignature_.Clear();
    fontSignature_.AddText(text, length, textCodePage);
    uint32_t signatureLength = 0;
    if (const uint8_t* signature = fontSignature_.Serialize(&signatureLength)) {
      exth.SetRecordBytes(kExthFontSignature, signature, signatureLength, false);
    }
    if (compression != kCompressionHuffdic) break;
    if (!CompressHuffdic(text, length)) {
      CloseTemporaryDatabase(textDatabase, textFileName);
      CloseTemporaryDatabase(cdicDatabase, cdicFileName);
      CloseTemporaryDatabase(huffDatabase, huffFileName);
      return;
    }
    if (last_error != 0) return;
    compression = kCompressionPalmDoc;  // and everything again for PalmDOC
  }

  if (!textDatabase) {
    Reporter::ReportError(kErrorCannotOpenFile, this,
                          Reporter::RegisterText(textFileName, kSlotKindFileName));
    return;
  }
  const uint32_t count = length / recordSize;
  const uint32_t step = count / 50 + 1;  // about 50 progress lines a book
  Reporter::ReportInfo(kInfoRecordCount, this, static_cast<int32_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    if (i % step == 0) Reporter::ReportInfo(kInfoRecordProgress, this, static_cast<int32_t>(i));
    WriteTextRecord(recordSize, text + uint64_t{i} * recordSize);
  }
  const uint64_t whole = uint64_t{count} * recordSize;
  if (whole < length) {
    if (count % step == 0) {
      Reporter::ReportInfo(kInfoRecordProgress, this, static_cast<int32_t>(count));
    }
    WriteTextRecord(static_cast<uint32_t>(length - whole), text + whole);
  }
  CloseTemporaryDatabase(textDatabase, textFileName);
}

void BookWriter::WriteTextRecord(uint32_t length, const uint8_t* data) {
  if (!textDatabase) {
    Reporter::ReportError(kErrorCannotOpenFile, this,
                          Reporter::RegisterText(textFileName, kSlotKindFileName));
    return;
  }
  const uint8_t* bytes = data;
  uint32_t size = length;
  std::unique_ptr<uint8_t[]> work;
  if (compression == kCompressionPalmDoc && length > 0) {
    // PalmDOC needs at most twice the input.
    work.reset(new (std::nothrow) uint8_t[2 * uint64_t{length}]);
    size = work ? palmDoc_.Compress(work.get(), length, data) : 0;
    if (size == 0) {
      Reporter::ReportError(kErrorNotEnoughMemory, this);
      return;
    }
    bytes = work.get();
  }
  RecordView* view = textDatabase->AddRecord(kPdbAppend, size);
  if (!view) {
    Reporter::ReportError(kErrorNotEnoughMemory, this);
    return;
  }
  view->Write(0, bytes, size);
  textDatabase->ReleaseRecord(view);
}
