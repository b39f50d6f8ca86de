// The layout records of books with frame layout: FDST (the flow sections of
// the text), FLIS (the distinct frameset trees with their frame names) and
// FCIS (for every position where a frameset becomes active, its tree and the
// section each frame shows). Big-endian numbers; no record exceeds 62,000
// bytes.
//
// FDST:  "FDST", 12, sections per record (the same in every FDST record),
//        then per section its start and end text offsets (8 bytes).
// FLIS:  "FLIS", 8, the trees placed in the record, then its string area
//        (each distinct frame name once: 16-bit length and bytes), zeros to a
//        multiple of 4. A tree is per node 12 bytes {flags (16; 0x0001: has
//        children, 0x0040: has children and switch 0), identifier (16),
//        value (32), name offset from the record start (32, -1 none)}; a node
//        with children is followed by {child count (16), 4-byte words of the
//        children (16)} and the children. The top node's flags (before the
//        child bits), identifier and value are written as 0.
// FCIS:  "FCIS", 20, b (bits of the offset in a location: 16), C (runs in
//        the record), 1 when a tree's top-level value exceeds 1; in the first
//        record only, per FCIS record the text position where the next
//        record's runs begin (the text length for the last); per run its text
//        position and the location of its entry ((record << b) | offset);
//        the entries: a run's FLIS location, then its top node as a form (a
//        node with children: {child count (16), words of the children's forms
//        (16)} and the children's forms; without: its section number (32)),
//        and, with the flag, the top-level value. Identical entries in one
//        record are stored once.
// Locations count records from 0 among the FLIS (FCIS) records and offsets
// from the record's start.
//
// Not thread-safe. Failures are false results; nothing is reported (the
// caller discards the layout database).
#ifndef COMPILER_OUTPUT_LAYOUT_RECORDS_H_
#define COMPILER_OUTPUT_LAYOUT_RECORDS_H_

#include <cstdint>
#include <memory>

#include "book_model_records.h"
#include "layout_node.h"
#include "record_database.h"
#include "storage.h"

// True when the text holds nothing but end tags ("</" ... ">") and white
// space. A '<' ending the range counts as the start of an end tag.
bool IsOnlyEndTagsAndSpaces(uint32_t length, const uint8_t* text);

struct LayoutRun {
  uint32_t position = 0;
  LayoutNode node;
};

class LayoutRecordWriter {
 public:
  static constexpr uint32_t kMaxRecordSize = 62000;

  LayoutRecordWriter() = default;
  LayoutRecordWriter(const LayoutRecordWriter&) = delete;
  LayoutRecordWriter& operator=(const LayoutRecordWriter&) = delete;

  // Stores section i; sections skipped on the way become (-1, -1).
  bool SetSection(uint32_t i, uint32_t start, uint32_t end);
  // Moves the tree into a new run at the text position; false when the
  // position lies before the previous run's or memory runs out.
  bool AddNodeAt(LayoutNode& node, uint32_t position);

  // Each writes its records into `db` and returns false on failure.
  bool WriteFdst(RecordDatabase* db);
  bool PrepareTables();
  bool WriteFlis(RecordDatabase* db, uint32_t firstIndex);
  bool WriteFcis(RecordDatabase* db, uint32_t firstIndex);

  uint32_t RunCount() const { return runs_.Count(); }
  uint32_t SectionCount() const { return sections_.Count(); }

  int32_t codePage = 1252;
  uint32_t textLength = 0;  // the length of flow section 0
  uint32_t textSize = 0;    // the length of the whole text

  // What the writers produced: first record (0xFFFF none) and count.
  uint16_t fdstFirst = 0xFFFF, fdstCount = 0;
  uint16_t flisFirst = 0xFFFF, flisCount = 0;
  uint16_t fcisFirst = 0xFFFF, fcisCount = 0;
  uint32_t sectionCount = 1;

 private:
  // Per run: the first run with the same tree, its FLIS and FCIS sizes and
  // where its tree went in FLIS.
  struct RunTable {
    uint32_t sameAs = 0;
    uint32_t flisSize = 0;
    uint32_t fcisSize = 0;
    uint32_t flisRecord = 0;
    uint32_t flisOffset = 0;
  };

  bool CheckTree(LayoutNode& node, uint32_t depth);
  void Measure(const LayoutNode& node, uint32_t* flis, uint32_t* fcis) const;

  Storage<LayoutRun> runs_{4};
  Storage<FlowSection> sections_{4};
  std::unique_ptr<RunTable[]> table_;
  bool topValueFlag_ = false;
  uint32_t largestFcis_ = 0;
};

#endif  // COMPILER_OUTPUT_LAYOUT_RECORDS_H_
