#include "extraction_writer.h"

#include <wx/wxsqlite3.h>

#include "extraction_schema.h"
#include "jpeg_writer.h"

namespace {

// A failure of the batch body that is not a database error (a region JPEG).
struct BatchFailure {
  wxString message;
};

// Runs `body` inside one transaction. Any failure rolls the whole transaction
// back, so a batch is either written completely or not at all.
template <typename Body>
bool RunTransaction(wxSQLite3Database* db, const char* table, wxString* error, Body body) {
  error->clear();
  if (!db || !db->IsOpen()) {
    *error = wxString::Format("%s: no database is open", table);
    return false;
  }
  try {
    db->Begin();
    body();
    db->Commit();
    return true;
  } catch (const wxSQLite3Exception& e) {
    *error = wxString::Format("%s: %s", table, e.GetMessage());
  } catch (const BatchFailure& f) {
    *error = wxString::Format("%s: %s", table, f.message);
  }
  try {
    if (!db->GetAutoCommit()) db->Rollback();
  } catch (const wxSQLite3Exception&) {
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

bool ExtractionWriter::writeRawChars(const std::vector<RawCharRecord>& records, int64_t* next_id) {
  int64_t id = *next_id;
  bool ok = RunTransaction(db_, "t_raw_chars", &last_error_, [&] {
    wxSQLite3Statement st =
        db_->PrepareStatement("insert into t_raw_chars values (?,?,?,?,?,?,?,?,?,?,?,?,?);");
    for (const RawCharRecord& r : records) {
      st.Bind(1, wxLongLong(id++));
      st.Bind(2, static_cast<int>(r.charcode));
      st.Bind(3, r.font_num);
      st.Bind(4, wxLongLong(static_cast<int64_t>(r.unicode)));
      st.Bind(5, r.flag);
      st.Bind(6, r.x);
      st.Bind(7, r.y);
      st.Bind(8, r.w);
      st.Bind(9, r.h);
      st.Bind(10, r.page);
      st.Bind(11, r.font_size);
      st.Bind(12, r.color);
      st.Bind(13, r.baseline);
      st.ExecuteUpdate();
      st.Reset();
    }
  });
  if (ok) *next_id = id;
  return ok;
}

bool ExtractionWriter::writeGlyphs(const std::vector<GlyphRecord>& records) {
  return RunTransaction(db_, "t_glyphs", &last_error_, [&] {
    wxSQLite3Statement st = db_->PrepareStatement("insert into t_glyphs values (?,?,?,?,?,?,?);");
    for (const GlyphRecord& g : records) {
      st.Bind(1, wxLongLong(static_cast<int64_t>(g.charcode)));
      st.Bind(2, g.font_num);
      st.Bind(3, g.font_size);
      st.Bind(4, g.color);
      st.Bind(5, g.w);
      st.Bind(6, g.h);
      st.Bind(7, g.data.c_str());  // already UTF-8
      st.ExecuteUpdate();
      st.Reset();
    }
  });
}

bool ExtractionWriter::writeFontsAndChars(const FontMap& fonts, const CharMap& chars) {
  return RunTransaction(db_, "t_fonts/t_chars", &last_error_, [&] {
    // Ids run from 0 in a fresh database; on an existing one they continue
    // after the rows already there, so t_fonts' key never collides.
    int64_t id = db_->ExecuteScalar("select coalesce(max(id)+1,0) from t_fonts;");
    wxSQLite3Statement st =
        db_->PrepareStatement("insert into t_fonts values (?,?,?,?,?,?,?,?,?,?,?,?,?,?);");
    for (const auto& [key, font] : fonts) {
      wxString stripped = StripFontName(DecodeFontName(font.name));
      st.Bind(1, wxLongLong(id++));
      st.Bind(2, key.first);
      st.Bind(3, font.name.c_str());  // the PDF's bytes, unchanged
      st.Bind(4, font.bold ? 1 : 0);
      st.Bind(5, font.italic ? 1 : 0);
      st.Bind(6, key.second);
      st.Bind(7, wxLongLong(font.count));
      st.Bind(8, 0);
      st.Bind(9, 0);
      st.Bind(10, 0);
      st.Bind(11, 0);
      st.Bind(12, 0);
      st.Bind(13, stripped);
      st.Bind(14, static_cast<int>(HashFontName(stripped)));
      st.ExecuteUpdate();
      st.Reset();
    }
    wxSQLite3Statement sc =
        db_->PrepareStatement("insert or ignore into t_chars values (?,?,?,?,?,?,?,?,?,?,?);");
    for (const auto& [key, ch] : chars) {
      wxString sizes;
      for (int size : ch.sizes) sizes += wxString::Format("%d ", size);
      sc.Bind(1, static_cast<int>(key.first));
      sc.Bind(2, key.second);
      sc.Bind(3, static_cast<int>(ch.unicode));
      sc.Bind(4, ch.flag);
      sc.Bind(5, ch.x);
      sc.Bind(6, ch.y);
      sc.Bind(7, ch.w);
      sc.Bind(8, ch.h);
      sc.Bind(9, ch.page);
      sc.Bind(10, sizes);
      sc.Bind(11, ch.replacement.c_str());  // already UTF-8
      sc.ExecuteUpdate();
      sc.Reset();
    }
  });
}

bool ExtractionWriter::writeColors(const ColorMap& colors) {
  return RunTransaction(db_, "t_colors", &last_error_, [&] {
    wxSQLite3Statement st = db_->PrepareStatement("insert or ignore into t_colors values (?,?,?);");
    for (const auto& [color, count] : colors) {
      st.Bind(1, color);
      st.Bind(2, wxLongLong(count));
      st.Bind(3, HexColor(color));
      st.ExecuteUpdate();
      st.Reset();
    }
  });
}

bool ExtractionWriter::writeImages(const std::vector<DrawnRegion>& regions, int page,
                                   const RgbBitmapView& bitmap, const wxString& images_dir,
                                   int* next_number) {
  int number = *next_number;
  bool ok = RunTransaction(db_, "t_images", &last_error_, [&] {
    wxSQLite3Statement st = db_->PrepareStatement("insert into t_images values (?,?,?,?,?,?,?);");
    std::vector<uint8_t> pixels;
    for (const DrawnRegion& r : regions) {
      wxString name = wxString::Format("p%d_%d.jpg", page, number);
      int w = r.xMax - r.xMin + 1;
      int h = r.yMax - r.yMin + 1;
      st.Bind(1, name);
      st.Bind(2, r.xMin);
      st.Bind(3, r.yMin);
      st.Bind(4, w);
      st.Bind(5, h);
      st.Bind(6, page);
      st.Bind(7, r.kind);
      st.ExecuteUpdate();
      st.Reset();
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
