/*
 * Converts string literal text to the text it stands for and back, and picks out an identifier
 * token's name. Both conversions first look for a unit that needs work and share the input when
 * there is none. Otherwise they fill a separate result and assign it to out last, so a failed
 * reserve leaves out untouched.
 */
#include "script_token_text.h"

#include "script_tokens.h"

bool UnescapeScriptString(TextSlice& out, const TextSlice& in) {
  const char16_t* units = in.Data();
  const uint32_t n = in.Length();
  uint32_t first = 0;
  while (first < n && units[first] != '\\') ++first;
  if (first == n) {
    out = in;
    return true;
  }
  TextSlice result;
  // Each escape shrinks two units to one, so n units are enough for all the unchecked appends
  // below.
  if (!result.Reserve(n)) return false;
  uint32_t run = 0;
  for (uint32_t at = first; at < n; ++at) {
    if (units[at] != '\\') continue;
    result.AppendRangeUnchecked(at - run, units + run);
    // A lone backslash at the end is dropped: run = n makes the last append add nothing.
    if (++at == n) {
      run = n;
      break;
    }
    char16_t unit = units[at];
    unit = unit == 'r' ? u'\r' : unit == 'n' ? u'\n' : unit;
    result.AppendRangeUnchecked(1, &unit);
    run = at + 1;
  }
  result.AppendRangeUnchecked(n - run, units + run);
  out = result;
  return true;
}

bool EscapeScriptText(const TextSlice& in, TextSlice& out) {
  const char16_t* units = in.Data();
  const uint32_t n = in.Length();
  uint32_t escapes = 0;
  for (uint32_t i = 0; i < n; ++i) {
    char16_t unit = units[i];
    escapes += unit == '\'' || unit == '"' || unit == '\\' || unit == '\r' || unit == '\n';
  }
  if (escapes == 0) {
    out = in;
    return true;
  }
  TextSlice result;
  // The sum is taken in 64 bits, since in 32 it could wrap and reserve too little for the
  // unchecked appends.
  if (uint64_t{n} + escapes > UINT32_MAX || !result.Reserve(n + escapes)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    char16_t unit = units[i];
    if (unit == '\'' || unit == '"' || unit == '\\' || unit == '\r' || unit == '\n') {
      const char16_t pair[2] = {u'\\', unit == '\r' ? u'r' : unit == '\n' ? u'n' : unit};
      result.AppendRangeUnchecked(2, pair);
    } else {
      result.AppendRangeUnchecked(1, &unit);
    }
  }
  out = result;
  return true;
}

bool TakeIdentifierText(TextSlice& out, int32_t code, const TextSlice& text) {
  if (code != kTokenIdentifier) {
    out.Release();
    return false;
  }
  out = text;
  return true;
}
