// DATP records: the uncompressed length of every text record of a huffdic
// book, so a reader can find a text position without decoding the records
// before it. Big-endian numbers:
//
//   0    4   "DATP"
//   4    4   header length: 12
//   8    1   n, the number of DATP records of the book
//   9    1   4: one absolute offset per 2^4 = 16 entries
//   10   2   d, the entries in this record (at most 27,312)
//   12   4n  first record only: for each DATP record, the text offset at the
//            end of its last entry
//   then 4e  e = d / 16 rounded up: the text offset where entries 0, 16,
//            32... of this record start
//   then 2d  the length of each text record (low 16 bits)
//
// Every record is 4n + 4e + 2d + 12 bytes rounded up to a multiple of 4;
// after the first, the 4n bytes are unused zeros at its end.
#ifndef COMPILER_OUTPUT_DATP_RECORDS_H_
#define COMPILER_OUTPUT_DATP_RECORDS_H_

#include <cstdint>

#include "record_database.h"

// Entries per DATP record: the first multiple of 16 at or above 27,301.
constexpr uint32_t kDatpEntriesPerRecord = 27312;

// Appends the DATP records of `count` text record lengths to the database
// and returns how many it wrote; 0 when a record cannot be added (those
// already added stay) or there are no lengths.
uint32_t WriteDatpRecords(RecordDatabase* database, const uint32_t* lengths, uint32_t count);

#endif  // COMPILER_OUTPUT_DATP_RECORDS_H_
