// Cleaning, function search and syntax check of script texts.
#include "script_text.h"

#include <string>
#include <vector>

#include "code_page.h"
#include "compiled_script.h"
#include "reporter.h"
#include "script_entry_points.h"

namespace {

constexpr int32_t kErrorStringNotClosed = 278;
constexpr int32_t kErrorBraceMissing = 279;
constexpr int32_t kErrorNoPrefix = 280;
constexpr int32_t kErrorCommentNotClosed = 281;
constexpr int32_t kErrorArgumentList = 282;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Gives the scanners below single bytes to search for ASCII marks. UTF-16 text becomes UTF-8,
// while text of another kind keeps its bytes and code page. Offsets found in the result therefore
// count these bytes, not the units of a UTF-16 original.
std::string ScriptTextBytes(const String& text) {
  if (text.kind() != kEncodingUtf16) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.length());
  }
  String copy(text.data(), text.length(), text.code_page());
  copy.mute = true;
  copy.ConvertToCodePage(kCodePageUtf8);
  return std::string(reinterpret_cast<const char*>(copy.data()), copy.length());
}

// Reverses ScriptTextBytes: `like` lends only its encoding and code page, so `bytes` must have
// come from a text of that same kind.
String ScriptTextFromBytes(const std::string& bytes, const String& like) {
  if (like.kind() != kEncodingUtf16)
    return String(bytes.data(), static_cast<uint32_t>(bytes.size()), like.code_page());
  String text(bytes.data(), static_cast<uint32_t>(bytes.size()), kCodePageUtf8);
  text.mute = true;
  text.ConvertToUtf16();
  text.mute = false;
  return text;
}

namespace {

std::string Trimmed(const std::string& line) {
  size_t start = 0, end = line.size();
  while (start < end && IsBlank(line[start])) ++start;
  while (end > start && IsBlank(line[end - 1])) --end;
  return line.substr(start, end - start);
}

// The end of the string opened by the quote at `at` (one past its closing
// quote), or npos when it does not close on the line. A backslash escapes
// the character after it.
size_t SkipString(const std::string& text, size_t at, size_t end) {
  const char quote = text[at];
  for (size_t i = at + 1; i < end; ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped character: in "a\"b" with its outer quotes, the quote at index 3 is
      // passed and the one at 5 closes, giving 6.
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    } else if (text[i] == '\n') {
      break;
    }
  }
  return std::string::npos;
}

// Removes comments from the line (see CleanScriptText). False after error
// 278.
bool StripComments(std::string* line, bool* in_comment, int32_t* comment_line, int32_t line_number,
                   Reportable* reportable, int32_t file) {
  size_t i = 0;
  // The line begins inside a block comment opened earlier. Without a close it is emptied but still
  // kept, so that the line count holds.
  if (*in_comment) {
    const size_t close = line->find("*/");
    if (close == std::string::npos) {
      line->clear();
      return true;
    }
    line->erase(0, close + 2);
    *in_comment = false;
  }
  while (i < line->size()) {
    const char c = (*line)[i];
    if (c == '"' || c == '\'') {
      const size_t after = SkipString(*line, i, line->size());
      if (after == std::string::npos) {
        Reporter::ReportError(kErrorStringNotClosed, reportable, line_number, file);
        return false;
      }
      i = after;
    } else if (c == '/' && i + 1 < line->size() && (*line)[i + 1] == '*') {
      const size_t close = line->find("*/", i + 2);
      if (close == std::string::npos) {
        line->erase(i);
        *in_comment = true;
        *comment_line = line_number;
        return true;
      }
      line->erase(i, close + 2 - i);
    } else if (c == '/' && i + 1 < line->size() && (*line)[i + 1] == '/') {
      line->erase(i);
    } else {
      ++i;
    }
  }
  return true;
}

// The word must be followed by a blank, tab or line end, so neither "functional" nor "function("
// counts. `at` may not exceed the text's size, or compare throws.
bool StartsFunction(const std::string& text, size_t at) {
  static const char kFunction[] = "function";
  if (text.compare(at, 8, kFunction) != 0 || at + 8 >= text.size()) return false;
  const char next = text[at + 8];
  return next == '\t' || next == '\n' || next == '\r' || next == ' ';
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '.' || c == '-';
}

// Skips blanks, tabs and line ends, counting lines.
size_t SkipSpace(const std::string& text, size_t at, int32_t* lines) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) {
    if (text[at] == '\n') ++*lines;
    ++at;
  }
  return at;
}

// Skips a quoted string that may span lines; npos when it does not close.
size_t SkipQuoted(const std::string& text, size_t at, int32_t* lines) {
  const char quote = text[at];
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\n') ++*lines;
    // A backslash before "\r\n" passes over only the '\r', so the '\n' is still counted as a line.
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    }
  }
  return std::string::npos;
}

}  // namespace

// Splits the text into lines, strips comments from each and joins them again. `line` moves forward
// by the leading lines dropped, so it ends as the number of the first line kept. `carry` takes an
// open block comment from one call to the next; when it is null, a comment still open at the end
// is error 281.
void CleanScriptText(int32_t* line, String* out, Reportable* reportable, uint8_t* carry,
                     bool keep_lines, const String& text) {
  const int32_t file = text.file_slot();
  std::string bytes = ScriptTextBytes(text);
  if (bytes.empty()) return;
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t cr = bytes.find_first_of("\r\n", start);
    if (cr == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, cr - start));
    // "\r\n" counts as one break, a lone '\r' or '\n' as one each; in "a\r\nb" the break is at 1
    // and the next line starts at 3.
    start = cr + (bytes[cr] == '\r' && cr + 1 < bytes.size() && bytes[cr + 1] == '\n' ? 2 : 1);
  }
  size_t first = 0;
  if (!keep_lines) {
    for (std::string& each : lines) each = Trimmed(each);
    while (first < lines.size() && lines[first].empty()) {
      ++first;
      ++*line;
    }
    // The whole line goes, with whatever follows the mark. With `line` at 10, a blank line and
    // then "<!--" leave `first` at 2 and `line` at 12.
    if (first < lines.size() && lines[first].compare(0, 4, "<!--") == 0) {
      ++first;
      ++*line;
    }
    while (lines.size() > first && lines.back().empty()) lines.pop_back();
    // Nothing is left to clean: `out` keeps its old value, though `line` has already moved.
    if (first == lines.size()) return;
  }
  bool in_comment = carry != nullptr && *carry != 0;
  int32_t comment_line = *line;
  for (size_t i = first; i < lines.size(); ++i) {
    // The result is not needed here: an unclosed string ends the work on its own line only, and
    // callers learn of it from the reportable.
    StripComments(&lines[i], &in_comment, &comment_line, *line + static_cast<int32_t>(i - first),
                  reportable, file);
  }
  if (in_comment && carry == nullptr) {
    Reporter::ReportError(kErrorCommentNotClosed, reportable, comment_line, file);
  }
  if (carry != nullptr) *carry = in_comment ? 1 : 0;
  std::string joined;
  for (size_t i = first; i < lines.size(); ++i) {
    // Whatever breaks the source used, the result has "\r\n", the only break at which
    // FindScriptFunctions looks for its next line.
    if (i > first) joined += "\r\n";
    joined += lines[i];
  }
  *out = ScriptTextFromBytes(joined, text);
  out->set_file_slot(file);
}

// Expects text cleaned by CleanScriptText, since an apostrophe or brace inside a comment would be
// taken for code. A function is recognised only where a line starts; other lines are skipped. The
// first error ends the search, and functions found before it stay in `scan`.
void FindScriptFunctions(ScriptBlockScan* scan, int32_t first_line, Reportable* reportable) {
  const std::string text = ScriptTextBytes(scan->text);
  const int32_t file = scan->text.file_slot();
  int32_t lines = 0;
  size_t at = 0;
  // Goes on after the next "\r\n"; false at the end of the text.
  auto next_line = [&]() {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    at = end + 2;
    ++lines;
    return true;
  };
  while (at < text.size()) {
    if (!StartsFunction(text, at)) {
      if (!next_line()) return;
      continue;
    }
    const size_t start = at;
    at = SkipSpace(text, at + 8, &lines);
    const size_t name_start = at;
    while (at < text.size() && IsNameChar(text[at])) ++at;
    const std::string name = text.substr(name_start, at - name_start);
    // A function without a name is no error; the search goes on at the next line.
    if (name.empty()) {
      if (!next_line()) return;
      continue;
    }
    if (name.size() < 2 || (name[0] != 'f' && name[0] != 'F') || name[1] != '_') {
      Reporter::ReportError(kErrorNoPrefix, reportable, first_line + lines, file);
      return;
    }
    at = SkipSpace(text, at, &lines);
    bool closed = false;
    if (at < text.size() && text[at] == '(') {
      // The list ends at the first ')' outside quotes, as nested parentheses are not counted. A
      // missing '(' leaves `closed` false, so it shares error 282 with an open list and a missing
      // '{'.
      for (++at; at < text.size() && !closed;) {
        if (text[at] == '"' || text[at] == '\'') {
          at = SkipQuoted(text, at, &lines);
          if (at == std::string::npos) break;
          continue;
        }
        if (text[at] == '\n') ++lines;
        closed = text[at++] == ')';
      }
    }
    if (closed) at = SkipSpace(text, at, &lines);
    if (!closed || at >= text.size() || text[at] != '{') {
      Reporter::ReportError(kErrorArgumentList, reportable, first_line + lines, file);
      return;
    }
    // The opening brace counts as 1: in "{ if (x) { y; } }" the depth goes 1, 2, 1, 0, and `at`
    // stops just past the last brace. Braces in quotes do not count.
    int32_t depth = 1;
    for (++at; at < text.size() && depth > 0;) {
      const char c = text[at];
      if (c == '"' || c == '\'') {
        at = SkipQuoted(text, at, &lines);
        if (at == std::string::npos) break;
        continue;
      }
      if (c == '\n') ++lines;
      if (c == '{') ++depth;
      if (c == '}') --depth;
      ++at;
    }
    // The scan has reached the end of the text by now, so the error names the last line, not the
    // line of the function.
    if (depth > 0) {
      Reporter::ReportError(kErrorBraceMissing, reportable, first_line + lines, file);
      return;
    }
    ScriptFunction* function = scan->functions.AppendNew();
    if (function == nullptr) {
      Reporter::ReportError(14, reportable);
      return;
    }
    function->name = ScriptTextFromBytes(name, scan->text);
    // Both are byte offsets into ScriptTextBytes(scan->text), from the word "function" to one past
    // the closing brace.
    function->start = static_cast<uint32_t>(start);
    function->end = static_cast<uint32_t>(at);
    // The rest of the closing brace's line is passed over.
    if (!next_line()) return;
  }
}

void ExtractScriptFunctions(const String& text, ScriptBlockScan* scan, int32_t* line,
                            Reportable* reportable) {
  // The earlier codes are set aside so that a nonzero last_error below can only come from this
  // script. They return if it adds none; otherwise the new code stands.
  const int32_t earlier_error = reportable->last_error;
  const int32_t earlier_warning = reportable->last_warning;
  reportable->last_error = 0;
  reportable->last_warning = 0;
  CleanScriptText(line, &scan->text, reportable, nullptr, false, text);
  // CleanScriptText has moved `line` past the dropped lines, so it now numbers the first line of
  // scan->text.
  if (reportable->last_error == 0) FindScriptFunctions(scan, *line, reportable);
  if (reportable->last_error == 0) reportable->last_error = earlier_error;
  if (reportable->last_warning == 0) reportable->last_warning = earlier_warning;
}

// Compiles the text only for its error message; the compiled script is dropped. Text that cannot
// be converted to UTF-16 is left without a message.
void CheckScriptText(const String& text, Reportable* reportable, const String& file,
                     int32_t line_offset, bool as_event) {
  String wide(text.data(), text.length(), text.code_page());
  wide.mute = true;
  if (wide.kind() != kEncodingUtf16 && !wide.ConvertToUtf16()) return;
  TextSlice slice;
  if (!slice.InitFromUnits(wide.length() / 2, reinterpret_cast<const char16_t*>(wide.data()))) {
    return;
  }
  TextSlice name;
  name.InitFromText(u"event");
  CompiledScript script;
  ScriptError error;
  if (CompileScriptFunction(slice, script, error, as_event ? &name : nullptr)) return;
  if (error.code == 0) return;  // the text could not even be held
  // Shifts the error from its line within the script by the caller's offset before it is reported.
  error.line += line_offset;
  ReportScriptError(error, Reporter::RegisterText(file, kSlotKindFileName), reportable);
}
