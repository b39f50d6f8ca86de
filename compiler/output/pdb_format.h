// The Palm database file (PDB): the container of every book inkbind writes
// and of the temporary stores it fills while building one. All numbers are
// big-endian.
//
//   offset  bytes  field
//   0       32     name: at most 31 bytes, the rest NUL
//   32      2      attributes
//   34      2      version
//   36      4      creation date, seconds since 1970-01-01 00:00 UTC
//   40      4      modification date
//   44      4      last backup date (never set; 0 in new databases)
//   48      4      modification number
//   52      4      appInfoID (never set; carried through unchanged)
//   56      4      sortInfoID (never set; carried through unchanged)
//   60      4      type, four ASCII bytes ("BOOK", "TEMP")
//   64      4      creator, four ASCII bytes ("TAVR")
//   68      4      uniqueIDSeed
//   72      4      nextRecordListID: written 0, skipped on reading
//   76      2      n, the number of records
//   78      8 n    entries: data offset from the start of the file (4),
//                  attribute byte (1), unique id (3)
//   78+8n   2      two zero bytes
//   80+8n          the records, record 0 first, back to back
//
// Sizes are not stored: record i runs from its offset to the next record's
// offset, the last one to the end of the file, so the two zero bytes never
// belong to a record. A database without records is exactly 80 bytes.
//
// Files come from users too (merged databases), so the readers accept only
// what this layout allows: the entry list inside the file, offsets at or past
// its end (78 + 8n), never decreasing, never past the end of the file, and
// records of at most 16,777,215 bytes (the 24-bit size of PdbEntry).
#ifndef COMPILER_OUTPUT_PDB_FORMAT_H_
#define COMPILER_OUTPUT_PDB_FORMAT_H_

#include <cstdint>

#include "pdb_entry.h"

class RecordView;

constexpr uint32_t kPdbHeaderBytes = 72;  // the fields before nextRecordListID
constexpr uint32_t kPdbEntryListOffset = 78;
constexpr uint32_t kPdbEntryBytes = 8;
constexpr uint32_t kPdbEmptySize = 80;
constexpr uint32_t kPdbMaxRecordSize = 0xFFFFFF;
// n is 16 bits wide; a database never holds more.
constexpr uint32_t kPdbMaxRecords = 0xFFFF;
// The record number that means "append" to AddRecord.
constexpr uint32_t kPdbAppend = 0xFFFF;

// Offsets 0-71 in host order; appInfoID, type and creator stay the file's
// bytes.
struct PdbHeader {
  char name[32];
  uint16_t attributes;
  uint16_t version;
  uint32_t creationDate;
  uint32_t modificationDate;
  uint32_t backupDate;
  uint32_t modificationNumber;
  uint8_t appInfoId[4];
  uint32_t sortInfoId;
  uint8_t type[4];
  uint8_t creator[4];
  uint32_t uniqueIdSeed;
};
static_assert(sizeof(PdbHeader) == kPdbHeaderBytes, "the header mirrors file offsets 0-71");

// Fills `header` from the first 72 file bytes, and writes it back.
void DecodePdbHeader(const uint8_t* bytes, PdbHeader* header);
void EncodePdbHeader(const PdbHeader& header, uint8_t* bytes);

// Checks the entry list of a file of `fileSize` bytes holding `count`
// records, whose entries are at `entries` (count * 8 bytes): every offset at
// or past 78 + 8 * count, none smaller than the one before, none past the
// file's end, and every record at most 16,777,215 bytes.
bool ValidatePdbEntries(const uint8_t* entries, uint32_t count, uint64_t fileSize);

// The size of the file image of `count` records (80 + 8n + their sizes).
// False when it would pass 4,294,967,295 bytes, the reach of the 32-bit
// offsets.
bool ComputePdbImageSize(const PdbEntry* entries, uint32_t count, uint32_t* total);

// The 24-bit unique id field: bytes 1-3 of an entry's 4-byte attribute + id.
inline void StoreUInt24BigEndian(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 16);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value);
}
inline uint32_t LoadUInt24BigEndian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]};
}

// Writes zero bytes through the view at *position, advancing it, until it is
// a multiple of 4 (index records keep their sections aligned that way).
void PadRecordToFour(RecordView* view, uint32_t* position);

// The current time in whole seconds since 1970 (halves rounded up): the unit
// of the header's dates.
uint32_t PdbTimeNow();

#endif  // COMPILER_OUTPUT_PDB_FORMAT_H_
