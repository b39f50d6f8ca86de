/*
 * Turns two text keys of the configuration into start-up flags, storing a default for an absent
 * key, and maps a size index to pixels.
 */
#include "start_settings.h"

#include "app_config.h"

bool ReadSkinSetting(wxConfigBase& config, bool* wrote) {
  *wrote = false;
  wxString text;
  if (!config.Read(kIniUseSkin, &text)) {
    config.Write(kIniUseSkin, "1");
    *wrote = true;
    return true;
  }
  return text.Trim(true) == "1";
}

bool ReadMaximizedSetting(wxConfigBase& config, bool* wrote) {
  *wrote = false;
  wxString text;
  if (!config.Read(kIniMaximized, &text)) {
    config.Write(kIniMaximized, "1");
    *wrote = true;
    return false;
  }
  long value = 0;
  // Trimmed at both ends, so " 1 " counts; ToLong needs the whole text to be a number.
  return text.Trim(true).Trim(false).ToLong(&value) && value == 1;
}

wxSize MainWindowSize(int minWinSize, bool skinned) {
  wxSize size(800, 600);
  if (minWinSize == 0) size = wxSize(640, 480);
  if (minWinSize == 2) size = wxSize(1024, 768);
  if (skinned) size.y += 40;
  return size;
}
