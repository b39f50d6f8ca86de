// BookWriter: huffdic compression of the text records.
#include "book_writer.h"

// The huffdic coder is not part of the compiler yet: every book asking for it
// is told so and gets PalmDOC records instead.
bool BookWriter::CompressHuffdic(const uint8_t*, uint32_t) {
  Reporter::ReportInfo(kInfoHuffdicImpossible, this);
  return true;
}
