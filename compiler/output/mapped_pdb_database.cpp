/*
 * Serves records straight out of a mapped file, without copying them. Opening maps the file and
 * checks the header and entry list once; the accessors then rely on that check and compare the
 * index only with recordCount_, which stays 0 until the check has passed. A record's bounds come
 * from its own entry and the next one. Searching runs the core's binary search over the raw
 * entries, with an adapter that leads from each entry to its record.
 */
#include "mapped_pdb_database.h"

#include <cstring>
#include <new>

#include "byte_order.h"
#include "file.h"

namespace {

// Holds a borrowed pointer, so deleting the view frees no record data and the mapping must outlive
// it.
class MappedRecordView : public RecordView {
 public:
  MappedRecordView(uint32_t index, const uint8_t* data, uint32_t size)
      : index_(index), data_(data), size_(size) {}
  const uint8_t* Lock() override { return data_; }
  void Unlock() override {}
  uint8_t* LockForWrite() override { return nullptr; }
  bool Write(uint32_t, const void*, uint32_t) override { return false; }
  uint32_t Index() const override { return index_; }
  uint32_t Size() const override { return size_; }

 private:
  uint32_t index_;
  const uint8_t* data_;
  uint32_t size_;
};

// The core's binary search sees the mapped entry list as 8-byte records; this
// turns an entry back into its record's data and info.
struct MappedSearch {
  const MappedPdbDatabase* db;
  const uint8_t* entries;
  PdbRecordCompare compare;
  void* userData;
};

int CompareMappedEntryWithKey(const void* entry, const void* key, void* context) {
  const auto* s = static_cast<const MappedSearch*>(context);
  const auto* raw = static_cast<const uint8_t*>(entry);
  // The index follows from the entry's address: an entry 24 bytes into the list is record 24 / 8 =
  // 3.
  uint32_t index = static_cast<uint32_t>((raw - s->entries) / kPdbEntryBytes);
  uint32_t size = 0;
  const uint8_t* data = s->db->RecordAt(index, &size);
  // The record's info is the last four bytes of its entry, attribute then unique id. The key has
  // none, so compare must accept null there.
  return s->compare(data, static_cast<const uint8_t*>(key), raw + 4, nullptr, s->userData);
}

}  // namespace

int32_t MappedPdbDatabase::Open(const char16_t* path, uint32_t flags) {
  // Drops the caller's disposition and delete-on-close bits, since opening for reading must not
  // create, empty or remove the file.
  const uint32_t readFlags =
      (flags & ~uint32_t{kFileDispositionMask | kFileDeleteOnClose}) | kFileOpenExisting;
  if (!file_.Open(path, readFlags)) return kPdbCodeCannotOpen;
  return ValidateHeader() ? 0 : kPdbCodeInvalid;
}

bool MappedPdbDatabase::ValidateHeader() {
  recordCount_ = 0;
  const uint8_t* bytes = file_.data();
  const uint64_t size = file_.size();
  if (!bytes || size < kPdbEntryListOffset) return false;
  const uint32_t count = LoadUInt16BigEndian(bytes + 76);
  // Computed in 64 bits and tested first, so that ValidatePdbEntries reads only a list that lies
  // inside the file. Three records need 78 + 3 * 8 = 102 bytes.
  if (kPdbEntryListOffset + uint64_t{kPdbEntryBytes} * count > size ||
      !ValidatePdbEntries(bytes + kPdbEntryListOffset, count, size)) {
    return false;
  }
  DecodePdbHeader(bytes, &header_);
  recordCount_ = static_cast<uint16_t>(count);
  return true;
}

bool MappedPdbDatabase::RemapFile() {
  // Cleared before mapping, because a failed Remap skips ValidateHeader and the old count would
  // otherwise still admit lookups.
  recordCount_ = 0;
  return file_.Remap() && ValidateHeader();
}

uint32_t MappedPdbDatabase::RecordOffset(uint32_t i) const { return LoadUInt32BigEndian(Entry(i)); }

uint32_t MappedPdbDatabase::RecordEnd(uint32_t i) const {
  // The last record runs to the end of the file: offsets 100 and 160 in a 200-byte file give sizes
  // 60 and 40.
  return i + 1 < recordCount_ ? RecordOffset(i + 1) : static_cast<uint32_t>(file_.size());
}

const uint8_t* MappedPdbDatabase::GetRecordPointer(uint32_t i, uint32_t* size) {
  return RecordAt(i, size);
}

const uint8_t* MappedPdbDatabase::RecordAt(uint32_t i, uint32_t* size) const {
  if (i >= recordCount_) {
    if (size) *size = 0;
    return nullptr;
  }
  if (size) *size = RecordEnd(i) - RecordOffset(i);
  return file_.data() + RecordOffset(i);
}

RecordView* MappedPdbDatabase::GetRecord(uint32_t i, bool) {
  uint32_t size = 0;
  const uint8_t* data = GetRecordPointer(i, &size);
  if (!data) return nullptr;
  // Null can mean a failed allocation as well as an index past the count.
  return new (std::nothrow) MappedRecordView(i, data, size);
}

bool MappedPdbDatabase::GetRecordSize(uint32_t i, uint32_t* size) {
  return GetRecordPointer(i, size) != nullptr;
}

bool MappedPdbDatabase::GetRecordInfo(uint32_t i, uint8_t* attribute, uint32_t* uniqueId) {
  if (i >= recordCount_) return false;
  if (attribute) *attribute = Entry(i)[4];
  if (uniqueId) *uniqueId = LoadUInt24BigEndian(Entry(i) + 5);
  return true;
}

// The records must already be in the order that compare defines, as the search halves the range at
// each step.
bool MappedPdbDatabase::FindSortPosition(const void* key, PdbRecordCompare compare, void* userData,
                                         uint32_t* index) {
  *index = 0;
  if (recordCount_ == 0) return false;
  MappedSearch search{this, Entry(0), compare, userData};
  return BinarySearchRecords(recordCount_, key, Entry(0), kPdbEntryBytes, CompareMappedEntryWithKey,
                             &search, *index);
}

// Scans from the front because ids follow no order; among duplicates the lowest index wins.
bool MappedPdbDatabase::FindRecordByUniqueId(uint32_t uniqueId, uint32_t* index) {
  for (uint32_t i = 0; i < recordCount_; ++i) {
    if (LoadUInt24BigEndian(Entry(i) + 5) == uniqueId) {
      *index = i;
      return true;
    }
  }
  return false;
}

std::unique_ptr<MappedPdbDatabase> OpenMappedPdbDatabase(const char16_t* path, uint32_t flags,
                                                         int32_t* code) {
  *code = 0;
  if (flags & kFileAccessWrite) return nullptr;
  std::unique_ptr<MappedPdbDatabase> db(new (std::nothrow) MappedPdbDatabase);
  if (!db) {
    *code = kPdbCodeNoMemory;
    return nullptr;
  }
  *code = db->Open(path, flags);
  if (*code != 0) return nullptr;
  return db;
}
