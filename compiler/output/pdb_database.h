// PdbDatabase: a Palm database read from and written to a file through a
// File, or held in memory only (see record_database.h for the contract).
//
// Mode 0 (kInMemory) holds every record in memory: ReadHeader loads them
// all, changes go to memory, and Save writes the whole file image with one
// write. A changeable database saves itself when it is deleted unless it was
// discarded (a failed read discards it too). Mode 1 (kOnDemand) reads the
// entry list and a record from the file each time one is asked for, and
// changes nothing.
//
// Limits are checked, never wrapped: AddRecord refuses a 65,536th record or
// one above 16,777,215 bytes, and Save refuses a file that would pass
// 4,294,967,295 bytes. New record bytes are zero, so unwritten format bytes
// come out as zeros and a book is the same on every run.
//
// The entry Stack reports error 14 on itself when it cannot grow; the
// operation then fails. Nothing else reports. Not thread-safe.
#ifndef COMPILER_OUTPUT_PDB_DATABASE_H_
#define COMPILER_OUTPUT_PDB_DATABASE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "pdb_entry.h"
#include "record_database.h"
#include "stack.h"

class File;

class PdbDatabase : public RecordDatabase {
 public:
  enum Mode : uint32_t { kInMemory = 0, kOnDemand = 1 };

  // An empty, read-only database on the file (null: memory only) with a
  // header of zeros; OpenRecordDatabase configures it further.
  PdbDatabase(std::unique_ptr<File> file, uint32_t mode);
  // Saves unless read-only, discarded or memory-only, then frees everything.
  ~PdbDatabase() override;

  bool Save() override;
  void Discard() override { discarded_ = true; }
  std::string GetPath() const override;
  bool IsReadOnly() const override { return false; }
  RecordView* GetRecord(uint32_t i, bool forWrite) override;
  RecordView* OpenRecord(uint32_t i) override { return GetRecord(i, !readOnly_); }
  bool ReadBytes(uint32_t i, uint32_t offset, uint32_t n, void* buffer) override;
  RecordView* AddRecord(uint32_t i, uint32_t size) override;
  bool DeleteRecord(uint32_t i) override;
  bool ResizeRecord(uint32_t i, uint32_t size) override;
  bool GetRecordSize(uint32_t i, uint32_t* size) override;
  bool GetRecordInfo(uint32_t i, uint8_t* attribute, uint32_t* uniqueId) override;
  bool SetRecordInfo(uint32_t i, const uint8_t* attribute, const uint32_t* uniqueId) override;
  bool SortRecords(PdbRecordCompare compare, void* userData) override;
  bool QuickSortRecords(PdbRecordCompare compare, void* userData) override;
  bool FindSortPosition(const void* key, PdbRecordCompare compare, void* userData,
                        uint32_t* index) override;
  bool FindRecordByUniqueId(uint32_t uniqueId, uint32_t* index) override;
  void SetName(const char* text) override;
  const PdbHeader* GetHeader() const override { return &header_; }
  bool SetTypeInfo(const uint16_t* attributes, const uint16_t* version,
                   const uint32_t* modificationNumber, const uint8_t* type,
                   const uint8_t* creator) override;
  bool SetDates(const uint32_t* creation, const uint32_t* modification,
                const uint32_t* backup) override;
  uint32_t GetRecordCount() const override { return recordCount_; }
  bool ReloadIfChanged(bool force) override;

  // Reads the header, and in mode 0 the entry list and every record, from
  // the start of the file. A file whose entry list or offsets break the
  // layout (pdb_format.h) fails; so does a short read or a failed
  // allocation, after which the database is empty and discarded.
  bool ReadHeader();
  // Sets type and creator (when given) and both dates to now.
  void StampNew(const char* type, const char* creator);
  // Empties the database and clears the discarded mark: a fresh start.
  void StartEmpty();
  // What OpenRecordDatabase decided: read-only, memory-only, the flags and
  // the path (UTF-16, may be null).
  void SetOpenState(bool readOnly, bool memoryOnly, uint32_t openFlags, const char16_t* path);
  // Closes and frees the File (it is reopened by path when needed).
  void CloseFile();

  bool read_only() const { return readOnly_; }
  bool discarded() const { return discarded_; }
  uint32_t mode() const { return mode_; }

 private:
  // Record i's offset and size in the file from its entry and the next
  // one's, checked against the layout rules (mode 1).
  bool ReadFileEntry(uint32_t i, uint32_t* offset, uint32_t* size, uint8_t* info);
  // Frees the data of every in-memory record and empties the entry list.
  void FreeRecords();
  // Reopens the File by path with the stored flags.
  bool ReopenFile();
  PdbEntry* Entries() { return recordCount_ ? &entries_.SlotAt(0) : nullptr; }

  std::unique_ptr<File> file_;
  Stack<PdbEntry> entries_{Stack<PdbEntry>::kDefaultCapacity};  // entry i is element i
  PdbHeader header_{};
  uint16_t recordCount_ = 0;
  uint32_t mode_;
  bool readOnly_ = true;
  bool discarded_ = false;
  bool memoryOnly_ = false;
  uint32_t openFlags_ = 0;
  std::u16string path_;  // empty for a memory-only database
};

#endif  // COMPILER_OUTPUT_PDB_DATABASE_H_
