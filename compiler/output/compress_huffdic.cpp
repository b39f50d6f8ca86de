// BookWriter: huffdic compression of the text records, and the check of a
// huffdic book by decoding it again.
#include <cstring>
#include <memory>
#include <new>
#include <utility>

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

// A text longer than the writer's sample length is not read whole into
// the trie: its dictionary is chosen on stretches of it spread evenly over
// it, and the whole text is parsed once, at the end. Many short stretches
// stand for the text better than a few long ones: on 10 MB of change logs
// or an HTML manual, a sample of 2 MiB in 512 stretches (4 KiB, a text
// record each) gives books 0-8 % larger than the whole text's dictionary,
// 32 stretches of 64 KiB 7-13 %.
constexpr uint32_t kSampleStretches = 512;

// The sample of a text longer than `wanted` (at least kSampleStretches
// bytes): kSampleStretches stretches of it, the first at its start and the
// last at its end, followed by one of each byte value the text holds and
// they lack (every byte of the text needs an entry). Null when memory
// fails.
std::unique_ptr<uint8_t[]> SampleText(const uint8_t* text, uint32_t length, uint32_t wanted,
                                      uint32_t* sampleLength) {
  const uint32_t stretch = wanted / kSampleStretches;
  std::unique_ptr<uint8_t[]> sample(new (std::nothrow) uint8_t[stretch * kSampleStretches + 256]);
  if (!sample) return nullptr;
  bool inText[256] = {}, inSample[256] = {};
  for (uint32_t i = 0; i < length; ++i) inText[text[i]] = true;
  uint32_t n = 0;
  for (uint32_t k = 0; k < kSampleStretches; ++k) {
    const uint64_t start = uint64_t{length - stretch} * k / (kSampleStretches - 1);
    std::memcpy(sample.get() + n, text + start, stretch);
    n += stretch;
  }
  for (uint32_t i = 0; i < n; ++i) inSample[sample[i]] = true;
  for (uint32_t b = 0; b < 256; ++b) {
    if (inText[b] && !inSample[b]) sample[n++] = static_cast<uint8_t>(b);
  }
  *sampleLength = n;
  return sample;
}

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
  // The dictionary's own text: the whole text, or a sample of a long one.
  std::unique_ptr<uint8_t[]> sample;
  uint32_t own = length;
  if (length > huffdicSampleLength && huffdicSampleLength >= kSampleStretches) {
    sample = SampleText(text, length, huffdicSampleLength, &own);
    if (!sample) return fallBack();
  }
  std::unique_ptr<HuffdicCompressor> compressor(new (std::nothrow) HuffdicCompressor(
      this, sample ? sample.get() : text, own, recordSize));
  if (!compressor || compressor->CompileSourceText()) return fallBack();
  HuffdicCompressor& c = *compressor;
  c.OrderSiblingsByLeadFrequency();
  c.PruneDominatedNodes();
  c.MarkRedundantNodes();
  Reporter::ReportInfo(kInfoCompressionPass, this, 1);
  c.SelectSubstrings(HuffdicCompressor::SubstringLimit(own));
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

  // A coding pass: `whole` parses the whole text where the dictionary's own
  // text is a sample of it. The records of every pass replace those of the
  // pass before.
  int32_t pass = 3;
  auto codingPass = [&](bool whole) {
    if (last_error == kErrorTempFile) last_error = last_warning = 0;
    c.OpenCodeFile();
    Reporter::ReportInfo(kInfoCompressionPass, this, pass++);
    if ((whole ? c.CodeText(text, length) : c.ParseText(true)) ||
        c.CollectDictionaryEntries(true)) {
      return fail();
    }
    if (c.BuildCodes(true, &huffdicLengths, &longest, &total, &dictionary, &entries,
                     cdicDatabase.get(), huffDatabase.get(), textDatabase.get())) {
      return fail();
    }
    if (codesFail()) return true;
    const uint32_t parsed = whole ? length : own;
    const uint64_t hundredths = parsed > 0 ? total * 10000 / parsed : 0;
    Reporter::ReportInfo(kInfoCompressedTo, this, int32_t(hundredths / 100),
                         int32_t(hundredths % 100));
    Reporter::ReportInfo(kInfoDictionary, this, int32_t(dictionary), int32_t(entries));
    return false;
  };
  // Passes while the text comes out smaller than at every pass before. On
  // a sample, the dictionary of each pass is kept until a later one does
  // better.
  HuffdicCompressor::SavedDictionary best, current;
  bool saved = false;
  uint64_t smallest = UINT64_MAX;
  for (;;) {
    const bool savedThis = sample && c.SaveDictionary(&current);
    if (codingPass(false)) return true;
    // On a sample, the text records stand for the whole text's, while the
    // dictionary serves the whole text at the same size.
    const uint64_t estimate =
        sample ? (total - dictionary) * length / own + dictionary : total;
    if (estimate >= smallest) break;
    smallest = estimate;
    std::swap(best, current);
    saved = savedThis;
    c.DropWeakestEntries();
    c.CloseCodeFile();
  }
  c.CloseCodeFile();
  if (!sample) return false;
  // The dictionary of the smallest pass (else of the last) codes the whole
  // text.
  if (saved) {
    c.RestoreDictionary(best);
  } else {
    c.ForgetUses();
  }
  const bool failed = codingPass(true);
  c.CloseCodeFile();
  return failed;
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
