/*
 * Holds the keys of an index with their values, links and strings. Key text is converted to the
 * table's code page, turned into key bytes by ligature rules or character numbers, and inserted
 * into a sorted dictionary; the resulting number also selects the record in entries_. Links wait
 * in links_ as entry numbers until ResolveLinkTag turns them into sort ranks, so resolving must
 * follow the last insertion into the target. Bool results differ in sense: AddKey,
 * SetEntryTagValue and ResolveLinkTag return true on failure, ConvertKeyText, CoverEntry and
 * ComputeRanks on success.
 */
#include "index_table.h"

#include <cstring>
#include <new>

#include "index_sort_key.h"
#include "pair_list.h"
#include "utf_coding.h"
#include "var_int.h"

namespace {

// Tag numbers 21 to 68 are links to other entries and have a list each in links_; other numbers
// store their values directly in the entry.
constexpr uint32_t kLinkTagFirst = 21;
constexpr uint32_t kLinkTagLast = 68;
constexpr uint32_t kLinkLists = kLinkTagLast - kLinkTagFirst + 1;

bool IsHangul(char16_t u) {
  return (u >= 0x1101 && u <= 0x11F9) || (u >= 0x3131 && u <= 0x318E) ||
         (u >= 0xAC00 && u <= 0xD7A3);
}

// The collation value of a 16-bit key unit.
uint32_t UnitCollation(const IndexTable& table, char16_t unit) {
  // A unit below the character count is a number in the character table; a larger one is a UTF-16
  // unit that was stored as itself.
  if (unit < table.CharacterCount()) return table.CharacterKey(unit);
  if (HasIndexSortKey(unit)) return GetIndexSortKey(unit);
  return unit;
}

// Compares by weight and skips bytes of weight zero on both sides, so with the 1252 table "a-b"
// equals "ab". A key that runs out first sorts first.
int CompareCollated8(const uint8_t* sort, const uint8_t* a, uint32_t an, const uint8_t* b,
                     uint32_t bn) {
  uint32_t i = 0, j = 0;
  for (;;) {
    while (i < an && sort[a[i]] == 0) ++i;
    while (j < bn && sort[b[j]] == 0) ++j;
    if (i == an || j == bn) return i == an ? (j == bn ? 0 : -1) : 1;
    uint8_t x = sort[a[i++]], y = sort[b[j++]];
    if (x != y) return x < y ? -1 : 1;
  }
}

int CompareCollated16(const IndexTable& table, const uint8_t* a, uint32_t an, const uint8_t* b,
                      uint32_t bn) {
  uint32_t i = 0, j = 0;
  // Units are two bytes, high byte first; dropping an odd last byte keeps the read of a[i + 1]
  // inside the key.
  an &= ~1u;
  bn &= ~1u;
  for (;;) {
    uint32_t x = 0, y = 0;
    // The loop leaves in x the first weight that is not zero; x is used only after the check that
    // neither key has ended.
    while (i < an && (x = UnitCollation(table, static_cast<char16_t>(a[i] << 8 | a[i + 1]))) == 0)
      i += 2;
    while (j < bn && (y = UnitCollation(table, static_cast<char16_t>(b[j] << 8 | b[j + 1]))) == 0)
      j += 2;
    if (i == an || j == bn) return i == an ? (j == bn ? 0 : -1) : 1;
    i += 2;
    j += 2;
    if (x != y) return x < y ? -1 : 1;
  }
}

}  // namespace

uint32_t EncodeVarintEndMarked(uint32_t value, uint8_t* destination) {
  return WriteVarIntForward(value, destination, 5);
}

// Seven bits of the value go into each byte, so 127 needs one byte, 300 needs two, and values from
// 0x10000000 need the fifth.
uint32_t VarintLength(uint32_t value) {
  if (value < 0x80) return 1;
  if (value < 0x4000) return 2;
  if (value < 0x200000) return 3;
  if (value < 0x10000000) return 4;
  return 5;
}

// The dictionary's comparison; user_data is the table itself, so the collation fields are read
// afresh at each call. Changing them once keys are stored would invalidate the existing order.
int8_t CompareIndexKeys(const uint8_t* key, uint32_t key_length, const uint8_t* entry_key,
                        uint32_t entry_key_length, void* user_data) {
  const IndexTable& table = *static_cast<const IndexTable*>(user_data);
  int c = 0;
  switch (table.collation_) {
    case IndexTable::Collation::kBytes:
      return static_cast<int8_t>(CompareByteRanges(key, key_length, entry_key, entry_key_length));
    case IndexTable::Collation::kSortTable:
      c = CompareCollated8(table.sortTable_, key, key_length, entry_key, entry_key_length);
      break;
    case IndexTable::Collation::kCharTable:
      c = CompareCollated16(table, key, key_length, entry_key, entry_key_length);
      break;
  }
  // With exact keys a collation tie is decided by the bytes, so "Coop" and "co-op" become two keys
  // under the 1252 table instead of one.
  if (c == 0 && table.exactKeys_)
    c = CompareByteRanges(key, key_length, entry_key, entry_key_length);
  return static_cast<int8_t>(c);
}

IndexTable::IndexTable(int32_t code_page) : IndexTable(code_page, -1, 3) {}

IndexTable::IndexTable(int32_t code_page, int32_t language, int32_t kind)
    : SortedDictionary(CompareIndexKeys, this), strings_(nullptr, nullptr, kIndexRecordLimit) {
  // links_ is indexed by tag number minus 21, so its size must follow the two constants.
  static_assert(sizeof links_ / sizeof links_[0] == kLinkLists, "one list per link tag");
  Setup(code_page, language, kind);
}

IndexTable::~IndexTable() = default;

void IndexTable::Setup(int32_t code_page, int32_t language, int32_t kind) {
  codePage_ = code_page;
  language_ = language;
  kind_ = kind;
  exactKeys_ = spellMode_ = wideKeys_ = singleByteForm_ = false;
  latinBlockAdded_ = kanaBlockAdded_ = false;
  companion_.reset();
  charCount_ = 0;
  // These take the character numbers 0, 1 and 2, which is why the count is reset just before.
  AppendCharacter(0);
  AppendCharacter(u'%');
  AppendCharacter(u'_');
  for (LinkList& list : links_) {
    list.links.Clear();
    list.tag = 0;
  }
}

std::unique_ptr<IndexTable> IndexTable::ConstructPlain() {
  std::unique_ptr<IndexTable> table(new (std::nothrow) IndexTable(-1, -1, 0));
  return table;
}

std::unique_ptr<IndexTable> IndexTable::ConstructForCodePage(int32_t code_page) {
  std::unique_ptr<IndexTable> table(new (std::nothrow) IndexTable(code_page, -1, 0));
  return table;
}

// Code page 1252 gets 8-bit keys with the sort table and ligature rules. Any other page gets
// 16-bit character numbers, with warning 118 unless it is UTF-8 or UTF-16. Returns null when
// memory runs out.
std::unique_ptr<IndexTable> IndexTable::ConstructForLanguage(int32_t code_page, int32_t language) {
  std::unique_ptr<IndexTable> table(new (std::nothrow) IndexTable(code_page, language, 0));
  if (table == nullptr) return nullptr;
  if (code_page == 1252) {
    table->collation_ = Collation::kSortTable;
    table->sortTable_ = kSortTable1252;
    table->ligatures_ = kLigatures1252;
    table->ligatureCount_ = kLigatureCount1252;
  } else {
    if (code_page != kCodePageUtf8 && code_page != kCodePageUtf16) {
      Reporter::ReportWarning(118, table.get(), kNoArgument, kNoArgument, kNoArgument);
    }
    table->collation_ = Collation::kCharTable;
    table->wideKeys_ = true;
    // Starts true and is cleared once the table holds 256 characters or a key needs a unit stored
    // as itself.
    table->singleByteForm_ = true;
  }
  return table;
}

bool IndexTable::SetName(const uint8_t* bytes, uint32_t length) {
  name_.AssignBytesWithCodePage(length, bytes, codePage_ == -1 ? kCodePageUtf8 : codePage_);
  return name_.last_error == 0;
}

int32_t IndexTable::GetErrorCode() const {
  // An error of the companion index takes precedence over the table's own.
  int32_t chain = companion_ != nullptr ? companion_->GetErrorCode() : 0;
  return chain != 0 ? chain : last_error;
}

int32_t IndexTable::GetWarningCode() const {
  int32_t chain = companion_ != nullptr ? companion_->GetWarningCode() : 0;
  return chain != 0 ? chain : last_warning;
}

// ---- Character table ----

bool IndexTable::AppendCharacter(char16_t unit) {
  // The three arrays run in parallel and are filled together, so a character's number is its index
  // in each of them.
  if (charCount_ >= kIndexCharacterLimit) return false;
  uint16_t key = GetIndexSortKey(unit);
  chars_[charCount_] = unit;
  charKeys_[charCount_] = key;
  charSortKeys_[charCount_] = key;
  ++charCount_;
  if (charCount_ > 255) singleByteForm_ = false;
  return true;
}

int32_t IndexTable::FindCharacter(char16_t unit) const {
  for (uint32_t i = 0; i < charCount_; ++i) {
    if (chars_[i] == unit) return static_cast<int32_t>(i);
  }
  return -1;
}

// Does not look for the unit first, so callers must have tried FindCharacter. The number is taken
// before the blocks below are appended and therefore stays that of the unit itself. Only failing
// to add the unit gives -1; a block that does not fit whole is left incomplete.
int32_t IndexTable::AddCharacter(char16_t unit) {
  int32_t number = charCount_;
  if (!AppendCharacter(unit)) return -1;
  uint16_t key = GetIndexSortKey(unit);
  bool latin = unit < 0x300 || (unit >= 0xFF00 && unit <= 0xFF5F);
  // A space or a character without weight does not bring in the alphabet.
  if (!latinBlockAdded_ && latin && key != 0 && key != 0x20) {
    latinBlockAdded_ = true;
    // The whole Latin alphabet comes in at once, so the numbers of the
    // common letters do not depend on which word came first.
    for (uint32_t u = 0; u < 256; ++u) {
      char16_t k = GetIndexSortKey(static_cast<char16_t>(u));
      if (FindCharacter(k) < 0) AppendCharacter(k);
    }
    for (char16_t c = u'A'; c <= u'Z'; ++c) {
      if (FindCharacter(c) < 0) AppendCharacter(c);
    }
  }
  if (!kanaBlockAdded_ && GetKanaSortGroup(unit) != 0) {
    kanaBlockAdded_ = true;
    for (uint32_t u = 0x3000; u <= 0x30FF; ++u) {
      char16_t k = GetIndexSortKey(static_cast<char16_t>(u));
      if (FindCharacter(k) < 0) AppendCharacter(k);
    }
  }
  return number;
}

// Turns UTF-8 text into two-byte units, high byte first. Returns true when the output was cut at
// capacity. *table_full is only ever set here, so the caller must clear it beforehand.
bool IndexTable::EncodeKeyCharacters(const uint8_t* text, uint32_t length, uint8_t* out,
                                     uint32_t capacity, uint32_t* written, bool* table_full) {
  uint32_t at = 0;
  uint32_t used = 0;
  bool cut = false;
  char16_t vowel_kana = 0;
  while (at < length) {
    uint32_t code = 0;
    at += static_cast<uint32_t>(DecodeUtf8Char(length - at, text + at, &code));
    char16_t units[2];
    int unit_count = EncodeUtf16Char(code, units);
    for (int k = 0; k < unit_count; ++k) {
      char16_t u = units[k];
      // A long vowel mark is resolved from the last kana that carried a vowel, which is remembered
      // across the characters in between; before the first such kana the function gets 0.
      if (u == 0x30FC || u == 0xFF70) u = ResolveLongVowelMark(u, vowel_kana);
      if (GetKanaVowel(u) != 0) vowel_kana = u;
      char16_t split[2];
      int split_count = SplitLigatureForSort(split, u);
      for (int s = 0; s < split_count; ++s) {
        char16_t v = split[s];
        uint16_t out_unit = v;
        // Such units keep their own code instead of a character number, so one byte per unit no
        // longer suffices.
        if (!HasIndexSortKey(v) || IsHangul(v)) {
          singleByteForm_ = false;
        } else {
          int32_t number = FindCharacter(v);
          if (number < 0) number = AddCharacter(v);
          if (number < 0) {
            *table_full = true;
            // Number 0 only lets the loop finish; AddKey refuses the key when the table is full.
            number = 0;
          }
          out_unit = static_cast<uint16_t>(number);
        }
        if (capacity - used < 2) {
          cut = true;
          // Only the output stops here. The remaining characters are still decoded and entered in
          // the character table.
          continue;
        }
        out[used++] = static_cast<uint8_t>(out_unit >> 8);
        out[used++] = static_cast<uint8_t>(out_unit);
      }
    }
  }
  *written = used;
  return cut;
}

// ---- Keys and entries ----

bool IndexTable::CoverEntry(uint32_t i) {
  // entries_ must reach every number the dictionary hands out. Insert does not see to that, so
  // each insertion is followed by this call.
  if (i < entries_.Count()) return true;
  if (!entries_.Reserve(i + 1)) return false;
  entries_.At(i);
  return true;
}

bool IndexTable::ConvertKeyText(const uint8_t* text, uint32_t length, int32_t from, int32_t to,
                                String* out) {
  // Code page -1 means unknown: the bytes are taken unchanged and labelled with whichever page is
  // known.
  if (from == to || to == -1 || from == -1) {
    out->AssignBytesWithCodePage(length, text, to == -1 ? from : to);
    return out->last_error == 0;
  }
  String source(text, length, from);
  if (source.last_error != 0) return false;
  // The table reports the failure in its own words (warning 117).
  source.mute = true;
  if (!source.ConvertToCodePage(to)) {
    Reporter::ReportWarning(117, this, kNoArgument, kNoArgument, kNoArgument);
    return false;
  }
  if (source.last_warning == 3) {
    Reporter::ReportWarning(117, this, kNoArgument, kNoArgument, kNoArgument);
  }
  *out = std::move(source);
  return true;
}

bool IndexTable::AddKeyText(uint32_t length, const uint8_t* text, bool allow_duplicate,
                            const uint32_t* value, uint32_t tag, int32_t* entry,
                            int32_t text_code_page) {
  *entry = -1;
  if (length >= kIndexKeyLimit) {
    Reporter::ReportWarning(114, this, kNoArgument, kNoArgument, kNoArgument);
    length = kIndexKeyLimit;
  }
  // Wide keys need UTF-8 here because EncodeKeyCharacters decodes its input as UTF-8.
  int32_t key_page = wideKeys_ ? kCodePageUtf8 : codePage_;
  String converted;
  if (!ConvertKeyText(text, length, text_code_page, key_page, &converted)) return true;
  return AddKey(allow_duplicate, value, tag, entry, converted.length(), converted.data());
}

// Returns true only for a key that was not there before. False covers both an existing key and a
// failure; *entry is -1 for the failure alone.
bool IndexTable::AddKeyIfNew(const uint8_t* text, uint32_t length, bool allow_duplicate,
                             int32_t* entry, int32_t text_code_page) {
  uint32_t before = Count();
  if (AddKeyText(length, text, allow_duplicate, nullptr, 0, entry, text_code_page) || *entry < 0) {
    *entry = -1;
    return false;
  }
  // New keys are numbered from the old count upwards, so a smaller number belongs to an existing
  // key.
  return static_cast<uint32_t>(*entry) >= before;
}

bool IndexTable::AddKey(bool allow_duplicate, const uint32_t* value, uint32_t tag, int32_t* entry,
                        uint32_t length, const uint8_t* key) {
  *entry = -1;
  // Refused before the insertion, so a tag without a value leaves no key behind.
  if (tag != 0 && value == nullptr) return true;
  uint8_t buffer[kIndexKeyLimit];
  uint32_t key_length = 0;
  if (wideKeys_) {
    bool full = false;
    if (EncodeKeyCharacters(key, length, buffer, sizeof buffer, &key_length, &full)) {
      Reporter::ReportWarning(115, this, kNoArgument, kNoArgument, kNoArgument);
    }
    if (full) {
      Reporter::ReportError(242, this, kNoArgument, kNoArgument, kNoArgument);
      return true;
    }
  } else {
    // Checked again because conversion may have lengthened the text and AddKey can be called
    // directly.
    if (length >= kIndexKeyLimit) {
      Reporter::ReportWarning(114, this, kNoArgument, kNoArgument, kNoArgument);
      length = kIndexKeyLimit;
    }
    // Goes in as the room in the buffer and comes back as the length of the key.
    key_length = sizeof buffer;
    ApplyCharacterSubstitutions(buffer, key, length, &key_length, ligatures_, ligatureCount_);
  }
  int32_t number = Insert(buffer, key_length, allow_duplicate);
  if (number < 0 || !CoverEntry(static_cast<uint32_t>(number))) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return true;
  }
  *entry = number;
  // Also resets the indent of a key that already existed, so SetEntryIndent has to come after the
  // key is added.
  entries_[static_cast<uint32_t>(number)].indent = 0;
  if (tag == 0) return false;
  return SetEntryTagValue(value, number, tag);
}

// Inserts finished key bytes as they are, without substitution or character numbers.
int32_t IndexTable::AddTextKey(const uint8_t* key, uint32_t length) {
  int32_t number = Insert(key, length, false);
  if (number < 0 || !CoverEntry(static_cast<uint32_t>(number))) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return -1;
  }
  return number;
}

// The low byte of the tag is its number; the next byte is the count of values per call. For a link
// the single value is the number of the target entry: 293 is 256 + 37, a link with number 37.
bool IndexTable::SetEntryTagValue(const uint32_t* value, int32_t entry, uint32_t tag) {
  uint32_t number = tag & 0xFF;
  if (number == 255) return true;
  if (number >= kLinkTagFirst && number <= kLinkTagLast) {
    if (entry < 0 || value == nullptr) return true;
    LinkList& list = links_[number - kLinkTagFirst];
    if (list.links.Append(IndexLink{static_cast<uint32_t>(entry), *value}) < 0) return true;
    // Lists 21 to 36 keep their full tag here; from 37 on, ResolveLinkTag receives it from its
    // caller.
    if (number <= 36) list.tag = tag;
    if (CoverEntry(static_cast<uint32_t>(entry))) {
      // Marked at once, before the link is resolved, so AddCompanionAlphabet can already see which
      // keys have links.
      entries_[static_cast<uint32_t>(entry)].masks[number >> 5] |= 1u << (number & 31);
    }
    return false;
  }
  if (entry < 0 || static_cast<uint32_t>(entry) >= entries_.Count()) return true;
  if (tag == 0 || value == nullptr) return false;
  return StoreTagValues(static_cast<uint32_t>(entry), tag, value);
}

// Appends to one flat list of values; groups record how many consecutive values belong to a tag.
// With tag 0x0205 each call reads two values, so two calls in a row leave one group with a count
// of 4. Returning to an earlier tag after another starts a new group.
bool IndexTable::StoreTagValues(uint32_t entry, uint32_t tag, const uint32_t* value) {
  if (entry >= entries_.Count()) return true;
  uint32_t number = tag & 0xFF;
  IndexEntry& e = entries_[entry];
  uint32_t per_group = (tag >> 8) & 0xFF;
  if (per_group == 0) per_group = 1;
  if (e.lastTag != tag) {
    if (e.groups.Append(IndexValueGroup{tag, 0}) < 0) return true;
    e.lastTag = tag;
  }
  for (uint32_t k = 0; k < per_group; ++k) {
    if (e.values.Append(value[k]) < 0) return true;
    ++e.groups.Last()->count;
  }
  e.masks[(number >> 5) & 3] |= 1u << (number & 31);
  return false;
}

void IndexTable::SetEntryStyle(int32_t entry, bool a, bool b, bool c, bool d, bool e) {
  if (entry < 0 || !CoverEntry(static_cast<uint32_t>(entry))) return;
  // Replaces the whole style instead of adding to it; a and c together give 9.
  int32_t style = (a ? 1 : 0) | (b ? 2 : 0) | (c ? 8 : 0) | (d ? 16 : 0) | (e ? 0x1E0 : 0);
  entries_[static_cast<uint32_t>(entry)].style = style;
}

void IndexTable::SetEntryIndent(int32_t entry, uint8_t indent) {
  if (entry < 0 || !CoverEntry(static_cast<uint32_t>(entry))) return;
  entries_[static_cast<uint32_t>(entry)].indent = indent;
}

bool IndexTable::SetExactKeys() {
  // Exact keys change the comparison, so they can be turned on only while the table is empty; true
  // means refused.
  if (Count() != 0 && !exactKeys_) return true;
  exactKeys_ = true;
  return false;
}

bool IndexTable::SetSpellAndWildcard(bool wild, bool spell, int32_t name_argument,
                                     int32_t value_argument) {
  if (kind_ != 0) return true;
  // Phonetic keys are stored in the companion index, so spell mode needs one too.
  if (spell) wild = true;
  // Entries already made would not match a changed mode, so only a repeat of the current settings
  // is accepted from then on.
  if (entries_.Count() != 0 && (spell != spellMode_ || wild != (companion_ != nullptr))) {
    Reporter::ReportError(201, this, name_argument, value_argument, kNoArgument);
    return true;
  }
  if (wild && companion_ == nullptr) {
    companion_ = ConstructPlain();
    if (companion_ == nullptr) return true;
  }
  if (spell && !spellMode_) {
    spellMode_ = true;
    return LoadPhoneticRules();
  }
  return false;
}

// ---- Strings ----

int32_t IndexTable::InternString(const String& text, String* converted) {
  String local;
  String& bytes = converted != nullptr ? *converted : local;
  String copy(text);
  // A table without a code page keeps each string in its own.
  int32_t page = codePage_ == -1 ? copy.code_page() : codePage_;
  if (copy.code_page() != page && copy.code_page() != -1) {
    copy.ConvertToCodePage(page);
    if (copy.last_error != 0) return -1;
  }
  bytes = std::move(copy);
  int32_t number = strings_.Insert(bytes.data(), bytes.length(), false);
  if (number < 0) return -1;
  uint32_t block = 0, offset = 0;
  if (!strings_.LocateKey(static_cast<uint32_t>(number), &block, &offset)) return -1;
  // The result packs the string's place: block 1, offset 0x20 gives 0x10020. The offset must
  // therefore fit in 16 bits.
  return static_cast<int32_t>(block << 16 | offset);
}

int32_t IndexTable::AddLengthPrefixedString(uint32_t length, const uint8_t* bytes) {
  // Five bytes are kept back for the longest possible length prefix.
  if (length > kIndexRecordLimit - 5) return -1;
  uint8_t* buffer = AllocateArray<uint8_t>(uint64_t{length} + 5);
  if (buffer == nullptr) return -1;
  uint32_t prefix = EncodeVarintEndMarked(length, buffer);
  if (length != 0) std::memcpy(buffer + prefix, bytes, length);
  int32_t number = strings_.Insert(buffer, prefix + length, false);
  delete[] buffer;
  if (number < 0) return -1;
  uint32_t block = 0, offset = 0;
  if (!strings_.LocateKey(static_cast<uint32_t>(number), &block, &offset)) return -1;
  return static_cast<int32_t>(block << 16 | offset);
}

int32_t IndexTable::InternCountedString(const String& text) {
  String copy(text);
  int32_t page = codePage_ == -1 ? copy.code_page() : codePage_;
  if (copy.code_page() != page && copy.code_page() != -1) {
    copy.ConvertToCodePage(page);
    if (copy.last_error != 0) return -1;
  }
  return AddLengthPrefixedString(copy.length(), copy.data());
}

// ---- Links ----

uint32_t IndexTable::LinkCount(uint32_t tag) const {
  // Takes the bare tag number, unlike ResolveLinkTag: 38 is counted, 294 gives 0.
  if (tag < kLinkTagFirst || tag > kLinkTagLast) return 0;
  return links_[tag - kLinkTagFirst].links.Count();
}

IndexLink IndexTable::LinkAt(uint32_t tag, uint32_t i) const {
  // An index out of range gives the same {0, 0} a real link could hold, so callers should stay
  // below LinkCount.
  if (i >= LinkCount(tag)) return IndexLink{0, 0};
  return links_[tag - kLinkTagFirst].links[i];
}

// Fills ranks[entry number] with the entry's place in sorted order: keys b, a, c added in that
// order get ranks 1, 0, 2. An empty table counts as failure. Any later insertion makes the ranks
// stale.
bool IndexTable::ComputeRanks(Storage<uint32_t>* ranks) const {
  ranks->Clear();
  uint32_t n = Count();
  if (n == 0) return true;
  if (!ranks->Reserve(n)) return false;
  ranks->At(n - 1);
  SortedDictionaryIterator walk;
  walk.Start(this);
  uint32_t rank = 0;
  for (int32_t e = walk.Next(); e >= 0; e = walk.Next())
    (*ranks)[static_cast<uint32_t>(e)] = rank++;
  return rank == n;
}

// Replaces the waiting links of one tag by values that hold target ranks, then empties the list.
// Each link supplies one value, so the second byte of the tag must not ask for more. Without
// collect, links are stored in the order they were added, repeats included.
bool IndexTable::ResolveLinkTag(uint32_t tag, IndexTable* target, bool collect, bool sort,
                                bool cut) {
  uint32_t number = tag & 0xFF;
  if (target == nullptr || number < 37 || number > kLinkTagLast) return true;
  Storage<IndexLink>& list = links_[number - kLinkTagFirst].links;
  Storage<uint32_t> ranks(10);
  if (!target->ComputeRanks(&ranks)) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return true;
  }
  uint32_t target_keys = target->Count();
  // All targets are checked before the first value is stored, so a bad link leaves no partial
  // result.
  for (uint32_t i = 0; i < list.Count(); ++i) {
    if (list[i].target >= target_keys) {
      Reporter::ReportError(241, this, kNoArgument, kNoArgument, kNoArgument);
      list.Clear();
      return true;
    }
  }
  bool failed = false;
  if (!collect) {
    for (uint32_t i = 0; i < list.Count() && !failed; ++i) {
      uint32_t rank = ranks[list[i].target];
      failed = StoreTagValues(list[i].entry, tag, &rank);
    }
    list.Clear();
    return failed;
  }
  PairList pairs;
  if (!pairs.Init(list.Count())) return true;
  for (uint32_t i = 0; i < list.Count(); ++i) pairs.Append(list[i].entry, ranks[list[i].target]);
  list.Clear();
  if (cut) {
    if (!pairs.SortByFirst()) return true;
    pairs.RemoveRepeats();
    // The limit is 2.5 % of the target's keys but at least 5: 1000 keys allow 25 links, 100 keys
    // allow 5.
    uint32_t limit = target_keys * 25 / 1000;
    if (limit < 5) limit = 5;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < pairs.Count();) {
      uint32_t j = i;
      while (j < pairs.Count() && pairs[j].first == pairs[i].first) ++j;
      // An entry above the limit loses all its links, not just the excess. The kept pairs move
      // down in the same list; kept never passes i, so no unread pair is overwritten.
      if (j - i <= limit) {
        for (uint32_t k = i; k < j; ++k) pairs[kept++] = pairs[k];
      }
      i = j;
    }
    pairs.Truncate(kept);
  }
  // Cutting implies unique pairs even when sort is false; with neither, repeats survive.
  if (!(cut || sort ? pairs.SortUnique() : pairs.Sort())) return true;
  for (uint32_t i = 0; i < pairs.Count() && !failed; ++i) {
    failed = StoreTagValues(pairs[i].first, tag, &pairs[i].second);
  }
  return failed;
}

// Replaces entry numbers by ranks in the positions of index key and leaves those of other indexes
// alone. It must run only once per index, since a second pass would take the ranks for entry
// numbers.
bool IndexTable::ConvertNodeRefsToRanks(int32_t key, Storage<IndexPosition>& positions) {
  Storage<uint32_t> ranks(10);
  if (!ComputeRanks(&ranks)) return true;
  bool failed = false;
  for (uint32_t i = 0; i < positions.Count(); ++i) {
    IndexPosition& p = positions[i];
    if (p.indexNumber != key) continue;
    if (p.entryNumber < 0 || static_cast<uint32_t>(p.entryNumber) >= Count()) {
      Reporter::ReportError(241, this, kNoArgument, kNoArgument, kNoArgument);
      failed = true;
      // A bad position is reported and left unchanged, and the rest are still converted.
      continue;
    }
    p.entryNumber = static_cast<int32_t>(ranks[static_cast<uint32_t>(p.entryNumber)]);
  }
  return failed;
}

// Compares the full tag, not just its number, and joins the values of every group that carries it.
// False means that there are none.
bool IndexTable::GetTagValues(uint32_t entry, uint32_t tag, Storage<uint32_t>* values) const {
  values->Clear();
  if (entry >= entries_.Count()) return false;
  const IndexEntry& e = entries_[entry];
  uint32_t at = 0;
  for (uint32_t g = 0; g < e.groups.Count(); ++g) {
    const IndexValueGroup& group = e.groups[g];
    if (group.tag == tag) {
      for (uint32_t k = 0; k < group.count; ++k) values->Append(e.values[at + k]);
    }
    // Skipped groups must advance the position as well, because all groups share one list of
    // values.
    at += group.count;
  }
  return values->Count() != 0;
}
