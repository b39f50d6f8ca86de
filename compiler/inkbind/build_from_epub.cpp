#include "build_from_epub.h"

#include "build_from_opf.h"
#include "console_output.h"
#include "epub_source.h"
#include "reporter.h"

namespace {

constexpr int32_t kErrorCannotUnpack = 191;
constexpr int32_t kInfoUnpacking = 39;

}  // namespace

int BuildFromEpub(const String& source, const String& output, const BuildOptions& options) {
  Reportable report;
  EpubSource epub;
  epub.SetSourcePath(source);
  Reporter::ReportInfo(kInfoUnpacking, &report);
  int result = 2;
  if (epub.Unpack()) {
    result = BuildFromOpfConfined(epub.GetPackagePath(), output, options, epub.workFolder());
  } else {
    Reporter::ReportError(kErrorCannotUnpack, &report,
                          Reporter::RegisterText(source, kSlotKindFileName));
    // The catalogue's message does not say why; a limit passed is worth
    // knowing (the archive is hostile, or too big for the compiler).
    if (epub.limitPassed() == EpubSource::kEntryCount) {
      PrintText("     the archive holds more than 65535 entries (the limit of entries)\n");
    } else if (epub.limitPassed() == EpubSource::kUnpackedBytes) {
      PrintText("     the archive unpacks to more than 1 GiB (the limit of unpacked bytes)\n");
    }
  }
  epub.Cleanup();
  return result;
}
