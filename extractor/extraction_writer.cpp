#include "extraction_writer.h"

#include <cmath>

#include "extraction_schema.h"
#include "jpeg_writer.h"
#include "sqlite_database.h"

namespace {

// A failure of the batch body that is not a database error (a region JPEG).
struct BatchFailure {
  wxString message;
};

// Runs `body` inside one transaction. Any failure rolls the whole transaction
// back, so a batch is either written completely or not at all.
template <typename Body>
bool RunTransaction(SqliteDatabase* db, const char* table, wxString* error, Body body) {
  error->clear();
  if (!db || !db->isOpen()) {
    *error = wxString::Format("%s: no database is open", table);
    return false;
  }
  try {
    db->begin();
    body();
    db->commit();
    return true;
  } catch (const SqliteError& e) {
    *error = wxString::Format("%s: %s", table, e.message());
  } catch (const BatchFailure& f) {
    *error = wxString::Format("%s: %s", table, f.message);
  }
  try {
    if (db->inTransaction()) db->rollback();
  } catch (const SqliteError&) {
    // The connection is unusable; the failure is already recorded.
  }
  return false;
}

// The font name is kept as the PDF's bytes; for the stripped name it is read
// as UTF-8, or byte by byte when it is not valid UTF-8.
wxString DecodeFontName(const std::string& name) {
  wxString s = wxString::FromUTF8(name.data(), name.size());
  if (s.empty() && !name.empty()) s = wxString::From8BitData(name.data(), name.size());
  return s;
}

}  // namespace

wxString HexColor(int color) {
  static const char kDigits[] = "0123456789ABCDEF";
  char hex[7];
  for (int i = 0; i < 6; ++i) hex[i] = kDigits[(color >> (20 - 4 * i)) & 0xF];
  hex[6] = '\0';
  return wxString(hex);
}

namespace {

constexpr int kRawCharColumns = 13;
// A book's characters go in this many rows to a statement: a row is a few
// hundred bytes of work for SQLite, a statement's run some thousands more.
// The rows keep their order, and so their rowids.
constexpr int kRawCharsPerInsert = 32;

// Binds `r` as the row whose first parameter is `first`.
void BindRawChar(SqliteStatement& st, int first, int64_t id, const RawCharRecord& r) {
  st.bind(first, id);
  st.bind(first + 1, static_cast<int>(r.charcode));
  st.bind(first + 2, r.font_num);
  st.bind(first + 3, static_cast<int64_t>(r.unicode));
  st.bind(first + 4, r.flag);
  st.bind(first + 5, r.x);
  st.bind(first + 6, r.y);
  st.bind(first + 7, r.w);
  st.bind(first + 8, r.h);
  st.bind(first + 9, r.page);
  st.bind(first + 10, r.font_size);
  st.bind(first + 11, r.color);
  st.bind(first + 12, r.baseline);
}

}  // namespace

bool ExtractionWriter::writeRawChars(const std::vector<RawCharRecord>& records, int64_t* next_id) {
  int64_t id = *next_id;
  bool ok = RunTransaction(db_, "t_raw_chars", &last_error_, [&] {
    size_t i = 0;
    if (records.size() >= kRawCharsPerInsert) {
      SqliteStatement many(*db_,
                           InsertRowsSql("t_raw_chars", kRawCharColumns, kRawCharsPerInsert).c_str());
      for (; i + kRawCharsPerInsert <= records.size(); i += kRawCharsPerInsert) {
        for (int k = 0; k < kRawCharsPerInsert; ++k) {
          BindRawChar(many, 1 + k * kRawCharColumns, id++, records[i + k]);
        }
        many.execute();
      }
    }
    if (i < records.size()) {
      SqliteStatement one(*db_, InsertRowsSql("t_raw_chars", kRawCharColumns, 1).c_str());
      for (; i < records.size(); ++i) {
        BindRawChar(one, 1, id++, records[i]);
        one.execute();
      }
    }
  });
  if (ok) *next_id = id;
  return ok;
}

bool ExtractionWriter::writeGlyphs(const std::vector<GlyphRecord>& records) {
  return RunTransaction(db_, "t_glyphs", &last_error_, [&] {
    SqliteStatement st(*db_, "insert into t_glyphs values (?,?,?,?,?,?,?);");
    for (const GlyphRecord& g : records) {
      st.bind(1, static_cast<int64_t>(g.charcode));
      st.bind(2, g.font_num);
      st.bind(3, g.font_size);
      st.bind(4, g.color);
      st.bind(5, g.w);
      st.bind(6, g.h);
      st.bind(7, g.data.c_str());  // already UTF-8
      st.execute();
    }
  });
}

bool ExtractionWriter::writeFontsAndChars(const FontMap& fonts, const CharMap& chars) {
  return RunTransaction(db_, "t_fonts/t_chars", &last_error_, [&] {
    // Ids run from 0 in a fresh database; on an existing one they continue
    // after the rows already there, so t_fonts' key never collides.
    int64_t id = db_->scalar("select coalesce(max(id)+1,0) from t_fonts;");
    SqliteStatement st(*db_, "insert into t_fonts values (?,?,?,?,?,?,?,?,?,?,?,?,?,?);");
    for (const auto& [key, font] : fonts) {
      wxString stripped = StripFontName(DecodeFontName(font.name));
      st.bind(1, int64_t{id++});
      st.bind(2, key.first);
      st.bind(3, font.name.c_str());  // the PDF's bytes, unchanged
      st.bind(4, font.bold ? 1 : 0);
      st.bind(5, font.italic ? 1 : 0);
      st.bind(6, key.second);
      st.bind(7, static_cast<int64_t>(font.count));
      st.bind(8, 0);
      st.bind(9, 0);
      st.bind(10, 0);
      st.bind(11, 0);
      st.bind(12, 0);
      st.bind(13, stripped);
      st.bind(14, static_cast<int>(HashFontName(stripped)));
      st.execute();
    }
    SqliteStatement sc(*db_, "insert or ignore into t_chars values (?,?,?,?,?,?,?,?,?,?,?);");
    for (const auto& [key, ch] : chars) {
      wxString sizes;
      for (int size : ch.sizes) sizes += wxString::Format("%d ", size);
      sc.bind(1, static_cast<int>(key.first));
      sc.bind(2, key.second);
      sc.bind(3, static_cast<int>(ch.unicode));
      sc.bind(4, ch.flag);
      sc.bind(5, ch.x);
      sc.bind(6, ch.y);
      sc.bind(7, ch.w);
      sc.bind(8, ch.h);
      sc.bind(9, ch.page);
      sc.bind(10, sizes);
      sc.bind(11, ch.replacement.c_str());  // already UTF-8
      sc.execute();
    }
  });
}

bool ExtractionWriter::writeColors(const ColorMap& colors) {
  return RunTransaction(db_, "t_colors", &last_error_, [&] {
    SqliteStatement st(*db_, "insert or ignore into t_colors values (?,?,?);");
    for (const auto& [color, count] : colors) {
      st.bind(1, color);
      st.bind(2, static_cast<int64_t>(count));
      st.bind(3, HexColor(color));
      st.execute();
    }
  });
}

bool ExtractionWriter::writeImages(const std::vector<DrawnRegion>& regions, int page,
                                   const RgbBitmapView& bitmap, const wxString& images_dir,
                                   int* next_number) {
  int number = *next_number;
  bool ok = RunTransaction(db_, "t_images", &last_error_, [&] {
    SqliteStatement st(*db_, "insert into t_images values (?,?,?,?,?,?,?);");
    std::vector<uint8_t> pixels;
    for (const DrawnRegion& r : regions) {
      wxString name = wxString::Format("p%d_%d.jpg", page, number);
      int w = r.xMax - r.xMin + 1;
      int h = r.yMax - r.yMin + 1;
      // The row covers in job pixels what the region covers in the bitmap.
      const double x0 = std::floor(r.xMin * bitmap.scale);
      const double y0 = std::floor(r.yMin * bitmap.scale);
      st.bind(1, name);
      st.bind(2, static_cast<int>(x0));
      st.bind(3, static_cast<int>(y0));
      st.bind(4, static_cast<int>(std::ceil((r.xMax + 1) * bitmap.scale) - x0));
      st.bind(5, static_cast<int>(std::ceil((r.yMax + 1) * bitmap.scale) - y0));
      st.bind(6, page);
      st.bind(7, r.kind);
      st.execute();
      if (w < 1 || h < 1 || r.xMin < 0 || r.yMin < 0 || r.xMax >= bitmap.width ||
          r.yMax >= bitmap.height || !bitmap.data) {
        throw BatchFailure{wxString::Format("%s lies outside the page bitmap", name)};
      }
      pixels.resize(static_cast<size_t>(w) * h * 3);
      for (int y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.data + static_cast<size_t>(r.yMin + y) * bitmap.row_size;
        std::copy(row + static_cast<size_t>(r.xMin) * 3, row + static_cast<size_t>(r.xMax + 1) * 3,
                  pixels.begin() + static_cast<size_t>(y) * w * 3);
      }
      JpegWriter jpeg(w, h, 75, 10);
      wxString path = images_dir + name;
      if (jpeg.writeFile(path.utf8_str(), pixels.data()) != 0) {
        throw BatchFailure{wxString::FromUTF8(jpeg.lastError().c_str())};
      }
      ++number;
    }
  });
  if (ok) *next_number = number;
  return ok;
}
