#include "app_config.h"

#include <stdlib.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include "app_paths.h"
#include "debug_output.h"

namespace {

// A configuration with no file behind it: the stream constructor is the only
// one that never falls back to the toolkit's default file in the home folder.
std::unique_ptr<wxFileConfig> EmptyConfig() {
  wxMemoryInputStream empty("", 0);
  return std::make_unique<wxFileConfig>(empty, wxConvUTF8);
}

bool IsMissing(const wxConfigBase& config, const char* key) {
  wxString value;
  return !config.Read(key, &value) || value.empty();
}

// The default rule script: beside the program (a flat install), else in the
// "scripts" folder beside the program's folder (bin/ and scripts/ of the tree).
wxString FindDefaultRuleScript(const wxString& exeDir) {
  wxString beside = exeDir + "/tohtml.lua";
  if (wxFileName::FileExists(beside)) return beside;
  wxFileName sibling = wxFileName::DirName(exeDir);
  sibling.RemoveLastDir();
  sibling.AppendDir("scripts");
  sibling.SetFullName("tohtml.lua");
  if (sibling.FileExists()) return sibling.GetFullPath();
  return wxString();
}

// Saving replaces the file; a symbolic link (an INI kept elsewhere) must keep
// pointing to the new content, so the link's target is what gets replaced.
wxString ResolveLinks(const wxString& path) {
  char* real = realpath(path.utf8_str(), nullptr);
  if (!real) return path;
  wxString resolved = wxString::FromUTF8(real);
  free(real);
  return resolved;
}

std::unique_ptr<wxFileConfig>& AppConfigSlot() {
  static std::unique_ptr<wxFileConfig> config;
  return config;
}

}  // namespace

bool set_default_comp_path(wxConfigBase& config, const wxString& exeDir, bool firstRun) {
  bool wrote = false;
  bool failed = false;
  if (IsMissing(config, kIniPdfEng)) {
    wxString extractor = exeDir + "/sheetmine";
    if (wxFileName::FileExists(extractor)) {
      wrote |= config.Write(kIniPdfEng, extractor);
    } else {
      failed = true;
    }
  }
  if (IsMissing(config, kIniScriptsEpub) || IsMissing(config, kIniScriptsHtml)) {
    wxString script = FindDefaultRuleScript(exeDir);
    if (script.empty()) {
      failed = true;
    } else {
      if (IsMissing(config, kIniScriptsEpub)) wrote |= config.Write(kIniScriptsEpub, script);
      if (IsMissing(config, kIniScriptsHtml)) wrote |= config.Write(kIniScriptsHtml, script);
    }
  }
  if (firstRun) {
    if (!config.HasEntry(kIniDpi)) wrote |= config.Write(kIniDpi, "96");
    if (!config.HasEntry(kIniMinWinSize)) wrote |= config.Write(kIniMinWinSize, "1");
  }
  if (failed) WriteDebugOutput("function set_default_comp_path() failed!\n");
  return wrote;
}

std::unique_ptr<wxFileConfig> LoadAppConfig(const wxString& iniPath, const wxString& exeDir) {
  std::unique_ptr<wxFileConfig> config;
  bool firstRun = !wxFileName::FileExists(iniPath);
  bool writable = true;
  {
    wxLogNull quiet;  // a missing or unreadable INI is handled below
    if (firstRun) {
      wxFile create;
      create.Create(iniPath, true, wxS_IRUSR | wxS_IWUSR);
      config = EmptyConfig();
    } else {
      wxFile file;
      wxString text;
      if (file.Open(iniPath) && file.ReadAll(&text, wxConvAuto())) {
        // Decoded here rather than by the configuration's stream reader, which
        // stops at the first NUL byte and so cannot read UTF-16.
        wxScopedCharBuffer utf8 = text.utf8_str();
        wxMemoryInputStream in(utf8.data(), utf8.length());
        config = std::make_unique<wxFileConfig>(in, wxConvUTF8);
      } else {
        config = EmptyConfig();
        writable = false;
      }
    }
  }
  // A stored path is a path: "$" and "%" in a file name must come back as written.
  config->SetExpandEnvVars(false);
  if (set_default_comp_path(*config, exeDir, firstRun) && writable) SaveAppConfig(*config, iniPath);
  return config;
}

bool SaveAppConfig(wxFileConfig& config, const wxString& iniPath) {
  wxLogNull quiet;  // the caller decides whether a failed save is worth a message
  wxTempFileOutputStream out(ResolveLinks(iniPath));
  if (!out.IsOk()) return false;
  if (!config.Save(out, wxConvUTF8)) {
    out.Discard();
    return false;
  }
  return out.Commit();
}

wxFileConfig& GetAppConfig() {
  std::unique_ptr<wxFileConfig>& config = AppConfigSlot();
  if (!config) {
    const CAppPaths& paths = CAppPaths::Get();
    config = LoadAppConfig(paths.GetIniPath(), paths.GetExeDir());
  }
  return *config;
}

bool SaveAppConfig() { return SaveAppConfig(GetAppConfig(), CAppPaths::Get().GetIniPath()); }
