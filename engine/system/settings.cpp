/*
 * Answers settings from the configuration, with a default for whatever is missing or unusable.
 * Numbers are read once and then served from members, which the setters update together with the
 * configuration. Paths are looked up again at each call, so a file that appears or goes while the
 * program runs is noticed. The space-width factor lives outside the class in an atomic, because
 * worker threads read it.
 */
#include "settings.h"

#include <wx/filename.h>

#include <atomic>
#include <cstdlib>

#include "app_config.h"
#include "app_paths.h"
#include "shell_tools.h"
#include "tool_runs.h"

namespace {

// Written by the options dialog on the main thread, read by the workers'
// analysis; relaxed order is enough for one value that changes between runs.
std::atomic<double> g_spaceWidthFactor{0.3};

// getenv gives null for an unset PATH, which must not reach FromUTF8; the search list is then
// empty.
wxString EnvPath() {
  const char* path = std::getenv("PATH");
  return path ? wxString::FromUTF8(path) : wxString();
}

}  // namespace

void SetSpaceWidthFactor(int index) {
  double factor = index == 0 ? 0.3 : index == 1 ? 0.4 : 0.5;
  g_spaceWidthFactor.store(factor, std::memory_order_relaxed);
}

double GetSpaceWidthFactor() { return g_spaceWidthFactor.load(std::memory_order_relaxed); }

CSettings& CSettings::Get() {
  static CSettings instance(
      GetAppConfig(), [] { return SaveAppConfig(); }, CAppPaths::Get().GetExeDir());
  return instance;
}

CSettings::CSettings(wxConfigBase& config, std::function<bool()> save, const wxString& exeDir)
    : m_config(config),
      m_save(std::move(save)),
      m_exeDir(exeDir),
      m_searchPath(EnvPath()),
      m_javaProbe([] { return ProbeJava(); }) {
  // Runs in the body because GetMinSpaceWidth needs m_config and its -1 marker already
  // initialised.
  SetSpaceWidthFactor(GetMinSpaceWidth());
}

// Reads the key as text so that a malformed number can be told from a real one: " 120 " gives 120,
// while "96 dpi" gives the fallback.
long CSettings::ReadLong(const char* key, long fallback) const {
  wxString text;
  long value;
  if (!m_config.Read(key, &text)) return fallback;
  text.Trim(true).Trim(false);
  if (!text.ToLong(&value)) return fallback;
  return value;
}

int CSettings::GetDpi() {
  if (m_dpi == 0) {
    long dpi = ReadLong(kIniDpi, 96);
    // The upper bound keeps the cast to int from changing the value: 3000000000 reads as 96. The
    // result is never 0, so 0 can mean "not read yet".
    m_dpi = dpi > 0 && dpi <= 0x7fffffff ? static_cast<int>(dpi) : 96;
  }
  return m_dpi;
}

void CSettings::SetDpi(int dpi) {
  m_dpi = dpi > 0 ? dpi : 96;
  m_config.Write(kIniDpi, wxString::Format("%d", m_dpi));
}

int CSettings::GetMinWinSize() {
  if (m_minWinSize < 0) {
    long index = ReadLong(kIniMinWinSize, 2);
    m_minWinSize = index >= 0 && index <= 0x7fffffff ? static_cast<int>(index) : 2;
  }
  return m_minWinSize;
}

void CSettings::SetMinWinSize(int index) {
  // A negative index must not be stored: it would look like "not read yet" to the getter.
  m_minWinSize = index < 0 ? 0 : index;
  m_config.Write(kIniMinWinSize, static_cast<long>(m_minWinSize));
}

int CSettings::GetMinSpaceWidth() {
  if (m_minSpaceWidth < 0) {
    long index = ReadLong(kIniMinSpaceWidth, 0);
    m_minSpaceWidth = index >= 0 && index <= 0x7fffffff ? static_cast<int>(index) : 0;
  }
  return m_minSpaceWidth;
}

// Leaves the factor in use by the analysis alone; only SetSpaceWidthFactor changes that.
void CSettings::SetMinSpaceWidth(int index) {
  m_minSpaceWidth = index < 0 ? 0 : index;
  m_config.Write(kIniMinSpaceWidth, static_cast<long>(m_minSpaceWidth));
}

wxString CSettings::GetEditor() {
  wxString editor;
  // A configured editor is returned without checking that it exists.
  if (m_config.Read(kIniEditor, &editor) && !editor.empty()) return editor;
  // Nothing found is not saved, so an editor installed later is still found.
  editor = FindTextEditor(m_searchPath);
  if (!editor.empty()) {
    m_config.Write(kIniEditor, editor);
    m_save();
  }
  return editor;
}

wxString CSettings::GetEpubcheckJar() {
  wxString jar;
  m_config.Read(kIniEpubcheck, &jar);
  if (!jar.empty() && wxFileName::FileExists(jar)) return jar;
  for (const wxString& candidate : {m_exeDir + "/epubcheck.jar", m_systemEpubcheckJar}) {
    if (wxFileName::FileExists(candidate)) {
      m_config.Write(kIniEpubcheck, candidate);
      m_save();
      return candidate;
    }
  }
  // May name a file that does not exist, or be empty.
  return jar;
}

wxString CSettings::GetTavrGenerator() {
  wxString compiler;
  m_config.Read(kIniTavrGenerator, &compiler);
  if (!compiler.empty() && wxFileName::FileExists(compiler)) return compiler;
  wxString beside = m_exeDir + "/inkbind";
  if (wxFileName::FileExists(beside)) {
    m_config.Write(kIniTavrGenerator, beside);
    m_save();
    return beside;
  }
  return compiler;
}

wxString CSettings::GetEncodingDataDir() {
  wxString folder;
  m_config.Read(kIniEncodingDataDir, &folder);
  if (!folder.empty() && wxFileName::DirExists(folder)) return folder;
  // Unlike the jar and the compiler, a folder found here is not written to the configuration, and
  // a stale key is not returned.
  wxString beside = m_exeDir + "/data";
  if (wxFileName::DirExists(beside)) return beside;
  return wxString();
}

wxString CSettings::GetHelpFile() {
  if (!m_helpFile.empty() && wxFileName::FileExists(m_helpFile)) return m_helpFile;
  m_helpFile = m_exeDir + "/folivane.htb";
  if (!wxFileName::FileExists(m_helpFile)) {
    // With the program in /opt/app/bin this gives /opt/app/doc/folivane.htb. The path is kept even
    // when absent; the next call then starts again beside the program.
    wxFileName doc = wxFileName::DirName(m_exeDir);
    doc.RemoveLastDir();
    doc.AppendDir("doc");
    doc.SetFullName("folivane.htb");
    m_helpFile = doc.GetFullPath();
  }
  return m_helpFile;
}

bool CSettings::IsJavaInstalled() {
  if (!m_javaProbed) {
    // An empty probe counts as no Java, since calling it would throw. A probe set after the first
    // call is not run.
    m_javaInstalled = m_javaProbe && m_javaProbe();
    m_javaProbed = true;
  }
  return m_javaInstalled;
}
