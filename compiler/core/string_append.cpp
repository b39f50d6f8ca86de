// String: appending text, characters and numbers.

#include <cstring>

#include "core_string.h"
#include "reporter.h"
#include "stack.h"
#include "utf_coding.h"

// Adds bytes, characters, numbers and other Strings at the end of a String, and builds repeated
// and joined texts from the same appends. Text reaches the buffer by two routes: AppendRaw copies
// bytes already in a fitting encoding, while AppendChar encodes one value, and numbers and zeros
// go through it. Append first converts a copy when code pages differ, then AppendExact hands the
// selected bytes to AppendRaw. Both routes check the new length in 64 bits, reserve room, write,
// and only then raise length_, so a refused append leaves the text unchanged.
bool String::AppendRaw(int32_t code_page, const void* data, uint32_t count) {
  if (count == 0) return true;
  if (data == nullptr) {
    Reporter::ReportError(4, this);
    return false;
  }
  int32_t kind = CodepageToEncodingType(code_page);
  // With no text to protect, the incoming encoding wins, even over an earlier label. Append keeps
  // such a label by converting before it gets here.
  if (length_ == 0) SetEncoding(kind, code_page);
  bool same = kind == kind_ && code_page == code_page_;
  // UTF-16 bytes also fit a UTF-16 String that has no code page yet, although the labels differ.
  bool utf16 = kind_ == kEncodingUtf16 &&
               (code_page_ == kCodePageNone || code_page_ == kCodePageUtf16) &&
               code_page == kCodePageUtf16;
  if (!same && !utf16) {
    Reporter::ReportError(11, this);
    return false;
  }
  // The bytes may be this String's own (appending a part of itself): keep
  // their offset across the reallocation.
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  bool own = buffer_ != nullptr && bytes >= buffer_ && bytes < buffer_ + capacity_;
  uint32_t own_offset = own ? static_cast<uint32_t>(bytes - buffer_) : 0;
  if (uint64_t{length_} + count > UINT32_MAX - 24) {
    Reporter::ReportError(3, this);
    return false;
  }
  if (!ReserveToAppend(length_ + count)) return false;
  if (own) bytes = buffer_ + own_offset;
  std::memmove(buffer_ + length_, bytes, count);
  length_ += count;
  return true;
}

bool String::AppendChar(uint32_t c) {
  uint8_t bytes[8];
  uint32_t n = 0;
  switch (kind_) {
    case kEncodingSingleByte:
      bytes[n++] = static_cast<uint8_t>(c);
      break;
    case kEncodingUtf16: {
      char16_t units[2];
      int count = 1;
      // Only the UTF-16 label yields surrogate pairs; without it the low 16 bits are kept, so
      // 0x1F600 is stored as 0xF600.
      if (code_page_ == kCodePageUtf16 && c > 0xFFFF)
        count = EncodeUtf16Char(c, units);
      else
        units[0] = static_cast<char16_t>(c);
      std::memcpy(bytes, units, 2 * count);
      n = 2 * count;
      break;
    }
    case kEncodingMultiByte:
      if (code_page_ == kCodePageUtf8) {
        n = EncodeUtf8Char(c, bytes);
      } else if (code_page_ == kCodePageUtf16) {
        char16_t units[2];
        int count = EncodeUtf16Char(c, units);
        std::memcpy(bytes, units, 2 * count);
        n = 2 * count;
      } else if (c < 256) {
        bytes[n++] = static_cast<uint8_t>(c);
      } else {
        // Two-byte codes go in high byte first: 0x8140 becomes 0x81, 0x40.
        bytes[n++] = static_cast<uint8_t>(c >> 8);
        bytes[n++] = static_cast<uint8_t>(c);
      }
      break;
    default:
      // The error does not stop the append: the low byte is still added and the result is true.
      Reporter::ReportError(5, this);
      bytes[n++] = static_cast<uint8_t>(c);
      break;
  }
  if (uint64_t{length_} + n > UINT32_MAX - 24) {
    Reporter::ReportError(3, this);
    return false;
  }
  if (!ReserveToAppend(length_ + n)) return false;
  std::memcpy(buffer_ + length_, bytes, n);
  length_ += n;
  return true;
}

bool String::AppendWide(const char16_t* text) {
  if (text == nullptr) return true;
  uint64_t units = 0;
  while (text[units] != 0) ++units;
  if (2 * units > UINT32_MAX) {
    Reporter::ReportError(3, this);
    return false;
  }
  return AppendRaw(kCodePageUtf16, text, static_cast<uint32_t>(2 * units));
}

bool String::AppendExact(const String& other) {
  // Taken over before the early return, so even an empty selection passes the wipe duty on.
  wipe_on_release_ = wipe_on_release_ || other.wipe_on_release_;
  // A selection reaching past the text counts as empty.
  uint32_t n = other.selection_end_ <= other.length_ ? other.selection_length() : 0;
  if (n == 0) return true;
  return AppendRaw(other.code_page_, other.buffer_ + other.selection_start_, n);
}

bool String::Append(const String& other) {
  // A String without a code page takes the other's with its first text; one
  // that is labelled keeps its label even while it is empty, so a result
  // prepared in a code page (SetCodePage, then appends) stays in it.
  bool unlabelled = length_ == 0 && code_page_ == kCodePageNone;
  if (code_page_ == other.code_page_ || unlabelled) return AppendExact(other);
  if (other.selection_length() == 0) {
    wipe_on_release_ = wipe_on_release_ || other.wipe_on_release_;
    return true;
  }
  String copy(other);
  copy.mute = mute;
  // ConvertTo reports its inexact-conversion warning under the copy's slot, so the copy needs this
  // String's.
  copy.set_file_slot(file_slot_);
  bool converted = copy.ConvertTo(kind_, code_page_);
  if (copy.last_warning != 0 && copy.last_warning != 2) last_warning = copy.last_warning;
  if (!converted) {
    // The copy has reported the failure already; record it here too.
    if (!mute) last_error = copy.last_error != 0 ? copy.last_error : 6;
    return false;
  }
  return AppendExact(copy);
}

bool String::AppendNumber(uint32_t value, uint32_t base) {
  return AppendPaddedNumber(value, base, 0);
}

bool String::AppendPaddedNumber(uint32_t value, uint32_t base, uint32_t width) {
  // Bases outside 2-36 have no digits (and base 0 or 1 would never end).
  if (base < 2 || base > 36) return false;
  // Base 2 is the longest case, with 32 digits for a 32-bit value.
  char digits[33];
  int n = 0;
  // Runs at least once, so 0 gives "0". Digits come out lowest first and are written back to front
  // below.
  do {
    uint32_t d = value % base;
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    value /= base;
  } while (value != 0);
  // Width is a minimum: 10 in base 16 with width 4 gives "000A", and longer numbers are never cut.
  if (width > uint32_t(n) && !AppendZeros(width - n)) return false;
  while (n > 0) {
    if (!AppendChar(static_cast<uint8_t>(digits[--n]))) return false;
  }
  return true;
}

bool String::AppendZeros(uint32_t n) {
  // Longer runs reserve once up front; AppendChar still checks room for each zero.
  if (n > 5) {
    uint64_t bytes = uint64_t{length_} + uint64_t{n} * (kind_ == kEncodingUtf16 ? 2 : 1);
    if (bytes > UINT32_MAX - 24) {
      Reporter::ReportError(3, this);
      return false;
    }
    if (!ReserveBytes(static_cast<uint32_t>(bytes))) return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!AppendChar('0')) return false;
  }
  return true;
}

String String::Repeat(uint32_t count) const {
  String result;
  result.wipe_on_release_ = wipe_on_release_;
  uint32_t n = selection_end_ <= length_ ? selection_length() : 0;
  if (n == 0) return result;
  result.SetEncoding(kind_, code_page_);
  // Multiplied in 64 bits: 65536 bytes repeated 65536 times would wrap to 0 in 32 bits.
  if (uint64_t{n} * count > UINT32_MAX - 24) {
    Reporter::ReportError(3, &result);
    return result;
  }
  if (!result.ReserveBytes(n * count)) return result;
  for (uint32_t i = 0; i < count; ++i) {
    if (!result.AppendRaw(code_page_, buffer_ + selection_start_, n)) break;
  }
  return result;
}

void String::Join(const Stack<String>& items, const String& separator) {
  // Built aside: this String may be one of the items or the separator.
  String joined;
  joined.mute = mute;
  for (uint32_t i = 0; i + 1 < items.Count(); ++i) {
    if (i > 0) joined.Append(separator);
    joined.Append(items.GetOrDefault(i));
  }
  joined.SelectAll();
  // Released only now, since the appends above may have read from this buffer.
  ReleaseBuffer();
  last_error = joined.last_error;
  last_warning = joined.last_warning;
  TakeFrom(joined);
}
