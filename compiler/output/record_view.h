// RecordView: a handle on the bytes of one record of a record database.
//
// A RecordDatabase (record_database.h) hands views out (GetRecord,
// OpenRecord, AddRecord) and takes them back with ReleaseRecord, which
// deletes them; a view must not outlive its database. Depending on where the
// record lives a view either points straight into it (an in-memory record, a
// mapped file) or owns a copy read from the file. A reader over a buffer of
// its own (the script engine's compiled modules, say) supplies its own view.
//
// The virtual operations are kept in this order: readers elsewhere call them
// by slot. Not thread-safe.
#ifndef COMPILER_OUTPUT_RECORD_VIEW_H_
#define COMPILER_OUTPUT_RECORD_VIEW_H_

#include <cstdint>

class RecordView {
 public:
  RecordView() = default;
  RecordView(const RecordView&) = delete;
  RecordView& operator=(const RecordView&) = delete;
  virtual ~RecordView() = default;

  // The record's bytes for reading, Size() of them.
  virtual const uint8_t* Lock() = 0;
  // Ends a Lock or LockForWrite; nothing to do for the views of this library.
  virtual void Unlock() = 0;
  // The record's bytes for writing, or null when the record cannot change.
  virtual uint8_t* LockForWrite() = 0;
  // Copies n bytes to the record at `offset`. False, with nothing written,
  // when the record cannot change or the range does not lie inside it.
  virtual bool Write(uint32_t offset, const void* bytes, uint32_t n) = 0;
  // The record's number in its database.
  virtual uint32_t Index() const = 0;
  // The record's size in bytes.
  virtual uint32_t Size() const = 0;
};

#endif  // COMPILER_OUTPUT_RECORD_VIEW_H_
