/*
 * Formats the product's name, version and build date for display. The four getters each build
 * their string on the first call and return a reference to that one static copy. The build stamp
 * goes into the version with build, which in turn goes into both Make functions; those two run
 * anew on each call, adding the caller's path and the translated name.
 */
#include "version_texts.h"

#include <wx/intl.h>

#include "web_addresses.h"

namespace {

// When this version was built; the stamp is made from these once.
constexpr int kBuildYear = 10;  // two digits
constexpr int kBuildMonth = 3;
constexpr int kBuildDay = 2;
constexpr char kBuildTime[] = "17:22:13";

}  // namespace

const wxString& GetWindowTitle() {
  static const wxString title =
      wxString::Format("%s %d.%d", kProductName, kVersionMajor, kVersionMinor);
  return title;
}

const wxString& GetVersionLabel() {
  static const wxString label = wxString::Format("version %d.%d", kVersionMajor, kVersionMinor);
  return label;
}

const wxString& GetBuildStamp() {
  static const wxString stamp = [] {
    wxString text =
        wxString::Format("%02d%02d%02d.%s", kBuildYear, kBuildMonth, kBuildDay, kBuildTime);
    // Replaces every colon, so "17:22:13" ends up as "172213".
    text.Replace(":", "");
    return text;
  }();
  return stamp;
}

const wxString& GetVersionWithBuild() {
  static const wxString version =
      wxString::Format("%d.%d", kVersionMajor, kVersionMinor) + " (build " + GetBuildStamp() + ")";
  return version;
}

wxString MakeProgramInformation(const wxString& iniPath) {
  return wxGetTranslation(kProductName) + " " + GetVersionWithBuild() + "\nINI-Files:" + iniPath;
}

wxAboutDialogInfo MakeAboutInfo(const wxString& iniPath) {
  wxAboutDialogInfo info;
  info.SetName(wxGetTranslation(kProductName));
  info.SetVersion(GetVersionWithBuild());
  // Site and heading form one lookup key, so changing kProductWebSite also changes the key a
  // translation must match; the path stays outside it.
  info.SetDescription(wxGetTranslation(wxString(kProductWebSite) + "\n\n\nINI-Files:\n") + iniPath);
  return info;
}
