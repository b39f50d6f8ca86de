// Helpers for the extraction-device tests: a run of PDFParserDev over a PDF
// file exactly as sheetmine drives it, and queries on the resulting database.
#pragma once

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>
#include <stdlib.h>
#include <unistd.h>
#include <wx/filefn.h>
#include <wx/wxsqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "extraction_schema.h"
#include "pdf_parser_dev.h"
#include "sheetmine_runner.h"
#include "test_dir.h"

// `name` inside the test folder `dir`.
inline std::string PathIn(const TestDir& dir, const std::string& name) {
  return dir.path() + "/" + name;
}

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
  return RunDevice(
      pdf, dir, mode, [](int, PDFParserDev&) {}, last_page);
}

// The rows joined: fields by ',' and rows by ';'.
inline std::string QueryText(const std::string& db_path, const std::string& sql) {
  std::string text;
  for (const auto& row : QueryRows(db_path, sql)) {
    if (!text.empty()) text += ";";
    for (size_t i = 0; i < row.size(); ++i) text += (i ? "," : "") + row[i];
  }
  return text;
}
