// Glyph bitmaps of the extraction database (t_glyphs) as images.
//
// A glyph is stored as text of w x h characters, one per pixel, row by row,
// whose code is the pixel's coverage; U+0100 stands for coverage 0 (text
// cannot hold the character 0).
#pragma once

#include <wx/string.h>

#include <vector>

// Registers the toolkit's PNG and JPEG image handlers, once per process.
// Safe from any thread: the workers save glyph images and debug drawings,
// and the toolkit's handler list itself is not guarded.
void EnsureImageHandlers();

// Exactly width x height coverage bytes: U+0100 gives 0, any other character
// its low 8 bits. Characters beyond width x height are ignored; missing ones
// give 0 (short data is padded, never read past its end). Negative sizes give
// an empty result.
std::vector<unsigned char> DecodeGlyphData(const wxString& data, int width, int height);

// Writes "g<font_num>-<font_size>-<charcode>.png" into `imagesDir` (with
// trailing '/') for every glyph of a character the user marked "use the
// glyph image" (t_chars.flag 2): black, with the coverage as alpha, an older
// file replaced. Glyphs of width or height 0 are skipped. Returns the number
// of images written; -1 when the database could not be read or an image could
// not be saved (the images already written stay). For the first image that
// could not be saved, *writeError (when given) names the file and the reason.
int ExportGlyphImages(const wxString& databasePath, const wxString& imagesDir,
                      wxString* writeError = nullptr);
