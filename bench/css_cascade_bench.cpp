// Times the conversion of one large generated page by the HTML converter,
// without a style sheet and with a 20,000-rule sheet in its head, in the same
// run. Built and run by bench/css_cascade.sh.
//
//   css_cascade_bench FOLDER [RULES [SECTIONS]]
//
// The page has SECTIONS sections of ten elements each (50,000 elements by
// default), with classes from a thousand names and an id each; the sheet
// (RULES rules, 20,000 by default) mixes id, class, element-and-class,
// grouped and pseudo-class selectors, so every element matches a few rules
// and the index must find them among all. Prints one line per conversion:
// "<name> <seconds> <book-text bytes>", then the sheet's parse time.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "build_context.h"
#include "css_style_sheet.h"
#include "html_converter.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Sheet(int rules) {
  std::string css;
  for (int n = 0; n < rules; ++n) {
    const std::string k = std::to_string(n % 1000), id = std::to_string(n / 4);
    switch (n % 4) {
      case 0:
        css += "#d" + id + " { margin-top: " + std::to_string(n % 17) + "px; color: #" +
               std::to_string(100 + n % 900) + " }\n";
        break;
      case 1:
        css += ".s" + k + ", .h" + k + " { text-align: center; font-family: \"Times\", serif }\n";
        break;
      case 2:
        css += "p.p" + k + " { font-size: " + std::to_string(8 + n % 30) +
               "pt; margin-left: 1em; text-indent: 2px }\n";
        break;
      default:
        css += ".c" + k + ":hover { text-decoration: underline } span.c" + k + ", li.l" + k +
               " { font-weight: bold; margin-bottom: 0.5em }\n";
        break;
    }
  }
  return css + "p { line-height: 1.5 } a:link { color: blue } { page-break-after: avoid }\n";
}

std::string Body(int sections) {
  std::string body;
  for (int n = 0; n < sections; ++n) {
    const std::string k = std::to_string(n % 1000), id = std::to_string(n);
    body += "<div class=\"s" + k + "\" id=\"d" + id + "\"><h2 class=\"h" + k + "\">Title " + id +
            "</h2><p class=\"p" + k + "\">Some text <span class=\"c" + k +
            "\">span</span> <b>bold</b> <i>it</i> <em>em</em> <a href=\"http://x.example/" + id +
            "\">link</a></p><ul><li class=\"l" + k + "\">item</li></ul></div>\n";
  }
  return body;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

// Converts the page as a front end converts a spine document; false when it
// does not convert.
bool Convert(const std::string& path, double* seconds, int64_t* bytes) {
  BuildContext context;
  if (!context.ResetForBuild(true)) return false;
  HtmlConverter converter(&context);
  String name;
  name.InitFromMultiByte(path.c_str(), 65001);
  const auto start = std::chrono::steady_clock::now();
  StringScanner text;
  int32_t code_page = -1;
  bool ok = converter.LoadSourceText(name, &text, &code_page, -1) &&
            converter.ParseSource(&context.textFile, text, code_page, true);
  *seconds = Seconds(start);
  *bytes = context.textFile.GetPosition();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: css_cascade_bench FOLDER [RULES [SECTIONS]]\n");
    return 1;
  }
  const std::string folder = argv[1];
  const int rules = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int sections = argc > 3 ? std::atoi(argv[3]) : 5000;
  const std::string sheet = Sheet(rules), body = Body(sections);
  const std::string plain = folder + "/plain.html", styled = folder + "/styled.html";
  if (!WriteFile(plain, "<html><head><title>t</title></head><body>\n" + body + "</body></html>") ||
      !WriteFile(styled, "<html><head><title>t</title><style>\n" + sheet +
                             "</style></head><body>\n" + body + "</body></html>")) {
    std::fprintf(stderr, "css_cascade_bench: cannot write into %s\n", folder.c_str());
    return 1;
  }
  std::printf("page: %d elements; sheet: %d rules, %zu bytes\n", sections * 10, rules,
              sheet.size());

  const struct {
    const char* name;
    const std::string& path;
  } kRuns[] = {{"without-sheet", plain}, {"with-sheet", styled}};
  for (const auto& run : kRuns) {
    double seconds;
    int64_t bytes;
    if (!Convert(run.path, &seconds, &bytes)) {
      std::fprintf(stderr, "css_cascade_bench: %s did not convert\n", run.name);
      return 1;
    }
    std::printf("%s %.3f %lld\n", run.name, seconds, static_cast<long long>(bytes));
  }

  CssStyleSheet alone;
  String text(sheet.data(), static_cast<uint32_t>(sheet.size()), 1252);
  const auto start = std::chrono::steady_clock::now();
  alone.ParseText(text);
  std::printf("sheet-parse %.3f %u\n", Seconds(start), alone.RuleCount());
  return 0;
}
