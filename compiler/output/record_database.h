// RecordDatabase: an ordered list of numbered records with a Palm database
// header (pdb_format.h), and OpenRecordDatabase, the factory every user goes
// through.
//
// Two implementations stand behind it:
//   PdbDatabase (pdb_database.h) reads and writes a file through a File, or
//     lives in memory only. In mode 0 every record is held in memory, can be
//     changed, and the whole database is written back by Save (and by the
//     destructor of a changeable one); in mode 1 records are read from the
//     file when asked for and nothing can change.
//   MappedPdbDatabase (mapped_pdb_database.h) reads an existing file through
//     a read-only mapping and refuses every change.
//
// Records are numbered from 0; a number at or past the count gives false or
// null. Views (record_view.h) are given back with ReleaseRecord. The store
// reports nothing itself except error 14 from its entry Stack when that
// cannot grow; everything else is a false or null result that the caller
// reports. Not thread-safe; one thread uses a database.
//
// The operations keep the order of their virtual slots; the defaults here
// are what a database that cannot change answers.
#ifndef COMPILER_OUTPUT_RECORD_DATABASE_H_
#define COMPILER_OUTPUT_RECORD_DATABASE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "pdb_format.h"
#include "record_sort.h"
#include "record_view.h"

class RecordDatabase {
 public:
  RecordDatabase() = default;
  RecordDatabase(const RecordDatabase&) = delete;
  RecordDatabase& operator=(const RecordDatabase&) = delete;
  // A changeable PdbDatabase saves itself here unless it was discarded.
  virtual ~RecordDatabase() = default;

  // Writes the whole database to its file; true when every byte was written.
  virtual bool Save() { return false; }
  // Cancels the save of the destructor.
  virtual void Discard() {}
  // The file's path (UTF-8); empty for a database in memory only.
  virtual std::string GetPath() const = 0;
  virtual bool IsReadOnly() const = 0;

  // A view of record i, null when there is none or it cannot be read.
  virtual RecordView* GetRecord(uint32_t i, bool forWrite) = 0;
  // GetRecord, writable when the database is.
  virtual RecordView* OpenRecord(uint32_t i) = 0;
  // Where record i lies in a mapped file, and its size; null elsewhere.
  virtual const uint8_t* GetRecordPointer(uint32_t i, uint32_t* size);
  // Copies n bytes starting `offset` bytes into record i, continuing into the
  // records after it when the range runs past its end. False when a record
  // cannot be read or the records end first.
  virtual bool ReadBytes(uint32_t i, uint32_t offset, uint32_t n, void* buffer);
  // Views of records i .. i + count - 1 into views[]; on a failure the views
  // already taken are released and the result is false.
  virtual bool GetRecords(uint32_t i, uint32_t count, bool forWrite, RecordView** views);
  // Inserts a record of `size` zero bytes before record i (kPdbAppend, or
  // any number past the count, appends) and returns a writable view of it.
  virtual RecordView* AddRecord(uint32_t i, uint32_t size);
  // Deletes a view this database handed out.
  virtual void ReleaseRecord(RecordView* view);
  virtual bool DeleteRecord(uint32_t i);
  // Changes the size of record i, keeping the bytes that fit; new bytes are 0.
  virtual bool ResizeRecord(uint32_t i, uint32_t size);
  virtual bool GetRecordSize(uint32_t i, uint32_t* size) = 0;
  // Sizes of records i .. i + count - 1; false when they are not all there.
  virtual bool GetRecordSizes(uint32_t i, uint32_t count, uint32_t* sizes);
  virtual bool SumRecordSizes(uint32_t i, uint32_t count, uint64_t* sum);
  // The attribute byte and 24-bit unique id of record i.
  virtual bool GetRecordInfo(uint32_t i, uint8_t* attribute, uint32_t* uniqueId) = 0;
  // Sets whichever of the two is given.
  virtual bool SetRecordInfo(uint32_t i, const uint8_t* attribute, const uint32_t* uniqueId);
  // Stable insertion sort of the records by `compare`.
  virtual bool SortRecords(PdbRecordCompare compare, void* userData);
  // Quicksort of the records (not stable).
  virtual bool QuickSortRecords(PdbRecordCompare compare, void* userData);
  // Binary search of `key` in records sorted by `compare`, which receives a
  // record's data and info as A and the key as data B (info B null). True
  // when an equal record was found at *index; otherwise *index is where the
  // key would be inserted. False, *index 0, when the database cannot search.
  virtual bool FindSortPosition(const void* key, PdbRecordCompare compare, void* userData,
                                uint32_t* index) = 0;
  virtual bool FindRecordByUniqueId(uint32_t uniqueId, uint32_t* index) = 0;
  // Copies at most 31 bytes of the zero-terminated text into the name field
  // and NUL-fills the rest of it.
  virtual void SetName(const char* text);
  virtual const PdbHeader* GetHeader() const = 0;
  // Each pointer may be null; type and creator are four bytes.
  virtual bool SetTypeInfo(const uint16_t* attributes, const uint16_t* version,
                           const uint32_t* modificationNumber, const uint8_t* type,
                           const uint8_t* creator);
  void GetTypeInfo(uint16_t* attributes, uint16_t* version, uint32_t* modificationNumber,
                   uint8_t* type, uint8_t* creator) const;
  virtual bool SetDates(const uint32_t* creation, const uint32_t* modification,
                        const uint32_t* backup);
  void GetDates(uint32_t* creation, uint32_t* modification, uint32_t* backup) const;
  virtual uint32_t GetRecordCount() const = 0;
  // Whether the file mapping exists (mapped databases only).
  virtual bool CheckFile() { return false; }
  // Maps the file again (mapped databases only).
  virtual bool RemapFile() { return false; }
  // Rereads a database kept closed between uses when its file changed.
  virtual bool ReloadIfChanged(bool /*force*/) { return false; }
};

// Opens or creates the database at `path` (UTF-16; null with 0x80) under the
// File open-flags word (file.h), whose bits mean here:
//   0x02  write access: a changeable database (mode 0); without it mode 1,
//         read-only, and an existing valid file is mapped instead
//   0x08  (open existing, open always) read the existing database instead
//         of starting an empty one
//   0x04  (create new, open always, create always) an existing file that is
//         no valid database does not stop the opening
//   0x04, 0x10 (every disposition but open existing) a failed read starts
//         an empty database
//   0x20, 0x40 share bits: accepted and of no effect, Linux has no share
//         modes (the compiler asks to share reading only)
//   0x80  memory only: no file at all
//   0x400 keep the file closed between uses (reopened by Save and
//         ReloadIfChanged; nothing in the compiler asks for it)
// A new database gets `type` and `creator` (four bytes each, may be null)
// and both dates set to now. The compiler's calls: the book 0x17 "BOOK",
// its temporaries 0x37 or 0x17 "TEMP", reopening a finished temporary 0x29.
// Null on every failure, without a message.
std::unique_ptr<RecordDatabase> OpenRecordDatabase(const char16_t* path, uint32_t flags,
                                                   const char* creator, const char* type);

// The open flags of the compiler's calls.
constexpr uint32_t kOpenForBook = 0x17;       // read and write, create always
constexpr uint32_t kOpenForTemporary = 0x37;  // the same, share read
constexpr uint32_t kOpenForReading = 0x29;    // read, open existing, share read
constexpr uint32_t kOpenInMemoryOnly = 0x80;
constexpr uint32_t kOpenKeepClosed = 0x400;

#endif  // COMPILER_OUTPUT_RECORD_DATABASE_H_
