/*
 * Settles once where the settings file and the history database live, and prepares the database.
 * Get feeds the stored option and the results of the two Find functions to the constructor, which
 * picks the folder and then calls CreateJobsTable; that in turn asks GetDatabasePath for the file.
 */
#include "app_paths.h"

#include <unistd.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wxsqlite3.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "sqlite_initializer.h"

const char kCreateJobsTable[] =
    "create table t_jobs (timestamp INTEGER PRIMARY KEY NOT NULL,name TEXT,path TEXT,pdf TEXT);";

namespace {

// A function-local static exists from its first use, so the option can be set even during the
// static initialisation of another source file.
wxString& ConfigOption() {
  static wxString option;
  return option;
}

}  // namespace

CAppPaths& CAppPaths::Get() {
  static CAppPaths instance(ConfigOption(), FindConfigHome(), FindExecutableDir());
  return instance;
}

void CAppPaths::SetConfigOption(const wxString& configFile) { ConfigOption() = configFile; }

CAppPaths::CAppPaths(const wxString& configFile, const wxString& configHome, const wxString& exeDir)
    : m_exeDir(exeDir) {
  if (!configFile.empty()) {
    m_iniPath = configFile;
    m_dataDir = wxFileName(configFile).GetPath();
  } else if (!configHome.empty()) {
    m_dataDir = configHome + "/folivane";
    if (!wxFileName::DirExists(m_dataDir)) {
      // A folder we cannot make shows up later as an INI that cannot be saved
      // and a history that stays empty; the toolkit's own message adds nothing.
      wxLogNull quiet;
      wxFileName::Mkdir(m_dataDir, 0700, wxPATH_MKDIR_FULL);
    }
    m_iniPath = m_dataDir + "/main.ini";
  } else {
    m_dataDir = exeDir;
    m_iniPath = m_dataDir + "/main.ini";
  }
  // Has to follow the branches above, because GetDatabasePath reads the m_dataDir they set.
  CreateJobsTable();
}

wxString CAppPaths::GetDatabasePath() const {
  // Adding a slash to an empty folder would give "/app_data.sqlite", a file in the root folder
  // instead of the current one.
  if (m_dataDir.empty()) return "app_data.sqlite";
  if (m_dataDir.EndsWith("/")) return m_dataDir + "app_data.sqlite";
  return m_dataDir + "/app_data.sqlite";
}

bool CAppPaths::CreateJobsTable() const {
  CSQLiteInitializer::Get();
  wxSQLite3Database db;
  try {
    db.Open(GetDatabasePath());
    if (!db.TableExists("t_jobs")) db.ExecuteUpdate(kCreateJobsTable);
    db.Close();
    return true;
  } catch (const wxSQLite3Exception&) {
    return false;
  }
}

wxString CAppPaths::FindExecutableDir() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so one byte of the buffer is held back for it.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return wxString();
  buffer[n] = '\0';
  return wxFileName(wxString::FromUTF8(buffer)).GetPath();
}

wxString CAppPaths::FindConfigHome() {
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return wxString::FromUTF8(xdg);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return wxString::FromUTF8(home) + "/.config";
  return wxString();
}
