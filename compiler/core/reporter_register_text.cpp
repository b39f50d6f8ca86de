// Reporter::RegisterText: a String's text as a message argument. Kept apart
// from reporter.cpp so that the reporter itself does not depend on String.
#include <algorithm>
#include <cstring>
#include <vector>

#include "code_page.h"
#include "core_string.h"
#include "reporter.h"

int32_t Reporter::RegisterText(const String& text, int kind) {
  // Only the first kSlotUnits - 1 units are kept, but a multi-byte text is
  // converted whole: cutting its bytes first could split a character.
  char16_t local[kSlotUnits];
  std::vector<char16_t> large;
  const char16_t* units = local;
  std::size_t count = 0;
  const uint8_t* bytes = text.data();
  uint32_t length = bytes != nullptr ? text.length() : 0;
  if (text.kind() == kEncodingUtf16) {
    count = std::min<std::size_t>(length / 2, kSlotUnits);
    if (count > 0) std::memcpy(local, bytes, count * 2);
  } else if (length > 0) {
    int32_t code_page = text.code_page() == -1 ? kCodePageAnsi : text.code_page();
    // First into the fixed buffer; a failure that names a larger size means
    // it was too small.
    uint32_t room = sizeof(local);
    if (MultiByteToUtf16(length, bytes, code_page, local, &room)) {
      if (room <= sizeof(local)) return -1;
      large.resize(room / 2);
      units = large.data();
      if (MultiByteToUtf16(length, bytes, code_page, large.data(), &room)) return -1;
    }
    count = room / 2;
  }
  return RegisterWideText(units, count, kind);
}
