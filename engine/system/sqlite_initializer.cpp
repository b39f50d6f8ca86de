#include "sqlite_initializer.h"

#include <wx/wxsqlite3.h>

CSQLiteInitializer& CSQLiteInitializer::Get() {
  static CSQLiteInitializer instance;
  return instance;
}

CSQLiteInitializer::CSQLiteInitializer() {
  try {
    wxSQLite3Database::InitializeSQLite();
    m_initialized = true;
  } catch (const wxSQLite3Exception&) {
    m_initialized = false;
  }
}

CSQLiteInitializer::~CSQLiteInitializer() {
  // Runs at process exit. SQLite refuses the shutdown while a connection is
  // still open (a worker that outlived the main loop); that refusal is harmless.
  if (!m_initialized) return;
  try {
    wxSQLite3Database::ShutdownSQLite();
  } catch (const wxSQLite3Exception&) {
  }
}
