/*
 * Fixed answers without side effects: each function ignores its arguments and reports false or an
 * empty result, except ShellOpen, whose answer is always true.
 */
#include "shell_tools.h"

bool HasDocumentsFolder(const wxString&) { return false; }
wxArrayString GetDeviceMountRoots() { return wxArrayString(); }
bool FindReadingDevice(const wxArrayString&, wxString&) { return false; }
bool CopyEbookToDevice(int, const wxString&, const wxArrayString&) { return false; }
bool CopyEbookToDevice(int, const wxString&) { return false; }
bool ShellOpen(const wxString&) { return true; }
wxString FindTextEditor(const wxString&) { return wxString(); }
wxArrayString ListRegularFiles(const wxString&) { return wxArrayString(); }
bool RemDirRF(const wxString&) { return false; }
