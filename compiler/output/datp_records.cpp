/*
 * Splits the text record lengths into groups of at most kDatpEntriesPerRecord and writes one
 * record per group, carrying a running text offset from group to group. The end offsets of all
 * groups belong in the first record but are known only after the loop. That record therefore
 * leaves room for them and is opened again at the end to receive them.
 */
#include "datp_records.h"

#include <cstring>

#include "byte_order.h"

uint32_t WriteDatpRecords(RecordDatabase* database, const uint32_t* lengths, uint32_t count) {
  if (!database || count == 0) return 0;
  const uint32_t records = (count + kDatpEntriesPerRecord - 1) / kDatpEntriesPerRecord;
  // n is one byte; 255 records would be 6.9 million text records, far more
  // than a database holds.
  if (records > 255) return 0;
  uint8_t table[4 * 255];  // where each record's text ends, for the first record
  uint32_t firstIndex = 0;
  uint32_t offset = 0;  // text offset where the next entry's text record starts
  for (uint32_t k = 0; k < records; ++k) {
    const uint32_t from = k * kDatpEntriesPerRecord;
    const uint32_t entries =
        count - from < kDatpEntriesPerRecord ? count - from : kDatpEntriesPerRecord;
    const uint32_t starts = (entries + 15) / 16;
    // One record with 17 entries has two start offsets: 4 + 8 + 34 + 12 = 58 bytes, rounded up to
    // 60.
    const uint32_t size = (4 * records + 4 * starts + 2 * entries + 12 + 3) / 4 * 4;
    RecordView* view = database->AddRecord(kPdbAppend, size);
    uint8_t* out = view ? view->LockForWrite() : nullptr;
    if (!out) {
      if (view) database->ReleaseRecord(view);
      return 0;
    }
    if (k == 0) firstIndex = view->Index();
    std::memcpy(out, "DATP", 4);
    StoreUInt32BigEndian(out + 4, 12);
    out[8] = static_cast<uint8_t>(records);
    out[9] = 4;
    StoreUInt16BigEndian(out + 10, static_cast<uint16_t>(entries));
    uint8_t* startArea = out + 12 + (k == 0 ? 4 * records : 0);
    uint8_t* lengthArea = startArea + 4 * starts;
    for (uint32_t j = 0; j < entries; ++j) {
      if (j % 16 == 0) StoreUInt32BigEndian(startArea + 4 * (j / 16), offset);
      StoreUInt16BigEndian(lengthArea + 2 * j, static_cast<uint16_t>(lengths[from + j]));
      // The full length is added, though the entry keeps only its low 16 bits, so the absolute
      // offsets stay right.
      offset += lengths[from + j];
    }
    view->Unlock();
    database->ReleaseRecord(view);
    StoreUInt32BigEndian(table + 4 * k, offset);
  }
  RecordView* first = database->GetRecord(firstIndex, true);
  bool written = first && first->Write(12, table, 4 * records);
  if (first) database->ReleaseRecord(first);
  return written ? records : 0;
}
