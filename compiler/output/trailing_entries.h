// Trailing entries of text records: bytes a reader needs beside a record's
// text, appended after its stored data when the records are copied into the
// book. Record 0's trailing-entry flags (book_writer.h) say which entries
// every text record carries; a record carries each flagged entry, possibly
// empty, in this order after its data:
//
//   multibyte entry (flag 1)  the continuation bytes (10xxxxxx) that follow
//       the record's end in a UTF-8 text, then one byte: the continuation
//       bytes at the record's own start << 4 | the bytes copied. Its size is
//       the low nibble + 1. At most 3 bytes are copied and counted, so
//       invalid UTF-8 cannot overflow a nibble.
//   break entry (flag 4)      for each page break in the record a forward
//       number: its distance in units of 8 bytes from a reference that
//       starts at the record's start and moves by what each number stands
//       for (a flagged break is rounded up, others down).
//   position entry (flag 2)   the dictionary index entries open in the
//       record, as commands (see PositionEntryBuilder).
//
// Forward numbers are 7-bit groups, most significant first, 0x80 on the
// last byte (var_int.h). The break and position entries end with a size
// trailer, the entry's whole size including the trailer, in 7-bit groups
// most significant first with 0x80 on the FIRST byte, so that a reader finds
// it from the record's end; it is as short as its value allows. Counted from
// the record's end the entries thus stand in the order of their flag bits.
//
// Every builder writes into the room it is given and checks that room
// before every byte: when it runs out it sets *overflow (the assembly then
// fails with error 227) and writes nothing past the room. Not thread-safe.
#ifndef COMPILER_OUTPUT_TRAILING_ENTRIES_H_
#define COMPILER_OUTPUT_TRAILING_ENTRIES_H_

#include <cstdint>

#include "book_model_records.h"
#include "stack.h"
#include "storage.h"

// Writes the size trailer of an entry whose data (dataLength bytes) starts
// at `entry`, right after the data, and returns the trailer's length. `room`
// counts the bytes available from `entry` on; without room for the trailer
// *overflow is set and 0 returned.
uint32_t AppendEntrySize(uint32_t dataLength, uint8_t* entry, uint32_t room, bool* overflow);

// The multibyte entry of the record [start, end) of a text of textLength
// bytes; returns its size.
uint32_t BuildMultibyteEntry(const uint8_t* text, uint64_t textLength, uint64_t start, uint64_t end,
                             uint8_t* out, uint32_t room, bool* overflow);

// Break entries of the records of one book, taken in order: a cursor over
// the break list moves on from record to record.
class BreakEntryBuilder {
 public:
  // The lists stay owned by the caller and must outlive the builder.
  BreakEntryBuilder(const Storage<uint32_t>& positions, const Storage<uint8_t>& flags)
      : positions_(positions), flags_(flags) {}

  // The break entry of the record [start, end); returns its size. A record
  // without breaks gets the trailer alone (0x81).
  uint32_t Build(uint64_t start, uint64_t end, uint8_t* out, uint32_t room, bool* overflow);

 private:
  const Storage<uint32_t>& positions_;
  const Storage<uint8_t>& flags_;
  uint32_t cursor_ = 0;
};

// Position entries of the records of one book, taken in order, over the
// writer's position entries (sorted by start, the longer first).
//
// The entry lists, as commands, the index entries open inside the record:
// those spanning it whole first (followed by a zero position), then the
// others that began before it, then those beginning in it. A command for an
// entry of another index than the previous command gives entry * 8 (its
// last byte marked 2) and the index; for the same index the difference of
// the entry numbers * 16 (+ 8 when going back). A run of consecutive entries
// of one index is the first command marked 4 plus a run byte counting the
// run (at most 255). After 10 commands in a run, or 5 others, a command for
// an entry whose enclosing entries all span the record is preceded by its
// start relative to the record (the previous command marked 1) and the
// count starts again. Each entry is listed once per record.
class PositionEntryBuilder {
 public:
  // The list stays owned by the caller and must outlive the builder.
  explicit PositionEntryBuilder(const Storage<IndexPosition>& entries) : entries_(entries) {}

  // The position entry of the record [start, end); returns its size.
  uint32_t Build(uint64_t start, uint64_t end, uint8_t* out, uint32_t room, bool* overflow);

 private:
  // Opens entry s: closes the open entries it does not lie inside.
  void Push(uint32_t s);
  bool Spans(uint32_t s) const;
  // Writes the command for entry s; true when bytes were written.
  bool Command(uint32_t s, bool limitReset, bool continued);
  void CommandStep(uint32_t s);
  void RunStep();
  // A forward number at the write position; overflow when it does not fit.
  void PutNumber(uint64_t value);
  uint64_t End(uint32_t s) const { return uint64_t{entries_[s].textStart} + entries_[s].length; }

  const Storage<IndexPosition>& entries_;
  uint32_t cursor_ = 0;
  Stack<uint32_t> open_;  // indexes of the open entries, innermost last

  // The record being built.
  uint64_t start_ = 0, end_ = 0;
  uint8_t* out_ = nullptr;
  uint32_t room_ = 0;
  uint32_t written_ = 0;
  bool* overflow_ = nullptr;
  Stack<uint64_t> keys_;      // index << 32 | entry of the entries listed
  uint32_t counter_ = 0;      // commands since the last limit reset
  int64_t previous_ = -1;     // entry of the previous command, -1 none
  int64_t lastCommand_ = -1;  // where the last command's last byte is
};

#endif  // COMPILER_OUTPUT_TRAILING_ENTRIES_H_
