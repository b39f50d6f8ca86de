// Searches and sorts over arrays of fixed-size records, behind the record
// store and the index builder. Records are moved as raw bytes, so they must be
// trivially copyable. None of these allocate more than one record of scratch.
#pragma once

#include <cstdint>

#include "pdb_entry.h"

// Order of record `a` relative to record `b`: negative, 0 or positive.
using RecordCompare = int (*)(const void* a, const void* b, void* userData);

// The record store's compare: the two records' data, then their 4-byte
// attribute + unique id blocks. Sign gives the order of A relative to B.
using PdbRecordCompare = int16_t (*)(const uint8_t* dataA, const uint8_t* dataB,
                                     const uint8_t* infoA, const uint8_t* infoB, void* userData);

// Binary search of `key` in `count` records sorted by `compare` (which gets the
// key as its second argument). Returns true when an equal record was found, at
// `index`; otherwise `index` is the insertion point (0 .. count). With several
// equal records any one of them may be found.
bool BinarySearchRecords(uint32_t count, const void* key, const void* records, uint32_t recordSize,
                         RecordCompare compare, void* userData, uint32_t& index);

// In-place quicksort without recursion (an explicit stack of 32 ranges, which
// is enough for any 32-bit count). Not stable. False only when the one-record
// scratch buffer cannot be allocated.
bool QuickSortRecords(uint32_t count, uint32_t recordSize, void* records, RecordCompare compare,
                      void* userData);

// Stable insertion sort of record-store entries: equal entries keep their
// order. False only when the scratch entry cannot be allocated.
bool InsertionSortRecords16(uint32_t count, PdbEntry* records, PdbRecordCompare compare,
                            void* userData);
