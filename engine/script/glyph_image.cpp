#include "glyph_image.h"

#include <unistd.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/wxsqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "file_sink.h"
#include "sqlite_initializer.h"
#include "work_database.h"

void EnsureImageHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
  });
}

std::vector<unsigned char> DecodeGlyphData(const wxString& data, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<unsigned char> coverage(size, 0);
  size_t i = 0;
  for (wxString::const_iterator it = data.begin(); it != data.end() && i < size; ++it, ++i) {
    const wxUniChar c = *it;
    coverage[i] = c.GetValue() == 0x100 ? 0 : static_cast<unsigned char>(c.GetValue() & 0xff);
  }
  return coverage;
}

namespace {

// Black everywhere, the coverage as alpha. wxImage takes the alpha buffer
// over and frees it with free().
// The PNG is made in memory and written through a CFileSink: the toolkit's
// PNG writer does not look at the results of its writes, so on a full disk
// it would report a cut-off file as saved. Returns the errno of a failed
// write, EIO when the image could not be made, 0 on success.
int SaveGlyphPng(const std::vector<unsigned char>& coverage, int width, int height,
                 const wxString& path) {
  wxImage image(width, height, true);
  unsigned char* alpha = static_cast<unsigned char*>(std::malloc(coverage.size()));
  if (!alpha) return ENOMEM;
  std::memcpy(alpha, coverage.data(), coverage.size());
  image.SetAlpha(alpha);
  EnsureImageHandlers();
  wxLogNull quiet;  // the result tells the caller
  wxMemoryOutputStream png;
  if (!image.SaveFile(png, wxBITMAP_TYPE_PNG)) return EIO;
  CFileSink file(path.fn_str());
  const wxStreamBuffer* bytes = png.GetOutputStreamBuffer();
  file.Write(bytes->GetBufferStart(), bytes->GetIntPosition());
  file.CloseFile();
  if (file.GetErrno() != 0) ::unlink(path.fn_str());  // no cut-off image stays
  return file.GetErrno();
}

}  // namespace

int ExportGlyphImages(const wxString& databasePath, const wxString& imagesDir,
                      wxString* writeError) {
  int written = 0;
  bool allSaved = true;
  CSQLiteInitializer::Get();
  try {
    wxSQLite3Database db;
    db.Open(databasePath, wxEmptyString, WXSQLITE_OPEN_READONLY);
    // The text runs may still be going into t_strings.
    db.SetBusyTimeout(kJobReadWaitMs);
    // Most documents have no character the user wants shown as its glyph,
    // and the join below would read every glyph of the document to find
    // none. (The question names t_glyphs as well, so that a database
    // without it still fails.)
    if (!db.ExecuteQuery("select 1 from t_chars where flag=2 and exists(select 1 from t_glyphs) "
                         "limit 1;")
             .NextRow()) {
      return 0;
    }
    wxSQLite3ResultSet rows = db.ExecuteQuery(
        "select g.* from t_chars as c inner join t_glyphs as g on  c.font_num=g.font_num and "
        "g.charcode=c.charcode where flag=2;");
    while (rows.NextRow()) {
      const int width = rows.GetInt("w");
      const int height = rows.GetInt("h");
      if (width <= 0 || height <= 0) continue;  // nothing to draw
      const wxString name = wxString::Format("g%d-%d-%d.png", rows.GetInt("font_num"),
                                             rows.GetInt("font_size"), rows.GetInt("charcode"));
      const auto coverage = DecodeGlyphData(rows.GetAsString("data"), width, height);
      const int error = SaveGlyphPng(coverage, width, height, imagesDir + name);
      if (error == 0) {
        ++written;
      } else {
        if (allSaved && writeError) {
          *writeError = wxString::Format("Could not write %s: %s", imagesDir + name,
                                         wxString(std::strerror(error)));
        }
        allSaved = false;
      }
    }
  } catch (const wxSQLite3Exception&) {
    return -1;
  }
  return allSaved ? written : -1;
}
