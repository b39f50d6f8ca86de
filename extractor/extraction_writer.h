// ExtractionWriter: puts the device's gathered rows into the extraction
// database. Every write runs in one explicit transaction with one prepared
// statement; on a database error the transaction is rolled back as a whole,
// the method returns false and lastError() names the table and the wrapper's
// message. The writer never throws and never prints; the device reports.
//
// Re-running on an existing database: t_chars and t_colors keep the row that
// is already there for a key ("insert or ignore"), and t_fonts ids continue
// after the largest id present, so a second document never fails on their
// primary keys and loses none of its other rows.
//
// The writer does not own the connection. One thread.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extraction_records.h"
#include "region_tracker.h"

class SqliteDatabase;

// A page bitmap to cut region images from: RGB, 3 bytes per pixel.
struct RgbBitmapView {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int row_size = 0;
  double scale = 1;  // job pixels per bitmap pixel, for the rows' boxes
};

class ExtractionWriter {
 public:
  explicit ExtractionWriter(SqliteDatabase* db) : db_(db) {}

  // t_raw_chars; ids run from *next_id, which is advanced only on success.
  bool writeRawChars(const std::vector<RawCharRecord>& records, int64_t* next_id);
  bool writeGlyphs(const std::vector<GlyphRecord>& records);
  // t_fonts in ascending (font number, size) order, then t_chars in ascending
  // (code, font number) order, in one transaction.
  bool writeFontsAndChars(const FontMap& fonts, const CharMap& chars);
  bool writeColors(const ColorMap& colors);
  // One t_images row per region, named "p%d_%d.jpg" with `page` and a number
  // counted from *next_number (advanced only on success), and the region cut
  // out of `bitmap` as a JPEG (quality 75, smoothing 10) in `images_dir`
  // (which ends with a separator); the row's box is the region's, times the
  // bitmap's scale. A JPEG that cannot be written fails the whole batch like
  // a database error.
  bool writeImages(const std::vector<DrawnRegion>& regions, int page, const RgbBitmapView& bitmap,
                   const wxString& images_dir, int* next_number);

  const wxString& lastError() const { return last_error_; }

 private:
  SqliteDatabase* db_;
  wxString last_error_;
};

// "RRGGBB" in upper-case hexadecimal, red first.
wxString HexColor(int color);
