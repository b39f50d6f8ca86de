// IndexTable::WriteIndex: one index as INDX records.
//
// Records written, in order: the master record, the data records, the
// string records, then the companion index's records (the same procedure).
// Every number is big-endian. Each record starts with a 192-byte header:
//
//   offset  master record                           data record
//   0       "INDX"                                  "INDX"
//   4       192 + byte length of the name           192
//   8       kind                                    kind
//   12, 16  0, 2                                    1, 0
//   20      offset of the IDXT section              offset of the IDXT section
//   24      entries in the record (data records)    entries in the record
//   28      key encoding (code page; 65002 for      -1
//           16-bit keys of a UTF-8 table)
//   32      language                                -1
//   36      entries of the whole index              0
//   40, 44  offsets of ORDT (8-bit) and LIGT        0
//   48      LIGT entries                            0
//   52      string records                          0
//   56      records written by the companion        0
//   60-80   offsets of SPL1, SPL2, SPL4, SPL5,      0
//           SPL3, SPL6
//   84      length of the rule text (SPL3)          0
//   88-144  65, 90, 36 and the twelve spell         0
//           parameters (only with spell rules)
//   160     1 for exact keys                        0
//   164     1 for 16-bit keys in the single-byte    0
//           form
//   168     characters in the character table      0
//   172,176 offsets of the two 16-bit ORDT          0
//           sections
//   180     192                                     0
//   184     byte length of the name                 0
//
// Master: header, the name (kind 0), TAGX, master entries (the last key of
// each data record and its 16-bit entry count), IDXT, then for kind 0 the
// ORDT, LIGT and SPL1-SPL6 sections; data records: header, entries, IDXT.
// Every section starts at a multiple of 4, zero bytes before it.
#include <algorithm>
#include <cstring>
#include <memory>

#include "byte_order.h"
#include "checked_alloc.h"
#include "index_table.h"
#include "pdb_format.h"
#include "phonetic_rules.h"
#include "record_database.h"
#include "record_view.h"

namespace {

// Turns a filled table into records in two stages. PrepareForWriting settles whatever still adds
// values to the entries; WriteRecords then derives the TAGX layout from those values and encodes
// each entry by it, so a value stored later could have a tag without control bits. Entries are
// encoded into a scratch buffer and copied into the record being filled if they fit, else that
// record is closed first. The master is added first to take its number and filled last, when
// counts and section offsets are known. WriteIndex wraps both stages, and runs again for a
// companion from inside WriteRecords.
constexpr uint32_t kHeaderSize = 192;

// Rounds up to a multiple of 4: 197 becomes 200, while 192 stays 192.
uint32_t Align4(uint32_t n) { return (n + 3) & ~3u; }

// Does no bounds check; the callers keep offset + 4 inside the record buffer.
void Put32(uint8_t* record, uint32_t offset, uint32_t value) {
  StoreUInt32BigEndian(record + offset, value);
}

// Writes a 4-byte section name at *position, after padding to 4.
uint32_t StartSection(uint8_t* record, uint32_t* position, const char* name) {
  *position = Align4(*position);
  // The bytes skipped by the padding are not written here; they are zero because the record
  // buffers start out zeroed. The start is taken after padding, so callers can put the result
  // straight into a header field.
  uint32_t start = *position;
  std::memcpy(record + start, name, 4);
  *position += 4;
  return start;
}

// A zeroed buffer of the full record room. The writer leaves header fields it has no value for,
// and the padding, untouched, so it relies on the zeros. Clear needs an earlier Allocate that
// succeeded.
struct RecordBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  bool Allocate() {
    bytes.reset(AllocateArray<uint8_t>(kIndexRecordRoom));
    if (bytes != nullptr) std::memset(bytes.get(), 0, kIndexRecordRoom);
    return bytes != nullptr;
  }
  void Clear() { std::memset(bytes.get(), 0, kIndexRecordRoom); }
};

// Appends a record with the bytes; its number, or -1.
int32_t AddRecordWith(RecordDatabase* database, const uint8_t* bytes, uint32_t size) {
  // Appends at the end of the database, so records get their numbers in the order of the calls.
  // The number is read from the view before the view is released.
  RecordView* view = database->AddRecord(kPdbAppend, size);
  if (view == nullptr) return -1;
  bool written = size == 0 || view->Write(0, bytes, size);
  int32_t number = static_cast<int32_t>(view->Index());
  database->ReleaseRecord(view);
  return written ? number : -1;
}

}  // namespace

// ---- Derived tags and links ----

bool IndexTable::ResolveSameIndexLinks() {
  // Ranks depend on the whole key set. A key added after this step would shift the ranks behind it
  // while the values stored here kept the old ones.
  Storage<uint32_t> ranks(10);
  if (!ComputeRanks(&ranks)) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return true;
  }
  // Lists 0 to 15 belong to tags 21 to 36, the links inside this index; the lists after them need
  // ResolveLinkTag with a target table.
  for (uint32_t list = 0; list < 16; ++list) {
    Storage<IndexLink>& links = links_[list].links;
    // Keeps the tag number and forces one value per group, since a link stores a single rank: tag
    // 21 gives the word 0x115.
    uint32_t tag = (links_[list].tag & 0xFF) | 0x100;
    for (uint32_t i = 0; i < links.Count(); ++i) {
      // The target is checked before it is used as a subscript into the ranks, which cover just
      // the keys of this table.
      if (links[i].target >= Count()) {
        Reporter::ReportError(241, this, kNoArgument, kNoArgument, kNoArgument);
        return true;
      }
      if (StoreTagValues(links[i].entry, tag, &ranks[links[i].target])) return true;
    }
    // The links now exist as values of their entries; emptying the list keeps them from being
    // stored a second time.
    links.Clear();
  }
  return false;
}

// Walks the entries in key order, because both derived values depend on neighbours: tag 3 on the
// last entry without indent, tag 4 on the run of equal keys before the entry.
bool IndexTable::DeriveTags() {
  SortedDictionaryIterator walk;
  walk.Start(this);
  int32_t parent = -1;
  int32_t previous = -1;
  uint32_t counter = 1;
  const uint32_t unit = wideKeys_ ? 2 : 1;
  for (int32_t e = walk.Next(); e >= 0; e = walk.Next()) {
    uint32_t entry = static_cast<uint32_t>(e);
    uint32_t length = 0;
    const uint8_t* key = GetKey(entry, &length);
    if (previous >= 0) {
      uint32_t previous_length = 0;
      const uint8_t* previous_key = GetKey(static_cast<uint32_t>(previous), &previous_length);
      // Compares the raw key bytes, not the collation, so keys that merely sort as equal start a
      // new run at 1. The counter must fit the four bits of 0x1E0, so after 15 it goes on with 0,
      // then 1.
      bool same = CompareByteRanges(key, length, previous_key, previous_length) == 0;
      counter = same ? (counter == 15 ? 0 : counter + 1) : 1;
    }
    previous = e;
    IndexEntry& record = entries_[entry];
    if (record.indent != 0) {
      // The prefix shared with the entry it belongs under, extended past
      // white space, one comma and white space again.
      uint32_t parent_entry = parent >= 0 ? static_cast<uint32_t>(parent) : 0;
      uint32_t parent_length = 0;
      const uint8_t* parent_key = GetKey(parent_entry, &parent_length);
      uint32_t p = 0;
      // Steps by whole key units, so a 16-bit key is never split in the middle of a character.
      // Parent "abc" and sub-entry "abc, def" stop at 3 characters; the comma and the space after
      // it extend the prefix to 5.
      while (p + unit <= length && p + unit <= parent_length &&
             std::memcmp(key + p, parent_key + p, unit) == 0) {
        p += unit;
      }
      // A 16-bit unit is normally a number in the character table and is mapped back to its
      // character before the tests for space and comma. A unit beyond the table is taken as the
      // character itself.
      auto char_at = [&](uint32_t at) -> uint32_t {
        uint32_t c = unit == 2 ? (uint32_t{key[at]} << 8 | key[at + 1]) : key[at];
        if (unit == 2 && c < charCount_) c = chars_[c];
        return c;
      };
      auto is_space = [](uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
      while (p + unit <= length && is_space(char_at(p))) p += unit;
      if (p + unit <= length && char_at(p) == ',') {
        p += unit;
        while (p + unit <= length && is_space(char_at(p))) p += unit;
      }
      // The prefix length has to count bytes as EncodeEntry writes them. Five characters of a
      // 16-bit key are 10 bytes here, but just 5 when the key is written in the single-byte form.
      uint32_t value = singleByteForm_ ? p / unit : p;
      if (StoreTagValues(entry, 259, &value)) return true;
    } else {
      // Sub-entries leave the parent alone, so several in a row are all measured against the same
      // unindented entry.
      parent = e;
    }
    if (record.style != 0) {
      uint32_t style = static_cast<uint32_t>(record.style);
      // The 0x1E0 bits only mark that a number is wanted and are replaced by it: style 0x1E1 on
      // the second of two equal keys becomes 0x41. A style without these bits is stored as it is.
      if ((style & 0x1E0) != 0) style = (style & ~0x1E0u) | (counter << 5);
      if (StoreTagValues(entry, 260, &style)) return true;
    }
  }
  return false;
}

// ---- TAGX ----

bool IndexTable::MakeTagTable() {
  // Indexed by tag number: the largest count of values any one entry has under the tag, and the
  // tag word found with that count. The counts are of values, not of groups.
  uint32_t most[256] = {};
  uint32_t word[256] = {};
  bool present[256] = {};
  for (uint32_t i = 0; i < entries_.Count(); ++i) {
    const IndexEntry& e = entries_[i];
    // Summed over the whole entry before comparing, because storing under another tag in between
    // splits the values of one tag into several groups.
    uint32_t counts[256] = {};
    for (uint32_t g = 0; g < e.groups.Count(); ++g)
      counts[e.groups[g].tag & 0xFF] += e.groups[g].count;
    for (uint32_t g = 0; g < e.groups.Count(); ++g) {
      uint32_t tag = e.groups[g].tag & 0xFF;
      if (tag > kIndexMaxTag) {
        Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
        return true;
      }
      if (!present[tag] || counts[tag] > most[tag]) {
        most[tag] = counts[tag];
        word[tag] = e.groups[g].tag;
      }
      present[tag] = true;
    }
  }
  // Starts from an empty layout; EncodeEntry later reads these two lists and the control byte
  // count, so they must describe the same table.
  tagTable_.Clear();
  tagControlByte_.Clear();
  controlBytes_ = 0;
  // Bits are handed out from the lowest up. Tags with at most 1, 2, 5 and 6 single values get the
  // masks 0x01, 0x06, 0x18 and 0x60; a fifth tag that needs two bits finds one left and opens a
  // new control byte.
  uint32_t used_bits = 0;
  bool taken[256] = {};
  for (;;) {
    // The tag with the smallest largest count (lower number on ties).
    int32_t next = -1;
    for (uint32_t t = 0; t < 256; ++t) {
      if (present[t] && !taken[t] && (next < 0 || most[t] < most[next]))
        next = static_cast<int32_t>(t);
    }
    if (next < 0) break;
    taken[next] = true;
    uint32_t per_group = (word[next] >> 8) & 0xFF;
    // A tag word without a group size counts as one value per group, which also keeps the
    // divisions here and in EncodeEntry from dividing by zero.
    if (per_group == 0) per_group = 1;
    // One bit is enough if no entry has more than one group. Two bits tell apart none, one, two,
    // and three or more: word 519 with at most six values means three groups and so two bits.
    uint32_t bits = most[next] / per_group == 1 ? 1 : 2;
    if (8 - used_bits < bits) {
      // An end entry closes the control byte before a tag moves to the next one, so the two bits
      // of a tag always lie in the same byte.
      if (tagTable_.Append(TagTableEntry{0, 0, 0, 1}) < 0 ||
          tagControlByte_.Append(static_cast<uint8_t>(controlBytes_)) < 0) {
        return true;
      }
      ++controlBytes_;
      used_bits = 0;
    }
    uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << used_bits);
    used_bits += bits;
    if (tagTable_.Append(TagTableEntry{static_cast<uint8_t>(next), static_cast<uint8_t>(per_group),
                                       mask, 0}) < 0 ||
        tagControlByte_.Append(static_cast<uint8_t>(controlBytes_)) < 0) {
      Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
      return true;
    }
  }
  // The last control byte is closed as well. A table whose entries hold no values still gets this
  // end entry and one control byte, which is zero in each encoded entry.
  if (tagTable_.Append(TagTableEntry{0, 0, 0, 1}) < 0 ||
      tagControlByte_.Append(static_cast<uint8_t>(controlBytes_)) < 0) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return true;
  }
  ++controlBytes_;
  return false;
}

// Must run before any full EncodeEntry call, which depends on the layout built here. The section
// starts directly at *position, in WriteRecords the end of the name, which is the value the master
// stores at offset 4.
bool IndexTable::WriteTagTable(uint8_t* master, uint32_t* position, uint8_t* /*scratch*/) {
  if (MakeTagTable()) return true;
  uint32_t at = *position;
  // The size covers the name, the two numbers after it and 4 bytes per table entry, end entries
  // included: three tags in one control byte give 12 + 4 * 4 = 28.
  uint32_t size = 12 + 4 * tagTable_.Count();
  if (at + size > kIndexRecordLimit) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return true;
  }
  std::memcpy(master + at, "TAGX", 4);
  Put32(master, at + 4, size);
  Put32(master, at + 8, controlBytes_);
  for (uint32_t i = 0; i < tagTable_.Count(); ++i) {
    const TagTableEntry& t = tagTable_[i];
    uint8_t* p = master + at + 12 + 4 * i;
    p[0] = t.tag, p[1] = t.perGroup, p[2] = t.mask, p[3] = t.end;
  }
  *position = Align4(at + size);
  return false;
}

// ---- Entries ----

bool IndexTable::EncodeEntry(uint8_t* target, uint32_t entry, uint32_t* length, bool key_only) {
  *length = 0;
  uint32_t key_length = 0;
  // The entry number is checked before the key is fetched. A null key is accepted only with length
  // 0, which is why the copy below is skipped for an empty key.
  const uint8_t* key = entry < Count() ? GetKey(entry, &key_length) : nullptr;
  if (entry >= Count() || (key == nullptr && key_length != 0)) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return true;
  }
  uint32_t at = 0;
  if (wideKeys_ && singleByteForm_) {
    // The length byte counts characters here, and only the low byte of each big-endian unit is
    // kept; the single-byte form holds just while all high bytes are zero. In the other branch the
    // length byte counts key bytes.
    target[at++] = static_cast<uint8_t>(key_length / 2);
    for (uint32_t i = 1; i < key_length; i += 2) target[at++] = key[i];
  } else {
    target[at++] = static_cast<uint8_t>(key_length);
    if (key_length != 0) std::memcpy(target + at, key, key_length);
    at += key_length;
  }
  // The master record needs just the keys, so this way out comes before the entry's values or the
  // TAGX layout are touched.
  if (key_only) {
    *length = at;
    return false;
  }
  const IndexEntry& e = entries_[entry];
  // Values by tag number, in storing order.
  auto values_of = [&](uint32_t tag, uint32_t* count) {
    *count = 0;
    for (uint32_t g = 0; g < e.groups.Count(); ++g) {
      if ((e.groups[g].tag & 0xFF) == tag) *count += e.groups[g].count;
    }
  };
  // The control bytes are reserved and zeroed first, then filled in with OR while the varints are
  // appended behind them.
  const uint32_t control_at = at;
  const uint32_t limit = kIndexRecordLimit;
  if (at + controlBytes_ > limit) {
    Reporter::ReportError(238, this, kNoArgument, kNoArgument, kNoArgument);
    return true;
  }
  std::memset(target + at, 0, controlBytes_);
  at += controlBytes_;
  // Control bits and extra varints.
  for (uint32_t i = 0; i < tagTable_.Count(); ++i) {
    const TagTableEntry& t = tagTable_[i];
    if (t.end) continue;
    uint32_t count = 0;
    values_of(t.tag, &count);
    uint32_t groups = count / t.perGroup;
    uint32_t shift = 0;
    while (((t.mask >> shift) & 1) == 0) ++shift;
    // The mask shifted down is 1 or 3, the highest number its bits can show. With mask 0x0C, two
    // groups set 0x08, while three or more set 0x0C and need the extra varint.
    uint32_t full = t.mask >> shift;
    uint32_t bits = groups >= full ? full : groups;
    target[control_at + tagControlByte_[i]] |= static_cast<uint8_t>(bits << shift);
    if (bits == full && full == 3) {
      // With both bits set the number of groups is open, so the byte length of all the tag's
      // values goes in front of the values: 5, 200 and 1 take 1 + 2 + 1 = 4 bytes, and 4 is
      // written. These varints stand in TAGX order before any value.
      uint32_t bytes = 0;
      uint32_t v = 0;
      for (uint32_t g = 0; g < e.groups.Count(); ++g) {
        if ((e.groups[g].tag & 0xFF) == t.tag) {
          for (uint32_t k = 0; k < e.groups[g].count; ++k) bytes += VarintLength(e.values[v + k]);
        }
        // The values of all groups lie in one list, so the position must move past groups of other
        // tags too, or the next matching group would read the wrong values.
        v += e.groups[g].count;
      }
      // Tests for the longest varint, 5 bytes, before encoding, so an entry that ends within the
      // last few bytes below the limit is refused even if its varint is shorter.
      if (at + 5 > limit) {
        Reporter::ReportError(238, this, kNoArgument, kNoArgument, kNoArgument);
        return true;
      }
      at += EncodeVarintEndMarked(bytes, target + at);
    }
  }
  // Values, tag by tag in TAGX order.
  for (uint32_t i = 0; i < tagTable_.Count(); ++i) {
    const TagTableEntry& t = tagTable_[i];
    if (t.end) continue;
    // Has to visit tags in the same order as the control bits and values in storing order, as
    // nothing in the written values names their tag.
    uint32_t v = 0;
    for (uint32_t g = 0; g < e.groups.Count(); ++g) {
      if ((e.groups[g].tag & 0xFF) == t.tag) {
        for (uint32_t k = 0; k < e.groups[g].count; ++k) {
          if (at + 5 > limit) {
            Reporter::ReportError(238, this, kNoArgument, kNoArgument, kNoArgument);
            return true;
          }
          at += EncodeVarintEndMarked(e.values[v + k], target + at);
        }
      }
      v += e.groups[g].count;
    }
  }
  *length = at;
  return false;
}

// The length takes two bytes, unlike the one byte of the base class, because texts added with
// AddTextKey may be longer than 255 bytes. The key_only flag has no effect, since such an entry is
// nothing but its key.
bool StringTableIndex::EncodeEntry(uint8_t* target, uint32_t entry, uint32_t* length,
                                   bool /*key_only*/) {
  *length = 0;
  uint32_t key_length = 0;
  const uint8_t* key = entry < Count() ? GetKey(entry, &key_length) : nullptr;
  if (entry >= Count() || (key == nullptr && key_length != 0)) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return true;
  }
  if (key_length > kIndexRecordLimit) {
    Reporter::ReportWarning(116, this, kNoArgument, kNoArgument, kNoArgument);
    key_length = kIndexRecordLimit - 2;
  }
  StoreUInt16BigEndian(target, static_cast<uint16_t>(key_length));
  if (key_length != 0) std::memcpy(target + 2, key, key_length);
  *length = 2 + key_length;
  return false;
}

// Leaves *position where it is, so the master entries follow the header and name directly.
bool StringTableIndex::WriteTagTable(uint8_t* /*master*/, uint32_t* /*position*/,
                                     uint8_t* /*scratch*/) {
  return false;
}

// ---- The records ----

bool IndexTable::PrepareForWriting() {
  if (prepared_) return false;
  // Set before the work starts, so the steps below, which append values, cannot run twice and
  // store them again.
  prepared_ = true;
  if (wideKeys_) {
    // Collation keys become dense ranks 1, 2, ... (0 stays 0).
    uint16_t sorted[kIndexCharacterLimit];
    // Ranks come from the keys as added, and characters with equal keys share a rank: 0, 40, 12,
    // 40 become 0, 2, 1, 2. The order among the keys is unchanged, and no rank exceeds the number
    // of characters, which keeps them small for the single-byte form.
    uint32_t distinct = 0;
    for (uint32_t i = 0; i < charCount_; ++i) {
      if (charSortKeys_[i] != 0) sorted[distinct++] = charSortKeys_[i];
    }
    std::sort(sorted, sorted + distinct);
    distinct = static_cast<uint32_t>(std::unique(sorted, sorted + distinct) - sorted);
    uint16_t ranked[kIndexCharacterLimit];
    for (uint32_t i = 0; i < charCount_; ++i) {
      uint16_t key = charSortKeys_[i];
      ranked[i] = key == 0 ? 0
                           : static_cast<uint16_t>(
                                 std::lower_bound(sorted, sorted + distinct, key) - sorted + 1);
    }
    std::memcpy(charKeys_, ranked, sizeof(uint16_t) * charCount_);
  }
  if (ResolveSameIndexLinks()) return true;
  if (companion_ != nullptr && BuildCompanion()) return true;
  if (kind_ != 3 && DeriveTags()) return true;
  return false;
}

int32_t IndexTable::WriteIndex(RecordDatabase* database) {
  if (database == nullptr || Count() == 0 || entries_.Count() == 0) return -1;
  // Each key needs an entry record, because DeriveTags and EncodeEntry use the entry number of a
  // key as the subscript of its values. Only kind 3 is let through with differing counts.
  if (kind_ != 3 && Count() != entries_.Count()) return -1;
  uint32_t first_record = database->GetRecordCount();
  uint32_t created = 0;
  int32_t master = -1;
  if (!PrepareForWriting()) master = WriteRecords(database, &created);
  if (master < 0) {
    // Deletes from the last counted record back to the first, so a deletion cannot change the
    // number of a record still to be deleted.
    for (uint32_t i = created; i > 0; --i) database->DeleteRecord(first_record + i - 1);
  }
  int32_t encoding = codePage_ == kCodePageUtf8 && wideKeys_ ? kCodePageUtf16 : codePage_;
  if (encoding == 1252) {
    Reporter::ReportInfo(23, this, kNoArgument, kNoArgument);
  } else if (encoding == kCodePageUtf8) {
    Reporter::ReportInfo(22, this, kNoArgument, kNoArgument);
  } else if (encoding == kCodePageUtf16) {
    Reporter::ReportInfo(singleByteForm_ ? 21 : 20, this, kNoArgument, kNoArgument);
  }
  return master;
}

int32_t IndexTable::WriteRecords(RecordDatabase* database, uint32_t* created) {
  // Three buffers because three things are under way at once: the master, the data record being
  // filled, and one encoded entry whose size is unknown until it is done.
  RecordBuffer master_bytes, record, scratch;
  if (!master_bytes.Allocate() || !record.Allocate() || !scratch.Allocate()) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return -1;
  }
  uint8_t* m = master_bytes.bytes.get();
  // Adds zeros at full size to claim the number ahead of the data records. The real contents
  // replace them at the end and the record is then cut to its true length.
  int32_t master = AddRecordWith(database, m, kIndexRecordRoom);
  if (master < 0) {
    Reporter::ReportError(240, this, kNoArgument, kNoArgument, kNoArgument);
    return -1;
  }
  ++*created;
  const uint32_t name_length = kind_ == 0 ? name_.length() : 0;
  uint32_t position = kHeaderSize + name_length;
  if (WriteTagTable(m, &position, scratch.bytes.get())) return -1;
  const uint32_t entries_at = position;

  // Data records, remembering each one's last entry and entry count.
  Storage<uint32_t> last_entries(8), entry_counts(8);
  Storage<uint16_t> offsets(10);
  uint8_t* r = record.bytes.get();
  uint32_t at = kHeaderSize;
  // Closes the current data record and resets the buffer, the offsets and the write position for
  // the next one. The callers append to last_entries first, so that list and entry_counts stay
  // parallel, one item per data record.
  auto finish_record = [&]() -> bool {
    uint32_t idxt = Align4(at);
    std::memcpy(r + idxt, "IDXT", 4);
    for (uint32_t i = 0; i < offsets.Count(); ++i) {
      StoreUInt16BigEndian(r + idxt + 4 + 2 * i, offsets[i]);
    }
    uint32_t size = Align4(idxt + 4 + 2 * offsets.Count());
    std::memcpy(r, "INDX", 4);
    Put32(r, 4, kHeaderSize);
    Put32(r, 8, static_cast<uint32_t>(kind_));
    Put32(r, 12, 1);
    Put32(r, 20, idxt);
    Put32(r, 24, offsets.Count());
    Put32(r, 28, 0xFFFFFFFFu);
    Put32(r, 32, 0xFFFFFFFFu);
    if (AddRecordWith(database, r, size) < 0) {
      Reporter::ReportError(240, this, kNoArgument, kNoArgument, kNoArgument);
      return false;
    }
    ++*created;
    if (entry_counts.Append(offsets.Count()) < 0) return false;
    record.Clear();
    offsets.Clear();
    at = kHeaderSize;
    return true;
  };
  SortedDictionaryIterator walk;
  walk.Start(this);
  uint8_t* s = scratch.bytes.get();
  int32_t previous = -1;
  for (int32_t e = walk.Next(); e >= 0; e = walk.Next()) {
    uint32_t length = 0;
    if (EncodeEntry(s, static_cast<uint32_t>(e), &length, false)) return -1;
    // Counts the room for the IDXT section with one more offset. For the first entry, at 192 with
    // 10 bytes, that is 204 + 4 + 2 = 210. The final padding in finish_record cannot pass the
    // limit, as 64504 is itself a multiple of 4.
    auto fits = [&](uint32_t count) {
      return Align4(at + length) + 4 + 2 * (count + 1) <= kIndexRecordLimit;
    };
    if (!fits(offsets.Count())) {
      if (offsets.Count() != 0) {
        if (last_entries.Append(static_cast<uint32_t>(previous)) < 0 || !finish_record()) {
          return -1;
        }
      }
      // Asked again because finish_record moved the write position back to 192. An entry that does
      // not fit an empty record can never be written.
      if (!fits(0)) {
        Reporter::ReportError(238, this, kNoArgument, kNoArgument, kNoArgument);
        return -1;
      }
    }
    // Offsets stay below the record limit and therefore fit 16 bits.
    if (offsets.Append(static_cast<uint16_t>(at)) < 0) return -1;
    std::memcpy(r + at, s, length);
    at += length;
    previous = e;
  }
  // The loop closes a record only when the next entry does not fit, so the last one is still open
  // here.
  if (offsets.Count() != 0) {
    if (last_entries.Append(static_cast<uint32_t>(previous)) < 0 || !finish_record()) return -1;
  }

  // Room the kind-0 sections take after the master entries and IDXT.
  const bool sections = kind_ == 0;
  // Adds up what the sections at the end of the master will take, so the limit can be tested while
  // the master entries are placed. A section added below must be counted here too; the code that
  // writes it does not check for room.
  uint32_t section_room = 0;
  if (sections) {
    if (sortTable_ != nullptr) section_room += 4 + 256;
    if (wideKeys_) {
      uint32_t rank_bytes = singleByteForm_ ? charCount_ : 2 * charCount_;
      section_room += Align4(4 + rank_bytes) + Align4(4 + 2 * charCount_);
    }
    if (ligatures_ != nullptr) section_room += Align4(4 + 4 * ligatureCount_);
    if (phoneticsActive_) {
      section_room += 3 * (4 + 256) + Align4(4 + phonetics_.rulesLength) + 2 * (4 + 256) + 4 + 512;
    }
  }
  position = entries_at;
  Storage<uint16_t> master_offsets(8);
  for (uint32_t i = 0; i < last_entries.Count(); ++i) {
    uint32_t length = 0;
    if (EncodeEntry(s, last_entries[i], &length, true)) return -1;
    // The end of the IDXT section if this were the last master entry: the key and its 2-byte
    // count, padding, the section name and i + 1 offsets. Too many data records or too long keys
    // end in error 237 before anything is copied.
    uint32_t after = Align4(position + length + 2) + 4 + 2 * (i + 1);
    if (Align4(after) + section_room > kIndexRecordLimit) {
      Reporter::ReportError(237, this, kNoArgument, kNoArgument, kNoArgument);
      return -1;
    }
    if (master_offsets.Append(static_cast<uint16_t>(position)) < 0) return -1;
    std::memcpy(m + position, s, length);
    StoreUInt16BigEndian(m + position + length, static_cast<uint16_t>(entry_counts[i]));
    position += length + 2;
  }

  // String records.
  uint32_t string_records = 0;
  if (strings_.Count() != 0) {
    const ByteArena& arena = strings_.KeyArena();
    // One arena block becomes one record, in block order, so the block number in a string
    // reference is also the number of the string record, counted from 0. Full blocks are written
    // whole, the last one up to its fill: 10 bytes become a record of 12.
    for (uint32_t b = 0; b < arena.BlockCount(); ++b) {
      uint32_t used = b + 1 == arena.BlockCount() ? arena.fill() : arena.block_size();
      std::memset(r, 0, Align4(used));
      std::memcpy(r, arena.Block(b), used);
      if (AddRecordWith(database, r, Align4(used)) < 0) {
        Reporter::ReportError(240, this, kNoArgument, kNoArgument, kNoArgument);
        return -1;
      }
      ++*created;
      ++string_records;
    }
  }

  // The companion's records follow this index's own.
  uint32_t companion_records = 0;
  if (companion_ != nullptr) {
    // The difference in the record count also takes in records of a companion's own companion. It
    // relies on the nested call only appending.
    uint32_t before = database->GetRecordCount();
    int32_t written = companion_->WriteIndex(database);
    // A companion without keys returns -1 as well and makes this index fail. Error 243 is added
    // only if this table has no error of its own yet.
    if (written < 0) {
      if (last_error == 0) Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
      return -1;
    }
    companion_records = database->GetRecordCount() - before;
    *created += companion_records;
  }

  // Finish the master.
  uint32_t idxt = StartSection(m, &position, "IDXT");
  for (uint32_t i = 0; i < master_offsets.Count(); ++i) {
    StoreUInt16BigEndian(m + position, master_offsets[i]);
    position += 2;
  }
  std::memcpy(m, "INDX", 4);
  Put32(m, 4, kHeaderSize + name_length);
  Put32(m, 8, static_cast<uint32_t>(kind_));
  Put32(m, 16, 2);
  Put32(m, 20, idxt);
  Put32(m, 24, master_offsets.Count());
  int32_t encoding = codePage_ == kCodePageUtf8 && wideKeys_ ? kCodePageUtf16 : codePage_;
  Put32(m, 28, static_cast<uint32_t>(encoding));
  Put32(m, 32, static_cast<uint32_t>(language_));
  Put32(m, 36, Count());
  Put32(m, 52, string_records);
  Put32(m, 56, companion_records);
  Put32(m, 160, exactKeys_ ? 1 : 0);
  Put32(m, 164, wideKeys_ && singleByteForm_ ? 1 : 0);
  Put32(m, 168, wideKeys_ ? charCount_ : 0);
  Put32(m, 180, kHeaderSize);
  Put32(m, 184, name_length);
  if (name_length != 0) std::memcpy(m + kHeaderSize, name_.data(), name_length);
  if (sections) {
    if (sortTable_ != nullptr) {
      Put32(m, 40, StartSection(m, &position, "ORDT"));
      std::memcpy(m + position, sortTable_, 256);
      position += 256;
    }
    if (wideKeys_) {
      // Both lists are indexed by the character number used in the keys: the first gives its sort
      // rank, as made by PrepareForWriting, the second the character itself. Only the ranks shrink
      // to one byte in the single-byte form; the characters stay 16 bits wide.
      Put32(m, 172, StartSection(m, &position, "ORDT"));
      for (uint32_t i = 0; i < charCount_; ++i) {
        if (singleByteForm_) {
          m[position++] = static_cast<uint8_t>(charKeys_[i]);
        } else {
          StoreUInt16BigEndian(m + position, charKeys_[i]);
          position += 2;
        }
      }
      Put32(m, 176, StartSection(m, &position, "ORDT"));
      for (uint32_t i = 0; i < charCount_; ++i) {
        StoreUInt16BigEndian(m + position, chars_[i]);
        position += 2;
      }
    }
    if (ligatures_ != nullptr) {
      Put32(m, 44, StartSection(m, &position, "LIGT"));
      Put32(m, 48, ligatureCount_);
      std::memcpy(m + position, ligatures_, 4 * ligatureCount_);
      position += 4 * ligatureCount_;
    }
    if (phoneticsActive_) {
      const Phonetizer& p = phonetics_;
      // Pairs each section with the header field for its offset. The fields do not follow the
      // order of the sections: SPL3 is written third but its offset goes to 76, behind those of
      // SPL4 and SPL5.
      struct Section {
        const char* name;
        uint32_t header;
        const uint8_t* bytes;
        uint32_t size;
      } const spell[] = {
          {"SPL1", 60, p.normalise, 256},       {"SPL2", 64, p.classOf, 256},
          {"SPL3", 76, p.rules, p.rulesLength}, {"SPL4", 68, p.outputMapA, 256},
          {"SPL5", 72, p.outputMapB, 256},      {"SPL6", 80, p.firstRule, 512},
      };
      for (const Section& section : spell) {
        Put32(m, section.header, StartSection(m, &position, section.name));
        std::memcpy(m + position, section.bytes, section.size);
        position += section.size;
      }
      Put32(m, 84, p.rulesLength);
      Put32(m, 88, p.lowClass);
      Put32(m, 92, p.highClass);
      Put32(m, 96, p.boundary);
      for (uint32_t i = 0; i < kSpellParameterCount; ++i) {
        // The twelve parameters fill the header from 100 to 144, the last at 100 + 4 * 11.
        Put32(m, 100 + 4 * i, static_cast<uint32_t>(kSpellParameters[i]));
      }
    }
  }
  position = Align4(position);
  // The write covers just the used bytes, which fit because the record was added at full room. The
  // view is released before the record is resized, and the resize drops the zeros left behind the
  // last section.
  RecordView* view = database->GetRecord(static_cast<uint32_t>(master), true);
  bool written = view != nullptr && view->Write(0, m, position);
  if (view != nullptr) database->ReleaseRecord(view);
  if (!written || !database->ResizeRecord(static_cast<uint32_t>(master), position)) {
    Reporter::ReportError(240, this, kNoArgument, kNoArgument, kNoArgument);
    return -1;
  }
  return master;
}
