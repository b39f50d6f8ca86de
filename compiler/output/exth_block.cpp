/*
 * Keeps types and data in two parallel lists, where one index means one record, and writes them
 * out as a single block on request. Bytes and numbers are turned into Strings and go through
 * SetRecord, so replacing and appending follow one rule. Build measures everything before it
 * allocates, and its result is valid only until the next Build or the end of the object.
 */
#include "exth_block.h"

#include <cstring>
#include <new>
#include <utility>

#include "byte_order.h"

namespace {

// Raw bytes are labelled with the 7-bit code page: they are no text.
constexpr int32_t kRawBytesCodePage = 20105;

}  // namespace

bool ExthBlock::SetRecord(uint32_t type, const String& data, bool severalAllowed) {
  // Copied before either list changes, so a failed copy leaves the records as they were.
  String stored(data.data(), data.length(), data.code_page());
  if (stored.last_error != 0) return false;
  uint32_t first = types_.Count();
  if (!severalAllowed) {
    for (uint32_t i = 0; i < types_.Count(); ++i) {
      if (types_[i] == type) {
        first = i;
        break;
      }
    }
  }
  if (first == types_.Count()) {
    if (types_.Append(type) < 0) return false;
    if (data_.Append(stored) < 0) {
      // Takes the type back so that both lists keep the same length.
      types_.RemoveLast();
      return false;
    }
    return true;
  }
  data_[first] = std::move(stored);
  // The index stays put after a removal because the record moved in may have the same type.
  // Setting 5 in 5, 7, 5, 5 leaves 5, 7.
  for (uint32_t i = first + 1; i < types_.Count();) {
    if (types_[i] != type) {
      ++i;
      continue;
    }
    const uint32_t last = types_.Count() - 1;
    if (i != last) {
      types_[i] = types_[last];
      data_[i] = std::move(data_[last]);
    }
    data_[last] = String();  // released now, not when the slot is reused
    types_.RemoveLast();
    data_.RemoveLast();
  }
  return true;
}

bool ExthBlock::SetRecordBytes(uint32_t type, const uint8_t* bytes, uint32_t count,
                               bool severalAllowed) {
  String data(bytes, count, kRawBytesCodePage);
  if (data.last_error != 0) return false;
  return SetRecord(type, data, severalAllowed);
}

bool ExthBlock::SetRecordNumber(uint32_t type, uint32_t value, bool severalAllowed) {
  uint8_t bytes[4];
  StoreUInt32BigEndian(bytes, value);
  return SetRecordBytes(type, bytes, 4, severalAllowed);
}

const uint8_t* ExthBlock::Build(uint32_t* size) {
  block_.reset();
  *size = 0;
  const uint32_t count = types_.Count();
  if (count == 0) return nullptr;
  // Summed in 64 bits so the limit check below sees the true size.
  uint64_t total = 12;
  for (uint32_t i = 0; i < count; ++i) total += uint64_t{data_[i].length()} + 8;
  total = (total + 3) / 4 * 4;
  if (total > UINT32_MAX) return nullptr;
  block_.reset(new (std::nothrow) uint8_t[total]());
  if (!block_) return nullptr;
  uint8_t* out = block_.get();
  std::memcpy(out, "EXTH", 4);
  StoreUInt32BigEndian(out + 4, static_cast<uint32_t>(total));
  StoreUInt32BigEndian(out + 8, count);
  uint32_t at = 12;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = data_[i].length();
    StoreUInt32BigEndian(out + at, types_[i]);
    StoreUInt32BigEndian(out + at + 4, length + 8);
    if (length > 0) std::memcpy(out + at + 8, data_[i].data(), length);
    at += length + 8;
  }
  *size = static_cast<uint32_t>(total);
  return out;
}
