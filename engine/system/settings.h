// CSettings: cached and defaulted settings read from main.ini, plus a few
// process-wide flags of the interface. One per process (Get), used on the main
// thread only; the space-width factor is the one value workers read.
//
// Getters never fail: a missing or unreadable value gives its default. Setters
// change the configuration in memory only; the caller saves (SaveAppConfig).
// The computed defaults of editor, epubcheck and tavr_generator are saved at
// once when found, as on the first run.
#pragma once

#include <wx/colour.h>
#include <wx/fileconf.h>
#include <wx/string.h>

#include <functional>

class CSettings {
 public:
  // The process-wide instance over GetAppConfig(), built on first call. Its
  // construction applies min_space_width to the space-width factor, so the
  // choice made in the options dialog holds from the start of the next run.
  static CSettings& Get();

  // config: the configuration to read and write (not owned, must outlive this
  // object); save: writes it back; exeDir: the running program's folder.
  CSettings(wxConfigBase& config, std::function<bool()> save, const wxString& exeDir);
  CSettings(const CSettings&) = delete;
  CSettings& operator=(const CSettings&) = delete;

  // dpi: missing, unreadable or not positive reads as 96. SetDpi stores 96 for
  // a value that is not positive and writes the key.
  int GetDpi();
  void SetDpi(int dpi);
  // min_win_size: missing, unreadable or negative reads as 2; any other number
  // is returned as stored (the main window treats unknown sizes itself).
  int GetMinWinSize();
  void SetMinWinSize(int index);
  // min_space_width: missing, unreadable or negative reads as 0.
  int GetMinSpaceWidth();
  void SetMinSpaceWidth(int index);

  // The editor for rule scripts and logs: the key when set; otherwise xdg-open
  // when it is on the search path, else the first of gedit, kate, mousepad,
  // xed there, written and saved; "" (not saved) when none is found.
  wxString GetEditor();
  // The validator jar: the key when it names an existing file; else
  // epubcheck.jar beside the program, else /usr/share/java/epubcheck.jar, when
  // one exists (written and saved); else the key's value as read.
  wxString GetEpubcheckJar();
  // The e-book compiler: the key when it names an existing file; else inkbind
  // beside the program when it exists (written and saved); else the key as read.
  wxString GetTavrGenerator();
  // The extractor's encoding-data folder: the key when it names an existing
  // folder, else the folder "data" beside the program when it exists, else "".
  wxString GetEncodingDataDir();
  // The help book: kept while it exists; else folivane.htb beside the program
  // when it exists, else ../doc/folivane.htb from the program's folder (whether
  // or not that exists).
  wxString GetHelpFile();

  // Java is probed on the first call and the answer kept for the process.
  bool IsJavaInstalled();
  // Replaces the probe (the real one runs the Java runtime). For tests.
  void SetJavaProbe(std::function<bool()> probe) { m_javaProbe = std::move(probe); }

  // Where GetEditor looks for programs: a PATH-style list. Defaults to $PATH.
  void SetSearchPath(const wxString& path) { m_searchPath = path; }
  // The validator jar GetEpubcheckJar falls back to last. Defaults to the
  // system's /usr/share/java/epubcheck.jar; tests name one that is absent.
  void SetSystemEpubcheckJar(const wxString& path) { m_systemEpubcheckJar = path; }

  bool m_useSkin = true;
  bool m_changeSimilarFonts = false;
  // The three colours of the skinned interface: background, text, frame.
  wxColour m_skinBackground{92, 93, 96};
  wxColour m_skinText{255, 255, 255};
  wxColour m_skinFrame{137, 137, 137};

 private:
  long ReadLong(const char* key, long fallback) const;

  wxConfigBase& m_config;
  std::function<bool()> m_save;
  wxString m_exeDir;
  wxString m_searchPath;
  wxString m_systemEpubcheckJar{"/usr/share/java/epubcheck.jar"};
  std::function<bool()> m_javaProbe;

  int m_dpi = 0;             // 0: not read yet
  int m_minWinSize = -1;     // -1: not read yet
  int m_minSpaceWidth = -1;  // -1: not read yet
  wxString m_helpFile;
  bool m_javaInstalled = false;
  bool m_javaProbed = false;
};

// The process-wide space-width factor of the text analysis: index 0 -> 0.3,
// 1 -> 0.4, anything else -> 0.5. Starts at 0.3. Written on the main thread,
// read by the workers.
void SetSpaceWidthFactor(int index);
double GetSpaceWidthFactor();
