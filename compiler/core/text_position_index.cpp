#include "text_position_index.h"

#include <algorithm>
#include <cstring>

#include "char_tables.h"
#include "code_page.h"
#include "utf_coding.h"

// Fills an index while a conversion writes its output; does nothing without
// an index. Characters must come in source order, each with the units it
// became.
class TextPositionIndexWriter {
 public:
  TextPositionIndexWriter(TextPositionIndex* index, uint32_t skipped) : index_(index) {
    if (index_ == nullptr) return;
    TextPositionIndex& x = *index_;
    std::fill(std::begin(x.source_pages_), std::end(x.source_pages_), 0);
    std::fill(std::begin(x.source_distance_), std::end(x.source_distance_), 0);
    std::fill(std::begin(x.target_pages_), std::end(x.target_pages_), 0);
    std::fill(x.codes_.begin(), x.codes_.end(), 0);
    // Boundaries inside the skipped continuation bytes walk from the first
    // character: target 0, negative distance (entry 0 is minus the skip).
    for (next_page_ = 0; next_page_ < TextPositionIndex::kPages &&
                         (uint64_t{next_page_} << x.shift_) < std::max<uint64_t>(skipped, 1);
         ++next_page_) {
      x.source_distance_[next_page_] =
          static_cast<int32_t>((int64_t{next_page_} << x.shift_) - skipped);
    }
    x.target_pages_[0] = skipped;
    source_ = skipped;
  }

  // One character of `length` source bytes written as `units` units with
  // their codes (source bytes each stands for, minus 1).
  void Character(uint32_t length, uint32_t units, const uint8_t* codes) {
    if (index_ == nullptr) return;
    TextPositionIndex& x = *index_;
    const uint32_t start = source_;
    while (next_page_ < TextPositionIndex::kPages &&
           (uint64_t{next_page_} << x.shift_) < uint64_t{start} + length) {
      x.source_pages_[next_page_] = target_;
      x.source_distance_[next_page_] =
          static_cast<int32_t>((int64_t{next_page_} << x.shift_) - start);
      ++next_page_;
    }
    uint32_t unit_source = start;
    for (uint32_t i = 0; i < units; ++i, ++target_) {
      if (next_target_page_ < TextPositionIndex::kPages &&
          uint64_t{target_} == (uint64_t{next_target_page_} << x.shift_)) {
        x.target_pages_[next_target_page_++] = unit_source;
      }
      x.codes_[target_ / 16] |= uint32_t{codes[i]} << (2 * (target_ % 16));
      unit_source += codes[i] + 1u;
    }
    source_ = start + length;
  }

  // `count` characters of one source byte and one unit each (code 0): plain
  // ASCII. Records what as many Character calls would, without the per-unit
  // work: every boundary inside the run falls on a character's first byte.
  void AsciiRun(uint32_t count) {
    if (index_ == nullptr) return;
    TextPositionIndex& x = *index_;
    const uint32_t start = source_;
    while (next_page_ < TextPositionIndex::kPages &&
           (uint64_t{next_page_} << x.shift_) < uint64_t{start} + count) {
      const uint64_t boundary = uint64_t{next_page_} << x.shift_;
      x.source_pages_[next_page_] = target_ + static_cast<uint32_t>(boundary - start);
      x.source_distance_[next_page_] = 0;
      ++next_page_;
    }
    while (next_target_page_ < TextPositionIndex::kPages &&
           (uint64_t{next_target_page_} << x.shift_) < uint64_t{target_} + count) {
      const uint64_t boundary = uint64_t{next_target_page_} << x.shift_;
      x.target_pages_[next_target_page_++] = start + static_cast<uint32_t>(boundary - target_);
    }
    // The codes of these units are 0, as the constructor left them.
    source_ = start + count;
    target_ += count;
  }

  void Finish() {
    if (index_ == nullptr) return;
    index_->source_length_ = source_;
    index_->target_length_ = target_;
  }

 private:
  TextPositionIndex* index_;
  uint32_t next_page_ = 0;         // next source page boundary to record
  uint32_t next_target_page_ = 1;  // next target page boundary to record
  uint32_t source_ = 0;
  uint32_t target_ = 0;
};

namespace {

uint32_t SkipContinuationBytes(const uint8_t* src, uint32_t length) {
  uint32_t i = 0;
  while (i < length && (src[i] & 0xC0) == 0x80) ++i;
  return i;
}

// Trail bytes after a lead byte in the lead-byte table of 65001: 0xC0-0xDF
// one, 0xE0-0xEF two, 0xF0-0xFF three, everything else none.
uint32_t TrailCount(uint8_t lead) {
  return lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
}

}  // namespace

TextPositionIndex::TextPositionIndex(uint32_t max_length)
    : shift_(ShiftForLength(max_length)),
      max_length_(max_length),
      codes_((uint64_t{max_length} + 15) / 16, 0) {}

uint32_t TextPositionIndex::ShiftForLength(uint32_t n) {
  if (n <= kPages) return 1;
  uint32_t shift = 2;
  while (uint64_t{n} > (uint64_t{kPages} << shift)) shift += 2;
  return shift;
}

void TextPositionIndex::MapOffset(bool to_source, const TextPositionIndex* index, uint32_t x,
                                  uint32_t* out) {
  if (index == nullptr) {
    *out = x;
    return;
  }
  *out = to_source != index->inverted ? index->MapToSource(x) : index->MapToTarget(x);
}

uint32_t TextPositionIndex::MapToSource(uint32_t x) const {
  x = std::min(x, target_length_);
  uint32_t last_page = target_length_ == 0 ? 0 : (target_length_ - 1) >> shift_;
  uint32_t page = std::min(x >> shift_, last_page);
  uint32_t y = target_pages_[page];
  for (uint32_t unit = page << shift_; unit < x; ++unit) y += CodeAt(unit) + 1;
  return y;
}

uint32_t TextPositionIndex::MapToTarget(uint32_t x) const {
  x = std::min(x, source_length_);
  uint32_t last_page = source_length_ == 0 ? 0 : (source_length_ - 1) >> shift_;
  uint32_t page = std::min(x >> shift_, last_page);
  int64_t until = int64_t{x} + source_distance_[page];
  if (until < 0) return 0;
  uint32_t unit = source_pages_[page];
  for (int64_t p = int64_t{page} << shift_; p < until && unit < target_length_; ++unit)
    p += CodeAt(unit) + 1;
  return unit;
}

uint32_t ReadIndexedUtf8Char(const uint8_t* src, uint32_t left, uint32_t* code_point) {
  const uint8_t lead = src[0];
  const uint32_t trail = std::min(TrailCount(lead), left - 1);
  // The lead byte's free bits; a byte without trail bytes stands for itself.
  uint32_t cp = TrailCount(lead) == 0 ? lead : lead & (0x3Fu >> TrailCount(lead));
  for (uint32_t t = 1; t <= trail; ++t) cp = (cp << 6) | (src[t] & 0x3F);
  *code_point = cp;
  return 1 + trail;
}

bool CopyUtf8WithIndex(TextPositionIndex* index, const uint8_t* src, uint32_t length, uint8_t* dest,
                       uint32_t* size) {
  if (*size < length) {
    *size = length;
    return true;
  }
  if (index != nullptr && length > index->max_length()) return true;
  const uint32_t skipped = SkipContinuationBytes(src, length);
  TextPositionIndexWriter writer(index, skipped);
  const uint8_t code = 0;
  for (uint32_t i = skipped; i < length; ++i) writer.Character(1, 1, &code);
  writer.Finish();
  if (length > skipped) std::memcpy(dest, src + skipped, length - skipped);
  *size = length - skipped;
  return false;
}

bool ConvertFromUtf8Indexed(uint32_t* size, TextPositionIndex* index, const uint8_t* src,
                            uint32_t length, int32_t code_page, void* dest) {
  if (code_page == kCodePageUtf8) {
    *size = length;
    if (CopyUtf8WithIndex(index, src, length, static_cast<uint8_t*>(dest), size)) {
      *size = 0;
      return true;
    }
    return false;
  }
  *size = 0;
  if (code_page != kCodePageUtf16 && code_page != kCodePageWindows1252) return true;
  if (index != nullptr && length > index->max_length()) return true;

  const bool utf16 = code_page == kCodePageUtf16;
  char16_t* units_out = static_cast<char16_t*>(dest);
  uint8_t* bytes_out = static_cast<uint8_t*>(dest);
  uint32_t i = SkipContinuationBytes(src, length);
  TextPositionIndexWriter writer(index, i);
  uint32_t written = 0;
  while (i < length) {
    const uint8_t lead = src[i];
    if (lead < 0x80) {
      // A byte below 0x80 is a character of its own, the same number in
      // both targets.
      const uint32_t run = static_cast<uint32_t>(AsciiRunLength(src + i, length - i));
      if (utf16) {
        for (uint32_t k = 0; k < run; ++k) units_out[written + k] = src[i + k];
      } else {
        std::memcpy(bytes_out + written, src + i, run);
      }
      writer.AsciiRun(run);
      written += run;
      i += run;
      continue;
    }
    uint32_t cp;
    const uint32_t char_length = ReadIndexedUtf8Char(src + i, length - i, &cp);
    uint8_t codes[2];
    uint32_t units;
    if (utf16) {
      units = static_cast<uint32_t>(EncodeUtf16Char(cp, units_out + written));
      if (units == 2) {
        codes[0] = 0;  // the high surrogate stands for the first byte
        codes[1] = static_cast<uint8_t>(char_length - 2);
      } else {
        codes[0] = static_cast<uint8_t>(char_length - 1);
      }
    } else {
      // Beyond the 16-bit range nothing maps: the bullet the table gives for
      // unmapped units, not the character of the truncated value.
      bytes_out[written] = cp > 0xFFFF ? kCp1252Unmapped : UnicodeToCp1252Approx(uint16_t(cp));
      units = 1;
      codes[0] = static_cast<uint8_t>(char_length - 1);
    }
    writer.Character(char_length, units, codes);
    written += units;
    i += char_length;
  }
  writer.Finish();
  *size = utf16 ? written * 2 : written;
  return false;
}
