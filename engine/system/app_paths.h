// CAppPaths: where folivane keeps its data. One per process (Get), built on
// first use after the start-up has parsed the command line.
//
//   data folder    the folder of the -c file when one was given ("" for a bare
//                  file name, meaning the current folder); otherwise
//                  $XDG_CONFIG_HOME/folivane (normally ~/.config/folivane),
//                  created with mode 0700; the executable's folder when neither
//                  XDG_CONFIG_HOME nor HOME tells where the user's data goes
//   INI path       the -c file itself, else data folder + "/main.ini"
//   database path  data folder + "/app_data.sqlite" (the history, t_jobs);
//                  just "app_data.sqlite" when the data folder is ""
//
// Building the object makes sure the history database and its t_jobs table
// exist. Failures there are not reported: the worker's insert then fails and
// the job ends with result 2. After construction the object is read-only, so
// workers may call GetDatabasePath without a lock.
#pragma once

#include <wx/string.h>

class CAppPaths {
 public:
  // The process-wide instance. The -c file must be given (SetConfigOption)
  // before the first call; a later SetConfigOption has no effect.
  static CAppPaths& Get();
  static void SetConfigOption(const wxString& configFile);

  // configFile: the -c value or "". configHome: the user's configuration
  // folder (FindConfigHome) or "" when unknown. exeDir: the running program's
  // folder (FindExecutableDir). Tests build their own objects from temp folders.
  CAppPaths(const wxString& configFile, const wxString& configHome, const wxString& exeDir);

  const wxString& GetDataDir() const { return m_dataDir; }
  const wxString& GetIniPath() const { return m_iniPath; }
  wxString GetDatabasePath() const;
  const wxString& GetExeDir() const { return m_exeDir; }

  // Creates the history database when missing and the t_jobs table when the
  // database lacks it (also in a file made by someone else: an existing file
  // without the table would make every history insert fail). False on any
  // database error.
  bool CreateJobsTable() const;

  // The folder of the running executable, without trailing separator; "" when
  // the system cannot tell.
  static wxString FindExecutableDir();
  // $XDG_CONFIG_HOME when set and absolute, else $HOME/.config, else "".
  static wxString FindConfigHome();

 private:
  wxString m_exeDir;
  wxString m_dataDir;
  wxString m_iniPath;
};

// The history table of converted files; one row per finished conversion.
extern const char kCreateJobsTable[];
