/*
 * Turns pairs of word forms into inflection rules in two stages. While forms come in, suffix pairs
 * and groups of edit rules are inserted into this table's own dictionary, told apart by a first
 * byte of 0 or 1, whereas edit programs go straight into ruleIndex_. Later CompileOldRules and
 * CompileRules walk the sorted dictionary, each taking the keys with its own first byte, and write
 * them to ruleIndex_ as tagged entries. Forms reach the rule builders through ConvertForm and
 * shared member buffers, so a later conversion overwrites earlier forms.
 */
#include "inflection_table.h"

#include <cstdio>
#include <cstring>

#include "var_int.h"

namespace {

uint32_t CommonPrefix(const uint8_t* a, uint32_t n, const uint8_t* b, uint32_t m) {
  uint32_t p = 0;
  while (p < n && p < m && a[p] == b[p]) ++p;
  return p;
}

// The edit-distance table of two forms of at most 255 bytes (values fit 8
// bits), row i for the first i characters of A.
class DistanceTable {
 public:
  DistanceTable(const uint8_t* a, uint32_t n, const uint8_t* b, uint32_t m)
      : n_(n), m_(m), cells_(new uint8_t[(n + 1) * (m + 1)]) {
    for (uint32_t i = 0; i <= n; ++i) Set(i, 0, i);
    for (uint32_t j = 0; j <= m; ++j) Set(0, j, j);
    // Rows are filled top down and left to right because each cell needs the ones above, to the
    // left and diagonally before it. No value exceeds the longer form's length, which is why a
    // byte is enough.
    for (uint32_t i = 1; i <= n; ++i) {
      for (uint32_t j = 1; j <= m; ++j) {
        uint32_t best = At(i - 1, j) + 1;
        uint32_t left = At(i, j - 1) + 1;
        uint32_t diagonal = At(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1);
        if (left < best) best = left;
        if (diagonal < best) best = diagonal;
        Set(i, j, best);
      }
    }
  }
  uint32_t At(uint32_t i, uint32_t j) const { return cells_[i * (m_ + 1) + j]; }

 private:
  void Set(uint32_t i, uint32_t j, uint32_t v) {
    cells_[i * (m_ + 1) + j] = static_cast<uint8_t>(v);
  }
  uint32_t n_, m_;
  std::unique_ptr<uint8_t[]> cells_;
};

}  // namespace

// ruleIndex_ can be null after construction. Suffix rules can still be collected then, but
// AddEditRule returns -1 and both compile methods return true.
InflectionTable::InflectionTable(int32_t code_page)
    : ruleIndex_(IndexTable::ConstructForCodePage(code_page)), codePage_(code_page) {
  if (ruleIndex_ != nullptr) ruleIndex_->Setup(code_page, -1, 2);
}

InflectionTable::~InflectionTable() = default;

// Returns true on success, the reverse of the bool methods that add or compile rules. The length
// is limited twice, before and after conversion, and out_length stays 0 on failure. A code page of
// -1 on either side means the bytes are taken unconverted.
bool InflectionTable::ConvertForm(const uint8_t* text, uint32_t length, int32_t from,
                                  uint8_t* buffer, uint32_t* out_length) {
  *out_length = 0;
  if (length >= kFormLimit) {
    Reporter::ReportWarning(114, this, kNoArgument, kNoArgument, kNoArgument);
    length = kFormLimit;
  }
  String form(text, length, from);
  if (form.last_error != 0) return false;
  form.mute = true;
  if (from != codePage_ && from != -1 && codePage_ != -1) {
    if (!form.ConvertToCodePage(codePage_)) {
      Reporter::ReportWarning(117, this, kNoArgument, kNoArgument, kNoArgument);
      return false;
    }
    // Here the conversion did succeed, so the form is still used; the same warning number
    // accompanies the failure above, which rejects it.
    if (form.last_warning == 3) {
      Reporter::ReportWarning(117, this, kNoArgument, kNoArgument, kNoArgument);
    }
  }
  uint32_t converted = form.length();
  // A conversion can lengthen the form; the buffers hold 255 bytes.
  if (converted >= kFormLimit) {
    Reporter::ReportWarning(114, this, kNoArgument, kNoArgument, kNoArgument);
    converted = kFormLimit;
  }
  if (converted != 0) std::memcpy(buffer, form.data(), converted);
  *out_length = converted;
  return true;
}

// Returns true on failure. The two forms need separate buffers because MakeSuffixRule reads both
// at once. When a conversion fails, added is not written.
bool InflectionTable::AddInflectedForm(const uint8_t* base, uint32_t base_length,
                                       const uint8_t* inflected, uint32_t inflected_length,
                                       int* added, int32_t number, int32_t text_code_page) {
  uint32_t n = 0, m = 0;
  if (!ConvertForm(base, base_length, text_code_page, firstForm_, &n) ||
      !ConvertForm(inflected, inflected_length, text_code_page, secondForm_, &m)) {
    return true;
  }
  return MakeSuffixRule(firstForm_, n, secondForm_, m, added, number);
}

// Strips the common prefix and stores both remaining suffixes as one key. For base "walk",
// inflected "walked" and number 7, the prefix of 4 is cut to 3, giving the key 0 "ked" 0 "k" 0
// "7". The inflected suffix comes first so that sorting brings the rules for one inflected ending
// together, which CompileOldRules depends on.
bool InflectionTable::MakeSuffixRule(const uint8_t* base, uint32_t base_length,
                                     const uint8_t* inflected, uint32_t inflected_length,
                                     int* added, int32_t number) {
  if (base_length == 0 || inflected_length == 0) return true;
  *added = 1;
  uint32_t p = CommonPrefix(base, base_length, inflected, inflected_length);
  // Identical forms store nothing, yet added stays 1 and the result is not a failure.
  if (p == base_length && p == inflected_length) return false;
  // The base suffix keeps at least one character.
  if (p == base_length) --p;
  // At least two shared characters must remain after the step back. "go" and "goes" share 2, which
  // becomes 1, so no rule is made and added is 0.
  if (p < 2) {
    *added = 0;
    return false;
  }
  uint8_t text[2 * kFormLimit + 16];
  uint32_t at = 0;
  auto copy_suffix = [&](const uint8_t* form, uint32_t length) {
    text[at++] = 0;
    // A zero byte separates the parts of the key, so zeros inside a form become spaces; otherwise
    // the key would be split in the wrong place.
    for (uint32_t i = p; i < length; ++i) text[at++] = form[i] == 0 ? ' ' : form[i];
  };
  copy_suffix(inflected, inflected_length);
  copy_suffix(base, base_length);
  // A negative number means the rule has none, and the third part is left out entirely. A
  // non-negative int32_t has at most 10 digits, which fits the spare 16 bytes of text along with
  // the separators.
  if (number >= 0) {
    char digits[16];
    int count = std::snprintf(digits, sizeof digits, "%d", number);
    text[at++] = 0;
    std::memcpy(text + at, digits, static_cast<size_t>(count));
    at += static_cast<uint32_t>(count);
  }
  if (Insert(text, at, false) < 0) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return true;
  }
  return false;
}

bool InflectionTable::AddInflectionGroup(const uint8_t* const* bases, const uint32_t* base_lengths,
                                         uint32_t base_count, const uint8_t* inflected,
                                         uint32_t inflected_length, int* added, int32_t number,
                                         int32_t text_code_page) {
  if (base_count == 0) {
    *added = 0;
    return false;
  }
  // With several bases, only the one sharing the longest prefix with the inflected form yields a
  // rule. Bases that fail to convert are skipped, and the call fails only if none converts.
  if (base_count == 1) {
    return AddInflectedForm(bases[0], base_lengths[0], inflected, inflected_length, added, number,
                            text_code_page);
  }
  uint32_t m = 0;
  if (!ConvertForm(inflected, inflected_length, text_code_page, secondForm_, &m)) return true;
  uint32_t best_length = 0;
  uint32_t best_prefix = 0;
  bool found = false;
  for (uint32_t i = 0; i < base_count; ++i) {
    // Each base is converted into a local buffer because firstForm_ holds the best one so far.
    uint8_t candidate[kFormLimit];
    uint32_t n = 0;
    if (!ConvertForm(bases[i], base_lengths[i], text_code_page, candidate, &n)) continue;
    uint32_t p = CommonPrefix(candidate, n, secondForm_, m);
    // The found flag lets a base with no common prefix be chosen at first; after that only a
    // longer prefix replaces it, so the earliest base wins ties.
    if (!found || p > best_prefix) {
      found = true;
      best_prefix = p;
      best_length = n;
      if (n != 0) std::memcpy(firstForm_, candidate, n);
    }
  }
  if (!found) return true;
  return MakeSuffixRule(firstForm_, best_length, secondForm_, m, added, number);
}

// ---- Edit programs ----

void InflectionTable::Emit(uint8_t byte) {
  // Bytes beyond the buffer are dropped without notice. AddEditRule checks the length afterwards
  // and rejects programs above kFormLimit.
  if (programLength_ < kProgramRoom) program_[programLength_++] = byte;
}

// Writes the changes between A and B as opcodes followed by characters: 1 and 4 carry the front of
// B and A, 2 and 3 carry characters of B and A read from the end, and 11 to 18 keep 1 to 8
// characters. "walk" to "walked" gives 2 'd' 'e'; "sing" to "sang" gives 12 2 'a' 3 'i'. Unchanged
// characters after the last change are not written, so identical forms give an empty program.
void InflectionTable::EncodeProgram(const uint8_t* a, uint32_t n, const uint8_t* b, uint32_t m) {
  programLength_ = 0;
  DistanceTable d(a, n, b, m);

  // The best diagonal: first-row starts from the last column down (ties go
  // to the later, nearer the first column), then first-column starts from
  // the second row down (only a higher score replaces).
  uint32_t best = 0, offset_b = 0, offset_a = 0;
  for (uint32_t c = m; c-- > 0;) {
    uint32_t score = 0;
    // The score of a diagonal is the number of equal characters when one word is shifted against
    // the other without any gaps.
    for (uint32_t k = 0; k < n && c + k < m; ++k) score += a[k] == b[c + k] ? 1 : 0;
    if (score >= best) best = score, offset_b = c, offset_a = 0;
  }
  for (uint32_t r = 1; r < n; ++r) {
    uint32_t score = 0;
    for (uint32_t k = 0; r + k < n && k < m; ++k) score += a[r + k] == b[k] ? 1 : 0;
    if (score > best) best = score, offset_b = 0, offset_a = r;
  }

  // Operations from the end of the words: '.', 'x', '+' (B only), '-' (A
  // only).
  char ops[2 * kFormLimit + 2];
  uint32_t count = 0;
  uint32_t i = n, j = m;
  while (i > 0 || j > 0) {
    char op;
    if (i == 0) {
      op = '+';
    } else if (j == 0) {
      op = '-';
    } else {
      // e and f are the positions measured from the best diagonal; they can be negative, hence the
      // signed type. Every branch picks a cheapest step, and the order of the tests only settles
      // ties: '+' when B is ahead, '-' when A is ahead, a diagonal step when level. This steers
      // equally cheap alignments back to the best diagonal.
      int64_t e = int64_t{i} - offset_a, f = int64_t{j} - offset_b;
      uint32_t o = d.At(i - 1, j) + 1;
      uint32_t t = d.At(i, j - 1) + 1;
      uint32_t u = d.At(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1);
      char diagonal = a[i - 1] == b[j - 1] ? '.' : 'x';
      if (f > e) {
        op = (t <= o && t <= u) ? '+' : (u <= o && u <= t) ? diagonal : '-';
      } else if (f < e) {
        op = (o <= t && o <= u) ? '-' : (t < o && t < u) ? '+' : diagonal;
      } else {
        op = (u <= o && u <= t) ? diagonal : (t < o) ? '+' : '-';
      }
    }
    ops[count++] = op;
    if (op != '+') --i;
    if (op != '-') --j;
  }

  int64_t last_dot = -1, first_dot = -1;
  for (uint32_t k = 0; k < count; ++k) {
    if (ops[k] == '.') {
      if (first_dot < 0) first_dot = k;
      last_dot = k;
    }
  }

  // Prefix: the operations nearest the start, after the last '.'.
  uint32_t prefix_from = static_cast<uint32_t>(last_dot + 1);
  uint32_t c1 = 0, c4 = 0;
  for (uint32_t k = prefix_from; k < count; ++k) {
    if (ops[k] == '+' || ops[k] == 'x') ++c1;
    if (ops[k] == '-' || ops[k] == 'x') ++c4;
  }
  if (c1 > 0) {
    Emit(1);
    for (uint32_t k = 0; k < c1; ++k) Emit(b[k]);
  }
  if (c4 > 0) {
    Emit(4);
    for (uint32_t k = 0; k < c4; ++k) Emit(a[k]);
  }

  // Suffix: the operations before the first '.', taking a lone '.' and the
  // changes after it up to the next '.' along.
  uint32_t suffix_end = first_dot < 0 ? 0 : static_cast<uint32_t>(first_dot);
  // For "mouse" to "mice" the operations are ".-xx.". The lone final 'e' is absorbed and
  // suffix_end becomes 4, giving 2 'e' 'c' 'i' 3 'e' 's' 'u' 'o' rather than a keep of one
  // character followed by a change. The loop needs no bound because last_dot lies further on.
  if (first_dot >= 0 && first_dot + 1 < count && ops[first_dot + 1] != '.' &&
      last_dot > first_dot) {
    uint32_t k = static_cast<uint32_t>(first_dot) + 1;
    while (ops[k] != '.') ++k;
    suffix_end = k;
  }
  uint32_t c2 = 0, c3 = 0;
  for (uint32_t k = 0; k < suffix_end; ++k) {
    if (ops[k] != '-') ++c2;
    if (ops[k] != '+') ++c3;
  }
  if (c2 > 0) {
    Emit(2);
    for (uint32_t k = 0; k < c2; ++k) Emit(b[m - 1 - k]);
  }
  if (c3 > 0) {
    Emit(3);
    for (uint32_t k = 0; k < c3; ++k) Emit(a[n - 1 - k]);
  }

  // Middle, from the end toward the start.
  if (last_dot < 0) return;
  uint32_t ia = c3, jb = c2;  // characters of A and B used from the end
  uint32_t kept = 0;
  uint8_t inserted[8], removed[8];
  uint32_t ins = 0, rem = 0;
  auto flush = [&]() {
    if (ins == 0 && rem == 0) return;
    // One opcode keeps at most 8 characters, so longer runs are split: 20 kept characters become
    // 18, 18, 14.
    while (kept > 8) {
      Emit(18);
      kept -= 8;
    }
    if (kept > 0) Emit(static_cast<uint8_t>(10 + kept));
    kept = 0;
    if (ins > 0) {
      Emit(2);
      for (uint32_t k = 0; k < ins; ++k) Emit(inserted[k]);
    }
    if (rem > 0) {
      Emit(3);
      for (uint32_t k = 0; k < rem; ++k) Emit(removed[k]);
    }
    ins = rem = 0;
  };
  for (uint32_t k = suffix_end; k <= static_cast<uint32_t>(last_dot); ++k) {
    char op = ops[k];
    if (op == '.') {
      // The pending change must be written before this character is counted, since the keep opcode
      // covers only the characters passed before that change.
      flush();
      ++kept;
      ++ia, ++jb;
      continue;
    }
    if (op == 'x' || op == '+') inserted[ins++] = b[m - 1 - jb++];
    if (op == 'x' || op == '-') removed[rem++] = a[n - 1 - ia++];
    // The two buffers hold 8 characters each, so a longer change is written in pieces with no keep
    // opcode between them.
    if (ins == 8 || rem == 8 || k == static_cast<uint32_t>(last_dot)) flush();
  }
}

// Returns the rule's entry number in ruleIndex_, or -1 on failure. That number is what
// AddRuleGroup expects in its rules, as CompileRules uses it to address entries of ruleIndex_.
int32_t InflectionTable::AddEditRule(const uint8_t* first, uint32_t first_length,
                                     const uint8_t* second, uint32_t second_length,
                                     int32_t text_code_page) {
  uint32_t n = 0, m = 0;
  programLength_ = 0;
  if (ruleIndex_ == nullptr || !ConvertForm(first, first_length, text_code_page, firstForm_, &n) ||
      !ConvertForm(second, second_length, text_code_page, secondForm_, &m)) {
    return -1;
  }
  EncodeProgram(firstForm_, n, secondForm_, m);
  if (programLength_ > kFormLimit) {
    Reporter::ReportWarning(113, this, kNoArgument, kNoArgument, kNoArgument);
    return -1;
  }
  int32_t rule = -1;
  if (ruleIndex_->AddKey(false, nullptr, 0, &rule, programLength_, program_) || rule < 0) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return -1;
  }
  uint32_t r = static_cast<uint32_t>(rule);
  // useCounts_ is indexed by rule entry number. Gaps are filled with -1, which marks entries that
  // are not counted edit rules and keeps them out of the statistics in CompileRules.
  while (useCounts_.Count() <= r) {
    if (useCounts_.Append(-1) < 0) {
      Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
      return -1;
    }
  }
  useCounts_[r] = useCounts_[r] < 0 ? 1 : useCounts_[r] + 1;
  return rule;
}

// ---- Groups ----

int32_t InflectionTable::AddRuleGroup(const uint32_t* rules, const uint32_t* values, uint32_t count,
                                      int32_t index_number, int32_t entry) {
  // The key is the byte 1 followed by a rule and value pair of variable-length integers for each
  // member. The leading 1 keeps groups apart from suffix rules, which start with 0.
  uint32_t at = 0;
  groupBuffer_[at++] = 1;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t w = WriteVarIntForward(rules[k], groupBuffer_ + at, kGroupLimit - at);
    uint32_t v =
        w == 0 ? 0 : WriteVarIntForward(values[k], groupBuffer_ + at + w, kGroupLimit - at - w);
    // A written length of 0 is taken as failure and abandons the whole group, so no partial key is
    // inserted.
    if (w == 0 || v == 0) {
      Reporter::ReportWarning(113, this, kNoArgument, kNoArgument, kNoArgument);
      return -1;
    }
    at += w + v;
  }
  int32_t group = Insert(groupBuffer_, at, false);
  // The use is only noted here, because the group gets its entry in ruleIndex_ during
  // CompileRules, which then links index_number and entry to it.
  if (group < 0 || groupUses_.Append(GroupUse{index_number, entry, group}) < 0) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return -1;
  }
  return group;
}

// ---- Compiling ----

bool InflectionTable::CompileOldRules() {
  // The work is done once; a repeated call returns true, the same result as a failure.
  if (oldCompiled_) return true;
  oldCompiled_ = true;
  if (ruleIndex_ == nullptr) return true;
  IndexTable& rules = *ruleIndex_;
  bool failed = false;
  int32_t current = -1;
  const uint8_t* infl = nullptr;
  uint32_t infl_length = 0;
  const uint8_t* base = nullptr;
  uint32_t base_length = 0;
  bool pending = false;
  uint32_t pair[3] = {0, 0, 0};
  uint32_t numbers = 0;
  bool unnumbered = false;
  uint32_t suffix_rules = 0;
  // Closes the current base suffix by storing its length, its string reference and its count of
  // numbers. The count is known only after all keys of the pair are read, so the numbers are
  // stored ahead of this record.
  auto store_pending = [&]() {
    if (!pending || current < 0) return;
    pair[2] = numbers;
    if (rules.SetEntryTagValue(pair, current, numbers == 0 ? 519 : 779)) failed = true;
    pending = false;
  };
  SortedDictionaryIterator walk;
  walk.Start(this);
  // Sorted order puts keys with the same inflected suffix, and then the same base suffix, next to
  // each other, so comparing with the previous key is enough to detect a new group. infl and base
  // point into this table's keys, and the loop adds entries only to ruleIndex_.
  for (int32_t e = walk.Next(); e >= 0 && !failed; e = walk.Next()) {
    uint32_t length = 0;
    const uint8_t* key = GetKey(static_cast<uint32_t>(e), &length);
    if (length == 0 || key[0] != 0) continue;
    ++suffix_rules;
    // 0 inflected 0 base [0 number]
    const uint8_t* end = key + length;
    const uint8_t* i0 = key + 1;
    const uint8_t* i1 = static_cast<const uint8_t*>(std::memchr(i0, 0, end - i0));
    if (i1 == nullptr) continue;
    const uint8_t* b0 = i1 + 1;
    const uint8_t* b1 = static_cast<const uint8_t*>(std::memchr(b0, 0, end - b0));
    int32_t number = -1;
    if (b1 == nullptr) {
      b1 = end;
    } else {
      number = 0;
      // MakeSuffixRule wrote the number as plain decimal digits without a sign, so no other
      // character needs handling.
      for (const uint8_t* p = b1 + 1; p < end; ++p) number = number * 10 + (*p - '0');
    }
    uint32_t il = static_cast<uint32_t>(i1 - i0), bl = static_cast<uint32_t>(b1 - b0);
    // The test for current comes first because infl is still null before the first suffix rule.
    bool infl_changed = current < 0 || il != infl_length || std::memcmp(i0, infl, il) != 0;
    bool base_changed = infl_changed || bl != base_length || std::memcmp(b0, base, bl) != 0;
    // This must run before AddKey changes current, or the finished pair would be attached to the
    // next inflected suffix.
    if (base_changed) store_pending();
    if (infl_changed) {
      if (rules.AddKey(false, nullptr, 0, &current, il, i0)) {
        failed = true;
        break;
      }
      infl = i0, infl_length = il;
    }
    if (base_changed) {
      String text(b0, bl, codePage_);
      int32_t reference = rules.InternString(text);
      if (reference < 0) {
        failed = true;
        break;
      }
      pair[0] = bl, pair[1] = static_cast<uint32_t>(reference);
      pending = true;
      numbers = 0;
      unnumbered = false;
      base = b0, base_length = bl;
    }
    // Once a pair has occurred without a number, later numbers for it are ignored. The shorter,
    // unnumbered key is met first when keys sort bytewise.
    if (number < 0) {
      unnumbered = true;
    } else if (!unnumbered) {
      // The number names no entry: it is stored as it is, not as a link.
      uint32_t value = static_cast<uint32_t>(number);
      if (rules.StoreTagValues(static_cast<uint32_t>(current), 280, &value)) failed = true;
      ++numbers;
    }
  }
  store_pending();
  Reporter::ReportInfo(55, this, static_cast<int32_t>(suffix_rules), kNoArgument);
  if (failed) Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
  return failed;
}

// Gives each group an entry in ruleIndex_, then links the recorded uses to those entries. The uses
// come second because they need group_entries to be complete.
bool InflectionTable::CompileRules(IndexTable* const* tables, uint32_t table_count) {
  if (newCompiled_) return true;
  newCompiled_ = true;
  if (ruleIndex_ == nullptr) return true;
  IndexTable& rules = *ruleIndex_;
  uint32_t used = 0, rare = 0;
  for (uint32_t r = 0; r < useCounts_.Count(); ++r) {
    if (useCounts_[r] == -1) continue;
    ++used;
    if (useCounts_[r] <= 2) ++rare;
  }
  bool failed = false;
  // Rule-index entry of each group, by the group's number here.
  Storage<int32_t> group_entries(8);
  uint32_t groups = 0;
  SortedDictionaryIterator walk;
  walk.Start(this);
  for (int32_t e = walk.Next(); e >= 0 && !failed; e = walk.Next()) {
    uint32_t length = 0;
    const uint8_t* key = GetKey(static_cast<uint32_t>(e), &length);
    if (length == 0 || key[0] != 1) continue;
    int32_t entry = -1;
    // The entry is created without key text; its content is the tag values added below.
    if (rules.AddKey(true, nullptr, 0, &entry, 0, nullptr) || entry < 0) {
      failed = true;
      break;
    }
    ++groups;
    while (group_entries.Count() <= static_cast<uint32_t>(e)) group_entries.Append(-1);
    // group_entries is indexed by the group's entry number in this dictionary, the same number
    // AddRuleGroup stored in GroupUse. Slots of other keys hold -1.
    group_entries[static_cast<uint32_t>(e)] = entry;
    uint32_t at = 1;
    while (at < length && !failed) {
      uint32_t rule = 0, value = 0;
      at += ReadVarIntForward(length - at, key + at, rule);
      at += ReadVarIntForward(length - at, key + at, value);
      uint32_t group_entry = static_cast<uint32_t>(entry);
      // The link goes both ways: the group entry receives the rule and its value, and the rule
      // receives the group entry. The || stops at the first failure, which also ends both loops.
      failed = rules.SetEntryTagValue(&rule, entry, 282) ||
               rules.SetEntryTagValue(&value, entry, 261) ||
               rules.SetEntryTagValue(&group_entry, static_cast<int32_t>(rule), 283);
    }
  }
  for (uint32_t k = 0; k < groupUses_.Count() && !failed; ++k) {
    const GroupUse& use = groupUses_[k];
    // A use whose index number is out of range or has no table is skipped without counting as an
    // error.
    if (use.indexNumber < 0 || static_cast<uint32_t>(use.indexNumber) >= table_count ||
        tables[use.indexNumber] == nullptr ||
        static_cast<uint32_t>(use.group) >= group_entries.Count()) {
      continue;
    }
    uint32_t group_entry = static_cast<uint32_t>(group_entries[static_cast<uint32_t>(use.group)]);
    failed = tables[use.indexNumber]->SetEntryTagValue(&group_entry, use.entry, 298);
  }
  if (used > 0) {
    Reporter::ReportInfo(52, this, static_cast<int32_t>(used), kNoArgument);
    Reporter::ReportInfo(53, this, static_cast<int32_t>(rare), kNoArgument);
  }
  if (groups > 0) Reporter::ReportInfo(54, this, static_cast<int32_t>(groups), kNoArgument);
  if (failed) Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
  return failed;
}
