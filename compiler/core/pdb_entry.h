// PdbEntry: one record of a Palm database record store, as the record store
// keeps it in memory. It lives in the core because the core's record sort
// (InsertionSortRecords16) works on it; the record store itself belongs to the
// book container.
#pragma once

#include <cstddef>
#include <cstdint>

struct PdbEntry {
  uint32_t fileOffset = 0;   // where the record lies in the file
  uint8_t attribute = 0;     // record attribute byte
  uint8_t uniqueId[3] = {};  // big-endian; directly after the attribute
  uint8_t* data = nullptr;   // the record bytes when held in memory
  uint32_t size : 24 = 0;    // records are at most 16,777,215 bytes
  uint32_t flag : 8 = 0;     // always 0

  // The 4 bytes attribute + unique id, which the record compare receives.
  const uint8_t* Info() const { return &attribute; }
};

static_assert(offsetof(PdbEntry, uniqueId) == offsetof(PdbEntry, attribute) + 1,
              "the record compare reads attribute and unique id as one 4-byte block");
