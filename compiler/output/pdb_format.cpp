/*
 * Converts the PDB header between file bytes and host numbers, and checks sizes on both sides of
 * the format: offsets read from a file and the total of an image to be written. Both checks work
 * in 64 bits, so 32-bit values cannot wrap past a limit. The functions share no state and report
 * nothing but their result.
 */
#include "pdb_format.h"

#include <cstring>

#include "byte_order.h"
#include "record_view.h"
#include "system_services.h"

void DecodePdbHeader(const uint8_t* bytes, PdbHeader* header) {
  std::memcpy(header->name, bytes, 32);
  header->attributes = LoadUInt16BigEndian(bytes + 32);
  header->version = LoadUInt16BigEndian(bytes + 34);
  header->creationDate = LoadUInt32BigEndian(bytes + 36);
  header->modificationDate = LoadUInt32BigEndian(bytes + 40);
  header->backupDate = LoadUInt32BigEndian(bytes + 44);
  header->modificationNumber = LoadUInt32BigEndian(bytes + 48);
  std::memcpy(header->appInfoId, bytes + 52, 4);
  header->sortInfoId = LoadUInt32BigEndian(bytes + 56);
  std::memcpy(header->type, bytes + 60, 4);
  std::memcpy(header->creator, bytes + 64, 4);
  header->uniqueIdSeed = LoadUInt32BigEndian(bytes + 68);
}

void EncodePdbHeader(const PdbHeader& header, uint8_t* bytes) {
  std::memcpy(bytes, header.name, 32);
  StoreUInt16BigEndian(bytes + 32, header.attributes);
  StoreUInt16BigEndian(bytes + 34, header.version);
  StoreUInt32BigEndian(bytes + 36, header.creationDate);
  StoreUInt32BigEndian(bytes + 40, header.modificationDate);
  StoreUInt32BigEndian(bytes + 44, header.backupDate);
  StoreUInt32BigEndian(bytes + 48, header.modificationNumber);
  std::memcpy(bytes + 52, header.appInfoId, 4);
  StoreUInt32BigEndian(bytes + 56, header.sortInfoId);
  std::memcpy(bytes + 60, header.type, 4);
  std::memcpy(bytes + 64, header.creator, 4);
  StoreUInt32BigEndian(bytes + 68, header.uniqueIdSeed);
}

bool ValidatePdbEntries(const uint8_t* entries, uint32_t count, uint64_t fileSize) {
  // The lowest offset allowed for record 0, the end of the entry list: 78 + 8 * 2 = 94 for two
  // records.
  uint64_t previous = kPdbEntryListOffset + uint64_t{kPdbEntryBytes} * count;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t offset = LoadUInt32BigEndian(entries + i * kPdbEntryBytes);
    if (offset < previous || offset > fileSize) return false;
    // The size of the record before this one is now known.
    if (i > 0 && offset - previous > kPdbMaxRecordSize) return false;
    previous = offset;
  }
  // Without records the loop never compared previous with fileSize, so count is tested first to
  // keep the subtraction from wrapping. Otherwise this checks the last record, which ends with the
  // file.
  return count == 0 || fileSize - previous <= kPdbMaxRecordSize;
}

bool ComputePdbImageSize(const PdbEntry* entries, uint32_t count, uint32_t* total) {
  uint64_t sum = kPdbEmptySize + uint64_t{kPdbEntryBytes} * count;
  for (uint32_t i = 0; i < count; ++i) sum += entries[i].size;
  if (sum > UINT32_MAX) return false;
  *total = static_cast<uint32_t>(sum);
  return true;
}

void PadRecordToFour(RecordView* view, uint32_t* position) {
  static const uint8_t kZero = 0;
  // From position 5, zeros go to 5, 6 and 7 and the position ends at 8; a multiple of 4 writes
  // nothing.
  while (*position % 4 != 0) {
    view->Write(*position, &kZero, 1);
    ++*position;
  }
}

uint32_t PdbTimeNow() {
  double seconds = GetCurrentTimeValue() / 1000.0;
  // 1,499 ms gives 1 and 1,500 ms gives 2.
  return static_cast<uint32_t>(static_cast<int64_t>(seconds + 0.5));
}
