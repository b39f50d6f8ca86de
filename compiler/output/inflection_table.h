// InflectionTable: the inflection rules of a dictionary book, which tell a
// reader the headword of an inflected word.
//
// Two rule systems live side by side. Suffix rules (AddInflectedForm) keep
// the differing ends of a headword and its inflected form as a text
// 0 <inflected suffix> 0 <base suffix> [0 <number>] in this dictionary.
// Edit programs (AddEditRule) turn a first form into a second:
//
//   1 <chars>   characters at the start of the second form the first lacks
//   4 <chars>   characters at the start of the first form the second lacks
//   2 <chars>   characters of the second form inserted (last first)
//   3 <chars>   characters of the first form removed (last first)
//   11-18       keep 1-8 characters (counted from the end)
//
// in the order prefix (1, 4), suffix (2, 3), then the middle from the end
// toward the start; each program is a key of the rule index (kind 2). Rule
// groups (AddRuleGroup) are texts 1 <rule varint> <value varint>... in this
// dictionary, linked to the entry of the main index they belong to.
// CompileOldRules and CompileRules turn both into entries and tags of the
// rule index, which is then written with IndexTable::WriteIndex.
//
// Forms are cut at 255 bytes (warning 114) and converted to the table code
// page (warning 117). A program or group that does not fit is dropped with
// warning 113 and the rest goes on; storage failures report error 243. Not
// thread-safe.
#ifndef COMPILER_OUTPUT_INFLECTION_TABLE_H_
#define COMPILER_OUTPUT_INFLECTION_TABLE_H_

#include <cstdint>
#include <memory>

#include "core_string.h"
#include "index_table.h"
#include "reportable.h"
#include "sorted_dictionary.h"
#include "storage.h"

class InflectionTable : public Reportable, public SortedDictionary {
 public:
  // Longest form, program and group text.
  static constexpr uint32_t kFormLimit = 255;
  static constexpr uint32_t kGroupLimit = 1020;

  explicit InflectionTable(int32_t code_page);
  ~InflectionTable() override;

  // Makes the suffix rule of a headword and one inflected form (texts in
  // `text_code_page`). *added is 1 when the pair needs no further rule
  // (also for equal forms), 0 when the forms share fewer than two leading
  // characters. True on failure (an empty form, a failed conversion).
  bool AddInflectedForm(const uint8_t* base, uint32_t base_length, const uint8_t* inflected,
                        uint32_t inflected_length, int* added, int32_t number,
                        int32_t text_code_page = kCodePageUtf8);
  // The suffix rule of the inflected form with the headword (among
  // several) that shares the longest start with it, the first on ties. No
  // headword: *added = 0.
  bool AddInflectionGroup(const uint8_t* const* bases, const uint32_t* base_lengths,
                          uint32_t base_count, const uint8_t* inflected, uint32_t inflected_length,
                          int* added, int32_t number, int32_t text_code_page = kCodePageUtf8);
  // Encodes the program from the first form to the second and interns it in
  // the rule index: the rule number (its entry there), or -1 (warning 113
  // for a program of 256 bytes or more).
  int32_t AddEditRule(const uint8_t* first, uint32_t first_length, const uint8_t* second,
                      uint32_t second_length, int32_t text_code_page = kCodePageUtf8);
  // Stores the group of (rule, value) pairs of one entry of main index
  // `index_number`; equal groups share one number. The group number, or -1
  // (warning 113 when the text passes 1020 bytes, error 243 on storage).
  int32_t AddRuleGroup(const uint32_t* rules, const uint32_t* values, uint32_t count,
                       int32_t index_number, int32_t entry);

  // Stores the suffix rules in the rule index (tags 7, 11 and 24; info 55).
  // Runs once: a second call gives true at once. True on failure.
  bool CompileOldRules();
  // Stores the rule groups as entries of the rule index (tags 26 and 5, the
  // rules linked to their groups under 27) and links each recorded main
  // entry to its group under tag word 298 (to be resolved against the rule
  // index by the caller). `tables` are the book's index tables by number.
  // Infos 52-54. Runs once. True on failure.
  bool CompileRules(IndexTable* const* tables, uint32_t table_count);

  // The program of the last AddEditRule (also when it was too long).
  const uint8_t* Program() const { return program_; }
  uint32_t ProgramLength() const { return programLength_; }

  IndexTable* rule_index() { return ruleIndex_.get(); }
  int32_t code_page() const { return codePage_; }
  bool old_rules_compiled() const { return oldCompiled_; }
  bool rules_compiled() const { return newCompiled_; }
  // The rule's use count; -1 while unused.
  int32_t UseCount(uint32_t rule) const {
    return rule < useCounts_.Count() ? useCounts_[rule] : -1;
  }

 private:
  struct GroupUse {
    int32_t indexNumber;
    int32_t entry;
    int32_t group;
  };

  // Converts and cuts a form into `buffer` (kFormLimit bytes); false on a
  // failed conversion.
  bool ConvertForm(const uint8_t* text, uint32_t length, int32_t from, uint8_t* buffer,
                   uint32_t* out_length);
  bool MakeSuffixRule(const uint8_t* base, uint32_t base_length, const uint8_t* inflected,
                      uint32_t inflected_length, int* added, int32_t number);
  // Encodes the program from a to b into program_.
  void EncodeProgram(const uint8_t* a, uint32_t n, const uint8_t* b, uint32_t m);
  void Emit(uint8_t byte);

  std::unique_ptr<IndexTable> ruleIndex_;
  int32_t codePage_;
  uint8_t groupBuffer_[kGroupLimit];
  uint8_t firstForm_[kFormLimit];
  uint8_t secondForm_[kFormLimit];
  Storage<GroupUse> groupUses_{8};
  Storage<int32_t> useCounts_{8};
  // The program being encoded. Forms of at most 255 bytes bound it: every
  // character appears in at most one operation, plus one byte per group.
  static constexpr uint32_t kProgramRoom = 2048;
  uint8_t program_[kProgramRoom];
  uint32_t programLength_ = 0;
  bool oldCompiled_ = false;
  bool newCompiled_ = false;
};

#endif  // COMPILER_OUTPUT_INFLECTION_TABLE_H_
