// The companion index of a wildcard or spell index: the look-up keys that
// lead a reader from a partial or misspelt word to the main entries.
//
// Wildcard keys of a main key: every folded unit alone and every adjacent
// pair of letters (tag 37), and the position keys (unit, 'a','a','a',
// 101 + position) for the letters at positions 1-4 from the start and
// (unit, 'b','b','b', 101 + i) for the last five (tag 39). Spell keys: the
// phonetic variants of the key, cut to 4 bytes (tag 38). Then the alphabet:
// every letter, every pair of letters and every position key, marked with
// tag 1 or 2 where no link already names it. Links are stored as ranks of
// the main entries.
#include <cstring>

#include "index_table.h"
#include "phonetic_rules.h"

namespace {

// A folded unit and whether it is a letter of the collation.
struct FoldedUnit {
  uint16_t unit;
  bool marked;
};

constexpr uint32_t kPhoneticOutput = 2040;
constexpr uint32_t kPhoneticWord = 15;
constexpr uint32_t kPhoneticKey = 4;

}  // namespace

int32_t IndexTable::AddRawKey(const uint16_t* units, uint32_t count) {
  uint8_t key[2 * kIndexKeyLimit];
  uint32_t length = 0;
  for (uint32_t i = 0; i < count && length + 2 <= sizeof key; ++i) {
    if (wideKeys_) key[length++] = static_cast<uint8_t>(units[i] >> 8);
    key[length++] = static_cast<uint8_t>(units[i]);
  }
  int32_t number = Insert(key, length, false);
  if (number < 0 || !CoverEntry(static_cast<uint32_t>(number))) {
    Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
    return -1;
  }
  return number;
}

bool IndexTable::AddCompanionLink(const uint16_t* units, uint32_t count, uint32_t tag,
                                  uint32_t main_entry) {
  int32_t entry = companion_->AddRawKey(units, count);
  if (entry < 0) return true;
  return companion_->SetEntryTagValue(&main_entry, entry, tag);
}

bool IndexTable::AddWildcardKeys(uint32_t entry) {
  uint32_t length = 0;
  const uint8_t* key = GetKey(entry, &length);
  FoldedUnit folded[kIndexKeyLimit];
  uint32_t n = 0;
  if (wideKeys_) {
    for (uint32_t i = 0; i + 1 < length; i += 2) {
      uint16_t u = static_cast<uint16_t>(key[i] << 8 | key[i + 1]);
      FoldedUnit f = u < charCount_ ? FoldedUnit{charKeys_[u], true} : FoldedUnit{u, false};
      if (f.unit != 0) folded[n++] = f;
    }
  } else {
    for (uint32_t i = 0; i < length; ++i) {
      if (sortTable_ == nullptr) {
        folded[n++] = FoldedUnit{key[i], false};
      } else if (sortTable_[key[i]] != 0) {
        folded[n++] = FoldedUnit{sortTable_[key[i]], true};
      }
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (AddCompanionLink(&folded[i].unit, 1, 293, entry)) return true;
    if (i + 1 < n && folded[i].marked && folded[i + 1].marked) {
      uint16_t pair[2] = {folded[i].unit, folded[i + 1].unit};
      if (AddCompanionLink(pair, 2, 293, entry)) return true;
    }
  }
  for (uint32_t i = 1; i <= 4 && i < n; ++i) {
    if (!folded[i].marked) continue;
    uint16_t position[5] = {folded[i].unit, 'a', 'a', 'a', static_cast<uint16_t>(101 + i)};
    if (AddCompanionLink(position, 5, 295, entry)) return true;
  }
  for (uint32_t i = 0; i < 5 && i < n; ++i) {
    const FoldedUnit& f = folded[n - 1 - i];
    if (!f.marked) continue;
    uint16_t position[5] = {f.unit, 'b', 'b', 'b', static_cast<uint16_t>(101 + i)};
    if (AddCompanionLink(position, 5, 295, entry)) return true;
  }
  return false;
}

bool IndexTable::AddPhoneticKeys(uint32_t entry) {
  uint32_t length = 0;
  const uint8_t* key = GetKey(entry, &length);
  uint8_t word[kIndexKeyLimit];
  uint32_t n = 0;
  if (wideKeys_) {
    // The letters of the rules are the characters' own collation keys (the
    // ranks written into the book order them but spell nothing).
    for (uint32_t i = 0; i + 1 < length; i += 2) {
      uint16_t u = static_cast<uint16_t>(key[i] << 8 | key[i + 1]);
      word[n++] = u < charCount_ ? static_cast<uint8_t>(charSortKeys_[u]) : 0;
    }
  } else {
    n = length < sizeof word ? length : sizeof word;
    if (n != 0) std::memcpy(word, key, n);
  }
  uint32_t letters = 0;
  for (uint32_t i = 0; i < n; ++i) letters += phonetics_.normalise[word[i]] != 0 ? 1 : 0;
  if (letters < 3) return false;

  uint8_t output[kPhoneticOutput];
  std::memset(output, 0, sizeof output);
  uint32_t p = 0;
  bool overflow = false, fault = false;
  uint32_t used = n < kPhoneticWord ? n : kPhoneticWord;
  int variants = phonetics_.Transcribe(word, word + used, word, output, sizeof output, &p, 3,
                                       &overflow, &fault);
  if (variants <= 0 || fault) {
    String text(word, n, 1252);
    int32_t slot = Reporter::RegisterText(text, kSlotKindText);
    Reporter::ReportWarning(123, this, slot, kNoArgument, kNoArgument);
    return false;
  }
  if (variants > 3) variants = 3;
  uint32_t at = 0;
  for (int v = 0; v < variants; ++v) {
    uint32_t size = output[at];
    const uint8_t* bytes = output + at + 1;
    at += 1 + size;
    if (size > kPhoneticKey) size = kPhoneticKey;
    if (size == 0) continue;
    int32_t companion_entry = -1;
    if (wideKeys_) {
      uint8_t encoded[2 * kPhoneticKey];
      uint32_t written = 0;
      bool full = false;
      companion_->EncodeKeyCharacters(bytes, size, encoded, sizeof encoded, &written, &full);
      if (full) {
        Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
        return true;
      }
      companion_entry = companion_->Insert(encoded, written, false);
      if (companion_entry >= 0 && !companion_->CoverEntry(static_cast<uint32_t>(companion_entry))) {
        companion_entry = -1;
      }
    } else {
      uint16_t units[kPhoneticKey];
      for (uint32_t i = 0; i < size; ++i) units[i] = bytes[i];
      companion_entry = companion_->AddRawKey(units, size);
    }
    if (companion_entry < 0) {
      Reporter::ReportError(243, this, kNoArgument, kNoArgument, kNoArgument);
      return true;
    }
    if (companion_->SetEntryTagValue(&entry, companion_entry, 294)) return true;
  }
  return false;
}

bool IndexTable::AddCompanionAlphabet() {
  uint16_t letters[kIndexCharacterLimit];
  uint32_t count = 0;
  auto add_letter = [&](uint16_t letter) {
    if (letter == 0) return;
    for (uint32_t i = 0; i < count; ++i) {
      if (letters[i] == letter) return;  // the same keys again: nothing new
    }
    letters[count++] = letter;
  };
  if (wideKeys_) {
    for (uint32_t i = 0; i < charCount_; ++i) add_letter(charKeys_[i]);
  } else if (sortTable_ != nullptr) {
    for (uint32_t b = 0; b < 256; ++b) add_letter(sortTable_[b]);
  }
  IndexTable& c = *companion_;
  auto mark = [&](const uint16_t* units, uint32_t n, uint32_t tag_word, uint32_t link_tag) {
    int32_t entry = c.AddRawKey(units, n);
    if (entry < 0) return false;
    const IndexEntry& e = c.entries_[static_cast<uint32_t>(entry)];
    uint32_t own = tag_word & 0xFF;
    bool linked = (e.masks[link_tag >> 5] >> (link_tag & 31)) & 1;
    bool tagged = (e.masks[own >> 5] >> (own & 31)) & 1;
    if (linked || tagged) return true;
    uint32_t one = 1;
    return !c.StoreTagValues(static_cast<uint32_t>(entry), tag_word, &one);
  };
  for (uint32_t i = 0; i < count; ++i) {
    if (!mark(&letters[i], 1, 257, 37)) return true;
    for (uint32_t j = 0; j < count; ++j) {
      uint16_t pair[2] = {letters[i], letters[j]};
      if (!mark(pair, 2, 257, 37)) return true;
    }
  }
  for (uint16_t i = 0; i <= 4; ++i) {
    for (uint32_t k = 0; k < count; ++k) {
      if (i >= 1) {
        uint16_t start[5] = {letters[k], 'a', 'a', 'a', static_cast<uint16_t>(101 + i)};
        if (!mark(start, 5, 258, 39)) return true;
      }
      uint16_t end[5] = {letters[k], 'b', 'b', 'b', static_cast<uint16_t>(101 + i)};
      if (!mark(end, 5, 258, 39)) return true;
    }
  }
  return false;
}

bool IndexTable::BuildCompanion() {
  IndexTable& c = *companion_;
  if (wideKeys_) {
    c.wideKeys_ = true;
    c.singleByteForm_ = singleByteForm_;
  }
  for (uint32_t entry = 0; entry < Count(); ++entry) {
    bool failed = spellMode_ ? AddPhoneticKeys(entry) : AddWildcardKeys(entry);
    if (failed) return true;
  }
  if (AddCompanionAlphabet()) return true;
  if (c.ResolveLinkTag(293, this, true, true, true)) return true;
  if (c.ResolveLinkTag(295, this, true, true, true)) return true;
  if (c.LinkCount(38) != 0 && c.ResolveLinkTag(294, this, true, true, false)) return true;
  return false;
}
