// StagedDatabase: the extraction database of a database-mode run is built
// under a stand-in name beside it ("data.sqlite.part") and renamed to its
// own name only when the run has ended, so that the folder never holds a
// "data.sqlite" of a run that did not end (killed, stopped, crashed): there
// is either the whole database or none (or, when the run added to an
// earlier database, that one as it was).
//
// Nobody else opens the stand-in, so its connection needs neither syncs to
// disk nor a journal on disk (configure): a run that dies leaves a stand-in
// that may be broken, and the next run in the folder throws it away.
//
// One thread. The stand-in is removed by the destructor unless install()
// moved it into place.
#pragma once

#include <wx/string.h>

class SqliteDatabase;

class StagedDatabase {
 public:
  // `path` is the database's own name.
  explicit StagedDatabase(const wxString& path);
  ~StagedDatabase();
  StagedDatabase(const StagedDatabase&) = delete;
  StagedDatabase& operator=(const StagedDatabase&) = delete;

  // The stand-in the run writes to.
  const wxString& standInPath() const { return stand_in_; }

  // Throws away a stand-in left by an earlier run, then starts the new one:
  // a copy of the database when one exists (its rows stay and the run adds
  // to them), else a file with the extraction schema. False with the reason
  // in `error` when the existing database cannot be copied (a folder, an
  // unreadable file).
  bool prepare(wxString* error);

  // Sets `db`, the stand-in's open connection, for a file nobody else reads
  // while it is written: no syncs, the rollback journal in memory (a batch
  // that fails is still rolled back), the file locked once for the run.
  static void configure(SqliteDatabase& db);

  // Moves the stand-in, whose connection must be closed, into place under
  // the database's own name. False with the reason in `error` when it
  // cannot be renamed; the stand-in is then removed.
  bool install(wxString* error);

  // Removes the stand-in (a run that stops leaves no database of its own).
  void discard();

 private:
  wxString path_;
  wxString stand_in_;
  bool installed_ = false;
};
