// The extraction database "data.sqlite": the one file through which sheetmine
// hands a PDF's content to folivane. This module is compiled into both programs
// and is the only place that knows the table layout.
//
// Tables, in creation order (the exact statements live in extraction_schema.cpp):
//   t_general            one row per run: PDF path, middle-page pixel size, page
//                        count, text rectangle as fractions 0..1 of the page
//   t_strings            text runs (filled by folivane's analysis)
//   t_fonts              one row per (font_num, font_size)
//   t_raw_chars          one row per recorded character, in drawing order
//   t_chars              one row per (charcode, font_num): first occurrence,
//                        captured sizes as "%d " list, the fix decision (flag
//                        0 keep, 1 new_string, 2 glyph image; sheetmine sets
//                        1 with the whole text for ligatures and with the
//                        /ActualText of a span for glyphs without text, the
//                        user decides the rest)
//   t_glyphs             one row per (charcode, font_num, font_size): bitmap as
//                        text, one character per pixel (coverage, 0 -> U+0100)
//   t_bookmarks          outline items depth first: level, title, page
//   t_colors             one row per text colour with its count and hex text
//   t_images             drawn regions "p%d_%d.jpg" in the folder "images"
//   t_processed_strings, v_strings_with_margin, v_strings_with_indent,
//   v_lines_indent       created empty here, filled by folivane's analysis
//   t_document_info      the PDF's document information: one row per entry
//                        that has a value (Title, Author, Subject, Keywords,
//                        Creator, Producer); added after the others, so an
//                        older database gains it when sheetmine reuses it
//
// Units: positions and sizes are pixels of the page rendered at the run's
// resolution, x to the right, y downwards; font sizes are whole pixels; colours
// are 0xRRGGBB; text is UTF-8 except t_fonts.font_name (the PDF's own bytes).
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>

// Table names and their creation statements, in creation order.
struct ExtractionTable {
  const char* name;
  const char* statement;
};
extern const ExtractionTable kExtractionTables[14];

// "insert into <table> values (?,...),(?,...),..." for `rows` rows of
// `columns` columns: the extractor and the analysis write their many rows
// several to a statement.
std::string InsertRowsSql(const char* table, int columns, int rows);

// Opens (creating when missing) the database at `path` and creates every table
// that does not exist yet; existing tables are never altered. Returns false on
// any database error; tables created before the error stay. The connection is
// closed before returning.
bool CreateExtractionSchema(const wxString& path);

// "page%d.jpg": the file name of a rendered page image (page 12 -> page12.jpg).
wxString MakePageImageName(int page);

// The family part of a font name: drops a subset prefix up to the first '+',
// cuts before the first '-', falls back to the whole name when that leaves
// nothing, then removes every "Bold" and then every "Italic".
// "ABCDEF+Times-Bold" -> "Times", "ArialBoldItalic" -> "Arial".
wxString StripFontName(const wxString& name);

// First UTF-16 unit of `name` shifted left by 10 plus the sum of the following
// units; 0 for the empty name. Equal stripped names give equal hashes.
int32_t HashFontName(const wxString& name);
