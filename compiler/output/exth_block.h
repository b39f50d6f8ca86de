// ExthBlock: the extended header of a book under construction, a list of
// typed records (the title and other metadata from the build, the font
// signature, the compiler's version, the cover numbers) that record 0
// carries after the book header.
//
// Block format (big-endian):
//   0    4  "EXTH"
//   4    4  length of the whole block, header and padding included
//   8    4  number of records
//   12      the records in list order: type (4), data length + 8 (4), data
//   end     zero bytes up to a multiple of 4
//
// Records keep the place where their type was first set. The block owns the
// record data and the last built block. Failure to store a record (memory)
// is a false result; nothing is reported here. Not thread-safe.
#ifndef COMPILER_OUTPUT_EXTH_BLOCK_H_
#define COMPILER_OUTPUT_EXTH_BLOCK_H_

#include <cstdint>
#include <memory>

#include "core_string.h"
#include "storage.h"

class ExthBlock {
 public:
  ExthBlock() = default;
  ExthBlock(const ExthBlock&) = delete;
  ExthBlock& operator=(const ExthBlock&) = delete;

  // Adds a record of `type` holding the String's bytes as they are. With
  // `severalAllowed` the record is always appended. Without it the first
  // record of the type gets the new data and every further record of the
  // type is removed, the last record of the list moving into each freed
  // place (and being looked at in turn); a type not present is appended.
  bool SetRecord(uint32_t type, const String& data, bool severalAllowed);
  // The same for raw bytes (numbers are four bytes, most significant first).
  bool SetRecordBytes(uint32_t type, const uint8_t* bytes, uint32_t count, bool severalAllowed);
  // A 4-byte big-endian number.
  bool SetRecordNumber(uint32_t type, uint32_t value, bool severalAllowed);

  // Builds the block, replacing the previous one, and returns it (owned by
  // this object) with its size; null and size 0 when there are no records
  // or no memory.
  const uint8_t* Build(uint32_t* size);

  uint32_t Count() const { return types_.Count(); }
  uint32_t Type(uint32_t i) const { return types_[i]; }
  const String& Data(uint32_t i) const { return data_[i]; }

 private:
  Storage<String> data_;
  Storage<uint32_t> types_;
  std::unique_ptr<uint8_t[]> block_;
};

#endif  // COMPILER_OUTPUT_EXTH_BLOCK_H_
