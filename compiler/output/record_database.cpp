#include "record_database.h"

#include <cstring>

#include "file.h"
#include "mapped_pdb_database.h"
#include "pdb_database.h"

const uint8_t* RecordDatabase::GetRecordPointer(uint32_t, uint32_t* size) {
  if (size) *size = 0;
  return nullptr;
}

bool RecordDatabase::ReadBytes(uint32_t i, uint32_t offset, uint32_t n, void* buffer) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    RecordView* view = GetRecord(i, false);
    if (!view) return false;
    uint32_t size = view->Size();
    if (offset < size) {
      uint32_t take = size - offset < n ? size - offset : n;
      std::memcpy(out, view->Lock() + offset, take);
      view->Unlock();
      out += take;
      n -= take;
      offset = 0;
    } else {
      offset -= size;
    }
    ReleaseRecord(view);
    ++i;
  }
  return true;
}

bool RecordDatabase::GetRecords(uint32_t i, uint32_t count, bool forWrite, RecordView** views) {
  for (uint32_t k = 0; k < count; ++k) {
    views[k] = GetRecord(i + k, forWrite);
    if (!views[k]) {
      while (k > 0) ReleaseRecord(views[--k]);
      return false;
    }
  }
  return true;
}

RecordView* RecordDatabase::AddRecord(uint32_t, uint32_t) { return nullptr; }

void RecordDatabase::ReleaseRecord(RecordView* view) { delete view; }

bool RecordDatabase::DeleteRecord(uint32_t) { return false; }

bool RecordDatabase::ResizeRecord(uint32_t, uint32_t) { return false; }

bool RecordDatabase::GetRecordSizes(uint32_t i, uint32_t count, uint32_t* sizes) {
  if (uint64_t{i} + count > GetRecordCount()) return false;
  for (uint32_t k = 0; k < count; ++k) {
    if (!GetRecordSize(i + k, &sizes[k])) return false;
  }
  return true;
}

bool RecordDatabase::SumRecordSizes(uint32_t i, uint32_t count, uint64_t* sum) {
  *sum = 0;
  if (uint64_t{i} + count > GetRecordCount()) return false;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t size = 0;
    if (!GetRecordSize(i + k, &size)) return false;
    *sum += size;
  }
  return true;
}

bool RecordDatabase::SetRecordInfo(uint32_t, const uint8_t*, const uint32_t*) { return false; }

bool RecordDatabase::SortRecords(PdbRecordCompare, void*) { return false; }

bool RecordDatabase::QuickSortRecords(PdbRecordCompare, void*) { return false; }

void RecordDatabase::SetName(const char*) {}

bool RecordDatabase::SetTypeInfo(const uint16_t*, const uint16_t*, const uint32_t*, const uint8_t*,
                                 const uint8_t*) {
  return false;
}

void RecordDatabase::GetTypeInfo(uint16_t* attributes, uint16_t* version,
                                 uint32_t* modificationNumber, uint8_t* type,
                                 uint8_t* creator) const {
  const PdbHeader* header = GetHeader();
  if (attributes) *attributes = header->attributes;
  if (version) *version = header->version;
  if (modificationNumber) *modificationNumber = header->modificationNumber;
  if (type) std::memcpy(type, header->type, 4);
  if (creator) std::memcpy(creator, header->creator, 4);
}

bool RecordDatabase::SetDates(const uint32_t*, const uint32_t*, const uint32_t*) { return false; }

void RecordDatabase::GetDates(uint32_t* creation, uint32_t* modification, uint32_t* backup) const {
  const PdbHeader* header = GetHeader();
  if (creation) *creation = header->creationDate;
  if (modification) *modification = header->modificationDate;
  if (backup) *backup = header->backupDate;
}

std::unique_ptr<RecordDatabase> OpenRecordDatabase(const char16_t* path, uint32_t flags,
                                                   const char* creator, const char* type) {
  const bool writable = (flags & kFileAccessWrite) != 0;
  const uint32_t mode = writable ? PdbDatabase::kInMemory : PdbDatabase::kOnDemand;
  const bool memoryOnly = (flags & kOpenInMemoryOnly) != 0;

  if (!memoryOnly && path) {
    int32_t code = 0;
    std::unique_ptr<MappedPdbDatabase> mapped = OpenMappedPdbDatabase(path, flags, &code);
    if (mapped) return mapped;
    if (code == kPdbCodeInvalid && (flags & kFileCreateNew) == 0) return nullptr;
  }

  if (memoryOnly) {
    auto db = std::make_unique<PdbDatabase>(nullptr, mode);
    db->StampNew(type, creator);
    db->SetOpenState(!writable, true, flags, nullptr);
    return db;
  }
  if (!path) return nullptr;

  auto file = std::make_unique<File>();
  if (!file->Open(path, flags & ~uint32_t{kOpenInMemoryOnly | kOpenKeepClosed})) return nullptr;
  auto db = std::make_unique<PdbDatabase>(std::move(file), mode);
  if ((flags & kFileOpenExisting) == 0) {
    db->StampNew(type, creator);
  } else if (!db->ReadHeader()) {
    if ((flags & (kFileCreateNew | kFileTruncateExisting)) == 0) return nullptr;
    // The file is no database: start an empty one that will replace it.
    db->StartEmpty();
    db->StampNew(type, creator);
  }
  db->SetOpenState(!writable, false, flags, path);
  if (flags & kOpenKeepClosed) db->CloseFile();
  return db;
}
