// Canonical codes of the huffdic dictionary, and the HUFF, CDIC and text
// records written from them.
#include "huffdic_codes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "byte_buffer.h"
#include "byte_order.h"
#include "huffdic_compressor.h"
#include "merge_sort.h"
#include "native_path.h"
#include "path_services.h"

namespace {

template <typename T>
std::unique_ptr<T[]> Array(uint64_t n) {
  return std::unique_ptr<T[]>(n <= UINT32_MAX / sizeof(T) ? new (std::nothrow) T[n ? n : 1]
                                                          : nullptr);
}

constexpr int32_t kErrorTempFile = 184;
constexpr uint32_t kCodeBufferReferences = 16384;

}  // namespace

bool ComputeHuffmanCodeLengths(const uint32_t* counts, uint32_t n, uint32_t* lengths,
                               uint32_t* longest) {
  *longest = 0;
  if (n < 2) {
    for (uint32_t i = 0; i < n; ++i) lengths[i] = 0;
    return true;
  }
  const uint32_t nodes = 2 * n - 1;
  auto weight = Array<uint64_t>(nodes);
  auto parent = Array<uint32_t>(nodes);
  auto heap = Array<uint32_t>(n);
  if (!weight || !parent || !heap) return false;
  // A min-heap of node numbers by (weight, number): of equal weights the
  // node made first comes out first.
  auto before = [&](uint32_t a, uint32_t b) {
    return weight[a] != weight[b] ? weight[a] < weight[b] : a < b;
  };
  uint32_t size = 0;
  auto push = [&](uint32_t id) {
    uint32_t k = size++;
    while (k > 0 && before(id, heap[(k - 1) / 2])) {
      heap[k] = heap[(k - 1) / 2];
      k = (k - 1) / 2;
    }
    heap[k] = id;
  };
  auto pop = [&]() {
    const uint32_t top = heap[0];
    const uint32_t last = heap[--size];
    uint32_t k = 0;
    for (;;) {
      uint32_t child = 2 * k + 1;
      if (child >= size) break;
      if (child + 1 < size && before(heap[child + 1], heap[child])) ++child;
      if (!before(heap[child], last)) break;
      heap[k] = heap[child];
      k = child;
    }
    if (size > 0) heap[k] = last;
    return top;
  };
  for (uint32_t i = 0; i < n; ++i) {
    weight[i] = counts[i];
    push(i);
  }
  for (uint32_t id = n; id < nodes; ++id) {
    const uint32_t a = pop(), b = pop();
    weight[id] = weight[a] + weight[b];
    parent[a] = parent[b] = id;
    push(id);
  }
  // A parent is always made after its children: depths from the root down.
  auto depth = std::move(weight);
  depth[nodes - 1] = 0;
  for (uint32_t id = nodes - 1; id-- > 0;) depth[id] = depth[parent[id]] + 1;
  uint64_t deepest = 0;
  for (uint32_t i = 0; i < n; ++i) deepest = depth[i] > deepest ? depth[i] : deepest;
  auto perLength = Array<uint32_t>(deepest + 1);
  if (!perLength) return false;
  for (uint64_t l = 0; l <= deepest; ++l) perLength[l] = 0;
  for (uint32_t i = 0; i < n; ++i) ++perLength[depth[i]];
  // The rarest take the longest codes.
  uint64_t l = deepest;
  for (uint32_t i = 0; i < n; ++i) {
    while (perLength[l] == 0) --l;
    --perLength[l];
    lengths[i] = static_cast<uint32_t>(l);
  }
  *longest = static_cast<uint32_t>(deepest);
  return true;
}

void AssignCanonicalCodes(const uint32_t* lengths, uint32_t n, uint32_t* codes) {
  uint64_t c = 0;
  uint32_t i = 0;
  for (uint32_t l = n > 0 ? lengths[0] : 0; l >= 1; --l) {
    for (; i < n && lengths[i] == l; ++i) codes[i] = static_cast<uint32_t>(c++);
    c /= 2;
  }
}

void BuildHuffRecord(const uint32_t* codes, const uint32_t* lengths, uint32_t n, uint8_t* out) {
  std::memset(out, 0, kHuffRecordSize);
  std::memcpy(out, "HUFF", 4);
  const uint32_t header[5] = {24, kHuffTable1, kHuffTable2, kHuffTable3, kHuffTable4};
  for (int k = 0; k < 5; ++k) StoreUInt32BigEndian(out + 4 + 4 * k, header[k]);

  // Table 2: per length its first code and first code + entries - 1 - its
  // position; lengths between without codes hold the running value.
  uint32_t minimum[kLongestCode + 1] = {}, maximum[kLongestCode + 1] = {};
  uint32_t perLength[kLongestCode + 1] = {};
  for (uint32_t i = 0; i < n; ++i) {
    if (i == 0 || lengths[i] < lengths[i - 1]) {
      minimum[lengths[i]] = codes[i];
      maximum[lengths[i]] = codes[i] + (n - 1 - i);
    }
    ++perLength[lengths[i]];
  }
  if (n > 0) {
    uint64_t c = 0;
    for (uint32_t l = lengths[0]; l >= lengths[n - 1] && l >= 1; --l) {
      if (perLength[l] == 0) minimum[l] = maximum[l] = static_cast<uint32_t>(c);
      c = (c + perLength[l]) / 2;
    }
  }

  // Table 1, in list order: the codes rise along the list, so their first
  // bytes do too.
  uint32_t words[256] = {};
  uint32_t shortest = kLongestCode + 1;
  int32_t previous = -1;
  bool terminal = false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t l = lengths[i];
    const int32_t v = static_cast<int32_t>((uint64_t{codes[i]} << (32 - l)) >> 24 & 0xFF);
    if (l < shortest) {
      shortest = l;
      terminal = v != previous;
    } else if (v != previous) {
      terminal = true;
    }
    words[v] = terminal ? maximum[l] << 8 | shortest | 0x80 : shortest;
    previous = v;
  }
  // A code shorter than 8 bits covers the first bytes after its own.
  for (int v = 1; v < 256; ++v) {
    if (words[v] == 0) words[v] = words[v - 1];
  }
  for (int v = 0; v < 256; ++v) {
    StoreUInt32BigEndian(out + kHuffTable1 + 4 * v, words[v]);
    StoreUInt32LittleEndian(out + kHuffTable3 + 4 * v, words[v]);
  }
  for (uint32_t l = 1; l <= kLongestCode; ++l) {
    const uint32_t at = 8 * (l - 1);
    StoreUInt32BigEndian(out + kHuffTable2 + at, minimum[l]);
    StoreUInt32BigEndian(out + kHuffTable2 + at + 4, maximum[l]);
    StoreUInt32LittleEndian(out + kHuffTable4 + at, minimum[l]);
    StoreUInt32LittleEndian(out + kHuffTable4 + at + 4, maximum[l]);
  }
}

uint32_t ChooseCdicBits(const uint32_t* sizes, uint32_t n) {
  uint64_t sum = kCdicHeader;
  uint32_t start = 0;
  uint32_t smallest = UINT32_MAX;
  for (uint32_t e = 0; e < n; ++e) {
    if (sum + sizes[e] >= kCdicRecordLimit) {
      if (e - start < smallest) smallest = e - start;
      while (sum + sizes[e] >= kCdicRecordLimit && start < e) sum -= sizes[start++];
    }
    sum += sizes[e];
  }
  if (n - start < smallest) smallest = n - start;
  uint32_t b = 0;
  while (b < 31 && (uint64_t{2} << b) <= smallest) ++b;
  // A window measured before it shrank may be larger than the room left
  // around a long entry: every record must still fit.
  for (; b > 0; --b) {
    bool fits = true;
    for (uint32_t first = 0; first < n && fits; first += 1u << b) {
      uint64_t used = kCdicHeader;
      for (uint32_t e = first; e < n && e < first + (1u << b); ++e) used += sizes[e];
      fits = used < kCdicRecordLimit;
    }
    if (fits) break;
  }
  return b;
}

// ---------------------------------------------------------------------------
// The code file: the dictionary entry of every token, by node number, and 0
// at the end of each text record but the last.

bool HuffdicCompressor::OpenCodeFile() {
  CloseCodeFile();
  char16_t name[1024];
  uint32_t capacity = 1024;
  codeBuffer_.reset(new (std::nothrow) uint8_t[4 * kCodeBufferReferences]);
  // The name is taken by creating the file (no other run can be handed it);
  // it is opened again for reading and writing.
  if (!codeBuffer_ || !CreateTempFileNameInTempDir(name, &capacity)) {
    Reporter::ReportError(kErrorTempFile, reporter_);
    return false;
  }
  codeFileName_.InitFromWide(name);
  if (!codeFile_.Open(name, kFileAccessRead | kFileAccessWrite | kFileOpenExisting)) {
    Reporter::ReportError(kErrorTempFile, reporter_);
    return false;
  }
  codeBuffered_ = 0;
  codeFileFailed_ = false;
  return true;
}

void HuffdicCompressor::CloseCodeFile() {
  codeFile_.Close();
  if (!codeFileName_.empty()) DeleteTree(codeFileName_);
  codeFileName_ = String();
  codeBuffer_.reset();
  codeBuffered_ = 0;
}

bool HuffdicCompressor::WriteReference(uint32_t reference) {
  if (!codeFile_.IsOpen() || !codeBuffer_) return false;
  if (codeBuffered_ == kCodeBufferReferences && !FlushCodeBuffer()) return false;
  std::memcpy(codeBuffer_.get() + 4 * codeBuffered_++, &reference, 4);
  return true;
}

bool HuffdicCompressor::FlushCodeBuffer() {
  if (codeBuffered_ > 0 && !codeFileFailed_) {
    const uint32_t bytes = 4 * codeBuffered_;
    codeFileFailed_ = codeFile_.Write(bytes, codeBuffer_.get()) != bytes;
  }
  codeBuffered_ = 0;
  return !codeFileFailed_;
}

// ---------------------------------------------------------------------------
// Writing the records.

namespace {

// A database of its own for a writer whose temporary database is missing:
// "dic", "out" or "huf", the entry count and ".pdb" in the temporary folder,
// its name taken by creating the file. It is measured and deleted; nothing of
// it reaches the book.
class StandIn {
 public:
  StandIn(const char* prefix, uint32_t entries) {
    String folder;
    std::string native;
    if (!GetTempDirectoryPath(&folder) || !NativePathFromString(folder, &native)) return;
    for (uint32_t attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
      char leaf[48];
      if (attempt == 0) {
        std::snprintf(leaf, sizeof leaf, "%s%u.pdb", prefix, entries);
      } else {
        std::snprintf(leaf, sizeof leaf, "%s%u-%u.pdb", prefix, entries, attempt);
      }
      std::string candidate = native + leaf;
      const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        close(fd);
        path_ = candidate;
      } else if (errno != EEXIST) {
        return;
      }
    }
    if (path_.empty()) return;
    String wide(path_.data(), uint32_t(path_.size()), 65001);
    wide.mute = true;
    if (wide.ConvertToUtf16()) {
      database_ = OpenRecordDatabase(wide.AsWideCString(), kOpenForBook, "TAVR", "BOOK");
    }
  }
  ~StandIn() {
    if (database_) database_->Discard();
    database_.reset();
    if (!path_.empty()) unlink(path_.c_str());
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  RecordDatabase* get() const { return database_.get(); }

 private:
  std::string path_;
  std::unique_ptr<RecordDatabase> database_;
};

}  // namespace

bool DeleteAllRecords(RecordDatabase* database) {
  for (uint32_t i = database->GetRecordCount(); i-- > 0;) {
    if (!database->DeleteRecord(i)) return false;
  }
  return true;
}

namespace {

bool AddRecord(RecordDatabase* database, const uint8_t* bytes, uint32_t size) {
  RecordView* view = database->AddRecord(kPdbAppend, size);
  if (!view) return false;
  const bool written = view->Write(0, bytes, size);
  database->ReleaseRecord(view);
  return written;
}

// Codes packed most significant bit first.
class BitWriter {
 public:
  explicit BitWriter(ByteBuffer* out) : out_(out) {}
  void Put(uint32_t code, uint32_t length) {
    bits_ = bits_ << length | code;
    count_ += length;
    while (count_ >= 8) {
      count_ -= 8;
      const uint8_t byte = static_cast<uint8_t>(bits_ >> count_);
      out_->PutBytes(&byte, 1);
    }
  }
  // The last byte padded with zeros.
  void Flush() {
    if (count_ > 0) Put(0, 8 - count_);
    bits_ = 0;
  }

 private:
  ByteBuffer* out_;
  uint64_t bits_ = 0;
  uint32_t count_ = 0;
};

}  // namespace

template <typename Find>
bool HuffdicCompressor::BoundEntryNesting(const uint32_t* order, uint32_t n, Find find,
                                          uint32_t* encoded) {
  auto entryOf = [&](uint32_t s) -> const HuffdicEntry& {
    return entries_.GetOrDefault(order[n - 1 - s]);
  };
  auto byLength = Array<uint32_t>(n), scratch = Array<uint32_t>(n);
  // By symbol: 0 for an entry stored as text, else the levels of encoded
  // entries from it down to text.
  auto levels = Array<uint8_t>(n);
  if (!byLength || !scratch || !levels) return false;
  for (uint32_t s = 0; s < n; ++s) {
    byLength[s] = s;
    levels[s] = 0;
  }
  // The form of an entry holds only shorter entries (a string of its own
  // length in it would be itself, which its parse leaves out): taken by
  // length, every entry comes after those it is made of.
  MergeSortRange(byLength.get(), 0, n, scratch.get(),
                 [&](uint32_t a, uint32_t b) { return entryOf(a).length < entryOf(b).length; });
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t s = byLength[k];
    if (encoded[s] == 0) continue;
    const HuffdicEntry& entry = entryOf(s);
    uint32_t below = 0;
    for (uint32_t f = 0; f < entry.formCount; ++f) {
      // Found: a form with an entry outside the list is never encoded.
      const uint32_t part = n - 1 - static_cast<uint32_t>(find(forms_[entry.formStart + f]));
      if (levels[part] > below) below = levels[part];
    }
    if (below + 1 > kMostEntryNesting) {
      encoded[s] = 0;
    } else {
      levels[s] = static_cast<uint8_t>(below + 1);
    }
  }
  return true;
}

bool HuffdicCompressor::BuildCodes(bool write, RawStorage* recordLengths, uint32_t* longestCode,
                                   uint64_t* totalSize, uint64_t* dictionarySize,
                                   uint32_t* entryCount, RecordDatabase* cdicDatabase,
                                   RecordDatabase* huffDatabase, RecordDatabase* textDatabase) {
  *longestCode = 0;
  *totalSize = *dictionarySize = 0;
  *entryCount = 0;
  // The used entries, by uses ascending (stable: list order among equals).
  uint32_t n = 0;
  for (uint32_t e = 0; e + 1 < entries_.Count(); ++e) {
    n += nodes_[entries_.GetOrDefault(e).node].mark > 0;
  }
  auto order = Array<uint32_t>(n), scratch = Array<uint32_t>(n);
  auto counts = Array<uint32_t>(n), lengths = Array<uint32_t>(n), codes = Array<uint32_t>(n);
  if (!order || !scratch || !counts || !lengths || !codes) return true;
  uint32_t k = 0;
  for (uint32_t e = 0; e + 1 < entries_.Count(); ++e) {
    if (nodes_[entries_.GetOrDefault(e).node].mark > 0) order[k++] = e;
  }
  auto uses = [&](uint32_t e) { return uint32_t(nodes_[entries_.GetOrDefault(e).node].mark); };
  MergeSortRange(order.get(), 0, n, scratch.get(),
                 [&](uint32_t a, uint32_t b) { return uses(a) < uses(b); });
  for (uint32_t i = 0; i < n; ++i) counts[i] = uses(order[i]);
  uint32_t longest = 0;
  if (!ComputeHuffmanCodeLengths(counts.get(), n, lengths.get(), &longest)) return true;
  *longestCode = longest;
  *entryCount = n;
  if (longest > kLongestCode || longest < kShortestCode) return false;
  AssignCanonicalCodes(lengths.get(), n, codes.get());
  uint64_t bits = 0;
  for (uint32_t i = 0; i < n; ++i) bits += uint64_t{counts[i]} * lengths[i];
  const uint64_t textSize = (bits + 7) / 8;
  *totalSize = textSize;
  if (!write) return false;

  // Node number -> position in the list, for the tokens and the forms: a
  // table of twice as many slots (open addressing; node 0 is none).
  struct Slot {
    uint32_t node, position;
  };
  uint32_t slotCount = 16;
  while (slotCount < 2 * uint64_t{n}) slotCount *= 2;
  auto slots = Array<Slot>(slotCount);
  if (!slots) return true;
  for (uint32_t k = 0; k < slotCount; ++k) slots[k] = Slot{0, 0};
  const uint32_t slotMask = slotCount - 1;
  auto home = [&](uint32_t node) { return (node * 0x9E3779B1u) >> 7; };
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t node = entries_.GetOrDefault(order[i]).node;
    uint32_t k = home(node) & slotMask;
    while (slots[k].node != 0) k = (k + 1) & slotMask;
    slots[k] = Slot{node, i};
  }
  auto find = [&](uint32_t node) -> int64_t {
    for (uint32_t k = home(node) & slotMask; slots[k].node != 0; k = (k + 1) & slotMask) {
      if (slots[k].node == node) return slots[k].position;
    }
    return -1;
  };

  // Text records, from the code file.
  {
    StandIn standIn("out", n);
    RecordDatabase* database = textDatabase ? textDatabase : standIn.get();
    if (!database || !DeleteAllRecords(database) || !FlushCodeBuffer() ||
        !codeFile_.SetPosition(0)) {
      return true;
    }
    ByteBuffer record;
    BitWriter writer(&record);
    auto endRecord = [&]() {
      writer.Flush();
      const bool ok = record.size() == 0 || AddRecord(database, record.data(), record.size());
      record.Clear();
      return ok && !record.failed();
    };
    for (;;) {
      const uint32_t got = codeFile_.Read(4 * kCodeBufferReferences, codeBuffer_.get());
      if (got % 4 != 0) return true;
      for (uint32_t at = 0; at < got; at += 4) {
        uint32_t reference;
        std::memcpy(&reference, codeBuffer_.get() + at, 4);
        if (reference == 0) {
          if (!endRecord()) return true;
          continue;
        }
        const int64_t position = find(reference);
        if (position < 0) return true;
        writer.Put(codes[position], lengths[position]);
      }
      if (got < 4 * kCodeBufferReferences) break;
    }
    if (!endRecord()) return true;
  }

  // CDIC records: the entries in symbol order, the most used first.
  uint64_t cdicBytes = 0;
  {
    auto sizes = Array<uint32_t>(n);
    auto encoded = Array<uint32_t>(n);  // data bytes of a written form, 0: literal
    if (!sizes || !encoded) return true;
    for (uint32_t s = 0; s < n; ++s) {
      const HuffdicEntry& entry = entries_.GetOrDefault(order[n - 1 - s]);
      uint64_t formBits = 0;
      for (uint32_t f = 0; f < entry.formCount; ++f) {
        const int64_t position = find(forms_[entry.formStart + f]);
        formBits = position < 0 ? UINT64_MAX / 2 : formBits + lengths[position];
      }
      const uint64_t formBytes = (formBits + 7) / 8;
      // A form that would not fit the length word stays literal text.
      encoded[s] = entry.formCount > 0 && formBytes <= kMaxEntryLength ? uint32_t(formBytes) : 0;
    }
    if (!BoundEntryNesting(order.get(), n, find, encoded.get())) return true;
    for (uint32_t s = 0; s < n; ++s) {
      const uint32_t data = encoded[s] ? encoded[s] : entries_.GetOrDefault(order[n - 1 - s]).length;
      sizes[s] = 2 + 2 + data + data % 2;
    }
    const uint32_t b = ChooseCdicBits(sizes.get(), n);
    StandIn standIn("dic", n);
    RecordDatabase* database = cdicDatabase ? cdicDatabase : standIn.get();
    if (!database || !DeleteAllRecords(database)) return true;
    ByteBuffer record;
    for (uint32_t first = 0; first < n; first += 1u << b) {
      const uint32_t slotsInRecord = 1u << b;
      record.Clear();
      record.PutBytes("CDIC", 4);
      record.Put32(kCdicHeader);
      record.Put32(n);
      record.Put32(b);
      const uint32_t last = n - first < slotsInRecord ? n : first + slotsInRecord;
      // Offsets from byte 16; unused slots of the last record stay 0.
      uint32_t offset = 2 * slotsInRecord;
      for (uint32_t s = first; s < first + slotsInRecord; ++s) {
        record.Put16(s < last ? offset : 0);
        if (s < last) offset += sizes[s] - 2;
      }
      for (uint32_t s = first; s < last; ++s) {
        const HuffdicEntry& entry = entries_.GetOrDefault(order[n - 1 - s]);
        if (encoded[s]) {
          record.Put16(encoded[s]);
          BitWriter writer(&record);
          for (uint32_t f = 0; f < entry.formCount; ++f) {
            const int64_t position = find(forms_[entry.formStart + f]);
            writer.Put(codes[position], lengths[position]);
          }
          writer.Flush();
          if (encoded[s] % 2) record.PutBytes("", 1);
        } else {
          record.Put16(kCdicLiteral | entry.length);
          record.PutBytes(text_ + PrefixStart(entry.node), entry.length);
          if (entry.length % 2) record.PutBytes("", 1);
        }
      }
      while (record.size() % 4) record.PutBytes("", 1);
      if (record.failed() || !AddRecord(database, record.data(), record.size())) return true;
      cdicBytes += record.size();
    }
  }

  // The HUFF record.
  {
    auto bytes = Array<uint8_t>(kHuffRecordSize);
    StandIn standIn("huf", n);
    RecordDatabase* database = huffDatabase ? huffDatabase : standIn.get();
    if (!bytes || !database || !DeleteAllRecords(database)) return true;
    BuildHuffRecord(codes.get(), lengths.get(), n, bytes.get());
    RecordView* view = database->AddRecord(0, kHuffRecordSize);
    if (!view) return true;
    view->Write(0, bytes.get(), kHuffRecordSize);
    database->ReleaseRecord(view);
  }

  if (recordLengths) {
    recordLengths->FreePages();
    for (uint32_t r = 0; r < recordLengths_.Count(); ++r) {
      if (recordLengths->Append(&recordLengths_[r]) < 0) return true;
    }
  }
  *dictionarySize = cdicBytes + kHuffRecordSize;
  *totalSize = textSize + *dictionarySize;
  return false;
}
