// Fuzz target: arbitrary bytes as a dictionary page, converted with an index
// set in the build context (so the idx and tei-ms mark-up reaches the index
// handlers), then the index stage writes the set into a database in memory,
// as the main build step does.
//
// Input: one control byte, then the document. Bit 0 picks the book's code
// page (1252 or UTF-8, whose keys are 16-bit), bit 1 whether the package
// names "main" as its default lookup index and key.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_conversion.h"
#include "index_stage.h"
#include "record_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  Silent();
  const uint8_t control = data[0];
  const int32_t code_page = (control & 1) ? 65001 : 1252;
  const String default_name = (control & 2) ? String(u"main") : String();
  const std::string path = "/tmp/index_markup_fuzz_" + std::to_string(getpid()) + ".html";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);

  {
    BuildContext context;
    if (context.ResetForBuild(true) &&
        context.CreateIndexSet(code_page, 0x409, default_name, default_name)) {
      HtmlConverter converter(&context);
      ConvertChecked(context, converter, path, code_page, false);
      std::unique_ptr<RecordDatabase> database =
          OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
      int32_t results[kIndexResultCount];
      if (database && context.indexSet) {
        WriteIndexSet(*context.indexSet, database.get(), context.defaultLookupIndex,
                      context.defaultLookupKey, results);
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
