// Helpers for the extraction-device tests: a unique temporary folder, a run of
// PDFParserDev over a PDF file exactly as sheetmine drives it, and queries on
// the resulting database.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>
#include <wx/filefn.h>
#include <wx/wxsqlite3.h>

#include "extraction_schema.h"
#include "pdf_parser_dev.h"

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "s2devXXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void EnsureGlobalParams() {
  if (!globalParams) {
    globalParams = std::make_unique<GlobalParams>();
    globalParams->setErrQuiet(true);
  }
}

struct DeviceRun {
  bool opened = false;
  bool end_ok = false;
  int pages = 0;
  std::string db_path;
};

// Runs the device over `pdf` with its database in `dir` (database mode) or its
// page images not written (image mode: the bitmaps are checked by `on_page`).
// `last_page` 0 means the document's page count.
template <typename OnPage>
DeviceRun RunDevice(const std::string& pdf, const std::string& dir, const char* mode,
                    OnPage on_page, int last_page = 0, double dpi = 72) {
  EnsureGlobalParams();
  DeviceRun run;
  auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(pdf));
  if (!doc->isOk()) return run;
  PDFParserDev dev;
  dev.startDoc(doc.get());
  dev.setOutputMode(mode);
  dev.setOutputDirs(wxString::FromUTF8(dir.c_str()), '/');
  run.db_path = dir + "/data.sqlite";
  if (std::string(mode) == "database") {
    wxString db = wxString::FromUTF8(run.db_path.c_str());
    if (!wxFileExists(db)) CreateExtractionSchema(db);
    wxString error;
    if (!dev.openDatabase(db, &error)) return run;
    dev.setRegionCapture(true);
  }
  run.opened = true;
  run.pages = doc->getNumPages();
  dev.setLastPage(last_page > 0 ? last_page : run.pages);
  for (int p = 1; p <= run.pages; ++p) {
    doc->displayPage(&dev, p, dpi, dpi, 0, false, true, false);
    on_page(p, dev);
  }
  run.end_ok = dev.endDocument();
  return run;
}

inline DeviceRun RunDevice(const std::string& pdf, const std::string& dir,
                           const char* mode = "database", int last_page = 0) {
  return RunDevice(pdf, dir, mode, [](int, PDFParserDev&) {}, last_page);
}

// All rows of `sql` as texts (NULL as "NULL").
inline std::vector<std::vector<std::string>> Query(const std::string& db_path,
                                                   const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  wxSQLite3Database db;
  db.Open(wxString::FromUTF8(db_path.c_str()));
  wxSQLite3ResultSet rs = db.ExecuteQuery(sql.c_str());
  while (rs.NextRow()) {
    std::vector<std::string> row;
    for (int i = 0; i < rs.GetColumnCount(); ++i) {
      row.push_back(rs.IsNull(i) ? "NULL" : std::string(rs.GetAsString(i).utf8_str()));
    }
    rows.push_back(row);
  }
  rs.Finalize();
  db.Close();
  return rows;
}

// The rows joined: fields by ',' and rows by ';'.
inline std::string QueryText(const std::string& db_path, const std::string& sql) {
  std::string text;
  for (const auto& row : Query(db_path, sql)) {
    if (!text.empty()) text += ";";
    for (size_t i = 0; i < row.size(); ++i) text += (i ? "," : "") + row[i];
  }
  return text;
}

// Width and height of a baseline or progressive JPEG file from its frame
// header; false when the file is missing or is not a JPEG.
inline bool JpegSize(const std::string& path, int* w, int* h) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> d;
  int c;
  while ((c = fgetc(f)) != EOF) d.push_back(static_cast<uint8_t>(c));
  fclose(f);
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  size_t i = 2;
  while (i + 9 < d.size()) {
    if (d[i] != 0xFF) return false;
    uint8_t marker = d[i + 1];
    size_t len = (d[i + 2] << 8) | d[i + 3];
    if (marker >= 0xC0 && marker <= 0xC2) {
      *h = (d[i + 5] << 8) | d[i + 6];
      *w = (d[i + 7] << 8) | d[i + 8];
      return true;
    }
    i += 2 + len;
  }
  return false;
}
