// What the fuzz targets of the HTML conversion share: a reporter that prints
// nothing, and one document converted into a build context's text file as a
// front end converts a spine document, with the text read back afterwards.
#ifndef COMPILER_HTML_FUZZ_FUZZ_CONVERSION_H_
#define COMPILER_HTML_FUZZ_FUZZ_CONVERSION_H_

#include <cstdint>
#include <string>

#include "build_context.h"
#include "html_converter.h"
#include "reporter.h"

// Current for the whole run, so reported codes cost no output.
inline Reporter& Silent() {
  static Reporter* silent = new Reporter;
  return *silent;
}

// Loads the document at `path` (UTF-8) with LoadSourceText and converts it
// with ParseSource. The book text is read back at the end, so a write past
// what was converted would show (the target traps).
inline void ConvertChecked(BuildContext& context, HtmlConverter& converter, const std::string& path,
                           int32_t target_code_page, bool write_body_start) {
  String name;
  name.InitFromMultiByte(path.c_str(), 65001);
  StringScanner text;
  int32_t code_page = -1;
  if (converter.LoadSourceText(name, &text, &code_page, target_code_page))
    converter.ParseSource(&context.textFile, text, code_page, write_body_start);
  const int64_t end = context.textFile.GetPosition();
  context.textFile.SetPosition(0);
  char buffer[4096];
  int64_t total = 0;
  for (uint32_t n; (n = context.textFile.Read(sizeof buffer, buffer)) > 0;) total += n;
  if (end >= 0 && total != end) __builtin_trap();  // the file holds what was written
}

#endif  // COMPILER_HTML_FUZZ_FUZZ_CONVERSION_H_
