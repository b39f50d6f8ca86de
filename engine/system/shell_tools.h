// Small shell tools of the conversion: the reading-device search and copy,
// opening files with the desktop, the text editor, and the recursive folder
// removal.
//
// Error messages of RemDirRF go to the toolkit's error log (wxLogError), one
// text each, which the GUI shows to the user.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include "child_command.h"

// True when root + "documents" is an existing folder.
bool HasDocumentsFolder(const wxString& root);

// The folders inside each of `bases` (with trailing '/'), each base's list in
// name order, the bases in the order given. A folder that is itself one of
// the bases is left out.
wxArrayString ListMountRoots(const wxArrayString& bases);

// Folders a removable reading device may be mounted in: ListMountRoots of
// /media/$USER, /run/media/$USER and /media.
wxArrayString GetDeviceMountRoots();

// The first of `roots` that holds a "documents" folder, with trailing '/', in
// `root`. False when none does.
bool FindReadingDevice(const wxArrayString& roots, wxString& root);

// Copies the book to <device>/documents/<file name>, overwriting. False when
// `jobResult` is negative, no device is found among `roots`, or the copy
// failed.
bool CopyEbookToDevice(int jobResult, const wxString& bookPath, const wxArrayString& roots);
bool CopyEbookToDevice(int jobResult, const wxString& bookPath);  // GetDeviceMountRoots

// Starts `command` without waiting for it and without leaving a child to
// reap. False when no process could be made; a program that cannot be run
// is not reported.
bool LaunchDetached(const CChildCommand& command);

// How long ShellOpen waits by default for the opener's verdict.
constexpr int kOpenerVerdictMs = 5000;

// Opens a file or folder with the desktop's default program: xdg-open,
// started away from this process (it outlives it and is never waited for
// beyond `verdictMs`). False when the opener cannot be run or ends within
// `verdictMs` with a status other than 0 (no program for the type, no
// desktop); true when it ends with 0 or still runs then: without a desktop
// of its own xdg-open may run the viewer itself until it is closed. With
// `verdictMs` 0 only a failed start is false.
bool ShellOpen(const wxString& path, int verdictMs = kOpenerVerdictMs);

// Where `program` would be started from: `program` itself when it holds a
// '/' and is an executable regular file; otherwise the first executable
// regular file of that name in the folders of `pathVar` (a PATH value).
// "" when there is none.
wxString FindProgram(const wxString& program, const wxString& pathVar);

// The text editor for rule scripts and logs: "xdg-open" when on the PATH,
// else the first of gedit, kate, mousepad, xed found there; empty when none.
// `pathVar` is the PATH value to search.
wxString FindTextEditor(const wxString& pathVar);

// Names of the regular files in `folder` (hidden ones too; no folders, no
// symbolic links), sorted; empty when the folder cannot be listed.
wxArrayString ListRegularFiles(const wxString& folder);

// Removes `folder` and everything in it. Symbolic links are removed, never
// followed. Refuses "/", the home folder and paths with fewer than two
// components. Each failure is logged with its message; false when the folder
// could not be removed.
bool RemDirRF(const wxString& folder);
