// The small writers of the book text that the build drivers share. Every book
// text in the build context's text file has one shape:
//
//   <html><head><guide>the guide references</guide></head><body ...>
//   the converted documents (each followed by <tvx:pagebreak/> where the
//   driver asks for one) </body></html>
//
// where the closing tags come from the main build step. These functions write
// the head, the body start tag taken from the first document, a page that
// shows one picture, and convert one document into the text.
//
// Failures are reported through the converter or the build context that saw
// them and give false; nothing throws.
#ifndef COMPILER_INKBIND_BOOK_TEXT_H_
#define COMPILER_INKBIND_BOOK_TEXT_H_

#include <cstdint>

#include "build_context.h"
#include "core_string.h"
#include "file.h"

// Writes "<html><head><guide>", the context's guide references passed through
// a converter on the context (links in them become link references like a
// document's), and "</guide></head>". False when a write failed (error 23).
bool WriteBookHead(File* text_file, BuildContext& context);

// Reads the document in `code_page` and starts the book text with it: a
// document record, the head, and the document's body start tag with its
// attributes. False when the document cannot be read (nothing is written)
// or has no body (error 166).
bool StartBookWithFirstDocument(BuildContext& context, const String& path, int32_t code_page);

// Converts a page showing the picture (centred, its path URL-encoded as the
// source) into the book text, followed by "<tvx:pagebreak/>"; the picture is
// embedded on the way. The page is made in `code_page` (-1: the path's);
// error 189 and false when it cannot be converted to it.
bool WriteImagePage(const String& picture, BuildContext& context, int32_t code_page);
// The source of that page, in the path's encoding: every byte of the path's
// UTF-8 form other than letters, digits, '-', '.', '/' and '_' as "%XX".
String ImagePageText(const String& picture);

// Converts one document into the book text in `code_page`: markup through the
// HTML converter (with its body start tag when write_body_start), any other
// text copied as it is. With page_break, "<tvx:pagebreak/>" follows the
// document. True when it converted: the converter recorded no error, or only
// XML parsing errors (18 to 31), which are reported and do not fail it.
bool ConvertPackageDocument(BuildContext& context, const String& path, int32_t code_page,
                            bool write_body_start, bool page_break);

// Each name of a ';'-separated list of authors, trimmed, as an author
// record (100) of the book; empty names are skipped.
void CollectAuthorRecords(BuildContext& context, const String& authors, int32_t code_page);

// Converts the ASP page (its text in the book's code page) into the
// slave-frame text under a document record of its own, which *number names;
// compiled when the package asks for it. A page converted before is left as
// it is (true). False when the conversion recorded an error in the context.
bool ConvertAspDocument(const String& path, BuildContext& context, const String& text,
                        int32_t* number);

#endif  // COMPILER_INKBIND_BOOK_TEXT_H_
