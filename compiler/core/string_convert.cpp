// String: conversion between encodings, always through UTF-16.

#include <cstdlib>
#include <cstring>

#include "core_string.h"
#include "large_buffer.h"
#include "reporter.h"

namespace {

uint8_t* AllocateConversionBuffer(uint64_t bytes) {
  if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
  String::CountBufferBytes(bytes);
  return static_cast<uint8_t*>(AllocateLargeBuffer(static_cast<size_t>(bytes)));
}

void FreeConversionBuffer(uint8_t* buffer, uint64_t bytes, bool wipe) {
  if (buffer == nullptr) return;
  if (wipe) {
    volatile uint8_t* p = buffer;
    for (uint64_t i = 0; i < bytes; ++i) p[i] = 0;
  }
  std::free(buffer);
}

}  // namespace

bool String::ConvertToCodePage(int32_t code_page) {
  return ConvertTo(CodepageToEncodingType(code_page), code_page);
}

bool String::ConvertToUtf16() { return ConvertTo(kEncodingUtf16, kCodePageUtf16); }

void String::AdoptEncodingOf(const String& other) {
  if (kind_ == kEncodingUtf16 && other.kind_ != kEncodingUtf16) {
    ConvertTo(kEncodingSingleByte, kCodePageAnsi);
    SetEncoding(other.kind_, other.code_page_);
  } else if (kind_ != kEncodingUtf16 && other.kind_ == kEncodingUtf16) {
    SetEncoding(kEncodingSingleByte, kCodePageAnsi);
    ConvertToUtf16();
  } else {
    SetEncoding(other.kind_, other.code_page_);
  }
}

bool String::ConvertTo(int32_t kind, int32_t code_page) {
  // 1-3: nothing to convert.
  if (kind_ == kind && code_page_ == code_page) {
    SelectAll();
    return true;
  }
  if (kind_ == kind && (code_page == kCodePageNone || code_page_ == kCodePageNone)) {
    code_page_ = code_page;
    return true;
  }
  if (length_ == 0) {
    SetEncoding(kind, code_page);
    return true;
  }

  // 4: the source side. `units` bounds the UTF-16 form of the text.
  if (kind_ == kEncodingNone) {
    Reporter::ReportError(6, this);
    return false;
  }
  int32_t source_page = code_page_ == kCodePageNone ? kCodePageAnsi : code_page_;
  uint64_t units = length_;
  if (kind_ == kEncodingUtf16) {
    units = length_ / 2;
  } else if (kind_ == kEncodingMultiByte) {
    uint32_t measured = 0;
    MultiByteToUtf16(length_, buffer_, source_page, nullptr, &measured);
    // A code page that cannot be measured still gets a buffer: each byte
    // gives at most one unit, and the conversion below reports the failure.
    units = measured != 0 ? measured / 2 : length_;
  }

  // 5.
  if (kind == kEncodingNone) {
    Reporter::ReportError(6, this);
    return false;
  }

  uint8_t* result = nullptr;
  uint64_t result_capacity = 0;
  uint32_t produced = 0;
  if (kind == kEncodingUtf16) {
    // 6: to UTF-16, with a second attempt in the ANSI code page.
    result_capacity = 2 * units + 2;
    result = AllocateConversionBuffer(result_capacity);
    if (result == nullptr) {
      Reporter::ReportError(3, this);
      return false;
    }
    if (kind_ == kEncodingUtf16) {
      std::memcpy(result, buffer_, length_ & ~1u);
      produced = length_ & ~1u;
    } else {
      produced = static_cast<uint32_t>(2 * units);
      char16_t* out = reinterpret_cast<char16_t*>(result);
      if (MultiByteToUtf16(length_, buffer_, source_page, out, &produced)) {
        Reporter::ReportError(10, this);
        produced = static_cast<uint32_t>(2 * units);
        if (MultiByteToUtf16(length_, buffer_, kCodePageAnsi, out, &produced)) {
          FreeConversionBuffer(result, result_capacity, wipe_on_release_);
          return false;
        }
      }
    }
  } else {
    // 7: to a byte code page from the UTF-16 form.
    const char16_t* utf16 = reinterpret_cast<const char16_t*>(buffer_);
    uint8_t* temporary = nullptr;
    uint64_t temporary_size = 2 * units;
    uint32_t utf16_bytes = length_ & ~1u;
    if (kind_ != kEncodingUtf16) {
      temporary = AllocateConversionBuffer(temporary_size);
      if (temporary == nullptr) {
        Reporter::ReportError(3, this);
        return false;
      }
      utf16_bytes = static_cast<uint32_t>(temporary_size);
      if (MultiByteToUtf16(length_, buffer_, source_page, reinterpret_cast<char16_t*>(temporary),
                           &utf16_bytes)) {
        FreeConversionBuffer(temporary, temporary_size, wipe_on_release_);
        Reporter::ReportError(6, this);
        return false;
      }
      utf16 = reinterpret_cast<const char16_t*>(temporary);
    }
    uint64_t utf16_units = utf16_bytes / 2;
    result_capacity = (kind == kEncodingSingleByte ? utf16_units : 3 * utf16_units) + 2;
    result = AllocateConversionBuffer(result_capacity);
    if (result == nullptr) {
      FreeConversionBuffer(temporary, temporary_size, wipe_on_release_);
      Reporter::ReportError(3, this);
      return false;
    }
    bool inexact = false;
    const uint32_t room = static_cast<uint32_t>(result_capacity - 2);
    produced = room;
    bool failed = Utf16ToMultiByte(&produced, &inexact, utf16, utf16_bytes, code_page, result);
    if (failed && produced > room) {
      // More bytes than units in a single-byte code page: 1258 writes an
      // accented Vietnamese letter as base letter and combining mark, and
      // 54936 (GB18030) takes up to four bytes a character. The converter
      // has measured what it needs.
      uint8_t* larger = AllocateConversionBuffer(uint64_t{produced} + 2);
      if (larger == nullptr) {
        FreeConversionBuffer(temporary, temporary_size, wipe_on_release_);
        FreeConversionBuffer(result, result_capacity, wipe_on_release_);
        Reporter::ReportError(3, this);
        return false;
      }
      FreeConversionBuffer(result, result_capacity, wipe_on_release_);
      result = larger;
      result_capacity = uint64_t{produced} + 2;
      inexact = false;
      failed = Utf16ToMultiByte(&produced, &inexact, utf16, utf16_bytes, code_page, result);
    }
    if (failed) {
      Reporter::ReportError(6, this);
      produced = 0;
    } else if (inexact) {
      Reporter::ReportWarning(3, this, file_slot_);
    }
    FreeConversionBuffer(temporary, temporary_size, wipe_on_release_);
  }

  // 8: any error recorded on this String, now or before, voids the result.
  if (last_error != 0) {
    FreeConversionBuffer(result, result_capacity, wipe_on_release_);
    return false;
  }

  // 9.
  ReleaseBuffer();
  buffer_ = result;
  capacity_ = static_cast<uint32_t>(result_capacity);
  length_ = produced;
  SetEncoding(kind, code_page);
  SelectAll();
  // Byte offsets of the old text mean nothing in the new one.
  cursor_ = -1;
  cursor_char_length_ = 1;
  return true;
}
