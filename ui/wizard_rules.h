// The wizard's rules that need no window: the output type's names and file
// extension, the output path made when step 1 is left, the rename of step 6,
// the import progress line, and the help texts and pages of the steps.
#pragma once

#include <wx/string.h>

// "epub", "html", "tavr" for OUTPUT_EPUB, OUTPUT_HTML, OUTPUT_TAVR: the
// recent_book_type value and the output file's extension. "" for any other.
wxString BookTypeName(int type);
// The type stored as `name` (exact comparison); false for any other text.
bool ParseBookType(const wxString& name, int* type);

// The output path when step 1 is left: the PDF path with the type's
// extension when `outputPath` is empty, else `outputPath` (its folder and
// name) with the type's extension.
wxString OutputPathForType(const wxString& outputPath, const wxString& pdfPath, int type);

// Step 6's rename: `shown` (the output picker's text) with its file name
// replaced by `typed`, plus the type's extension when `typed` has none. ""
// when `typed` is empty (nothing changes).
wxString RenamedOutputPath(const wxString& shown, const wxString& typed, int type);

// The extractor's progress line "PN:<done>/<total>": the whole numbers after
// ':' and after '/'. False (nothing to show) without both characters, for a
// total that is not positive or pages done outside 0..total.
bool ParseImportProgress(const wxString& line, int* done, int* total);

// The tip of the "(?)" control of `step` (translated); "" for another step.
wxString StepHelpText(int step);
// The help book's page of `step`: "ch01.html".."ch06.html", "index.html"
// for any other.
wxString StepHelpPage(int step);
