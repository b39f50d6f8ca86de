// The configuration object of folivane: "main.ini" (or the -c file), one per
// process, read once and kept in memory until exit.
//
// Every key of the file, all in the root group (texts unless a number is said):
//   pdfeng                 path of the extractor sheetmine
//   scripts_epub           the default rule script of every job
//   scripts_html           a rule script for HTML (options dialog only)
//   dpi                    resolution, decimal text ("96" on the first run)
//   min_win_size           0, 1, 2: window 640x480, 800x600, 1024x768
//   min_space_width        0, 1, 2: 30, 40, 50 % of the average character width
//   encoding_data_dir      the extractor's encoding-data folder (never written)
//   editor                 program that edits rule scripts and shows logs
//   epubcheck              the EPUB validator jar
//   tavr_generator         path of the e-book compiler inkbind
//   use_skin, maximized    "1" or "0"
//   recent_pdf1, recent_book_type ("epub", "html", "tavr"), recent_lp,
//   recent_rp, recent_hp, recent_fp (text rectangle as fractions),
//   recent_cusmtom_rule    (sic: the stored name has always been misspelt),
//   change_similar_fonts, recent_open_ebook_dir, recent_open_ebook_file,
//   recent_upload_to_kelvar
// The names below are the only spelling of the keys in the code.
//
// The object never saves itself: whoever wants a change kept calls
// SaveAppConfig, which writes the whole file (UTF-8, no byte-order mark)
// through a temporary file, so a failed save never leaves half an INI.
#pragma once

#include <wx/fileconf.h>
#include <wx/string.h>

#include <memory>

inline constexpr char kIniPdfEng[] = "pdfeng";
inline constexpr char kIniScriptsEpub[] = "scripts_epub";
inline constexpr char kIniScriptsHtml[] = "scripts_html";
inline constexpr char kIniDpi[] = "dpi";
inline constexpr char kIniMinWinSize[] = "min_win_size";
inline constexpr char kIniMinSpaceWidth[] = "min_space_width";
inline constexpr char kIniEncodingDataDir[] = "encoding_data_dir";
inline constexpr char kIniEditor[] = "editor";
inline constexpr char kIniEpubcheck[] = "epubcheck";
inline constexpr char kIniTavrGenerator[] = "tavr_generator";
inline constexpr char kIniUseSkin[] = "use_skin";
inline constexpr char kIniMaximized[] = "maximized";
inline constexpr char kIniRecentPdf[] = "recent_pdf1";
inline constexpr char kIniRecentBookType[] = "recent_book_type";
inline constexpr char kIniRecentLeft[] = "recent_lp";
inline constexpr char kIniRecentRight[] = "recent_rp";
inline constexpr char kIniRecentTop[] = "recent_hp";
inline constexpr char kIniRecentBottom[] = "recent_fp";
inline constexpr char kIniRecentCustomRule[] = "recent_cusmtom_rule";
inline constexpr char kIniChangeSimilarFonts[] = "change_similar_fonts";
inline constexpr char kIniRecentOpenEbookDir[] = "recent_open_ebook_dir";
inline constexpr char kIniRecentOpenEbookFile[] = "recent_open_ebook_file";
inline constexpr char kIniRecentUploadToKelvar[] = "recent_upload_to_kelvar";

// The process-wide configuration at CAppPaths::Get().GetIniPath(). Main thread only.
wxFileConfig& GetAppConfig();
// Writes the process-wide configuration back to its file; false on failure.
bool SaveAppConfig();

// Reads the INI at `iniPath` (byte-order mark decides the encoding, UTF-8
// otherwise); a missing file is created. Then fills in the companion-program
// defaults still missing (set_default_comp_path) and saves when it added any.
// An unreadable existing file gives an empty configuration that is not saved
// over it.
std::unique_ptr<wxFileConfig> LoadAppConfig(const wxString& iniPath, const wxString& exeDir);
bool SaveAppConfig(wxFileConfig& config, const wxString& iniPath);

// Writes the defaults that can be found and are still missing or empty:
// pdfeng = exeDir/sheetmine when that file exists; scripts_epub and
// scripts_html = exeDir/tohtml.lua, else exeDir/../scripts/tohtml.lua, when
// one exists. On the first run (the INI was just created) also dpi = "96" and
// min_win_size = "1". Runs at every start, so a program or script installed
// after the first run is still picked up. Returns true when it wrote a key.
bool set_default_comp_path(wxConfigBase& config, const wxString& exeDir, bool firstRun);
