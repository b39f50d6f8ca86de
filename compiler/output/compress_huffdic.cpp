// BookWriter: huffdic compression of the text records, and the check of a
// huffdic book by decoding it again.
#include <cstring>
#include <memory>
#include <new>

#include "book_writer.h"
#include "huffdic_codes.h"
#include "huffdic_compressor.h"
#include "huffdic_decoder.h"

namespace {

constexpr int32_t kInfoCompressionPass = 59;
constexpr int32_t kInfoCompressedTo = 63;
constexpr int32_t kInfoDictionary = 64;
constexpr int32_t kErrorTempFile = 184;
constexpr int32_t kErrorCodeTooLong = 246;
constexpr int32_t kErrorCodeFile = 249;
constexpr int32_t kInfoVerified = 62;

}  // namespace

bool BookWriter::CompressHuffdic(const uint8_t* text, uint32_t length) {
  // The text is written with PalmDOC instead: nothing of an earlier coding
  // pass may stay behind in the databases.
  auto fallBack = [&]() {
    Reporter::ReportInfo(kInfoHuffdicImpossible, this);
    for (RecordDatabase* database : {textDatabase.get(), cdicDatabase.get(), huffDatabase.get()}) {
      if (database) DeleteAllRecords(database);
    }
    huffdicLengths.FreePages();
    return true;
  };
  std::unique_ptr<HuffdicCompressor> compressor(
      new (std::nothrow) HuffdicCompressor(this, text, length, recordSize));
  if (!compressor || compressor->CompileSourceText()) return fallBack();
  HuffdicCompressor& c = *compressor;
  c.OrderSiblingsByLeadFrequency();
  c.PruneDominatedNodes();
  c.MarkRedundantNodes();
  Reporter::ReportInfo(kInfoCompressionPass, this, 1);
  c.SelectSubstrings(HuffdicCompressor::SubstringLimit(length));
  c.ClearShortNodeMarks();
  Reporter::ReportInfo(kInfoCompressionPass, this, 2);

  uint32_t longest = 0, entries = 0;
  uint64_t total = 0, dictionary = 0;
  // The codes of a pass are usable only between 8 and 32 bits long.
  auto codesFail = [&]() {
    if (longest > kLongestCode) {
      Reporter::ReportError(kErrorCodeTooLong, this);
      return true;
    }
    if (longest < kShortestCode) return fallBack();
    return false;
  };
  auto fail = [&]() {
    Reporter::ReportError(kErrorCodeFile, this);
    return true;
  };
  if (c.ParseText(false) || c.CollectDictionaryEntries(false)) return fail();
  if (c.BuildCodes(false, nullptr, &longest, &total, &dictionary, &entries, nullptr, nullptr,
                   nullptr)) {
    return fail();
  }
  if (codesFail()) return true;
  c.DropWeakestEntries();

  uint64_t smallest = UINT64_MAX;
  for (int32_t pass = 3;; ++pass) {
    if (last_error == kErrorTempFile) last_error = last_warning = 0;
    c.OpenCodeFile();
    Reporter::ReportInfo(kInfoCompressionPass, this, pass);
    // The records of every pass replace those of the pass before.
    if (c.ParseText(true) || c.CollectDictionaryEntries(true)) return fail();
    if (c.BuildCodes(true, &huffdicLengths, &longest, &total, &dictionary, &entries,
                     cdicDatabase.get(), huffDatabase.get(), textDatabase.get())) {
      return fail();
    }
    if (codesFail()) return true;
    const uint64_t hundredths = length > 0 ? total * 10000 / length : 0;
    Reporter::ReportInfo(kInfoCompressedTo, this, int32_t(hundredths / 100),
                         int32_t(hundredths % 100));
    Reporter::ReportInfo(kInfoDictionary, this, int32_t(dictionary), int32_t(entries));
    if (total >= smallest) break;
    smallest = total;
    c.DropWeakestEntries();
    c.CloseCodeFile();
  }
  c.CloseCodeFile();
  return false;
}

bool BookWriter::VerifyHuffdicText(uint32_t huffRecord, uint32_t huffdicCount, uint32_t textCount,
                                   const uint8_t* text, uint32_t length, RecordDatabase* output,
                                   uint32_t* decodedLengths) {
  std::unique_ptr<HuffdicDecoder> decoder(new (std::nothrow) HuffdicDecoder);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[recordSize ? recordSize : 1]);
  // The HUFF and CDIC records stay locked while the text records decode.
  std::unique_ptr<RecordView*[]> views(new (std::nothrow)
                                           RecordView*[huffdicCount ? huffdicCount : 1]());
  bool usable = decoder && buffer && views;
  for (uint32_t k = 0; usable && k < huffdicCount; ++k) {
    views[k] = output->GetRecord(huffRecord + k, false);
    if (!views[k]) {
      usable = false;
      break;
    }
    const uint8_t* bytes = views[k]->Lock();
    usable = k == 0 ? decoder->SetHuffRecord(bytes, views[k]->Size())
                    : decoder->AddCdicRecord(bytes, views[k]->Size());
  }

  bool verified = true, reportedBroken = false, reportedDeep = false;
  uint64_t offset = 0;
  for (uint32_t r = 0; r < textCount; ++r) {
    uint32_t decoded = 0;
    HuffdicDecodeResult result = HuffdicDecodeResult::kBroken;
    RecordView* view = usable ? output->GetRecord(1 + r, false) : nullptr;
    if (view) {
      const uint8_t* bytes = view->Lock();
      uint32_t end = view->Size();
      bool intact = true;
      // The trailing entries, the last-added one (lowest bit) at the end.
      for (uint32_t bit = 1; bit < 32 && intact; ++bit) {
        if (!(trailingFlags & (1u << bit))) continue;
        uint32_t size = 0;
        for (uint32_t k = 0; k < 4 && k < end; ++k) {
          const uint8_t b = bytes[end - 1 - k];
          size |= uint32_t(b & 0x7F) << (7 * k);
          if (b & 0x80) break;
        }
        intact = size <= end;
        if (intact) end -= size;
      }
      if (intact && (trailingFlags & kTrailingMultibyte)) {
        const uint32_t size = end > 0 ? (bytes[end - 1] & 0x0F) + 1u : 1u;
        intact = size <= end;
        if (intact) end -= size;
      }
      if (intact) result = decoder->Decode(bytes, end, buffer.get(), recordSize, &decoded);
      output->ReleaseRecord(view);
    }
    decodedLengths[r] = decoded;
    const bool same = result == HuffdicDecodeResult::kDecoded && offset + decoded <= length &&
                      (decoded == 0 || std::memcmp(buffer.get(), text + offset, decoded) == 0);
    if (!same) {
      if (result == HuffdicDecodeResult::kTooDeep) {
        if (!reportedDeep) Reporter::ReportError(kErrorHuffdicTooDeep, this);
        reportedDeep = true;
      } else {
        if (!reportedBroken) Reporter::ReportError(kErrorHuffdicNotVerified, this);
        reportedBroken = true;
      }
      verified = false;
    }
    offset += decoded;
  }
  for (uint32_t k = 0; views && k < huffdicCount; ++k) {
    if (views[k]) output->ReleaseRecord(views[k]);
  }
  if (verified) Reporter::ReportInfo(kInfoVerified, this);
  return verified;
}
