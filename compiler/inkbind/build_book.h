// BuildBook: the last step of every build. The driver has converted all
// documents into the build context's text file and filled the context with
// metadata, links, media and index data; BuildBook closes the text, resolves
// the links and the start-reading location, and drives the book writer:
// extended header, cover and thumbnail, media records, index records,
// trailing entries, text records, layout records and the assembly of the
// book, which replaces the file at the output path only when the build did
// not fail.
#ifndef COMPILER_INKBIND_BUILD_BOOK_H_
#define COMPILER_INKBIND_BUILD_BOOK_H_

#include <cstdint>

#include "book_model_records.h"
#include "build_context.h"
#include "core_string.h"
#include "storage.h"

// Book types of record 0.
constexpr uint32_t kBookTypeBook = 2;
constexpr uint32_t kBookTypePlainText = 517;  // no "</body></html>" is added

// What the main build step needs of one run.
struct BookSettings {
  String outputPath;
  uint32_t compression = 2;
  uint32_t bookType = kBookTypeBook;
  uint16_t language = 0;  // 0 for an HTML source
  int32_t codePage = 65001;
  bool resizeImages = true;
  bool minimiseVersion = true;
};

// Writes the book and reports the outcome (info 27, 28 or 29). Returns 0
// (built), 1 (built with warnings: the context's, or the index tables') or 2
// (failed: no title, errors recorded during the conversion or in any step
// here; the file at the output path is then left as it was). The context's
// link lists, break lists and index set are released.
int BuildBook(BuildContext& context, const BookSettings& settings);

// Info 29 (the book could not be generated), and the result 2.
int ReportBuildFailure(BuildContext& context);

// The frame layout runs and flow sections of the context for the book
// writer: none for a book without frames; otherwise one run per section
// layout (its tree, start, and the has-frames and reachable bytes as keep
// flags) and the documents as flow sections, followed by the closing entry.
// False when memory ran out.
bool MakeLayoutRuns(BuildContext& context, Storage<FrameLayoutRun>* runs,
                    Storage<FlowSection>* sections);

#endif  // COMPILER_INKBIND_BUILD_BOOK_H_
