#include "staged_database.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "extraction_schema.h"
#include "sqlite_database.h"

namespace fs = std::filesystem;

namespace {

fs::path FsPath(const wxString& path) { return fs::path(path.utf8_string()); }

wxString Reason(const std::error_code& error) { return wxString::FromUTF8(error.message()); }

}  // namespace

StagedDatabase::StagedDatabase(const wxString& path) : path_(path), stand_in_(path + ".part") {}

StagedDatabase::~StagedDatabase() {
  if (!installed_) discard();
}

bool StagedDatabase::prepare(wxString* error) {
  discard();
  std::error_code ec;
  const fs::file_status existing = fs::status(FsPath(path_), ec);
  if (fs::exists(existing)) {
    if (!fs::is_regular_file(existing)) {
      *error = "it is not a regular file";
      return false;
    }
    if (!fs::copy_file(FsPath(path_), FsPath(stand_in_), fs::copy_options::overwrite_existing,
                       ec)) {
      *error = Reason(ec);
      return false;
    }
    return true;
  }
  // A failure shows up when the stand-in is opened or first written.
  CreateExtractionSchema(stand_in_);
  return true;
}

void StagedDatabase::configure(SqliteDatabase& db) {
  db.execute("pragma synchronous=off; pragma journal_mode=memory; pragma locking_mode=exclusive;");
}

bool StagedDatabase::install(wxString* error) {
  std::error_code ec;
  fs::rename(FsPath(stand_in_), FsPath(path_), ec);
  if (ec) {
    *error = Reason(ec);
    discard();
    return false;
  }
  installed_ = true;
  return true;
}

void StagedDatabase::discard() {
  std::error_code ec;
  fs::remove(FsPath(stand_in_), ec);
  // The schema's own connection journals on disk; a run killed while it
  // created the tables leaves the journal beside the stand-in.
  fs::remove(FsPath(stand_in_ + "-journal"), ec);
}
