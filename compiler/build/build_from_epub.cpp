/*
 * Unpacks an EPUB into a work folder, builds the package found in it and returns that build's
 * code.
 */
#include "build_from_epub.h"

#include "build_from_opf.h"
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
  // Remains the result when unpacking fails.
  int result = 2;
  if (epub.Unpack()) {
    result = BuildFromOpfConfined(epub.GetPackagePath(), output, options, epub.workFolder());
  } else {
    Reporter::ReportError(kErrorCannotUnpack, &report,
                          Reporter::RegisterText(source, kSlotKindFileName));
  }
  // Runs after success and failure alike, once the build no longer needs the folder.
  epub.Cleanup();
  return result;
}
