// The renderer's process-wide settings (poppler's GlobalParams), made once
// before the first document is opened and kept until the process ends.
#pragma once

#include <wx/string.h>

// Creates the settings object with the renderer's error messages switched
// off. A non-empty `data_dir` replaces poppler's data folder
// (/usr/share/poppler): its subfolders "nameToUnicode", "cidToUnicode",
// "unicodeMap" and "cMap" supply the encoding data; a missing subfolder adds
// nothing. Base-14 fonts come from fontconfig (no base-font folder is given).
// Calling it again replaces the settings; no document may be open then.
void SetUpRenderer(const wxString& data_dir);
