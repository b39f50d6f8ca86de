#include "pdb_database.h"

#include <cstring>
#include <new>

#include "byte_order.h"
#include "file.h"
#include "large_buffer.h"
#include "native_path.h"

namespace {

// A view of one record: borrowed views point into the database's in-memory
// record (mode 0) and write straight into it; owned views hold a copy read
// from the file (mode 1), which they free.
class PdbRecordView : public RecordView {
 public:
  PdbRecordView(uint32_t index, uint8_t* data, uint32_t size, bool borrowed)
      : index_(index), data_(data), size_(size), borrowed_(borrowed) {}
  ~PdbRecordView() override {
    if (!borrowed_) delete[] data_;
  }
  const uint8_t* Lock() override { return data_; }
  void Unlock() override {}
  uint8_t* LockForWrite() override { return data_; }
  bool Write(uint32_t offset, const void* bytes, uint32_t n) override {
    if (uint64_t{offset} + n > size_) return false;
    if (n > 0) std::memcpy(data_ + offset, bytes, n);
    return true;
  }
  uint32_t Index() const override { return index_; }
  uint32_t Size() const override { return size_; }

 private:
  uint32_t index_;
  uint8_t* data_;
  uint32_t size_;
  bool borrowed_;
};

// The record compare over entries, for the core's sorts and searches, which
// see records as opaque fixed-size blocks.
struct EntryCompare {
  PdbRecordCompare compare;
  void* userData;
};

int CompareEntries(const void* a, const void* b, void* context) {
  const auto* x = static_cast<const PdbEntry*>(a);
  const auto* y = static_cast<const PdbEntry*>(b);
  const auto* c = static_cast<const EntryCompare*>(context);
  return c->compare(x->data, y->data, x->Info(), y->Info(), c->userData);
}

int CompareEntryWithKey(const void* a, const void* key, void* context) {
  const auto* x = static_cast<const PdbEntry*>(a);
  const auto* c = static_cast<const EntryCompare*>(context);
  return c->compare(x->data, static_cast<const uint8_t*>(key), x->Info(), nullptr, c->userData);
}

// Zeroed, so that bytes nobody writes come out as zeros.
uint8_t* AllocateRecord(uint32_t size) { return new (std::nothrow) uint8_t[size](); }

}  // namespace

PdbDatabase::PdbDatabase(std::unique_ptr<File> file, uint32_t mode)
    : file_(std::move(file)), mode_(mode) {}

PdbDatabase::~PdbDatabase() {
  // Saved only when something may have changed; the result cannot be acted
  // on here (callers that must know save first and discard).
  if (!readOnly_ && !discarded_ && !memoryOnly_) Save();
  FreeRecords();
}

void PdbDatabase::SetOpenState(bool readOnly, bool memoryOnly, uint32_t openFlags,
                               const char16_t* path) {
  readOnly_ = readOnly;
  memoryOnly_ = memoryOnly;
  openFlags_ = openFlags;
  path_ = path ? path : u"";
}

void PdbDatabase::StampNew(const char* type, const char* creator) {
  if (type) std::memcpy(header_.type, type, 4);
  if (creator) std::memcpy(header_.creator, creator, 4);
  header_.creationDate = header_.modificationDate = PdbTimeNow();
}

void PdbDatabase::StartEmpty() {
  FreeRecords();
  discarded_ = false;
}

void PdbDatabase::CloseFile() { file_.reset(); }

void PdbDatabase::FreeRecords() {
  if (mode_ == kInMemory) {
    for (uint32_t i = 0; i < recordCount_; ++i) delete[] entries_.SlotAt(i).data;
  }
  entries_.Reset();
  recordCount_ = 0;
}

std::string PdbDatabase::GetPath() const {
  if (file_ && file_->IsOpen()) return file_->path();
  std::string native;
  if (!path_.empty()) NativePathFromWide(path_.c_str(), &native);
  return native;
}

bool PdbDatabase::ReopenFile() {
  if (path_.empty()) return false;
  // Reopened as "open always": the stored disposition may be "create
  // always", which would empty the file we mean to read.
  uint32_t flags =
      (openFlags_ & (kFileAccessMask | kFileShareRead | kFileShareWrite)) | kFileOpenAlways;
  auto file = std::make_unique<File>();
  if (!file->Open(path_.c_str(), flags)) return false;
  file_ = std::move(file);
  return true;
}

bool PdbDatabase::ReadHeader() {
  auto fail = [this] {
    FreeRecords();
    discarded_ = true;
    return false;
  };
  if (!file_ || !file_->SetPosition(0)) return fail();
  uint8_t bytes[kPdbEntryListOffset];
  if (file_->Read(kPdbEntryListOffset, bytes) != kPdbEntryListOffset) return fail();
  const int64_t fileSize = file_->GetSize();
  const uint32_t count = LoadUInt16BigEndian(bytes + 76);
  if (fileSize < 0 ||
      kPdbEntryListOffset + uint64_t{kPdbEntryBytes} * count > static_cast<uint64_t>(fileSize)) {
    return fail();
  }
  FreeRecords();
  DecodePdbHeader(bytes, &header_);
  if (mode_ == kOnDemand || count == 0) {
    recordCount_ = static_cast<uint16_t>(count);
    return true;
  }

  entries_.last_error = 0;
  entries_.ResetCapacity(count);
  if (entries_.last_error != 0) return fail();
  // The entry list lies inside the file (checked above), so this allocation
  // is bounded by the file's size.
  std::unique_ptr<uint8_t[]> list(new (std::nothrow) uint8_t[count * kPdbEntryBytes]);
  if (!list || file_->Read(count * kPdbEntryBytes, list.get()) != count * kPdbEntryBytes ||
      !ValidatePdbEntries(list.get(), count, static_cast<uint64_t>(fileSize))) {
    return fail();
  }
  uint32_t largestId = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* raw = list.get() + i * kPdbEntryBytes;
    PdbEntry& entry = entries_.SlotAt(i);
    entry = PdbEntry{};
    entry.fileOffset = LoadUInt32BigEndian(raw);
    entry.attribute = raw[4];
    std::memcpy(entry.uniqueId, raw + 5, 3);
    uint64_t end =
        i + 1 < count ? LoadUInt32BigEndian(raw + kPdbEntryBytes) : static_cast<uint64_t>(fileSize);
    entry.size = static_cast<uint32_t>(end - entry.fileOffset);
    uint32_t id = LoadUInt24BigEndian(entry.uniqueId);
    if (id > largestId) largestId = id;
  }
  recordCount_ = static_cast<uint16_t>(count);
  if (header_.uniqueIdSeed < largestId + 1) header_.uniqueIdSeed = largestId + 1;

  // Records are read one by one; their sizes sum to less than the file's.
  for (uint32_t i = 0; i < count; ++i) {
    PdbEntry& entry = entries_.SlotAt(i);
    entry.data = AllocateRecord(entry.size);
    if (!entry.data || !file_->SetPosition(entry.fileOffset) ||
        file_->Read(entry.size, entry.data) != entry.size) {
      return fail();
    }
  }
  return true;
}

bool PdbDatabase::ReadFileEntry(uint32_t i, uint32_t* offset, uint32_t* size, uint8_t* info) {
  if (i >= recordCount_ || !file_) return false;
  const int64_t fileSize = file_->GetSize();
  uint8_t raw[2 * kPdbEntryBytes];
  const uint32_t want = i + 1 < recordCount_ ? 2 * kPdbEntryBytes : kPdbEntryBytes;
  if (fileSize < 0 || !file_->SetPosition(kPdbEntryListOffset + uint64_t{i} * kPdbEntryBytes) ||
      file_->Read(want, raw) != want) {
    return false;
  }
  const uint64_t listEnd = kPdbEntryListOffset + uint64_t{kPdbEntryBytes} * recordCount_;
  const uint64_t start = LoadUInt32BigEndian(raw);
  const uint64_t end = want > kPdbEntryBytes ? LoadUInt32BigEndian(raw + kPdbEntryBytes)
                                             : static_cast<uint64_t>(fileSize);
  if (start < listEnd || end < start || end > static_cast<uint64_t>(fileSize) ||
      end - start > kPdbMaxRecordSize) {
    return false;
  }
  *offset = static_cast<uint32_t>(start);
  *size = static_cast<uint32_t>(end - start);
  if (info) std::memcpy(info, raw + 4, 4);
  return true;
}

RecordView* PdbDatabase::GetRecord(uint32_t i, bool) {
  if (i >= recordCount_) return nullptr;
  if (mode_ == kInMemory) {
    PdbEntry& entry = entries_.SlotAt(i);
    return new (std::nothrow) PdbRecordView(i, entry.data, entry.size, true);
  }
  uint32_t offset = 0, size = 0;
  if (!ReadFileEntry(i, &offset, &size, nullptr)) return nullptr;
  uint8_t* data = AllocateRecord(size);
  if (!data) return nullptr;
  if (!file_->SetPosition(offset) || file_->Read(size, data) != size) {
    delete[] data;
    return nullptr;
  }
  auto* view = new (std::nothrow) PdbRecordView(i, data, size, false);
  if (!view) delete[] data;
  return view;
}

bool PdbDatabase::ReadBytes(uint32_t i, uint32_t offset, uint32_t n, void* buffer) {
  if (mode_ == kInMemory) return RecordDatabase::ReadBytes(i, offset, n, buffer);
  uint32_t start = 0, size = 0;
  if (!ReadFileEntry(i, &start, &size, nullptr)) return false;
  // The records lie back to back in the file, so a range that runs past the
  // record continues into the next ones, as in memory.
  return file_->SetPosition(uint64_t{start} + offset) && file_->Read(n, buffer) == n;
}

RecordView* PdbDatabase::AddRecord(uint32_t i, uint32_t size) {
  if (mode_ != kInMemory || recordCount_ >= kPdbMaxRecords || size > kPdbMaxRecordSize) {
    return nullptr;
  }
  uint8_t* data = AllocateRecord(size);
  if (!data) return nullptr;
  // A new database numbers its records 0, 2, 4...: the seed moves once to
  // give the id and once past it.
  header_.uniqueIdSeed = recordCount_ == 0 ? 0 : header_.uniqueIdSeed + 1;
  PdbEntry entry{};
  StoreUInt24BigEndian(entry.uniqueId, header_.uniqueIdSeed);
  ++header_.uniqueIdSeed;
  entry.data = data;
  entry.size = size;
  if (i > recordCount_) i = recordCount_;
  entries_.last_error = 0;
  entries_.InsertAt(i, entry);
  if (entries_.last_error != 0) {
    delete[] data;
    return nullptr;
  }
  ++recordCount_;
  return GetRecord(i, true);
}

bool PdbDatabase::DeleteRecord(uint32_t i) {
  if (mode_ != kInMemory || i >= recordCount_) return false;
  delete[] entries_.SlotAt(i).data;
  entries_.RemoveAt(i);
  --recordCount_;
  return true;
}

bool PdbDatabase::ResizeRecord(uint32_t i, uint32_t size) {
  if (mode_ != kInMemory || i >= recordCount_ || size > kPdbMaxRecordSize) return false;
  PdbEntry& entry = entries_.SlotAt(i);
  if (entry.size == size) return true;
  uint8_t* data = AllocateRecord(size);
  if (!data) return false;
  std::memcpy(data, entry.data, entry.size < size ? entry.size : size);
  delete[] entry.data;
  entry.data = data;
  entry.size = size;
  return true;
}

bool PdbDatabase::GetRecordSize(uint32_t i, uint32_t* size) {
  if (i >= recordCount_) return false;
  if (mode_ == kInMemory) {
    *size = entries_.SlotAt(i).size;
    return true;
  }
  uint32_t offset = 0;
  return ReadFileEntry(i, &offset, size, nullptr);
}

bool PdbDatabase::GetRecordInfo(uint32_t i, uint8_t* attribute, uint32_t* uniqueId) {
  if (i >= recordCount_) return false;
  uint8_t info[4];
  if (mode_ == kInMemory) {
    std::memcpy(info, entries_.SlotAt(i).Info(), 4);
  } else {
    uint32_t offset = 0, size = 0;
    if (!ReadFileEntry(i, &offset, &size, info)) return false;
  }
  if (attribute) *attribute = info[0];
  if (uniqueId) *uniqueId = LoadUInt24BigEndian(info + 1);
  return true;
}

bool PdbDatabase::SetRecordInfo(uint32_t i, const uint8_t* attribute, const uint32_t* uniqueId) {
  if (mode_ != kInMemory || i >= recordCount_) return false;
  PdbEntry& entry = entries_.SlotAt(i);
  if (attribute) entry.attribute = *attribute;
  if (uniqueId) StoreUInt24BigEndian(entry.uniqueId, *uniqueId);
  return true;
}

bool PdbDatabase::SortRecords(PdbRecordCompare compare, void* userData) {
  if (mode_ != kInMemory) return false;
  return InsertionSortRecords16(recordCount_, Entries(), compare, userData);
}

bool PdbDatabase::QuickSortRecords(PdbRecordCompare compare, void* userData) {
  if (mode_ != kInMemory) return false;
  EntryCompare context{compare, userData};
  return ::QuickSortRecords(recordCount_, sizeof(PdbEntry), Entries(), CompareEntries, &context);
}

bool PdbDatabase::FindSortPosition(const void* key, PdbRecordCompare compare, void* userData,
                                   uint32_t* index) {
  *index = 0;
  if (mode_ != kInMemory) return false;
  EntryCompare context{compare, userData};
  return BinarySearchRecords(recordCount_, key, Entries(), sizeof(PdbEntry), CompareEntryWithKey,
                             &context, *index);
}

bool PdbDatabase::FindRecordByUniqueId(uint32_t uniqueId, uint32_t* index) {
  for (uint32_t i = 0; i < recordCount_; ++i) {
    uint32_t id = 0;
    if (GetRecordInfo(i, nullptr, &id) && id == uniqueId) {
      *index = i;
      return true;
    }
  }
  return false;
}

void PdbDatabase::SetName(const char* text) {
  std::memset(header_.name, 0, sizeof header_.name);
  for (uint32_t i = 0; text && i < sizeof header_.name - 1 && text[i] != 0; ++i) {
    header_.name[i] = text[i];
  }
}

bool PdbDatabase::SetTypeInfo(const uint16_t* attributes, const uint16_t* version,
                              const uint32_t* modificationNumber, const uint8_t* type,
                              const uint8_t* creator) {
  if (attributes) header_.attributes = *attributes;
  if (version) header_.version = *version;
  if (modificationNumber) header_.modificationNumber = *modificationNumber;
  if (type) std::memcpy(header_.type, type, 4);
  if (creator) std::memcpy(header_.creator, creator, 4);
  return true;
}

bool PdbDatabase::SetDates(const uint32_t* creation, const uint32_t* modification,
                           const uint32_t* backup) {
  if (creation) header_.creationDate = *creation;
  if (modification) header_.modificationDate = *modification;
  if (backup) header_.backupDate = *backup;
  return true;
}

bool PdbDatabase::Save() {
  if (mode_ != kInMemory) return false;
  // A database kept closed between uses that changed on disk was read
  // again; writing now would throw that away.
  if (ReloadIfChanged(false)) return true;
  if (!file_) return false;

  const uint32_t count = recordCount_;
  uint32_t total = 0;
  if (!ComputePdbImageSize(Entries(), count, &total)) return false;
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[total]);
  AdviseLargeBuffer(image.get(), total);  // the whole book's text, for the text records
  // The file is sized first, so a full disk shows before anything is lost.
  if (!image || !file_->Truncate(total)) return false;

  header_.modificationDate = PdbTimeNow();
  uint8_t* out = image.get();
  EncodePdbHeader(header_, out);
  std::memset(out + kPdbHeaderBytes, 0, 4);  // nextRecordListID
  StoreUInt16BigEndian(out + 76, static_cast<uint16_t>(count));
  uint32_t offset = kPdbEmptySize + kPdbEntryBytes * count;
  for (uint32_t i = 0; i < count; ++i) {
    PdbEntry& entry = entries_.SlotAt(i);
    entry.fileOffset = offset;
    uint8_t* raw = out + kPdbEntryListOffset + i * kPdbEntryBytes;
    StoreUInt32BigEndian(raw, offset);
    std::memcpy(raw + 4, entry.Info(), 4);
    if (entry.size > 0) std::memcpy(out + offset, entry.data, entry.size);
    offset += entry.size;
  }
  out[kPdbEntryListOffset + kPdbEntryBytes * count] = 0;
  out[kPdbEntryListOffset + kPdbEntryBytes * count + 1] = 0;

  // One write of the whole image. The data then sits in the system's cache,
  // which outlives the process; there is no flush to stable storage, since
  // the temporaries are gone within the run and the book is read right after.
  bool written = file_->SetPosition(0) && file_->Write(total, image.get()) == total;
  if (openFlags_ & kOpenKeepClosed) CloseFile();
  return written;
}

bool PdbDatabase::ReloadIfChanged(bool force) {
  if ((openFlags_ & kOpenKeepClosed) == 0) return false;
  if (!file_ && !ReopenFile()) return false;
  uint8_t bytes[kPdbHeaderBytes];
  PdbHeader onDisk{};
  if (!file_->SetPosition(0) || file_->Read(kPdbHeaderBytes, bytes) != kPdbHeaderBytes) {
    // An empty or short file: nothing on disk to keep.
    if (!force) return false;
    CloseFile();
    return false;
  }
  DecodePdbHeader(bytes, &onDisk);
  if (onDisk.modificationDate != header_.modificationDate) return ReadHeader();
  if (!force) return false;  // the File stays open for the save that follows
  CloseFile();
  return false;
}
