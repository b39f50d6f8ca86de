// ASP pages: the page normalised (its directive, its code blocks cleaned),
// checked by the script engine's ASP compiler, and stored as page text or
// as the compiled module.
#include <string>
#include <vector>

#include "byte_stream.h"
#include "code_page.h"
#include "compiled_script.h"
#include "memory_script_source.h"
#include "reporter.h"
#include "script_entry_points.h"
#include "script_module.h"
#include "script_text.h"

namespace {

constexpr int32_t kErrorTempFile = 184;
constexpr int32_t kErrorAspEndMissing = 203;
constexpr int32_t kErrorAspDirective = 204;
constexpr int32_t kErrorNoMemory = 222;
constexpr int32_t kWarningNoCodePage = 92;

const char kDirective[] = "@Language=Javascript";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `word` (lower case) occurs in the text from `from` on, ASCII case
// ignored; npos when it does not.
size_t FindIgnoringCase(const std::string& text, const char* word, size_t from) {
  const std::string w(word);
  for (size_t at = from; at + w.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < w.size() && Lower(text[at + i]) == w[i]) ++i;
    if (i == w.size()) return at;
  }
  return std::string::npos;
}

// The directive names JavaScript: after its '@' come "Language", "=" and
// "Javascript", in this order.
bool NamesJavascript(const std::string& block) {
  size_t start = 0, end = block.size();
  while (start < end && static_cast<unsigned char>(block[start]) <= ' ') ++start;
  while (end > start && static_cast<unsigned char>(block[end - 1]) <= ' ') --end;
  if (start == end || block[start] != '@') return false;
  size_t at = FindIgnoringCase(block, "language", start);
  if (at == std::string::npos || at >= end) return false;
  at = block.find('=', at + 8);
  if (at == std::string::npos || at >= end) return false;
  at = FindIgnoringCase(block, "javascript", at + 1);
  return at != std::string::npos && at + 10 <= end;
}

int32_t CountLines(const std::string& text, size_t from, size_t to) {
  int32_t lines = 0;
  for (size_t i = from; i < to; ++i) lines += text[i] == '\n' ? 1 : 0;
  return lines;
}

// The page's text as UTF-16 units for the engine.
bool Utf16Slice(const std::string& bytes, int32_t code_page, TextSlice* slice) {
  String text(bytes.data(), static_cast<uint32_t>(bytes.size()), code_page);
  text.mute = true;
  if (!bytes.empty() && !text.ConvertToUtf16()) return false;
  return slice->InitFromUnits(text.length() / 2, reinterpret_cast<const char16_t*>(text.data()));
}

}  // namespace

bool ConvertAspPage(const String& page, File* output, bool compiled, Reportable* reportable) {
  const int32_t file = page.file_slot();
  const std::string bytes = ScriptTextBytes(page);
  const int32_t code_page = page.IsUtf16() ? kCodePageUtf8 : page.code_page();

  // Part 0 is the text before the first "<%", then come code blocks (odd
  // parts) and the literal after each (even parts); lines[i] is the line
  // part i starts on.
  std::vector<std::string> parts;
  std::vector<int32_t> lines;
  size_t open = bytes.find("<%");
  if (open == std::string::npos) {
    Reporter::ReportError(kErrorAspDirective, reportable, 1, file);
    return false;
  }
  parts.push_back(bytes.substr(0, open));
  lines.push_back(1);
  int32_t line = 1 + CountLines(bytes, 0, open);
  while (open != std::string::npos) {
    const size_t start = open + 2;
    const size_t next = bytes.find("<%", start);
    const size_t end = next == std::string::npos ? bytes.size() : next;
    const size_t close = bytes.find("%>", start);
    if (close == std::string::npos || close + 2 > end || bytes.find("%>", close + 2) < end) {
      Reporter::ReportError(kErrorAspEndMissing, reportable, line, file);
      return false;
    }
    parts.push_back(bytes.substr(start, close - start));
    lines.push_back(line);
    line += CountLines(bytes, start, close + 2);
    parts.push_back(bytes.substr(close + 2, end - close - 2));
    lines.push_back(line);
    line += CountLines(bytes, close + 2, end);
    open = next;
  }

  if (!NamesJavascript(parts[1])) {
    Reporter::ReportError(kErrorAspDirective, reportable, lines[1], file);
    return false;
  }
  if (FindIgnoringCase(parts[1], "codepage=", 0) == std::string::npos) {
    Reporter::ReportWarning(kWarningNoCodePage, reportable, lines[1], file);
  }
  parts[1] = kDirective;

  uint8_t in_comment = 0;
  for (size_t i = 1; i < parts.size(); i += 2) {
    String block = ScriptTextFromBytes(parts[i], page);
    block.set_file_slot(file);
    String cleaned(block);
    int32_t block_line = lines[i];
    CleanScriptText(&block_line, &cleaned, reportable, &in_comment, true, block);
    parts[i] = ScriptTextBytes(cleaned);
    if (in_comment != 0) {
      // The comment runs on into the next block: the literal between keeps
      // only its line structure.
      std::string breaks;
      for (int32_t n = CountLines(parts[i + 1], 0, parts[i + 1].size()); n > 0; --n) {
        breaks += "\r\n";
      }
      parts[i + 1] = breaks;
    }
  }

  std::string text = parts[0];
  for (size_t i = 1; i < parts.size(); i += 2) text += "<%" + parts[i] + "%>" + parts[i + 1];
  const int64_t position = output->GetPosition();
  const uint32_t size = static_cast<uint32_t>(text.size());
  if (position < 0 || output->Write(size, text.data()) != size) {
    Reporter::ReportError(kErrorTempFile, reportable);
    return false;
  }

  // The page as the reader will run it: the engine translates and compiles
  // it.
  TextSlice units;
  MemoryScriptSource source;
  if (!Utf16Slice(text, code_page, &units) || !source.AddText(units)) {
    Reporter::ReportError(kErrorNoMemory, reportable);
    return false;
  }
  const ScriptSourceDescriptor descriptor{kScriptSourceAspPage, 0, 0,
                                          static_cast<int64_t>(units.Length())};
  CompiledScript script;
  ScriptError error;
  if (LoadScriptModule(descriptor, &source, script, error) != 0) {
    ReportScriptError(error, file, reportable);
    return true;  // the page stays as text
  }
  ByteStream module;
  WriteCompiledScript(module, script, code_page);
  std::vector<uint8_t> module_bytes(module.Count());
  if (!module.Ok()) {
    Reporter::ReportError(kErrorNoMemory, reportable);
    return false;
  }
  if (!module_bytes.empty()) module.ReadRange(0, module.Count(), module_bytes.data());
  if (compiled) {
    const uint32_t count = static_cast<uint32_t>(module_bytes.size());
    if (!output->SetPosition(static_cast<uint64_t>(position)) ||
        output->Write(count, module_bytes.data()) != count ||
        !output->Truncate(static_cast<uint64_t>(position) + count)) {
      Reporter::ReportError(kErrorTempFile, reportable);
      return false;
    }
  }
  return true;
}
