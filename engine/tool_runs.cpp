/*
 * Answers each call with a constant or its own argument; no program is started and no message
 * array is touched.
 */
#include "tool_runs.h"

bool RunEpubcheck(const wxString&, const wxString&, wxArrayString*, long) { return false; }
// Succeeds whatever the flag and paths are, while RunEpubcheck reports false for every input.
bool RunEpubcheckForJob(bool, const wxString&, const wxString&, wxArrayString*, long) {
  return true;
}
wxString MakeTavrPath(const wxString& epubPath) { return epubPath; }
bool RunEbookCompiler(const wxString&, const wxString&, wxArrayString&, long) { return false; }
bool ProbeJava(const wxString&, long) { return false; }
