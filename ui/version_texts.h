// folivane's name and version as the user sees them: the window title, the
// version label of the skinned title bar, the build stamp, and the texts of
// the About box and of Copy Program Information.
#pragma once

#include <wx/aboutdlg.h>
#include <wx/string.h>

// The product name; the window title and the version label keep it as it is,
// the menus and boxes show it translated.
inline constexpr char kProductName[] = "Folivane";
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 5;

// "Folivane 1.5".
const wxString& GetWindowTitle();
// "version 1.5".
const wxString& GetVersionLabel();
// The build's date and time, "100302.172213".
const wxString& GetBuildStamp();
// "1.5 (build 100302.172213)".
const wxString& GetVersionWithBuild();

// Copy Program Information: "Folivane 1.5 (build 100302.172213)", a line
// feed, then "INI-Files:" followed at once by `iniPath`.
wxString MakeProgramInformation(const wxString& iniPath);

// The About box: the translated product name, the version with build, and
// the product's web site, three line feeds, "INI-Files:", a line feed and
// `iniPath` as the description.
wxAboutDialogInfo MakeAboutInfo(const wxString& iniPath);
