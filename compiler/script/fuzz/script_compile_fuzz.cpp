// Fuzz target: the script compiler and its entry points. The input is taken
// as UTF-8 text and as raw UTF-16 units, each compiled as a script block and
// as an event attribute from a source cut into pieces of a length the first
// byte chooses, checked through CompileScriptFunction (and reported, muted),
// and loaded as an ASP page as it is and behind the language declaration.
// Every script that compiles is written as a module, loaded back in slices
// (directly and as byte units through LoadScriptModule) and written again:
// the modules must be the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "code_page.h"
#include "memory_script_source.h"
#include "script_compiler.h"
#include "script_entry_points.h"
#include "script_module.h"
#include "script_status.h"

namespace {

std::vector<uint8_t> Bytes(const ByteStream& stream) {
  std::vector<uint8_t> bytes(stream.Count());
  if (!bytes.empty()) stream.ReadRange(0, stream.Count(), bytes.data());
  return bytes;
}

// Adds the text to the source in pieces of `piece` units; false out of
// memory.
bool AddInPieces(MemoryScriptSource& source, const std::u16string& text, uint32_t piece) {
  for (size_t at = 0; at < text.size(); at += piece) {
    TextSlice slice;
    size_t n = std::min<size_t>(piece, text.size() - at);
    if (!slice.InitFromUnits(static_cast<uint32_t>(n), text.data() + at)) return false;
    source.AddText(slice);
  }
  return true;
}

void RoundTrip(const CompiledScript& script, int32_t codePage, uint32_t slice) {
  ByteStream first;
  if (!WriteCompiledScript(first, script, codePage) || !first.Ok()) return;
  std::vector<uint8_t> bytes = Bytes(first);
  CompiledScript loaded;
  ScriptModuleLoader loader;
  for (size_t at = 0; at < bytes.size(); at += slice) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(slice, bytes.size() - at));
    if (loader.Feed(loaded, bytes.data() + at, n, kCodePageUtf16) != 0) abort();
  }
  if (!loader.Complete()) abort();
  ByteStream second;
  if (!WriteCompiledScript(second, loaded, codePage) || Bytes(second) != bytes) abort();

  // The same bytes as units of a source, in pages of `slice` units.
  std::u16string units(bytes.begin(), bytes.end());
  MemoryScriptSource source;
  if (!AddInPieces(source, units, slice)) return;
  CompiledScript fromSource;
  ScriptError error;
  ScriptSourceDescriptor descriptor{kScriptSourceModule, 0, 0, static_cast<int64_t>(units.size())};
  if (LoadScriptModule(descriptor, &source, fromSource, error) != kStatusOk) abort();
  ByteStream third;
  if (!WriteCompiledScript(third, fromSource, codePage) || Bytes(third) != bytes) abort();
}

// The entry points: the text checked whole, and loaded as an ASP page.
void CheckEntryPoints(const std::u16string& text, uint32_t piece, bool wholeCharacters) {
  TextSlice slice;
  if (!slice.InitFromUnits(static_cast<uint32_t>(text.size()), text.data()) && !text.empty()) {
    return;
  }
  TextSlice name;
  name.InitFromText(u"event");
  for (bool event : {false, true}) {
    CompiledScript script;
    ScriptError error;
    if (!CompileScriptFunction(slice, script, error, event ? &name : nullptr)) {
      if (error.code < 1 || error.code > 13) abort();
      Reportable muted;
      muted.mute = true;
      ReportScriptError(error, kNoArgument, &muted);
      if (muted.last_warning != 96) abort();
    }
  }
  static const std::u16string kDeclaration = u"<%@Language=Javascript%>";
  for (const std::u16string& page : {text, kDeclaration + text}) {
    MemoryScriptSource source;
    if (!AddInPieces(source, page, piece)) return;
    CompiledScript script;
    ScriptError error;
    int32_t status = LoadScriptModule(
        {kScriptSourceAspPage, 0, 0, static_cast<int64_t>(page.size())}, &source, script, error);
    if (status == kStatusOk) {
      RoundTrip(script, kCodePageUtf16, piece);
      if (wholeCharacters) RoundTrip(script, 1252, 1);
    } else if (status != kStatusNoMemory && status != kStatusCannotParse) {
      abort();
    }
  }
}

// Text from UTF-8 holds only whole characters, so it also goes through
// modules in UTF-8 and Windows-1252; raw units may hold lone surrogates,
// which only UTF-16 keeps as they are.
void CompileText(const std::u16string& text, uint32_t piece, bool event, bool wholeCharacters) {
  MemoryScriptSource source;
  if (!AddInPieces(source, text, piece)) return;
  TextSlice name;
  name.InitFromText(u"event");
  CompiledScript script;
  ScriptError error;
  if (!RunScriptCompiler(&source, static_cast<int64_t>(text.size()), &script, &error,
                         event ? &name : nullptr)) {
    if (error.code < 1 || error.code > 13) abort();
    return;
  }
  RoundTrip(script, kCodePageUtf16, piece);
  if (!wholeCharacters) return;
  RoundTrip(script, kCodePageUtf8, 3);
  RoundTrip(script, 1252, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16384) return 0;
  const uint32_t piece = data[0] % 16 == 0 ? 1u << 20 : data[0] % 16;
  ++data;
  --size;
  std::u16string utf8(size, u'\0');
  uint32_t bytes = static_cast<uint32_t>(size * 2);
  if (size > 0 &&
      !MultiByteToUtf16(static_cast<uint32_t>(size), data, kCodePageUtf8, utf8.data(), &bytes)) {
    utf8.resize(bytes / 2);
  } else {
    utf8.clear();
  }
  std::u16string utf16(size / 2, u'\0');
  for (size_t i = 0; i < size / 2; ++i) utf16[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
  for (bool event : {false, true}) {
    CompileText(utf8, piece, event, true);
    CompileText(utf16, piece, event, false);
  }
  CheckEntryPoints(utf8, piece, true);
  CheckEntryPoints(utf16, piece, false);
  return 0;
}
