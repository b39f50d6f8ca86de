#include "app_config.h"

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace {

using namespace fixture;

wxString ReadKey(wxConfigBase& config, const char* key) {
  wxString value;
  if (!config.Read(key, &value)) return "(missing)";
  return value;
}

std::string Utf16leWithBom(const char* utf8) {
  wxCharBuffer units = wxMBConvUTF16LE().cWC2MB(wxString::FromUTF8(utf8).wc_str());
  return std::string("\xff\xfe") + std::string(units.data(), units.length());
}

// The keys the first run and each later start may write.
const char* const kDefaultKeys[] = {kIniPdfEng, kIniScriptsEpub, kIniScriptsHtml, kIniDpi,
                                    kIniMinWinSize};

TEST(AppConfig, FirstRunWritesEveryDefaultThatCanBeFound) {
  struct Case {
    const char* name;
    bool extractor;      // bin/sheetmine exists
    bool scriptBeside;   // bin/tohtml.lua exists
    bool scriptSibling;  // scripts/tohtml.lua exists
    // Expected pdfeng, scripts_epub (== scripts_html); "" = not written.
    const char* pdfeng;
    const char* script;
  } cases[] = {
      {"installed tree", true, false, true, "bin/sheetmine", "scripts/tohtml.lua"},
      {"flat folder", true, true, true, "bin/sheetmine", "bin/tohtml.lua"},
      {"no rule script", true, false, false, "bin/sheetmine", ""},
      {"no extractor", false, false, true, "", "scripts/tohtml.lua"},
      {"nothing", false, false, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tmp;
    wxString exeDir = tmp / "bin";
    WriteBytes(exeDir + "/folivane", "", true);
    if (c.extractor) WriteBytes(exeDir + "/sheetmine", "", true);
    if (c.scriptBeside) WriteBytes(exeDir + "/tohtml.lua", "");
    if (c.scriptSibling) WriteBytes(tmp / "scripts/tohtml.lua", "");
    wxString ini = tmp / "conf/main.ini";
    WriteBytes(tmp / "conf/placeholder", "");

    std::unique_ptr<wxFileConfig> config = LoadAppConfig(ini, exeDir);
    wxString pdfeng = *c.pdfeng ? tmp / c.pdfeng : wxString("(missing)");
    wxString script = *c.script ? tmp / c.script : wxString("(missing)");
    EXPECT_EQ(ReadKey(*config, kIniPdfEng), pdfeng);
    EXPECT_EQ(ReadKey(*config, kIniScriptsEpub), script);
    EXPECT_EQ(ReadKey(*config, kIniScriptsHtml), script);
    EXPECT_EQ(ReadKey(*config, kIniDpi), "96");
    EXPECT_EQ(ReadKey(*config, kIniMinWinSize), "1");

    // What was written is in the file, not only in memory.
    ASSERT_TRUE(PathExists(ini));
    std::unique_ptr<wxFileConfig> reread = LoadAppConfig(ini, tmp / "elsewhere");
    for (const char* key : kDefaultKeys) {
      EXPECT_EQ(ReadKey(*reread, key), ReadKey(*config, key)) << key;
    }
  }
}

// Regression: a first run without the companion programs left the INI empty
// for ever; now each start fills what is still missing and keeps the rest.
TEST(AppConfig, LaterStartFillsOnlyMissingKeys) {
  TempTree tmp;
  wxString exeDir = tmp / "bin";
  WriteBytes(exeDir + "/sheetmine", "", true);
  WriteBytes(tmp / "scripts/tohtml.lua", "");
  wxString ini = tmp / "main.ini";
  WriteBytes(ini, "dpi=120\nscripts_epub=/my/rules.lua\nscripts_html=\nrecent_pdf1=/a b.pdf\n");

  std::unique_ptr<wxFileConfig> config = LoadAppConfig(ini, exeDir);
  struct Case {
    const char* key;
    wxString expected;
  } cases[] = {
      {kIniPdfEng, exeDir + "/sheetmine"},            // missing: found and written
      {kIniScriptsEpub, "/my/rules.lua"},             // the user's choice stays
      {kIniScriptsHtml, tmp / "scripts/tohtml.lua"},  // empty counts as missing
      {kIniDpi, "120"},                               // kept
      {kIniMinWinSize, "(missing)"},                  // written on the first run only
      {kIniRecentPdf, "/a b.pdf"},                    // untouched
  };
  std::unique_ptr<wxFileConfig> reread = LoadAppConfig(ini, tmp / "elsewhere");
  for (const Case& c : cases) {
    EXPECT_EQ(ReadKey(*config, c.key), c.expected) << c.key;
    EXPECT_EQ(ReadKey(*reread, c.key), c.expected) << c.key << " after saving";
  }
}

TEST(AppConfig, NothingToFillLeavesTheFileAlone) {
  TempTree tmp;
  wxString ini = tmp / "main.ini";
  // Complete already, written by hand with comments and odd spacing.
  std::string text = "; mine\npdfeng = /x/sheetmine\nscripts_epub=/r.lua\nscripts_html=/r.lua\n";
  WriteBytes(ini, text);
  LoadAppConfig(ini, tmp / "bin");
  EXPECT_EQ(ReadBytes(ini), text);
}

TEST(AppConfig, EncodingsAndRoundTrip) {
  const char* const kPdf = "/d\xc3\xa9j\xc3\xa0/\xe6\x9b\xb8.pdf";  // UTF-8
  struct Case {
    const char* name;
    std::string bytes;
    const char* pdf;  // UTF-8 of the value read
  } cases[] = {
      {"utf-8", std::string("recent_pdf1=") + kPdf + "\n", kPdf},
      {"utf-8 with BOM", std::string("\xef\xbb\xbfrecent_pdf1=") + kPdf + "\r\n", kPdf},
      {"utf-16le with BOM", Utf16leWithBom((std::string("recent_pdf1=") + kPdf + "\n").c_str()),
       kPdf},
      // Not UTF-8 at all: read as Latin-1 rather than lost.
      {"latin-1", "recent_pdf1=/d\xe9j\xe0.pdf\n", "/d\xc3\xa9j\xc3\xa0.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tmp;
    wxString ini = tmp / "main.ini";
    WriteBytes(ini, c.bytes);
    std::unique_ptr<wxFileConfig> config = LoadAppConfig(ini, tmp / "bin");
    EXPECT_EQ(ReadKey(*config, kIniRecentPdf), wxString::FromUTF8(c.pdf));

    // Saved as UTF-8 without byte-order mark; "$" and "%" stay as written and
    // the misspelt key keeps its spelling.
    config->Write(kIniRecentCustomRule, "/rules/$HOME/%PATH%.lua");
    ASSERT_TRUE(SaveAppConfig(*config, ini));
    std::string saved = ReadBytes(ini);
    EXPECT_EQ(saved.find("\xef\xbb\xbf"), std::string::npos);
    EXPECT_NE(saved.find("recent_cusmtom_rule=/rules/$HOME/%PATH%.lua"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find(std::string("recent_pdf1=") + c.pdf + "\n"), std::string::npos) << saved;
    std::unique_ptr<wxFileConfig> reread = LoadAppConfig(ini, tmp / "bin");
    EXPECT_EQ(ReadKey(*reread, kIniRecentCustomRule), "/rules/$HOME/%PATH%.lua");
  }
}

TEST(AppConfig, SaveThroughSymbolicLinkKeepsTheLink) {
  TempTree tmp;
  wxString real = tmp / "dotfiles/main.ini";
  WriteBytes(real, "dpi=72\n");
  wxString link = tmp / "main.ini";
  std::filesystem::create_symlink(real.utf8_string(), link.utf8_string());
  std::unique_ptr<wxFileConfig> config = LoadAppConfig(link, tmp / "bin");
  config->Write(kIniDpi, "150");
  ASSERT_TRUE(SaveAppConfig(*config, link));
  EXPECT_TRUE(std::filesystem::is_symlink(link.utf8_string()));
  EXPECT_NE(ReadBytes(real).find("dpi=150"), std::string::npos);
}

TEST(AppConfig, SaveIntoMissingFolderFails) {
  TempTree tmp;
  std::unique_ptr<wxFileConfig> config = LoadAppConfig(tmp / "main.ini", tmp / "bin");
  EXPECT_FALSE(SaveAppConfig(*config, tmp / "no/such/folder/main.ini"));
}

}  // namespace
