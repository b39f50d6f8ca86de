// BookWriter: the assembly of the book, record 0 and the order of records.
//
// Record 0, big-endian numbers (248 bytes of headers, then the extended
// header, the full name and 2,048 zero bytes):
//
//   0    2  compression code            16   4  "TAVR"
//   2    2  0                           20   4  header length: 232
//   4    4  text length                 24   4  book type
//   8    2  number of text records      28   4  text code page
//   10   2  record size                 32   4  unique id
//   12   4  0                           36   4  file format version (4-7)
//   40-76   index slots 1, 4, 5, 2, 7, 8, 9, 10, 11, 3
//   80   4  first record after the text records (and the padding record)
//   84   4  offset of the full name     88   4  its length
//   92   4  locale                      96   4  input language
//   100  4  output language             104  4  minimum version (= 36)
//   108  4  first image record          112  4  HUFF record (0 without)
//   116  4  1 + CDIC records (0)        120  4  first DATP record (0)
//   124  4  DATP records (0)            128  4  header flags | 0x10 (| 0x40: EXTH)
//   132  32 zero                        164  4  index slot 6
//   168  4  -1                          172  20 zero
//   192  4  first FDST record, else -1  196  4  flow sections, else 1
//   200  4  first FCIS record, else 0   204  4  FCIS records, else 0
//   208  4  first FLIS record, else 0   212  4  FLIS records, else 0
//   216  8  zero                        224  4  first merged record, else -1
//   228  4  merged records, else 0      232  4  index slot 13
//   236  4  -1                          240  4  trailing-entry flags
//   244  4  index slot 12
//   248     EXTH block; the full name; zeros to (length + 2) rounded up to 4
//
// The records of the book, in order: record 0, the text records, a padding
// record of 1-3 zero bytes when the text records' bytes are not a multiple of
// 4, the index records, (huffdic: HUFF and CDIC), the image and media
// records, (huffdic: DATP), the layout records (FDST, FLIS, FCIS), the
// records of each merged database, and the end marker E9 8E 0D 0A.
#include <cstring>
#include <memory>
#include <new>

#include "book_writer.h"
#include "byte_order.h"
#include "char_tables.h"
#include "datp_records.h"
#include "platform.h"
#include "system_services.h"
#include "trailing_entries.h"

namespace {

constexpr uint32_t kRecord0Headers = 248;
constexpr uint32_t kRecord0Tail = 2048;
constexpr uint32_t kTrailingRoom = 32768;
constexpr uint32_t kLargeRecord = 64512;  // 0xFC00: larger records may not load
constexpr uint8_t kEndMarker[4] = {0xE9, 0x8E, 0x0D, 0x0A};
constexpr uint32_t kHeaderFlagAlways = 0x10;
constexpr uint32_t kHeaderFlagExth = 0x40;

// The compiler's kind, major, minor and build numbers, as its banner shows.
constexpr uint32_t kCreatorRecords[4][2] = {{204, 1}, {205, 6}, {206, 2}, {207, 43}};
constexpr uint32_t kExthCover = 201, kExthThumbnail = 202, kExthGeneratedCover = 203;

constexpr int32_t kWarningLargeRecord = 108;
constexpr int32_t kWarningDatabaseName = 100;
constexpr int32_t kInfoMerging = 6;
constexpr int32_t kInfoRecordSize = 35;
constexpr int32_t kInfoDocumentIdentifier = 31;
constexpr int32_t kInfoFileVersion = 32;
constexpr int32_t kInfoCompressedTo = 30;
constexpr int32_t kInfoStatsText = 43;  // 43-49: text, pictures, indexes,
                                        // trailing, frames, other, total

// Offsets in record 0 of the index slots 1-13.
constexpr uint32_t kIndexSlotOffsets[13] = {40, 52, 76, 44, 48, 164, 56, 60, 64, 68, 72, 244, 232};

uint32_t Rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }

// Bytes and records of one part of the book, for the final statistics.
struct Tally {
  uint64_t bytes = 0;
  uint32_t records = 0;
  void Add(uint64_t size) {
    bytes += size;
    ++records;
  }
};

}  // namespace

uint32_t BookWriter::ChooseFileVersion(bool minimise) const {
  if (!minimise) return 7;
  auto set = [this](int slot) { return indexRecords[slot - 1] != -1; };
  if (unicodeIndexFlag && (set(1) || set(6) || set(10) || set(11) || set(13))) return 7;
  if (set(12) || trailingFlags > kTrailingMultibyte) return 6;
  if (textCodePage == 65001 || layoutFlag || set(13)) return 5;
  return 4;
}

bool BookWriter::MakeDatabaseName(char name[32], const String& text) {
  // Bytes without an encoding are read as Windows-1252.
  String walk(text.data(), text.length(), text.kind() == 0 ? 1252 : text.code_page());
  walk.mute = true;
  uint8_t kept[512];
  uint32_t count = 0;
  bool differs = false;
  uint32_t seen = 0;
  // Every character takes at least one byte: the walk ends within length + 1
  // steps even if the text cannot be decoded.
  walk.SetCursor(-1, 1);
  for (uint32_t step = 0; step < text.length(); ++step) {
    uint32_t c = walk.NextChar();
    if (walk.last_warning == 2 || walk.last_error != 0) break;
    uint8_t out = 0;
    if (c == ' ') {
      out = '_';
    } else {
      uint32_t unit = c > 256 ? 'A' + c % 26 : c == 256 ? UnicodeToCp1252Approx(256) : c;
      const Cp1252CharInfo& info = kCp1252CharTable[unit & 0xFF];
      if (info.char_class == kCharClassUpper || info.char_class == kCharClassLower ||
          info.char_class == kCharClassDigit || unit == '_' || unit == '.' || unit == '-') {
        out = static_cast<uint8_t>(info.base != 0 ? info.base : unit);
      }
    }
    differs = differs || out != c;
    ++seen;
    if (out != 0 && count < sizeof kept) kept[count++] = out;
  }
  std::memset(name, 0, 32);
  if (count > 27) {
    std::memcpy(name, kept, 12);
    name[12] = '-';
    std::memcpy(name + 13, kept + count - 14, 14);
    differs = true;
  } else {
    std::memcpy(name, kept, count);
  }
  return differs || count != seen;
}

bool BookWriter::AddOutputRecord(const uint8_t* first, uint32_t firstLength, const uint8_t* second,
                                 uint32_t secondLength, const uint8_t* third, uint32_t thirdLength,
                                 uint32_t padTo, uint32_t* written) {
  uint64_t size = uint64_t{firstLength} + secondLength + thirdLength;
  size = (size + padTo - 1) / padTo * padTo;
  const uint32_t number = outputDatabase->GetRecordCount();
  if (size > kLargeRecord) Reporter::ReportWarning(kWarningLargeRecord, this, int32_t(number));
  RecordView* view =
      size <= kPdbMaxRecordSize ? outputDatabase->AddRecord(kPdbAppend, uint32_t(size)) : nullptr;
  if (!view) {
    Reporter::ReportError(kErrorNotEnoughMemory, this);
    return false;
  }
  view->Write(0, first, firstLength);
  view->Write(firstLength, second, secondLength);
  view->Write(firstLength + secondLength, third, thirdLength);
  outputDatabase->ReleaseRecord(view);
  *written = uint32_t(size);
  return true;
}

bool BookWriter::CopyRecordPadded(RecordDatabase* source, uint32_t number, uint32_t* written) {
  RecordView* view = source->GetRecord(number, false);
  if (!view) {
    Reporter::ReportError(kErrorNotEnoughMemory, this);
    return false;
  }
  bool ok = AddOutputRecord(view->Lock(), view->Size(), nullptr, 0, nullptr, 0, 4, written);
  source->ReleaseRecord(view);
  return ok;
}

bool BookWriter::CopyTextRecordWithTrailer(RecordDatabase* source, uint32_t number,
                                           const uint8_t* multibyte, uint32_t multibyteCount,
                                           const uint8_t* trailing, uint32_t trailingCount,
                                           uint32_t* written) {
  RecordView* view = source->GetRecord(number, false);
  if (!view) {
    Reporter::ReportError(kErrorNotEnoughMemory, this);
    return false;
  }
  bool ok = AddOutputRecord(view->Lock(), view->Size(), multibyte, multibyteCount, trailing,
                            trailingCount, 1, written);
  source->ReleaseRecord(view);
  return ok;
}

std::unique_ptr<RecordDatabase> BookWriter::ReopenTemporary(std::unique_ptr<RecordDatabase>& open,
                                                            const String& fileName) {
  // A stage that left its database open has it saved now, so nothing it
  // wrote is missing from the book.
  if (open && !CloseTemporaryDatabase(open, fileName)) return nullptr;
  return OpenForReading(fileName);
}

std::unique_ptr<RecordDatabase> BookWriter::OpenForReading(const String& path) {
  std::unique_ptr<RecordDatabase> db;
  String wide(path.data(), path.length(), path.code_page());
  wide.mute = true;
  if (!path.empty() && wide.ConvertToUtf16()) {
    db = OpenRecordDatabase(wide.AsWideCString(), kOpenForReading, nullptr, nullptr);
  }
  if (!db) {
    Reporter::ReportError(kErrorCannotOpenFile, this,
                          Reporter::RegisterText(path, kSlotKindFileName));
  }
  return db;
}

bool BookWriter::AssembleBook(bool minimise, const uint8_t* text, uint32_t length) {
  uint32_t x = GetTickCount32() ^ 1;
  x ^= Rotl(x, 3);
  x ^= Rotl(x, 5);
  x ^= Rotl(x, 7);
  SeedRandom(x);
  for (const auto& record : kCreatorRecords) exth.SetRecordNumber(record[0], record[1], false);
  const uint32_t uniqueId = Random32();
  const uint32_t version = ChooseFileVersion(minimise);

  uint8_t header[kRecord0Headers] = {};
  auto put = [&header](uint32_t offset, uint32_t value) {
    StoreUInt32BigEndian(header + offset, value);
  };
  StoreUInt16BigEndian(header, static_cast<uint16_t>(compression));
  put(4, textLength);
  StoreUInt16BigEndian(header + 10, static_cast<uint16_t>(recordSize));
  std::memcpy(header + 16, "TAVR", 4);
  put(20, kRecord0Headers - 16);
  put(24, bookType);
  put(28, static_cast<uint32_t>(textCodePage));
  put(32, uniqueId);
  put(36, version);
  put(92, locale);
  put(96, inputLanguage);
  put(100, outputLanguage);
  put(104, version);
  put(168, 0xFFFFFFFF);
  put(192, 0xFFFFFFFF);
  put(196, 1);
  put(224, 0xFFFFFFFF);
  put(236, 0xFFFFFFFF);
  put(240, trailingFlags);

  if (!outputDatabase) return false;
  Reporter::ReportInfo(kInfoRecordSize, this, static_cast<int32_t>(recordSize));
  RecordView* placeholder = outputDatabase->AddRecord(0, 8);
  if (!placeholder) {
    Reporter::ReportError(kErrorNotEnoughMemory, this);
    return false;
  }
  outputDatabase->ReleaseRecord(placeholder);

  Tally textTally, trailingTally, pictureTally, indexTally, frameTally;
  uint32_t written = 0;
  const bool huffdic = compression == kCompressionHuffdic;
  uint32_t textCount = 0;

  // Text records with their trailing entries.
  {
    auto source = ReopenTemporary(textDatabase, textFileName);
    if (!source) return false;
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kTrailingRoom]);
    // The multibyte entries copy bytes of the text itself.
    if (!work || (!text && (trailingFlags & kTrailingMultibyte))) {
      Reporter::ReportError(kErrorTrailingBytes, this);
      return false;
    }
    BreakEntryBuilder breaks(breakPositions, breakFlags);
    PositionEntryBuilder positions(positionEntries);
    uint64_t start = 0;
    const uint32_t count = source->GetRecordCount();
    for (uint32_t i = 0; i < count; ++i) {
      // Huffdic records end where a token would pass the record size.
      uint32_t uncompressed = recordSize;
      if (huffdic && i < huffdicLengths.Count()) {
        std::memcpy(&uncompressed, huffdicLengths.ElementAt(i), 4);
      }
      uint64_t end = start + uncompressed;
      if (end > textLength) end = textLength;
      bool overflow = false;
      uint32_t multibyte = 0, other = 0;
      if (trailingFlags & kTrailingMultibyte) {
        multibyte =
            BuildMultibyteEntry(text, length, start, end, work.get(), kTrailingRoom, &overflow);
      }
      if (!overflow && (trailingFlags & kTrailingBreaks)) {
        other +=
            breaks.Build(start, end, work.get() + multibyte, kTrailingRoom - multibyte, &overflow);
      }
      if (!overflow && (trailingFlags & kTrailingPositions)) {
        other += positions.Build(start, end, work.get() + multibyte + other,
                                 kTrailingRoom - multibyte - other, &overflow);
      }
      if (overflow) {
        source.reset();
        Reporter::ReportError(kErrorTrailingBytes, this);
        return false;
      }
      uint32_t size = 0;
      source->GetRecordSize(i, &size);
      if (!CopyTextRecordWithTrailer(source.get(), i, work.get(), multibyte, work.get() + multibyte,
                                     other, &written)) {
        return false;
      }
      textTally.Add(size);
      trailingTally.Add(written - size);
      start = end;
    }
    StoreUInt16BigEndian(header + 8, static_cast<uint16_t>(count));
    textCount = count;
  }
  const uint64_t textBytes = textTally.bytes + trailingTally.bytes;
  if (textBytes % 4 != 0) {
    static const uint8_t kZeros[3] = {};
    if (!AddOutputRecord(kZeros, uint32_t(4 - textBytes % 4), nullptr, 0, nullptr, 0, 1,
                         &written)) {
      return false;
    }
  }
  const uint32_t firstNonText = outputDatabase->GetRecordCount();
  put(80, firstNonText);
  for (int slot = 0; slot < 13; ++slot) {
    int32_t value = indexRecords[slot];
    put(kIndexSlotOffsets[slot], value == -1 ? 0xFFFFFFFF : uint32_t(value) + firstNonText);
  }

  // Index records, as they are.
  {
    auto source = ReopenTemporary(indexDatabase, indexFileName);
    if (!source) return false;
    for (uint32_t i = 0; i < source->GetRecordCount(); ++i) {
      if (!CopyTextRecordWithTrailer(source.get(), i, nullptr, 0, nullptr, 0, &written)) {
        return false;
      }
      indexTally.Add(written);
    }
  }

  // Huffdic books: the HUFF record and the CDIC records.
  uint32_t huffRecord = 0, huffdicCount = 0;
  if (huffdic) {
    huffRecord = outputDatabase->GetRecordCount();
    put(112, huffRecord);
    {
      auto source = ReopenTemporary(huffDatabase, huffFileName);
      if (!source) return false;
      for (uint32_t i = 0; i < source->GetRecordCount(); ++i) {
        if (!CopyTextRecordWithTrailer(source.get(), i, nullptr, 0, nullptr, 0, &written)) {
          return false;
        }
        textTally.Add(written);
      }
    }
    huffdicCount = 1;
    auto source = ReopenTemporary(cdicDatabase, cdicFileName);
    if (!source) return false;
    for (uint32_t i = 0; i < source->GetRecordCount(); ++i) {
      if (!CopyRecordPadded(source.get(), i, &written)) return false;
      textTally.Add(written);
      ++huffdicCount;
    }
    put(116, huffdicCount);
  }

  // Image and media records, each padded to a multiple of 4.
  put(108, outputDatabase->GetRecordCount());
  {
    auto source = ReopenTemporary(mediaDatabase, mediaFileName);
    if (!source) return false;
    for (uint32_t i = 0; i < source->GetRecordCount(); ++i) {
      if (!CopyRecordPadded(source.get(), i, &written)) return false;
      pictureTally.Add(written);
    }
  }
  if (coverNumber != -1 && thumbnailNumber != -1) {
    exth.SetRecordNumber(kExthCover, uint32_t(coverNumber), false);
    exth.SetRecordNumber(kExthGeneratedCover, generatedCover, false);
    exth.SetRecordNumber(kExthThumbnail, uint32_t(thumbnailNumber), false);
  }

  // Huffdic books are decoded again and compared with the text; the DATP
  // records give the decoded length of every text record.
  bool verified = true;
  if (huffdic) {
    std::unique_ptr<uint32_t[]> decoded(new (std::nothrow) uint32_t[textCount + 1]);
    if (decoded) {
      verified = VerifyHuffdicText(huffRecord, huffdicCount, textCount, text, length,
                                   outputDatabase.get(), decoded.get());
      put(120, outputDatabase->GetRecordCount());
      put(124, WriteDatpRecords(outputDatabase.get(), decoded.get(), textCount));
    }
  }

  // Layout records, only when there is a layout position.
  if (layoutResult.fcisCount != 0) {
    const uint32_t first = outputDatabase->GetRecordCount();
    auto source = ReopenTemporary(layoutDatabase, layoutFileName);
    if (!source) return false;
    for (uint32_t i = 0; i < source->GetRecordCount(); ++i) {
      if (!CopyRecordPadded(source.get(), i, &written)) return false;
      frameTally.Add(written);
    }
    const LayoutResult& r = layoutResult;
    put(192, r.fdstCount != 0 ? r.fdstFirst + first : 0xFFFFFFFF);
    put(196, r.flowSections);
    put(200, r.fcisFirst + first);
    put(204, r.fcisCount);
    put(208, r.flisCount != 0 ? r.flisFirst + first : 0);
    put(212, r.flisCount);
  }

  // Merged databases.
  if (mergedFiles.Count() > 0) {
    const uint32_t first = outputDatabase->GetRecordCount();
    put(224, first);
    for (uint32_t f = 0; f < mergedFiles.Count(); ++f) {
      const String& path = mergedFiles[f];
      std::unique_ptr<RecordDatabase> source = OpenForReading(path);
      if (!source) return false;
      Reporter::ReportInfo(kInfoMerging, this, Reporter::RegisterText(path, kSlotKindFileName));
      for (uint32_t i = 0; i < source->GetRecordCount(); ++i) {
        if (!CopyTextRecordWithTrailer(source.get(), i, nullptr, 0, nullptr, 0, &written)) {
          return false;
        }
      }
    }
    put(228, outputDatabase->GetRecordCount() - first);
  }

  uint32_t flags = headerFlags | kHeaderFlagAlways;
  if (!AddOutputRecord(kEndMarker, 4, nullptr, 0, nullptr, 0, 1, &written)) return false;

  // Record 0: headers, extended header, full name, zeros.
  uint32_t exthLength = 0;
  const uint8_t* block = exth.Count() > 0 ? exth.Build(&exthLength) : nullptr;
  if (block) flags |= kHeaderFlagExth;
  put(128, flags);
  const uint32_t nameOffset = kRecord0Headers + exthLength;
  const uint32_t nameLength = title.length();
  const uint32_t namePadded = (nameLength + 2 + 3) / 4 * 4;
  put(84, nameOffset);
  put(88, nameLength);
  const uint64_t size = uint64_t{nameOffset} + namePadded + kRecord0Tail;
  if (size > kPdbMaxRecordSize || !outputDatabase->ResizeRecord(0, uint32_t(size))) {
    Reporter::ReportError(kErrorNotEnoughMemory, this);
    return false;
  }
  RecordView* record0 = outputDatabase->GetRecord(0, true);
  if (!record0) {
    Reporter::ReportError(kErrorNotEnoughMemory, this);
    return false;
  }
  // The record was grown with zeros: everything not written here stays 0.
  record0->Write(0, header, kRecord0Headers);
  if (block) record0->Write(kRecord0Headers, block, exthLength);
  if (nameLength > 0) record0->Write(nameOffset, title.data(), nameLength);
  outputDatabase->ReleaseRecord(record0);

  // The database name: the title's, or the build's own (warned when changed).
  char name[32];
  if (databaseName.empty()) {
    MakeDatabaseName(name, title);
  } else if (MakeDatabaseName(name, databaseName)) {
    String altered(name, uint32_t(std::strlen(name)), 1252);
    Reporter::ReportWarning(kWarningDatabaseName, this,
                            Reporter::RegisterText(altered, kSlotKindText));
  }
  outputDatabase->SetName(name);
  if (!verified) return false;

  // Final statistics.
  Tally total, other;
  for (uint32_t i = 0; i < outputDatabase->GetRecordCount(); ++i) {
    uint32_t bytes = 0;
    outputDatabase->GetRecordSize(i, &bytes);
    total.Add(bytes);
  }
  other.bytes = total.bytes - textTally.bytes - pictureTally.bytes - indexTally.bytes -
                trailingTally.bytes - frameTally.bytes;
  other.records = total.records - textTally.records - pictureTally.records - indexTally.records -
                  frameTally.records;
  const Tally* stats[7] = {&textTally,  &pictureTally, &indexTally, &trailingTally,
                           &frameTally, &other,        &total};
  for (int k = 0; k < 7; ++k) {
    Reporter::ReportInfo(kInfoStatsText + k, this, int32_t(uint32_t(stats[k]->bytes)),
                         int32_t(stats[k]->records));
  }
  if (textLength != 0) {
    uint64_t hundredths = textTally.bytes * 10000 / textLength;
    Reporter::ReportInfo(kInfoCompressedTo, this, int32_t(hundredths / 100),
                         int32_t(hundredths % 100));
  }
  String shown(name, uint32_t(std::strlen(name)), 1252);
  Reporter::ReportInfo(kInfoDocumentIdentifier, this, Reporter::RegisterText(shown, kSlotKindText));
  Reporter::ReportInfo(kInfoFileVersion, this, int32_t(version));
  return true;
}
