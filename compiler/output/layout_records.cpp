/*
 * Turns flow sections and positioned frameset trees into FDST, FLIS and FCIS records. SetSection
 * and AddNodeAt gather the input; WriteFdst then settles sectionCount, against which PrepareTables
 * checks the leaves while it sizes the trees and finds repeats. WriteFlis stores the first of
 * equal trees and notes its record and offset in table_, and WriteFcis points its entries at those
 * places and adds the content numbers. The steps therefore run in the order WriteFdst,
 * PrepareTables, WriteFlis, WriteFcis. The helpers that count a node's bytes must agree with those
 * that write them.
 */
#include "layout_records.h"

#include <cstring>
#include <new>

#include "byte_buffer.h"
#include "byte_order.h"
#include "sorted_dictionary.h"

namespace {

constexpr uint32_t kFdstHeader = 12;
constexpr uint32_t kFlisHeader = 8;
constexpr uint32_t kFcisHeader = 20;
constexpr uint32_t kFlisRoom = LayoutRecordWriter::kMaxRecordSize - kFlisHeader;  // 61,992
constexpr uint32_t kUndefined = 0xFFFFFFFF;
constexpr uint16_t kHasChildren = 0x0001;
constexpr uint16_t kSwitchOff = 0x0040;
// Frameset trees nest as deeply as the source's framesets; a deeper tree is
// refused instead of recursing without end.
constexpr uint32_t kDeepestTree = 256;

// Bits needed for the largest offset in a record (61,999): 16.
constexpr uint32_t OffsetBits() {
  uint32_t bits = 0;
  for (uint32_t v = LayoutRecordWriter::kMaxRecordSize - 1; v; v >>= 1) ++bits;
  return bits;
}
// Location words hold a record number above these bits and a byte offset below. The 0xFFFF mask in
// WriteFcis presumes 16, which holds while kMaxRecordSize is between 32,769 and 65,536.
constexpr uint32_t kOffsetBits = OffsetBits();

// Both structural bits are derived from the tree: cleared first, then set for a node with
// children. A leaf has neither, even with orientation 0, and a top node's own frameFlags are
// dropped.
uint16_t NodeFlags(const LayoutNode& node, bool top) {
  uint16_t flags = top ? 0 : uint16_t(node.frameFlags & ~(kHasChildren | kSwitchOff));
  if (node.ChildCount() > 0) {
    flags |= kHasChildren;
    if (node.orientation == 0) flags |= kSwitchOff;
  }
  return flags;
}

// Bytes of a node's FLIS form without the names: 12 per node, 4 per child
// header.
uint32_t FlisNodeBytes(const LayoutNode& node) {
  uint32_t bytes = 12;
  if (node.ChildCount() > 0) {
    bytes += 4;
    for (uint32_t i = 0; i < node.ChildCount(); ++i) bytes += FlisNodeBytes(node.Child(i));
  }
  return bytes;
}

// The tree as bytes that are equal exactly when two trees would be written
// alike: the FLIS fields with each name's bytes in place of its offset.
void CanonicalTree(const LayoutNode& node, bool top, ByteBuffer* out) {
  out->Put16(NodeFlags(node, top));
  out->Put16(top ? 0 : node.kind);
  out->Put32(top ? 0 : node.value);
  // Without the name length and the child count, different trees could run together into the same
  // bytes.
  out->Put32(node.name.length());
  out->PutBytes(node.name.data(), node.name.length());
  out->Put32(uint32_t(node.contentNumber));
  out->Put32(node.ChildCount());
  for (uint32_t i = 0; i < node.ChildCount(); ++i) CanonicalTree(node.Child(i), false, out);
}

// A FLIS record being filled: its trees, then its string area.
struct FlisRecord {
  ByteBuffer trees;
  ByteBuffer strings;
  SortedValueDictionary names;
  uint32_t stringStart = 0;  // where the string area begins in the record
};

bool WriteFlisNode(const LayoutNode& node, bool top, FlisRecord* record) {
  uint32_t nameOffset = kUndefined;
  if (node.name.length() > 0) {
    // The offset points at a 16-bit length followed by the name. With stringStart 48 and an empty
    // area, a 5-byte name gets 48 and the next new one 55; a repeated name reuses its first
    // offset.
    const uint32_t offset = record->stringStart + record->strings.size();
    const int32_t known = record->names.Find(node.name.data(), node.name.length());
    if (known >= 0) {
      nameOffset = record->names.Value(uint32_t(known));
    } else {
      if (record->names.Set(node.name.data(), node.name.length(), offset)) return false;
      record->strings.Put16(node.name.length());
      record->strings.PutBytes(node.name.data(), node.name.length());
      nameOffset = offset;
    }
  }
  ByteBuffer& out = record->trees;
  out.Put16(NodeFlags(node, top));
  out.Put16(top ? 0 : node.kind);
  out.Put32(top ? 0 : node.value);
  out.Put32(nameOffset);
  if (node.ChildCount() > 0) {
    uint32_t words = 0;
    // Counts the subtree below this node in 32-bit words, without the node's own 16 bytes: two
    // leaves give 2 * 12 / 4 = 6.
    for (uint32_t i = 0; i < node.ChildCount(); ++i) words += FlisNodeBytes(node.Child(i)) / 4;
    out.Put16(node.ChildCount());
    out.Put16(words);
    for (uint32_t i = 0; i < node.ChildCount(); ++i) {
      if (!WriteFlisNode(node.Child(i), false, record)) return false;
    }
  }
  return !out.failed() && !record->strings.failed();
}

// Bytes of a node's FCIS form.
uint32_t FcisNodeBytes(const LayoutNode& node) {
  // A leaf is its content number; an inner node is a 16-bit child count and a 16-bit word count
  // before its children. Two leaves under one node take 4 + 4 + 4 = 12 bytes, with a word count of
  // 2.
  if (node.ChildCount() == 0) return 4;
  uint32_t bytes = 4;
  for (uint32_t i = 0; i < node.ChildCount(); ++i) bytes += FcisNodeBytes(node.Child(i));
  return bytes;
}

void WriteFcisNode(const LayoutNode& node, ByteBuffer* out) {
  if (node.ChildCount() == 0) {
    out->Put32(uint32_t(node.contentNumber));
    return;
  }
  uint32_t words = 0;
  for (uint32_t i = 0; i < node.ChildCount(); ++i) words += FcisNodeBytes(node.Child(i)) / 4;
  out->Put16(node.ChildCount());
  out->Put16(words);
  for (uint32_t i = 0; i < node.ChildCount(); ++i) WriteFcisNode(node.Child(i), out);
}

// Adds a record of `size` bytes at `index` and copies the bytes in.
bool AddLayoutRecord(RecordDatabase* db, uint32_t index, const uint8_t* bytes, uint32_t size) {
  RecordView* view = db->AddRecord(index, size);
  if (!view) return false;
  bool ok = view->Write(0, bytes, size);
  db->ReleaseRecord(view);
  return ok;
}

}  // namespace

// An end tag runs to its closing bracket or to the end of the text, so a tag cut off there passes,
// as does an opening bracket as the very last byte. Empty text gives true.
bool IsOnlyEndTagsAndSpaces(uint32_t length, const uint8_t* text) {
  uint32_t i = 0;
  while (i < length) {
    const uint8_t c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '<' && (i + 1 == length || text[i + 1] == '/')) {
      while (i < length && text[i] != '>') ++i;
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

bool LayoutRecordWriter::SetSection(uint32_t i, uint32_t start, uint32_t end) {
  // Sections may arrive out of order: setting 2 in an empty list first appends 0 and 1 as
  // undefined, for later calls to overwrite. WriteFdst fails if one stays undefined.
  while (sections_.Count() < i) {
    if (sections_.Append({kUndefined, kUndefined}) < 0) return false;
  }
  if (i == sections_.Count()) return sections_.Append({start, end}) >= 0;
  sections_[i] = {start, end};
  return true;
}

// Positions must not decrease, though equal ones are accepted, because WriteFcis takes the first
// position of a record as the end of the record before. On success the caller's node loses its
// children to the run; on failure it is untouched.
bool LayoutRecordWriter::AddNodeAt(LayoutNode& node, uint32_t position) {
  if (runs_.Count() > 0 && position < runs_[runs_.Count() - 1].position) return false;
  LayoutRun* run = runs_.AppendNew();
  if (!run) return false;
  run->position = position;
  run->node.MoveAssign(node);
  return true;
}

bool LayoutRecordWriter::WriteFdst(RecordDatabase* db) {
  if (textSize < textLength) return false;
  const uint32_t sections = sections_.Count();
  // A single section needs no FDST record, but must span the whole text, with textSize equal to
  // textLength. With none set, sectionCount is still 1, so leaves may show content number 0.
  if (sections <= 1) {
    fdstFirst = 0xFFFF;
    fdstCount = 0;
    sectionCount = 1;
    if (sections == 0) return true;
    const FlowSection& only = sections_[0];
    return only.start == 0 && only.end == textLength && textLength == textSize;
  }
  const uint64_t bytes = 8ull * sections;
  const uint32_t records =
      bytes + kFdstHeader < kMaxRecordSize
          ? 1
          : uint32_t((bytes + (kMaxRecordSize - kFdstHeader) - 1) / (kMaxRecordSize - kFdstHeader));
  // Spreads the sections evenly: 10,000 of them take 80,000 bytes, hence 2 records of 5,000
  // sections and 40,012 bytes. The last record has the same size, and slots it does not need stay
  // zero.
  const uint32_t perRecord = (sections + records - 1) / records;
  uint32_t next = 0;
  bool ok = true;
  for (uint32_t r = 0; r < records; ++r) {
    const uint32_t size = 8 * perRecord + kFdstHeader;
    std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[size]());
    if (!record) return false;
    std::memcpy(record.get(), "FDST", 4);
    StoreUInt32BigEndian(record.get() + 4, kFdstHeader);
    StoreUInt32BigEndian(record.get() + 8, perRecord);
    for (uint32_t k = 0; k < perRecord && next < sections && ok; ++k, ++next) {
      const FlowSection& s = sections_[next];
      if (s.start == kUndefined || s.end == kUndefined) {
        ok = false;  // a section that was never defined
        break;
      }
      StoreUInt32BigEndian(record.get() + kFdstHeader + 8 * k, s.start);
      StoreUInt32BigEndian(record.get() + kFdstHeader + 8 * k + 4, s.end);
    }
    if (!AddLayoutRecord(db, r, record.get(), size)) return false;
  }
  fdstFirst = 0;
  fdstCount = uint16_t(records);
  sectionCount = sections;
  return ok;
}

bool LayoutRecordWriter::CheckTree(LayoutNode& node, uint32_t depth) {
  if (depth > kDeepestTree) return false;
  // Names are converted before Measure and the writers see them, because sizes and offsets count
  // the converted bytes.
  node.name.SetCodePage(codePage);
  if (node.ChildCount() == 0) {
    const int32_t s = node.contentNumber;
    if (s < 0 || uint32_t(s) >= sectionCount) return false;
    // Skipped when no section was set: sectionCount is then 1 while sections_ is empty.
    if (uint32_t(s) < sections_.Count()) {
      const FlowSection& section = sections_[uint32_t(s)];
      if (section.start == kUndefined || section.end == kUndefined) return false;
    }
    return true;
  }
  for (uint32_t i = 0; i < node.ChildCount(); ++i) {
    if (!CheckTree(node.Child(i), depth + 1)) return false;
  }
  return true;
}

// Gives an upper bound, as a name is charged 2 + length at each node that has it, while
// WriteFlisNode stores a repeated name once per record.
void LayoutRecordWriter::Measure(const LayoutNode& node, uint32_t* flis, uint32_t* fcis) const {
  *flis += 12 + (node.name.length() > 0 ? 2 + node.name.length() : 0);
  if (node.ChildCount() > 0) *flis += 4;
  for (uint32_t i = 0; i < node.ChildCount(); ++i) Measure(node.Child(i), flis, fcis);
  (void)fcis;
}

bool LayoutRecordWriter::PrepareTables() {
  const uint32_t count = runs_.Count();
  table_.reset(new (std::nothrow) RunTable[count]);
  if (!table_) return false;
  largestFcis_ = 0;
  topValueFlag_ = false;
  for (uint32_t r = 0; r < count; ++r) {
    LayoutNode& tree = runs_[r].node;
    if (tree.ChildCount() == 0 || !CheckTree(tree, 0)) return false;
    uint32_t flis = 0, unused = 0;
    Measure(tree, &flis, &unused);
    table_[r].flisSize = flis;
    // This must be settled over all runs before the next loop computes sizes: one tree with flags
    // above 1 lengthens the FCIS form of every run by 4 bytes.
    if (tree.flags > 1) topValueFlag_ = true;
  }
  // Identical trees share one FLIS form: the first run of each is kept.
  SortedValueDictionary seen;
  ByteBuffer canonical;
  for (uint32_t r = 0; r < count; ++r) {
    canonical.Clear();
    CanonicalTree(runs_[r].node, true, &canonical);
    if (canonical.failed() || canonical.size() > 0xFFFF) return false;
    bool isNew = false;
    int32_t entry = seen.Insert(canonical.data(), canonical.size(), false, &isNew);
    if (entry < 0) return false;
    if (isNew && seen.Set(canonical.data(), canonical.size(), r)) return false;
    // A new form was given its own run number as value, so sameAs equals r for the first of equal
    // trees and leads the later ones back to it.
    table_[r].sameAs = seen.Value(uint32_t(entry));
    // Location word, tree and optional top value: a top node with two leaves makes 4 + 12 = 16
    // bytes, or 20 with the value.
    table_[r].fcisSize = 4 + FcisNodeBytes(runs_[r].node) + (topValueFlag_ ? 4 : 0);
    if (table_[r].fcisSize > largestFcis_) largestFcis_ = table_[r].fcisSize;
  }
  return true;
}

bool LayoutRecordWriter::WriteFlis(RecordDatabase* db, uint32_t firstIndex) {
  const uint32_t count = runs_.Count();
  uint64_t total = 0;
  for (uint32_t r = 0; r < count; ++r) {
    if (table_[r].sameAs == r) total += table_[r].flisSize;
  }
  const uint64_t records = total > kFlisRoom ? (total + kFlisRoom - 1) / kFlisRoom : 1;
  // The average size evens out the records: 100,000 bytes need 2, so a record takes no further
  // tree once it has reached 50,000, well before the room of 61,992 is used up.
  const uint64_t target = (total + records - 1) / records;
  uint32_t written = 0;
  uint32_t r = 0;
  while (r < count) {
    // Pick the trees of this record: on while below the target, never past
    // the room.
    uint32_t end = r;
    uint64_t size = 0, nodeBytes = 0;
    for (; end < count; ++end) {
      if (table_[end].sameAs != end) continue;
      if (size >= target && size > 0) break;
      if (size + table_[end].flisSize > kFlisRoom) {
        if (size == 0) return false;  // one tree is larger than a record
        break;
      }
      size += table_[end].flisSize;
      nodeBytes += FlisNodeBytes(runs_[end].node);
    }
    if (size == 0) break;  // only repeated trees are left
    FlisRecord record;
    // Name offsets are written before the trees are finished, so nodeBytes must equal exactly what
    // WriteFlisNode puts into record.trees. A new node field has to be counted in FlisNodeBytes
    // and Measure too.
    record.stringStart = kFlisHeader + uint32_t(nodeBytes);
    for (uint32_t k = r; k < end; ++k) {
      if (table_[k].sameAs != k) continue;
      table_[k].flisRecord = written;
      table_[k].flisOffset = kFlisHeader + record.trees.size();
      if (!WriteFlisNode(runs_[k].node, true, &record)) return false;
    }
    const uint32_t used = kFlisHeader + record.trees.size() + record.strings.size();
    // Pads with zeros, 45 bytes to 48. This cannot pass kMaxRecordSize, since the trees were kept
    // within kFlisRoom and 62,000 is a multiple of 4.
    const uint32_t padded = (used + 3) / 4 * 4;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[padded]());
    if (!bytes) return false;
    std::memcpy(bytes.get(), "FLIS", 4);
    StoreUInt32BigEndian(bytes.get() + 4, kFlisHeader);
    std::memcpy(bytes.get() + kFlisHeader, record.trees.data(), record.trees.size());
    if (record.strings.size()) {
      std::memcpy(bytes.get() + record.stringStart, record.strings.data(), record.strings.size());
    }
    if (!AddLayoutRecord(db, firstIndex + written, bytes.get(), padded)) return false;
    ++written;
    r = end;
  }
  for (uint32_t k = 0; k < count; ++k) {
    table_[k].flisRecord = table_[table_[k].sameAs].flisRecord;
    table_[k].flisOffset = table_[table_[k].sameAs].flisOffset;
  }
  flisFirst = uint16_t(firstIndex);
  flisCount = uint16_t(written);
  return true;
}

bool LayoutRecordWriter::WriteFcis(RecordDatabase* db, uint32_t firstIndex) {
  const uint32_t count = runs_.Count();
  // The 32 bytes are the header (20), one run's pair (8) and one slot of the table added to the
  // first record (4).
  if (largestFcis_ > kMaxRecordSize - 32) return false;
  uint64_t sum = 0;
  for (uint32_t r = 0; r < count; ++r) sum += table_[r].fcisSize + 8;
  const uint32_t expected = uint32_t(sum / (kMaxRecordSize - 24) + 1);

  // Per record: the runs it holds, then its bytes.
  ByteBuffer positions;  // the text position where each record's runs begin
  uint32_t written = 0;
  uint32_t r = 0;
  ByteBuffer form;
  while (r < count) {
    // The first record holds back 4 bytes per expected record for the table that is inserted at
    // the end.
    const uint32_t room = kMaxRecordSize - kFcisHeader - (written == 0 ? 4 * expected : 0);
    ByteBuffer entries;
    ByteBuffer pairs;  // text position, offset of the entry within the entries
    SortedValueDictionary shared;
    uint32_t used = 0;
    const uint32_t first = r;
    for (; r < count; ++r) {
      form.Clear();
      const uint32_t location =
          table_[r].flisRecord << kOffsetBits | (table_[r].flisOffset & 0xFFFF);
      form.Put32(location);
      WriteFcisNode(runs_[r].node, &form);
      if (topValueFlag_) form.Put32(runs_[r].node.flags);
      if (form.failed()) return false;
      const int32_t known = shared.Find(form.data(), form.size());
      const uint32_t cost = known >= 0 ? 8 : form.size() + 8;
      // A run that does not fit is left for the next record, where its form is built again. The
      // first run is taken regardless, as the outer loop would otherwise not advance.
      if (used + cost > room && r > first) break;
      uint32_t offset;
      if (known >= 0) {
        offset = shared.Value(uint32_t(known));
      } else {
        offset = entries.size();
        if (shared.Set(form.data(), form.size(), offset)) return false;
        entries.PutBytes(form.data(), form.size());
      }
      pairs.Put32(runs_[r].position);
      pairs.Put32(offset);
      used += cost;
    }
    const uint32_t runsHere = r - first;
    const uint32_t size = kFcisHeader + 8 * runsHere + entries.size();
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]());
    if (!bytes || entries.failed() || pairs.failed()) return false;
    std::memcpy(bytes.get(), "FCIS", 4);
    StoreUInt32BigEndian(bytes.get() + 4, kFcisHeader);
    StoreUInt32BigEndian(bytes.get() + 8, kOffsetBits);
    StoreUInt32BigEndian(bytes.get() + 12, runsHere);
    StoreUInt32BigEndian(bytes.get() + 16, topValueFlag_ ? 1 : 0);
    for (uint32_t k = 0; k < runsHere; ++k) {
      const uint8_t* pair = pairs.data() + 8 * k;
      // Offsets in `pairs` count from the start of the entries, because the number of pairs ahead
      // of them was not known yet. With 3 runs the entries begin at 20 + 24 = 44.
      const uint32_t entryAt = kFcisHeader + 8 * runsHere + LoadUInt32BigEndian(pair + 4);
      StoreUInt32BigEndian(bytes.get() + kFcisHeader + 8 * k, LoadUInt32BigEndian(pair));
      StoreUInt32BigEndian(bytes.get() + kFcisHeader + 8 * k + 4, written << kOffsetBits | entryAt);
    }
    if (entries.size()) {
      std::memcpy(bytes.get() + kFcisHeader + 8 * runsHere, entries.data(), entries.size());
    }
    if (!AddLayoutRecord(db, firstIndex + written, bytes.get(), size)) return false;
    // A record's runs end where the next record's begin. With textLength added after the loop,
    // this makes one value per record, which is the length `table` relies on.
    if (written > 0) positions.Put32(runs_[first].position);
    ++written;
  }
  positions.Put32(textLength);
  if (positions.failed()) return false;
  fcisFirst = uint16_t(firstIndex);
  fcisCount = uint16_t(written);

  // The first record gets the table of where each record's runs end; what
  // follows its header moves up, and so do its entry locations.
  const uint32_t table = 4 * written;
  RecordView* view = db->GetRecord(firstIndex, true);
  if (!view) return false;
  const uint32_t oldSize = view->Size();
  std::unique_ptr<uint8_t[]> old(new (std::nothrow) uint8_t[oldSize]);
  if (!old) {
    db->ReleaseRecord(view);
    return false;
  }
  std::memcpy(old.get(), view->Lock(), oldSize);
  db->ReleaseRecord(view);
  if (!db->ResizeRecord(firstIndex, oldSize + table)) return false;
  view = db->GetRecord(firstIndex, true);
  uint8_t* out = view ? view->LockForWrite() : nullptr;
  if (!out) {
    if (view) db->ReleaseRecord(view);
    return false;
  }
  std::memcpy(out, old.get(), kFcisHeader);
  std::memcpy(out + kFcisHeader, positions.data(), table);
  std::memcpy(out + kFcisHeader + table, old.get() + kFcisHeader, oldSize - kFcisHeader);
  const uint32_t runsFirst = LoadUInt32BigEndian(old.get() + 12);
  // Corrects the runs of this record alone, as the other records did not move. With two records
  // the table takes 8 bytes, so an entry at 44 is now at 52.
  for (uint32_t k = 0; k < runsFirst; ++k) {
    uint8_t* location = out + kFcisHeader + table + 8 * k + 4;
    StoreUInt32BigEndian(location, LoadUInt32BigEndian(location) + table);
  }
  db->ReleaseRecord(view);
  return true;
}
