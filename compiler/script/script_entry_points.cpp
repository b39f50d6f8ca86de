/*
 * Brings script text, ASP pages and module bytes into a CompiledScript, and turns compile errors
 * into warnings. Plain text goes into a memory source and is compiled up to its length. A page is
 * first translated into literals, stored as the script's first strings, and pieces of text, joined
 * in one memory source and compiled. Module bytes are fed page by page to a loader without
 * compiling. LoadScriptModule resets the error, refuses a script that is not empty and picks the
 * path by the descriptor's kind.
 */
#include "script_entry_points.h"

#include <memory>
#include <new>

#include "asp_translator.h"
#include "code_page.h"
#include "memory_script_source.h"
#include "script_builtins.h"
#include "script_module.h"
#include "script_status.h"
#include "script_tokens.h"

namespace {

constexpr int32_t kScriptSyntaxWarning = 96;

void ClearError(ScriptError& error) {
  error.code = 0;
  error.line = 0;
  error.position = -1;
  error.tokenText.Release();
}

int32_t LoadAspPage(const ScriptSourceDescriptor& descriptor, ScriptSource* source,
                    CompiledScript& script, ScriptError& error) {
  std::unique_ptr<AspTranslator> translator(new (std::nothrow) AspTranslator);
  if (translator == nullptr ||
      !translator->Translate(source, descriptor.context, descriptor.start, descriptor.end)) {
    // The converter has checked the page's form before; what is left is
    // memory.
    error.code = kScriptNoMemory;
    return kStatusNoMemory;
  }
  // Literal n must become string n.
  for (uint32_t i = 0; i < translator->LiteralCount(); ++i) {
    // The number that comes back is compared with the index, so a literal answered with an earlier
    // string's number, say 1 for literal 3, ends the load instead of shifting the later ones.
    if (script.AddString(translator->Literal(i), false, true) != static_cast<int32_t>(i)) {
      return kStatusNoMemory;
    }
  }
  std::unique_ptr<MemoryScriptSource> text(new (std::nothrow) MemoryScriptSource);
  if (text == nullptr) return kStatusNoMemory;
  int64_t length = 0;
  for (uint32_t i = 0; i < translator->PieceCount(); ++i) {
    const TextSlice& piece = translator->Piece(i);
    if (!text->AddText(piece) || text->PieceCount() != i + 1) return kStatusNoMemory;
    length += piece.Length();
  }
  // The translator is dropped before compiling, so from here on the text must not depend on it.
  translator.reset();
  ScriptBuiltins builtins;
  // Compiled up to its length, the script gets the end token as a script
  // block does: a last block without ';' still compiles.
  if (!RunScriptCompiler(text.get(), length, &script, &error, nullptr)) return kStatusCannotParse;
  return kStatusOk;
}

int32_t LoadModuleBytes(const ScriptSourceDescriptor& descriptor, ScriptSource* source,
                        CompiledScript& script) {
  // An end of -1 is refused for every start: a start of -1 or more fails the first test, a lower
  // one the second.
  if (descriptor.start >= descriptor.end || descriptor.start < 0) return kStatusCorrupted;
  if (source == nullptr) return kStatusCannotLoad;
  ScriptModuleLoader loader;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t capacity = 0;
  for (int64_t position = descriptor.start; position < descriptor.end;) {
    ScriptPage page;
    if (!source->ReadPage(position, &page, descriptor.context != 0, false)) {
      return kStatusCannotLoad;
    }
    // One unit is one position here: the page is read from the unit of
    // `position` (not its first, which may lie before the range) up to
    // the end of the range.
    int64_t from = position - page.start;
    // Example: for the range 100 to 250 and a page that starts at 64 with length 128, from is 36
    // and to is 186, cut to 128, so 92 units are taken.
    int64_t to = descriptor.end - page.start;
    if (to > page.length) to = page.length;
    int32_t status = kStatusOk;
    // A span of 0 or less would keep position from advancing and the loop from ending; from >= to
    // means that the page holds nothing of the range at this position.
    if (page.span <= 0 || from < 0 || from >= to) {
      status = kStatusCorrupted;
    } else {
      uint32_t n = static_cast<uint32_t>(to - from);
      // The buffer is kept between pages and replaced only when one needs more. A failed
      // allocation leaves it null with capacity 0.
      if (n > capacity) {
        bytes.reset(new (std::nothrow) uint8_t[n]);
        capacity = bytes ? n : 0;
      }
      if (bytes == nullptr) {
        status = kStatusNoMemory;
      } else {
        for (uint32_t i = 0; i < n && status == kStatusOk; ++i) {
          char16_t unit = page.data[from + i];
          // The status ends the loop, so the cut-off byte stored below never reaches the loader.
          if (unit > 0xFF) status = kStatusCorrupted;
          bytes[i] = static_cast<uint8_t>(unit);
        }
        if (status == kStatusOk) status = loader.Feed(script, bytes.get(), n, kCodePageUtf16);
      }
    }
    // Failures inside the loop body are gathered in status rather than returned at once, so that a
    // page that was read is given back on every path.
    source->ReleasePage(page.id);
    if (status != kStatusOk) return status;
    position = page.start + page.span;
  }
  return loader.Complete() ? kStatusOk : kStatusCorrupted;
}

}  // namespace

bool CompileScriptFunction(const TextSlice& text, CompiledScript& script, ScriptError& error,
                           const TextSlice* functionName) {
  std::unique_ptr<MemoryScriptSource> source(new (std::nothrow) MemoryScriptSource);
  if (source == nullptr || !source->AddText(text)) return false;
  ScriptBuiltins builtins;
  return RunScriptCompiler(source.get(), text.Length(), &script, &error, functionName);
}

void ReportScriptError(const ScriptError& error, int32_t fileSlot, Reportable* target) {
  TextSlice message;
  const char16_t* parserText = ScriptErrorText(error.code);
  // A message that cannot be put together is still reported, shorter.
  if (parserText != nullptr) message.InitFromText(parserText);
  message.Append(error.tokenText);
  if (error.position != -1) {
    // The lengths 15 and 2 are counted by hand and must change along with the literals.
    message.AppendUnits(15, u"\r\nat position: ");
    message.AppendSigned(error.position);
    message.AppendUnits(2, u"\r\n");
  }
  // The text is registered first because the warning refers to it by slot number.
  int32_t slot = Reporter::RegisterWideText(message.Length() > 0 ? message.Data() : u"",
                                            message.Length(), kSlotKindText);
  Reporter::ReportWarning(kScriptSyntaxWarning, target, error.line, fileSlot, slot);
}

int32_t LoadScriptModule(const ScriptSourceDescriptor& descriptor, ScriptSource* source,
                         CompiledScript& script, ScriptError& error) {
  ClearError(error);
  if (descriptor.kind != kScriptSourceAspPage && descriptor.kind != kScriptSourceModule) {
    return kStatusNotImplemented;
  }
  if (!script.IsEmpty()) return kStatusUnhandledException;
  if (descriptor.kind == kScriptSourceAspPage) {
    return LoadAspPage(descriptor, source, script, error);
  }
  return LoadModuleBytes(descriptor, source, script);
}
