// String::LoadFromFile: a whole file into a String, its byte-order mark
// deciding the encoding.
//
//   FF FE     UTF-16 little-endian (kind 2, 65002), mark dropped
//   FE FF     UTF-16 big-endian, mark dropped and every unit byte-swapped;
//             an odd number of bytes after it is error 7 and the last byte
//             is left out
//   EF BB BF  UTF-8 (kind 3, 65001), mark dropped
//   other     the bytes as they are, labelled kind 1 with code page 20105
//             (7-bit text until the caller detects the real code page)

#include <cstdlib>
#include <string>

#include "core_string.h"
#include "file.h"
#include "large_buffer.h"
#include "native_path.h"
#include "reporter.h"

bool String::LoadFromFile(String* target, FileFilter* filter) const {
  constexpr uint32_t kOpenExistingForReading = 0x29;  // read, open existing, share read
  String name(*this);
  name.mute = true;
  name.ConvertToUtf16();
  target->last_error = 0;
  target->last_warning = 0;

  File file;
  file.SetFilter(filter);
  std::string native;
  bool opened = NativePathFromString(name, &native) &&
                file.OpenNative(native, kOpenExistingForReading, kFileAttributeNormal);
  target->file_slot_ = Reporter::RegisterText(name, kSlotKindFileName);
  const int32_t slot = target->file_slot_;
  int64_t size = opened ? file.GetSize() : -1;
  if (size < 0) {
    Reporter::ReportError(7, target, slot);
    return false;
  }

  int32_t kind = kEncodingSingleByte, code_page = kCodePageRaw7Bit;
  bool swap = false;
  uint64_t length = static_cast<uint64_t>(size);
  if (length > 1) {
    uint8_t mark[3] = {0, 0, 0};
    if (file.Read(2, mark) != 2) {
      Reporter::ReportError(7, target, slot);
      return false;
    }
    if ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF)) {
      kind = kEncodingUtf16, code_page = kCodePageUtf16;
      swap = mark[0] == 0xFE;
      length -= 2;
      if (length & 1) {
        Reporter::ReportError(7, target, slot);
        length &= ~uint64_t{1};
      }
    } else if (mark[0] == 0xEF && mark[1] == 0xBB && length > 2 && file.Read(1, mark + 2) == 1 &&
               mark[2] == 0xBF) {
      kind = kEncodingMultiByte, code_page = kCodePageUtf8;
      length -= 3;
    } else if (!file.SetPosition(0)) {
      Reporter::ReportError(7, target, slot);
      return false;
    }
  }

  target->ReleaseBuffer();
  target->wipe_on_release_ = false;
  target->SetEncoding(kind, code_page);
  target->selection_start_ = target->selection_end_ = 0;
  target->cursor_ = -1;
  target->cursor_char_length_ = 1;
  // Sizes beyond 32 bits count as a failed allocation, as for every String.
  uint8_t* buffer = length + 2 > UINT32_MAX
                        ? nullptr
                        : static_cast<uint8_t*>(AllocateLargeBuffer(static_cast<size_t>(length + 2)));
  if (buffer == nullptr) {
    Reporter::ReportError(3, target, slot);
    return false;
  }
  CountBufferBytes(length + 2);
  target->buffer_ = buffer;
  target->capacity_ = static_cast<uint32_t>(length + 2);

  uint32_t got = file.Read(static_cast<uint32_t>(length), buffer);
  if (got < length) Reporter::ReportError(7, target, slot);
  if (kind == kEncodingUtf16) got &= ~1u;
  if (swap) {
    for (uint32_t i = 0; i + 1 < got; i += 2) std::swap(buffer[i], buffer[i + 1]);
  }
  target->length_ = got;
  target->selection_end_ = got;
  file.Close();
  return target->last_error == 0;
}
