// ReadDocumentInfo: what a script source's HTML page says about its
// document, read with the engine's tag reader from the start of the page up
// to the body: the title (the text of DC:TITLE, each white-space run as one
// space; the TITLE element is not read), the language (the text of
// DC:LANGUAGE as a language tag, letter case ignored; 0 when unknown), and
// the information entries:
//   - every REFERENCE start tag inside GUIDE: {kind 2, type = its TYPE,
//     title = its TITLE, file position = its FILEPOS}; without a FILEPOS
//     the position is -1 and the link its HREF, or, when that is missing or
//     empty, its ONCLICK with position -2 (the link is a script); a
//     reference with neither a position nor a link is left out;
//   - every METADATA start tag with both HREF and FILEPOS: {kind 2,
//     "eBook Info", "eBook Info", FILEPOS}.
// BODY or </HEAD> ends the scan.
#ifndef FOLIVANE_COMPILER_SCRIPT_DOCUMENT_INFO_READER_H_
#define FOLIVANE_COMPILER_SCRIPT_DOCUMENT_INFO_READER_H_

#include <cstdint>

#include "script_source.h"
#include "storage.h"
#include "text_slice.h"

// Reads the page of `source` and appends its entries to `entries`; the title
// (emptied first) and the language are filled when given. False when an
// entry or the title could not be stored (the scan stops there; what was
// read is kept).
bool ReadDocumentInfo(ScriptSource& source, Storage<DocumentInfoEntry>& entries, TextSlice* title,
                      uint16_t* language);

#endif  // FOLIVANE_COMPILER_SCRIPT_DOCUMENT_INFO_READER_H_
