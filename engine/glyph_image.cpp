/*
 * Decoding yields an empty vector and exporting -1, whatever the arguments.
 */
#include "glyph_image.h"

std::vector<unsigned char> DecodeGlyphData(const wxString&, int, int) { return {}; }
int ExportGlyphImages(const wxString&, const wxString&) { return -1; }
