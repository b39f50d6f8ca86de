// Conversions between TextSlice and String, kept apart so that the slice
// itself does not depend on the String's code page machinery.
#include "code_page.h"
#include "core_string.h"
#include "text_slice.h"

bool TextSlice::CopyToString(String& target) const {
  return target.AssignBytesWithCodePage(length_ * uint32_t{sizeof(char16_t)}, Data(),
                                        kCodePageUtf16);
}

bool String::CopyToTextSlice(TextSlice& slice) const {
  if (empty()) {
    slice.Release();
    return true;
  }
  String copy(*this);
  if (!copy.ConvertToUtf16()) return false;
  TextSlice converted;
  if (!converted.AppendUnits(copy.length() / sizeof(char16_t),
                             reinterpret_cast<const char16_t*>(copy.data()))) {
    return false;
  }
  TextSlice::AssignShared(converted, slice);
  return !slice.IsEmpty();
}
