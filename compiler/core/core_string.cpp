// String: construction, assignment, the buffer and its release.

#include "core_string.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "large_buffer.h"
#include "reporter.h"

namespace {

// Allocation of a String buffer. Sizes that do not fit 32 bits count as a
// failed allocation, as on the 32-bit systems the books are made for.
thread_local uint64_t buffer_bytes_allocated = 0;

// The counter belongs to the calling thread and grows before the allocation is tried, so a refused
// request counts too; sizes of 0 or above 32 bits do not. ReleaseBuffer passes the memory to
// std::free, so it must come from a matching allocator.
uint8_t* AllocateBuffer(uint64_t bytes) {
  if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
  buffer_bytes_allocated += bytes;
  return static_cast<uint8_t*>(AllocateLargeBuffer(static_cast<size_t>(bytes)));
}

size_t WideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

// A running total of bytes requested on this thread, not of bytes in use: releasing a buffer does
// not lower it.
uint64_t String::BufferBytesAllocated() { return buffer_bytes_allocated; }

void String::CountBufferBytes(uint64_t bytes) { buffer_bytes_allocated += bytes; }

// The base starts fresh instead of being copied, so the source's report state is not taken over as
// it is by a move.
String::String(const String& other) : Reportable() { Assign(other); }

String& String::operator=(const String& other) {
  Assign(other);
  return *this;
}

String::String(String&& other) noexcept : Reportable(other) { TakeFrom(other); }

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    ReleaseBuffer();
    static_cast<Reportable&>(*this) = other;
    TakeFrom(other);
  }
  return *this;
}

// Overwrites buffer_ without freeing it, so the caller must have released its own buffer first.
// The source gives up its pointer, which keeps the buffer from being freed twice, and is left
// empty, without a code page or file slot.
void String::TakeFrom(String& other) {
  kind_ = other.kind_;
  code_page_ = other.code_page_;
  selection_start_ = other.selection_start_;
  selection_end_ = other.selection_end_;
  cursor_ = other.cursor_;
  file_slot_ = other.file_slot_;
  cursor_char_length_ = other.cursor_char_length_;
  wipe_on_release_ = other.wipe_on_release_;
  capacity_ = other.capacity_;
  length_ = other.length_;
  buffer_ = std::exchange(other.buffer_, nullptr);
  other.capacity_ = other.length_ = 0;
  other.selection_start_ = other.selection_end_ = 0;
  other.cursor_ = -1;
  other.cursor_char_length_ = 1;
  other.kind_ = kEncodingNone;
  other.code_page_ = kCodePageNone;
  other.file_slot_ = -1;
  other.wipe_on_release_ = false;
}

String::String(const char16_t* text) { InitFromWide(text); }

String::String(const void* bytes, uint32_t n, int32_t code_page) {
  AssignBytesWithCodePage(n, bytes, code_page);
}

String::~String() { ReleaseBuffer(); }

void String::ReleaseBuffer() {
  if (buffer_ != nullptr) {
    if (wipe_on_release_) {
      // volatile so the zeroing of memory about to be freed is not elided
      volatile uint8_t* p = buffer_;
      // Covers the whole capacity rather than the length, because MakeEmpty and shorter contents
      // leave old bytes beyond length_.
      for (uint32_t i = 0; i < capacity_; ++i) p[i] = 0;
    }
    std::free(buffer_);
    buffer_ = nullptr;
  }
  capacity_ = 0;
  length_ = 0;
}

void String::InitFromWide(const char16_t* text) {
  Clear();
  kind_ = kEncodingUtf16;
  code_page_ = kCodePageUtf16;
  file_slot_ = -1;
  if (text == nullptr) return;
  uint64_t bytes = 2ull * WideLength(text);
  // Leaves room for the 2 terminator bytes StoreCopy adds, so its 32-bit capacity cannot wrap.
  if (bytes > UINT32_MAX - 2) {
    Reporter::ReportError(3, this);
    return;
  }
  StoreCopy(text, static_cast<uint32_t>(bytes));
}

// Expects the buffer to be released already, since it replaces the pointer. Empty data allocates
// nothing and leaves buffer_ null; other data gets 2 spare bytes, where AsWideCString later writes
// its terminator.
bool String::StoreCopy(const void* data, uint32_t n) {
  if (n == 0) return true;
  uint8_t* buffer = AllocateBuffer(uint64_t{n} + 2);
  if (buffer == nullptr) {
    Reporter::ReportError(3, this);
    return false;
  }
  std::memcpy(buffer, data, n);
  buffer_ = buffer;
  capacity_ = n + 2;
  length_ = n;
  SelectAll();
  return true;
}

void String::InitFromMultiByte(const char* text, int32_t code_page) {
  // Refused before anything changes, so the old contents stay. strlen could not measure UTF-16
  // anyway: it stops at the first zero byte.
  if (code_page == kCodePageUtf16) {
    Reporter::ReportError(5, this);
    return;
  }
  AssignBytesWithCodePage(text ? static_cast<uint32_t>(std::strlen(text)) : 0, text, code_page);
}

void String::CopyConstruct(const String& source) {
  if (&source == this) return;
  static_cast<Reportable&>(*this) = Reportable();
  Assign(source);
}

// Copies only the selected part of the source: a selection of 2 to 6 in 10 bytes gives a String of
// 4 bytes. An empty selection still passes on the kind, code page, file slot and wipe flag.
void String::Assign(const String& source) {
  if (&source == this) return;
  // The source may live inside this String's buffer only if it is this String,
  // so releasing first is safe.
  Clear();
  kind_ = source.kind_;
  code_page_ = source.code_page_;
  file_slot_ = source.file_slot_;
  wipe_on_release_ = source.wipe_on_release_;
  uint32_t start = source.selection_start_;
  uint32_t end = source.selection_end_ < source.length_ ? source.selection_end_ : source.length_;
  if (source.buffer_ != nullptr && start < end) StoreCopy(source.buffer_ + start, end - start);
}

// Null data with a length is refused with the old contents kept. The data must not lie in this
// String's own buffer, which Clear frees before the copy.
bool String::AssignBytes(uint32_t n, const void* data) {
  if (data == nullptr && n > 0) {
    Reporter::ReportError(4, this);
    return false;
  }
  Clear();
  kind_ = kEncodingNone;
  code_page_ = kCodePageNone;
  return StoreCopy(data, n);
}

bool String::AssignBytesWithCodePage(uint32_t n, const void* data, int32_t code_page) {
  bool ok = AssignBytes(n, data);
  // Has to follow AssignBytes, which resets the code page to none.
  SetCodePage(code_page);
  return ok;
}

void String::SetCodePage(int32_t code_page) {
  code_page_ = code_page;
  kind_ = CodepageToEncodingType(code_page);
}

void String::Clear() {
  ReleaseBuffer();
  // Reset only after the release, so the old buffer is still wiped if that was asked for.
  wipe_on_release_ = false;
  selection_start_ = selection_end_ = 0;
  cursor_ = -1;
  cursor_char_length_ = 1;
  last_error = 0;
  last_warning = 0;
}

// Unlike Clear, keeps the buffer, its capacity and the wipe flag so that the memory can be filled
// again; it also drops the file slot, which Clear leaves alone.
void String::MakeEmpty() {
  length_ = 0;
  selection_start_ = selection_end_ = 0;
  cursor_ = -1;
  file_slot_ = -1;
  last_error = 0;
  last_warning = 0;
}

bool String::ReserveBytes(uint32_t n) {
  // Compared in 64 bits because n + 2 can wrap in 32. The 2 bytes are for the terminator.
  if (uint64_t{capacity_} >= uint64_t{n} + 2) return true;
  return Grow(n);
}

bool String::ReserveToAppend(uint32_t n) {
  if (uint64_t{capacity_} >= uint64_t{n} + 2) return true;
  // Grow adds 22 bytes: keep the total within 32 bits.
  uint64_t geometric = uint64_t{capacity_} + capacity_ / 2;
  // Growing by half keeps repeated appends from copying the text each time: with capacity 1000, a
  // request for 1100 aims at 1500 and ends with 1522.
  uint64_t target = geometric > n ? geometric : n;
  if (target > UINT32_MAX - 24) target = UINT32_MAX - 24;
  return Grow(static_cast<uint32_t>(target > n ? target : n));
}

bool String::ReserveChars(uint32_t n) {
  // Outside UTF-16 a character counts as one byte, so multi-byte text may need more than this
  // reserves.
  uint64_t bytes = kind_ == kEncodingUtf16 ? 2ull * n : n;
  if (bytes > UINT32_MAX) {
    Reporter::ReportError(3, this);
    return false;
  }
  return ReserveBytes(static_cast<uint32_t>(bytes));
}

bool String::Grow(uint32_t n) {
  uint8_t* buffer = AllocateBuffer(uint64_t{n} + 22);
  if (buffer == nullptr) {
    Reporter::ReportError(3, this);
    return false;
  }
  // n + 22 cannot wrap here, as AllocateBuffer has already refused totals above 32 bits.
  uint32_t keep = length_ < n + 22 ? length_ : n + 22;
  if (keep > 0) std::memcpy(buffer, buffer_, keep);
  // Saved because ReleaseBuffer sets length_ to 0. The old buffer is released only after the copy,
  // so a failed allocation leaves the String's contents intact.
  uint32_t length = keep;
  ReleaseBuffer();
  buffer_ = buffer;
  capacity_ = n + 22;
  length_ = length;
  if (selection_end_ > length_) selection_end_ = length_;
  if (selection_start_ > selection_end_) selection_start_ = selection_end_;
  return true;
}

char16_t* String::AsWideCString() {
  if (buffer_ == nullptr) return nullptr;
  // The terminator is written only on request and lies outside length_, within the 2 spare bytes
  // that StoreCopy and ReserveBytes provide.
  buffer_[length_] = 0;
  buffer_[length_ + 1] = 0;
  return reinterpret_cast<char16_t*>(buffer_);
}

const char16_t* String::AsWideCStringOrEmpty() {
  char16_t* text = AsWideCString();
  return text ? text : u"";
}

char* String::AsByteCString() {
  if (buffer_ == nullptr) return nullptr;
  buffer_[length_] = 0;
  return reinterpret_cast<char*>(buffer_);
}

char* String::MakeLower() {
  if (buffer_ == nullptr) return nullptr;
  if (kind_ == kEncodingUtf16) {
    for (uint32_t i = 0; i + 1 < length_; i += 2) {
      // Only ASCII letters change. U+0141 has the low byte 0x41 but a non-zero high byte, so it is
      // left alone.
      if (buffer_[i + 1] == 0 && buffer_[i] >= 'A' && buffer_[i] <= 'Z') buffer_[i] += 32;
    }
  } else if (kind_ == kEncodingMultiByte) {
    // Steps by whole characters, because the second byte of a double-byte character can fall in
    // the range of 'A' to 'Z' and must not be altered.
    for (uint32_t i = 0; i < length_; i += CharSizeAt(i)) {
      if (buffer_[i] >= 'A' && buffer_[i] <= 'Z') buffer_[i] += 32;
    }
  } else {
    for (uint32_t i = 0; i < length_; ++i) {
      if (buffer_[i] >= 'A' && buffer_[i] <= 'Z') buffer_[i] += 32;
    }
  }
  return reinterpret_cast<char*>(buffer_);
}

void String::SetSelection(uint32_t start, uint32_t end) {
  // The end is clamped before the start, so the order start <= end <= length_ holds: 8 to 20 on 5
  // bytes becomes the empty selection 5 to 5.
  if (end > length_) end = length_;
  if (start > end) start = end;
  selection_start_ = start;
  selection_end_ = end;
}
