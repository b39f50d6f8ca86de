// MappedPdbDatabase: an existing Palm database read through a read-only file
// mapping. Finished temporary stores and merged databases are read this way:
// nothing is copied until a caller copies a record out of its view.
//
// The whole layout (pdb_format.h) is checked when the file is opened, so
// every later access stays inside the mapping. Every change is refused
// (false or null). Views point into the mapping and live no longer than the
// database. Nothing reports messages. Not thread-safe.
#ifndef COMPILER_OUTPUT_MAPPED_PDB_DATABASE_H_
#define COMPILER_OUTPUT_MAPPED_PDB_DATABASE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "mapped_file.h"
#include "record_database.h"

// Codes of OpenMappedPdbDatabase.
constexpr int32_t kPdbCodeInvalid = 10;     // mapped, but no valid database
constexpr int32_t kPdbCodeNoMemory = 12;    // the database object could not be made
constexpr int32_t kPdbCodeCannotOpen = 14;  // the file cannot be opened or mapped

class MappedPdbDatabase : public RecordDatabase {
 public:
  MappedPdbDatabase() = default;
  // Unmaps and closes the file.
  ~MappedPdbDatabase() override = default;

  std::string GetPath() const override { return file_.path(); }
  bool IsReadOnly() const override { return true; }
  RecordView* GetRecord(uint32_t i, bool forWrite) override;
  RecordView* OpenRecord(uint32_t i) override { return GetRecord(i, false); }
  const uint8_t* GetRecordPointer(uint32_t i, uint32_t* size) override;
  bool GetRecordSize(uint32_t i, uint32_t* size) override;
  bool GetRecordInfo(uint32_t i, uint8_t* attribute, uint32_t* uniqueId) override;
  bool FindSortPosition(const void* key, PdbRecordCompare compare, void* userData,
                        uint32_t* index) override;
  bool FindRecordByUniqueId(uint32_t uniqueId, uint32_t* index) override;
  const PdbHeader* GetHeader() const override { return &header_; }
  uint32_t GetRecordCount() const override { return recordCount_; }
  bool CheckFile() override { return file_.IsOpen(); }
  // Maps the file again and checks it anew; false (and no records) when it
  // is no longer a valid database.
  bool RemapFile() override;

  // Maps the file (read-only, existing files only; the creation bits of
  // `flags` are not used) and checks its layout. 14 when the file cannot be
  // opened or mapped, 10 when it is no valid database, 0 when it is.
  int32_t Open(const char16_t* path, uint32_t flags);

  // Record i inside the mapping and its size; null (size 0) past the count.
  const uint8_t* RecordAt(uint32_t i, uint32_t* size) const;

 private:
  // Reads header and count from the mapping and checks the layout.
  bool ValidateHeader();
  const uint8_t* Entry(uint32_t i) const { return file_.data() + 78 + 8 * i; }
  uint32_t RecordOffset(uint32_t i) const;
  uint32_t RecordEnd(uint32_t i) const;

  MappedFile file_;
  PdbHeader header_{};
  uint16_t recordCount_ = 0;
};

// Opens the file as a MappedPdbDatabase. Null without a code when `flags`
// asks for write access; otherwise null with *code 14, 12 or 10 (see above),
// or the database with *code 0.
std::unique_ptr<MappedPdbDatabase> OpenMappedPdbDatabase(const char16_t* path, uint32_t flags,
                                                         int32_t* code);

#endif  // COMPILER_OUTPUT_MAPPED_PDB_DATABASE_H_
