// The start-up's reading of main.ini: whether the windows are skinned,
// whether the main window starts maximised, and the main window's size.
// Each function writes its key when it is absent (the caller then saves the
// file: `*wrote` tells it so).
#pragma once

#include <wx/confbase.h>
#include <wx/gdicmn.h>

// use_skin: absent means skinned, and "1" is written; otherwise skinned
// exactly when the text, with trailing white space removed, is "1" (so
// "1 " is skinned, "yes" and "1x" are not).
bool ReadSkinSetting(wxConfigBase& config, bool* wrote);

// maximized: the stored number is 1 (a text that is no number counts as 0).
// Absent: "1" is written for the next start, and this start is not
// maximised.
bool ReadMaximizedSetting(wxConfigBase& config, bool* wrote);

// The main window's size for the min_win_size index (CSettings::GetMinWinSize):
// 0 gives 640 x 480, 1 gives 800 x 600, 2 gives 1024 x 768, any other 800 x
// 600; skinned windows are 40 pixels higher for their title bar and border.
wxSize MainWindowSize(int minWinSize, bool skinned);
