#include "pdf_parser_dev.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <wx/wxsqlite3.h>

namespace {
SplashColor kPaperWhite = {255, 255, 255};
}  // namespace

PDFParserDev::PDFParserDev()
    : SplashOutputDev(splashModeRGB8, 1, false, kPaperWhite, true) {}

PDFParserDev::~PDFParserDev() {
  if (db_ && db_->IsOpen()) {
    try {
      db_->Close();
    } catch (const wxSQLite3Exception&) {
      // Closing cannot be reported from a destructor; the file stays as is.
    }
  }
}

void PDFParserDev::setOutputMode(const wxString& mode) {
  if (mode == "database") {
    mode_ = kModeDatabase;
  } else if (mode == "image") {
    mode_ = kModeImage;
  }
}

void PDFParserDev::setOutputDirs(const wxString& folder, wxChar separator) {
  output_dir_ = folder;
  if (output_dir_.empty() || output_dir_.Last() != separator) {
    output_dir_ += separator;
  }
  images_dir_ = output_dir_ + "images" + separator;
  // The result is not looked at: a folder that cannot be made shows up when a
  // region image cannot be written.
  mkdir(images_dir_.utf8_str(), 0700);
}

bool PDFParserDev::openDatabase(const wxString& path, wxString* error) {
  db_path_ = path;
  if (db_ || mode_ != kModeDatabase) {
    return true;
  }
  auto db = std::make_unique<wxSQLite3Database>();
  try {
    db->Open(path);
    // Opening is lazy in SQLite: a file that is not a database only fails at
    // the first read, so read the schema once here.
    db->ExecuteScalar("select count(*) from sqlite_master;");
  } catch (const wxSQLite3Exception& e) {
    if (error) {
      *error = e.GetMessage();
    }
    return false;
  }
  db_ = std::move(db);
  return true;
}

bool PDFParserDev::endDocument() {
  return true;
}
