// IndexTable: one dictionary or look-up index of a book being compiled, and
// the INDX records it becomes.
//
// An index is a sorted set of keys (the SortedDictionary base; its entry
// number is the index entry number) with one IndexEntry per key holding a
// list of tagged 32-bit values. The HTML conversion fills tables through the
// operations below; the build step resolves their links (ResolveLinkTag,
// ConvertNodeRefsToRanks) and writes each with WriteIndex (index_writer.cpp).
// Kinds: 0 ordinary index, 2 inflection rules (InflectionTable), 3 auxiliary
// name table.
//
// Keys come in two forms:
//   8-bit keys: bytes of the index code page. A table made for code page
//     1252 and a language compares them through the 1252 sort table
//     (accents and case fold together) and replaces the ligatures ß, æ, Æ,
//     œ, Œ by two-byte forms (ApplyCharacterSubstitutions). Other 8-bit
//     tables compare plain bytes.
//   16-bit keys (a language with any other code page): UTF-8 text is turned
//     into big-endian 16-bit units, each the number of the character in the
//     table's character table (at most 768 characters; the collation keys of
//     core's GetIndexSortKey order them), or the character itself when it
//     has no collation key or is Hangul. While every unit fits a byte the
//     keys are written one byte per character (the single-byte form).
//
// Tag words: the low byte is the tag number (0 to 108 can be written), the
// second byte the number of values per group: 259 = tag 3 with one value,
// 519 = tag 7 with two values. Tags 21 to 36 link entries of the same index
// and are resolved to key ranks when the index is written; tags 37 to 68
// link to entries of another index and must be resolved by the caller with
// ResolveLinkTag before writing. Tags 1-4 and 37-39 are the builder's own
// (companion alphabet keys, shared prefix length, style and counter,
// companion links); the meaning of the others belongs to the caller.
//
// Failure: operations return true on failure (as named below), report
// through the table's Reportable header (messages 113-123, 201, 237-243)
// and leave the table usable; the caller decides whether to write it.
// GetErrorCode and GetWarningCode give the last error or warning of the
// table or of its companion chain. Not thread-safe.
#ifndef COMPILER_OUTPUT_INDEX_TABLE_H_
#define COMPILER_OUTPUT_INDEX_TABLE_H_

#include <cstdint>
#include <memory>

#include "book_model_records.h"
#include "core_string.h"
#include "phonetizer.h"
#include "reportable.h"
#include "sorted_dictionary.h"
#include "storage.h"

class RecordDatabase;

// Every INDX record, and every string record, holds at most this many bytes
// of content.
constexpr uint32_t kIndexRecordLimit = 64504;
// Room every index record is created with.
constexpr uint32_t kIndexRecordRoom = 64511;
// Characters a 16-bit index can number.
constexpr uint32_t kIndexCharacterLimit = 768;
// Longest key: 255 bytes (8-bit) or 127 characters (16-bit).
constexpr uint32_t kIndexKeyLimit = 255;
// Highest tag number a TAGX table can carry.
constexpr uint32_t kIndexMaxTag = 108;

// Writes `value` as an end-marked varint (7-bit groups, most significant
// first, the top bit set on the last byte; 1 to 5 bytes) and returns the
// byte count. `destination` needs room for 5 bytes.
uint32_t EncodeVarintEndMarked(uint32_t value, uint8_t* destination);
// Bytes EncodeVarintEndMarked writes: 1 below 128, 2 below 0x4000, 3 below
// 2^21, 4 below 2^28, else 5.
uint32_t VarintLength(uint32_t value);

// A run of values stored under one tag word.
struct IndexValueGroup {
  uint32_t tag;    // tag word
  uint32_t count;  // values in the run
};

// The values of one index entry, in groups: each group a tag word and its
// values; values stored one after another under the same tag word extend the
// current group. The groups are kept beside the values rather than as marker
// words among them, so every 32-bit value (0xFFFFFFFF too) can be stored.
struct IndexEntry {
  Storage<uint32_t> values{4};         // pages of 16 words
  Storage<IndexValueGroup> groups{2};  // in storing order
  uint32_t lastTag = 0;                // tag word of the current group; 0 = none
  uint8_t indent = 0;                  // non-zero: a sub-entry of the entry above it
  int32_t style = 0;                   // SetEntryStyle flags
  uint32_t masks[4] = {0, 0, 0, 0};    // tags present: 0-31, 32-63, 64-95, 96-127
};

// One link of tags 21-68: the entry holding it and the entry it points at.
struct IndexLink {
  uint32_t entry;
  uint32_t target;
};

// One entry of the TAGX table being written.
struct TagTableEntry {
  uint8_t tag;
  uint8_t perGroup;
  uint8_t mask;
  uint8_t end;
};

class IndexTable : public Reportable, public SortedDictionary {
 public:
  // The key collations.
  enum class Collation : uint8_t {
    kBytes,      // plain byte order
    kSortTable,  // through the 1252 sort table
    kCharTable,  // 16-bit units through the character table
  };

  // An auxiliary table (kind 3) of the code page, comparing plain bytes.
  explicit IndexTable(int32_t code_page);
  ~IndexTable() override;

  // A companion index: kind 0, no code page, no language, plain bytes.
  static std::unique_ptr<IndexTable> ConstructPlain();
  // Kind 0 for the code page without a language: 8-bit keys compared as
  // plain bytes.
  static std::unique_ptr<IndexTable> ConstructForCodePage(int32_t code_page);
  // Kind 0 with the collation of the code page: 1252 gives 8-bit keys with
  // the sort and ligature tables; any other code page 16-bit keys in the
  // single-byte form (warning 118 for code pages other than 65001 and
  // 65002, whose characters above 127 cannot be handled).
  static std::unique_ptr<IndexTable> ConstructForLanguage(int32_t code_page, int32_t language);
  // All four return null only when memory runs out.

  // Stores the three, clears every flag, the companion, the character table
  // (restarted with 0, '%' and '_') and the link lists. Keys and entries are
  // not touched (construction calls it on an empty table).
  void Setup(int32_t code_page, int32_t language, int32_t kind);

  // ---- Keys and entries ----

  // Cuts the text at 255 bytes (warning 114 from 255 bytes on), converts it
  // from `text_code_page` to the table's key text (8-bit keys: the code page;
  // 16-bit keys: UTF-8; warning 117 for a character that has no form there)
  // and adds it with AddKey. False on success.
  bool AddKeyText(uint32_t length, const uint8_t* text, bool allow_duplicate, const uint32_t* value,
                  uint32_t tag, int32_t* entry, int32_t text_code_page = kCodePageUtf8);
  // AddKeyText without a value: *entry gets the entry number (-1 on
  // failure); true when the entry is new.
  bool AddKeyIfNew(const uint8_t* text, uint32_t length, bool allow_duplicate, int32_t* entry,
                   int32_t text_code_page = kCodePageUtf8);
  // Adds key bytes already in the table's key text (16-bit keys: UTF-8).
  // 16-bit keys are encoded (warning 115 when cut at 127 characters, error
  // 242 when the character table overflows); 8-bit keys are cut at 255 bytes
  // (warning 114) and their ligatures substituted. With allow_duplicate an
  // equal key makes a new entry, else the existing entry is used. The entry
  // number goes to *entry, the entry's indent is cleared and the value, when
  // a tag word is given, is stored with SetEntryTagValue. A tag word without
  // a value pointer does nothing and gives true. True on failure.
  bool AddKey(bool allow_duplicate, const uint32_t* value, uint32_t tag, int32_t* entry,
              uint32_t length, const uint8_t* key);
  // Adds the bytes unchanged as a key (no cut at 255 bytes, no ligature
  // substitution: the texts of a string table, whose entries are written
  // whole) and makes sure its entry exists; an equal key gives its existing
  // entry. The entry number, or -1 (error 243) when memory runs out or the
  // key is longer than 65535 bytes.
  int32_t AddTextKey(const uint8_t* key, uint32_t length);
  // Stores the values (values per group of them, from the tag word) on the
  // entry. Tag 255 stores nothing (true); tags 21-68 append a link to the
  // tag's list (false, true when the list cannot grow). Other tags: false
  // when stored or the tag word is 0, true for an entry beyond the table.
  bool SetEntryTagValue(const uint32_t* value, int32_t entry, uint32_t tag);
  // Style word: a -> 1, b -> 2, c -> 8, d -> 16, and e adds 0x1E0 (the
  // bits that receive the number among equal keys when written).
  void SetEntryStyle(int32_t entry, bool a, bool b, bool c, bool d, bool e);
  void SetEntryIndent(int32_t entry, uint8_t indent);
  // Switches to exact keys (equal keys under the collation ordered by their
  // bytes). True, and nothing changed, when keys exist already and exact
  // mode is off (the caller reports error 206).
  bool SetExactKeys();
  // The "spell" and "wild" settings of a kind-0 table (other kinds: true);
  // spell implies wild. When entries exist and a setting differs from the
  // table's: error 201 with the two report arguments (the caller's name and
  // value texts) and true. Wild makes the companion index; spell loads the
  // phonetic rules of the language (warning 120 and English for a language
  // without rules). False on success.
  bool SetSpellAndWildcard(bool wild, bool spell, int32_t name_argument, int32_t value_argument);
  // The table's name (written into the master record of kind-0 tables).
  // False when memory runs out.
  bool SetName(const uint8_t* bytes, uint32_t length);

  // The last error code of the table, or of its companion chain when that
  // one is not 0. Fatal index errors are read here.
  int32_t GetErrorCode() const;
  // The same rule for the last warning code: what the index set's warning
  // check reads.
  int32_t GetWarningCode() const;

  // ---- Strings ----

  // Interns the text's bytes (converted to the table's code page when they
  // differ) in the string store and returns the reference, (block << 16) +
  // offset; -1 on failure. Equal bytes share one reference. The converted
  // bytes go to *converted when given.
  int32_t InternString(const String& text, String* converted = nullptr);
  // Interns the bytes behind their length as an end-marked varint; -1 when
  // memory runs out.
  int32_t AddLengthPrefixedString(uint32_t length, const uint8_t* bytes);
  // InternString's conversion, then AddLengthPrefixedString.
  int32_t InternCountedString(const String& text);

  // ---- Links, resolved by the build step before writing ----

  // Turns the table's links of tag word `tag` (tags 37-68) into key ranks
  // of `target` and stores them as values of the holding entries under the
  // tag word; the list is emptied. Without `collect` the ranks are stored in
  // list order. With it the pairs are ordered by rank (then entry): `sort`
  // drops repeats, and `cut` also drops every link of an entry holding more
  // than max(target keys * 25 / 1000, 5) of them (and repeats). The index
  // stage's "sort" and "drop-frequent" link options are `sort` and `cut`
  // with `collect` set. A link to an entry the target does not have: error
  // 241. True on failure.
  bool ResolveLinkTag(uint32_t tag, IndexTable* target, bool collect, bool sort, bool cut);
  // In every position whose index number equals `key`, replaces the entry
  // number by the entry's rank in key order. An entry number the table does
  // not have: error 241. True on failure (also when memory runs out).
  bool ConvertNodeRefsToRanks(int32_t key, Storage<IndexPosition>& positions);

  // Encodes UTF-8 text as 16-bit key units into `out` (big-endian, at most
  // `capacity` bytes; *written gets the bytes used), adding characters to
  // the character table; *table_full is set when a character found no room
  // there. True when units were dropped for want of room.
  bool EncodeKeyCharacters(const uint8_t* text, uint32_t length, uint8_t* out, uint32_t capacity,
                           uint32_t* written, bool* table_full);

  // ---- Writing (index_writer.cpp) ----

  // Writes the master record, the data records, the string records and the
  // companion's records into `database` and returns the master's record
  // number; -1 on failure, with every record this call created deleted
  // again. Resolves the same-index links, fills the companion and derives
  // tags 3 and 4 first, so it runs once per table.
  int32_t WriteIndex(RecordDatabase* database);
  // Writes entry `entry` into `target` (room: kIndexRecordRoom): its key in
  // the key form and, unless key_only, the control bytes, extra varints and
  // values. *length gets the bytes written. True on failure (error 243 for
  // a missing key, 238 for an entry larger than a record).
  virtual bool EncodeEntry(uint8_t* target, uint32_t entry, uint32_t* length, bool key_only);
  // Builds the TAGX table and writes its section into the master record's
  // bytes (room: kIndexRecordRoom) at *position, which moves past it and up
  // to a multiple of 4; `scratch` has room for a record too. True on failure
  // (error 243 for a tag above 108).
  virtual bool WriteTagTable(uint8_t* master, uint32_t* position, uint8_t* scratch);

  // ---- State ----

  uint32_t EntryCount() const { return entries_.Count(); }
  uint32_t KeyCount() const { return Count(); }
  const IndexEntry& EntryAt(uint32_t i) const { return entries_[i]; }
  int32_t code_page() const { return codePage_; }
  int32_t language() const { return language_; }
  int32_t kind() const { return kind_; }
  bool exact_keys() const { return exactKeys_; }
  bool spell_mode() const { return spellMode_; }
  bool wide_keys() const { return wideKeys_; }
  bool single_byte_form() const { return singleByteForm_; }
  Collation collation() const { return collation_; }
  IndexTable* companion() const { return companion_.get(); }
  const String& name() const { return name_; }
  uint32_t CharacterCount() const { return charCount_; }
  char16_t Character(uint32_t i) const { return chars_[i]; }
  uint16_t CharacterKey(uint32_t i) const { return charKeys_[i]; }
  const Phonetizer& phonetics() const { return phonetics_; }
  bool phonetics_active() const { return phoneticsActive_; }
  const SortedDictionary& Strings() const { return strings_; }
  // Number of links waiting in the list of tag `tag` (21-68).
  uint32_t LinkCount(uint32_t tag) const;
  // Link i of that list, in the order added (a test aid); {0, 0} past the
  // end.
  IndexLink LinkAt(uint32_t tag, uint32_t i) const;
  // The values of the entry stored under the tag word, in order (a test and
  // checker aid); false when the entry has none.
  bool GetTagValues(uint32_t entry, uint32_t tag, Storage<uint32_t>* values) const;
  // The ranks of the entries in key order (rank of entry i at i); false
  // when memory runs out.
  bool ComputeRanks(Storage<uint32_t>* ranks) const;

 protected:
  IndexTable(int32_t code_page, int32_t language, int32_t kind);

 private:
  friend class InflectionTable;
  friend int8_t CompareIndexKeys(const uint8_t*, uint32_t, const uint8_t*, uint32_t, void*);

  // Makes the entry storage cover entry i; false when memory runs out.
  bool CoverEntry(uint32_t i);
  // Appends values to an existing entry's value list under the tag word
  // (no link handling). True on failure.
  bool StoreTagValues(uint32_t entry, uint32_t tag, const uint32_t* values);
  // Builds the TAGX table (both passes). True on failure.
  bool MakeTagTable();
  // The writer's steps (index_writer.cpp).
  bool PrepareForWriting();
  int32_t WriteRecords(RecordDatabase* database, uint32_t* created);
  // Appends a character (and its collation key) to the table, with the
  // Latin or kana block the first such character brings; its number, or -1
  // when the table is full.
  int32_t AddCharacter(char16_t unit);
  int32_t FindCharacter(char16_t unit) const;
  bool AppendCharacter(char16_t unit);
  // The text converted for the keys or strings of this table, through
  // UTF-16; false (warning 117 on an unmappable character when `warn`) when
  // it cannot be had.
  bool ConvertKeyText(const uint8_t* text, uint32_t length, int32_t from, int32_t to, String* out);
  // Loads the phonetic rules of the table's language (phonetic_rules.cpp).
  bool LoadPhoneticRules();
  // Fills the companion with wildcard or phonetic keys and its alphabet and
  // resolves its links (index_companion.cpp). True on failure.
  bool BuildCompanion();
  bool AddWildcardKeys(uint32_t entry);
  bool AddPhoneticKeys(uint32_t entry);
  bool AddCompanionAlphabet();
  // Adds units as a key without duplicates (one byte each for 8-bit keys,
  // two for 16-bit keys); the entry number or -1 (error 243).
  int32_t AddRawKey(const uint16_t* units, uint32_t count);
  // A companion key linked to the main entry under the tag word.
  bool AddCompanionLink(const uint16_t* units, uint32_t count, uint32_t tag, uint32_t main_entry);
  // Tags 3 and 4 from the indents, styles and equal keys. True on failure.
  bool DeriveTags();
  // Resolves the links of tags 21-36 (error 241 for a missing entry).
  bool ResolveSameIndexLinks();

  int32_t codePage_ = -1;
  int32_t language_ = -1;
  int32_t kind_ = 3;
  Collation collation_ = Collation::kBytes;
  bool exactKeys_ = false;
  bool spellMode_ = false;
  bool wideKeys_ = false;
  bool singleByteForm_ = false;
  bool latinBlockAdded_ = false;
  bool kanaBlockAdded_ = false;
  bool prepared_ = false;  // links, companion and derived tags done

  Storage<IndexEntry> entries_{10};  // pages of 1024 entries
  // The link list of one of the tags 21-36 (same index) and 37-68 (another
  // index); for 21-36 also the tag word last used with it.
  struct LinkList {
    Storage<IndexLink> links{11};  // pages of 2048 links
    uint32_t tag = 0;
  };
  LinkList links_[48];

  uint16_t charCount_ = 0;
  char16_t chars_[kIndexCharacterLimit] = {};
  uint16_t charKeys_[kIndexCharacterLimit] = {};      // collation keys, ranks once written
  uint16_t charSortKeys_[kIndexCharacterLimit] = {};  // collation keys as added

  const uint8_t* sortTable_ = nullptr;  // the 1252 sort table, or null
  const uint8_t* ligatures_ = nullptr;  // substitution rules, 4 bytes each
  uint32_t ligatureCount_ = 0;

  SortedDictionary strings_;
  std::unique_ptr<IndexTable> companion_;
  Phonetizer phonetics_;
  bool phoneticsActive_ = false;
  String name_;

  // TAGX state for the writer: the entries in section order and, for each,
  // the control byte its mask lies in.
  Storage<TagTableEntry> tagTable_{6};
  Storage<uint8_t> tagControlByte_{6};
  uint32_t controlBytes_ = 0;
};

// The StringTableIndex variant: its entries are plain strings, written as a
// 16-bit length and the bytes, without a TAGX table or values.
class StringTableIndex : public IndexTable {
 public:
  explicit StringTableIndex(int32_t code_page) : IndexTable(code_page) {}
  // Key as a 16-bit big-endian length and its bytes; a key over 64504 bytes
  // is cut to 64502 with warning 116.
  bool EncodeEntry(uint8_t* target, uint32_t entry, uint32_t* length, bool key_only) override;
  // Nothing to write.
  bool WriteTagTable(uint8_t* master, uint32_t* position, uint8_t* scratch) override;
};

// The key order of an index table (the dictionary's compare callback).
int8_t CompareIndexKeys(const uint8_t* key, uint32_t key_length, const uint8_t* entry_key,
                        uint32_t entry_key_length, void* table);

// ---- Labels and key substitution (index_labels.cpp) ----

// Growable buffer of 16-bit characters that TokenizeIndexFormat fills.
class IndexTokenBuffer {
 public:
  ~IndexTokenBuffer() { delete[] chars_; }
  // Frees the buffer and makes room for n characters; false without memory.
  bool Reset(uint32_t n);
  bool Append(char16_t c);
  uint32_t Count() const { return count_; }
  const char16_t* Chars() const { return chars_; }
  int state = 0;  // 0 between tokens, 1 in a literal, 2 in a name

 private:
  char16_t* chars_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// Checks and tokenises an index label format: 0 correct, 1 syntax error, 2 a
// name directly followed by " |". The buffer gets the characters of every
// token in order, without quotes and bars.
int TokenizeIndexFormat(const char16_t* text, uint32_t length, IndexTokenBuffer* tokens);

// 0 when the word is "orth", 1 when it sorts after it, 2 when before.
int CompareKeywordOrth(const char16_t* word, uint32_t length);

// The ligature rules of code page 1252 (the LIGT section): 5 rules of 4
// bytes: source, next byte (0 = any), replacement, second replacement.
extern const uint8_t kLigatures1252[20];
constexpr uint32_t kLigatureCount1252 = 5;
// The 256-byte sort table of code page 1252 (the ORDT section).
extern const uint8_t kSortTable1252[256];

// Copies `source` to `destination` replacing bytes by the rules. *capacity
// holds the destination's room on entry and the bytes written on return;
// the copy stops when the room is used up (the rest is cut).
void ApplyCharacterSubstitutions(uint8_t* destination, const uint8_t* source,
                                 uint32_t source_length, uint32_t* capacity, const uint8_t* rules,
                                 uint32_t rule_count);

#endif  // COMPILER_OUTPUT_INDEX_TABLE_H_
