// Fuzz target: arbitrary bytes as a source document, read by
// HtmlConverter::LoadSourceText and converted by ParseSource into a build
// context's text file, as a front end converts a spine document.
//
// Input: one control byte, then the document. The control byte picks the
// file's extension (html, xhtml, xml, txt), the target code page (none,
// 1252, UTF-8) and whether the body start tag is written. The book text is
// read back at the end, so a write past what was converted would show.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  Silent();
  static const char* const kExtensions[] = {"html", "xhtml", "xml", "txt"};
  static const int32_t kTargets[] = {-1, 1252, 65001, -1};
  const uint8_t control = data[0];
  const std::string path =
      "/tmp/html_converter_fuzz_" + std::to_string(getpid()) + "." + kExtensions[control & 3];
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);

  {
    BuildContext context;
    if (context.ResetForBuild(true)) {
      HtmlConverter converter(&context);
      ConvertChecked(context, converter, path, kTargets[(control >> 2) & 3], (control & 0x10) != 0);
    }
  }
  std::remove(path.c_str());
  return 0;
}
