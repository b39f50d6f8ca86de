// Fuzz target: arbitrary bytes as a style sheet, then a small styled document
// converted with it by the HTML converter, and the sheet written back.
//
// Input: one control byte, then the sheet. The control byte picks the
// sheet's encoding (Windows-1252, UTF-8, Shift-JIS, UTF-16) and whether it
// comes in as a file (LoadFile, its byte-order mark and "@charset" deciding
// the encoding, converted to the page's code page or not) or as the text of
// a style element (ParseText). The page is UTF-8 or Windows-1252 and holds
// the elements and attributes the renderer treats differently. The book text
// is read back at the end, so a write past what was converted would show.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "css_style_sheet.h"
#include "file_byte_sink.h"
#include "fuzz_conversion.h"

namespace {

const char kPage[] =
    "<html><head><title>t</title><style>p.x { margin: 1em 2px }</style></head><body>"
    "<h1 id=\"t\" title=\"h\" class=\"x\">a</h1><p class=\"x\" style=\"color: red; "
    "font-family: &quot;Courier New&quot;\">b<span class=\"c\">c</span></p>"
    "<div style=\"page-break-before: always; margin-left: 2em; text-indent: 1em\">d</div>"
    "<table class=\"c\"><tr><td style=\"background-color: #fff\">e</td></tr></table>"
    "<ul><li>f</li></ul><a href=\"http://x.example/\">g</a><a name=\"n\">h</a>"
    "<font face=\"Arial\" size=\"2\">i</font><b>j</b><sup>k</sup><blockquote>l</blockquote>"
    "<div class=\"x\"><div>m</div>n</div><img src=\"none.png\"/><br/>\xC3\xA9"
    "</body></html>";

// A byte sink that only counts.
class CountingSink : public FileByteSink {
 public:
  CountingSink() : FileByteSink(nullptr) {}
  bool IsOpen() override { return true; }
  uint32_t Write(const void*, uint32_t count) override {
    bytes += count;
    return count;
  }
  bool Rewind() override { return true; }
  uint64_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  Silent();
  static const int32_t kSheetCodePages[] = {1252, 65001, 932, 65002};
  const uint8_t control = data[0];
  const int32_t sheet_code_page = kSheetCodePages[control & 3];
  const bool as_file = (control & 4) != 0;
  const int32_t page_code_page = (control & 8) != 0 ? 1252 : 65001;
  const std::string base = "/tmp/css_sheet_fuzz_" + std::to_string(getpid());

  std::FILE* file = std::fopen((base + ".html").c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(kPage, 1, sizeof kPage - 1, file);
  std::fclose(file);
  if (as_file) {
    file = std::fopen((base + ".css").c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
  }

  {
    BuildContext context;
    if (context.ResetForBuild(true)) {
      HtmlConverter converter(&context);
      if (as_file) {
        String name;
        name.InitFromMultiByte((base + ".css").c_str(), 65001);
        converter.styleSheet.LoadFile(name, sheet_code_page,
                                      (control & 16) != 0 ? page_code_page : -1);
      } else {
        String sheet(data + 1, static_cast<uint32_t>(size - 1), sheet_code_page);
        converter.styleSheet.ParseText(sheet);
      }
      ConvertChecked(context, converter, base + ".html", page_code_page, true);

      CountingSink sink;
      converter.styleSheet.WriteText(sink);
    }
  }
  std::remove((base + ".html").c_str());
  if (as_file) std::remove((base + ".css").c_str());
  return 0;
}
