// Fuzz target: the Date text parsers over any text (each byte one unit).
// Whatever the text, parsing must answer without crashing; a text that
// parses must give a valid time value, which written in styles 0 and 1
// parses back to itself.
#include <cmath>
#include <cstdint>
#include <string>

#include "date_text.h"

namespace {

void CheckRoundTrip(double t) {
  if (!IsValidTime(t) || t != std::floor(t / 1000) * 1000) __builtin_trap();
  for (int style : {0, 1}) {
    TextSlice text;
    if (!TimeValueToText(text, t, true, true, true, style)) __builtin_trap();
    double back = NAN;
    if (!ParseDateText(text.Data(), text.Length(), &back) || back != t) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  std::u16string text(data, data + size);
  const uint32_t n = static_cast<uint32_t>(text.size());
  double t = NAN;
  if (ParseDateText(text.data(), n, &t)) CheckRoundTrip(t);
  t = NAN;
  if (ParseIsoDateTime(text.data(), n, &t)) CheckRoundTrip(t);
  LooksLikeIsoDate(text.data(), n);
  return 0;
}
