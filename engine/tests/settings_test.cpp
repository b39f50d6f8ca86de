/*
 * Checks CSettings against a configuration held in memory, so no settings file is read or written.
 * A fixture hands CSettings the parsed INI text, a save callback that only counts, and the
 * program's folder. The tests compare what a getter returns, what text then stands under the key,
 * and how many saves were asked for. Tests that look up files point every searched place into a
 * temporary tree, so programs installed on the machine cannot change a result.
 */
#include "settings.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include "app_config.h"
#include "temp_tree.h"

namespace {

using namespace fixture;

// An in-memory configuration with the given INI text; counts the saves.
struct Fixture {
  // The default folder does not exist, so nothing is found beside the program unless a test names
  // another one.
  explicit Fixture(const char* ini, const wxString& exeDir = "/nonexistent/bin") {
    wxMemoryInputStream in(ini, strlen(ini));
    config = std::make_unique<wxFileConfig>(in, wxConvUTF8);
    // The comma expression adds one to the count and then reports success. The callback holds
    // this, so a fixture must stay where it was built.
    settings = std::make_unique<CSettings>(
        *config, [this] { return ++saves, true; }, exeDir);
  }
  // Reads the configuration directly, past CSettings and its caches. The marker text tells an
  // absent key from one stored empty.
  wxString Read(const char* key) {
    wxString value;
    return config->Read(key, &value) ? value : wxString("(missing)");
  }
  // Declared before settings, and so destroyed after it, because settings is built on this object.
  std::unique_ptr<wxFileConfig> config;
  std::unique_ptr<CSettings> settings;
  int saves = 0;
};

TEST(Settings, NumbersFromBadAndMissingValues) {
  enum Getter { kDpi, kWinSize, kSpaceWidth };
  // Zero is no valid dpi but is a valid window size, so only the dpi falls back for it. A number
  // too big for int must fall back as well: 99999999999 cut to 32 bits would pass as 1215752191.
  struct Case {
    const char* ini;
    Getter getter;
    int expected;
  } cases[] = {
      {"", kDpi, 96},
      {"dpi=0", kDpi, 96},
      {"dpi=abc", kDpi, 96},
      {"dpi=-72", kDpi, 96},
      {"dpi=", kDpi, 96},
      {"dpi=12x", kDpi, 96},
      {"dpi=99999999999", kDpi, 96},
      {"dpi=150", kDpi, 150},
      {"dpi= 200 ", kDpi, 200},
      {"", kWinSize, 2},  // although the first run writes 1
      {"min_win_size=-1", kWinSize, 2},
      {"min_win_size=big", kWinSize, 2},
      {"min_win_size=0", kWinSize, 0},
      {"min_win_size=1", kWinSize, 1},
      {"min_win_size=5", kWinSize, 5},  // the main window decides what 5 means
      {"", kSpaceWidth, 0},
      {"min_space_width=-2", kSpaceWidth, 0},
      {"min_space_width=wide", kSpaceWidth, 0},
      {"min_space_width=2", kSpaceWidth, 2},
  };
  for (const Case& c : cases) {
    Fixture f(c.ini);
    int got = c.getter == kDpi       ? f.settings->GetDpi()
              : c.getter == kWinSize ? f.settings->GetMinWinSize()
                                     : f.settings->GetMinSpaceWidth();
    EXPECT_EQ(got, c.expected) << "\"" << c.ini << "\" getter " << c.getter;
  }
}

TEST(Settings, SettersWriteTheKeysWithoutSaving) {
  // Setters correct a bad value before storing it, and not always as reading does: -4 set as
  // window size is stored as 0, while -1 found in the file reads as 2.
  struct Case {
    void (CSettings::*set)(int);
    int (CSettings::*get)();
    int value;
    const char* key;
    int expectedGet;
    const char* expectedText;
  } cases[] = {
      {&CSettings::SetDpi, &CSettings::GetDpi, 0, kIniDpi, 96, "96"},
      {&CSettings::SetDpi, &CSettings::GetDpi, -3, kIniDpi, 96, "96"},
      {&CSettings::SetDpi, &CSettings::GetDpi, 300, kIniDpi, 300, "300"},
      {&CSettings::SetMinWinSize, &CSettings::GetMinWinSize, -4, kIniMinWinSize, 0, "0"},
      {&CSettings::SetMinWinSize, &CSettings::GetMinWinSize, 2, kIniMinWinSize, 2, "2"},
      {&CSettings::SetMinSpaceWidth, &CSettings::GetMinSpaceWidth, -1, kIniMinSpaceWidth, 0, "0"},
      {&CSettings::SetMinSpaceWidth, &CSettings::GetMinSpaceWidth, 1, kIniMinSpaceWidth, 1, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " <- " + std::to_string(c.value));
    // Each starting value differs from every result expected for its key, so a stale cache or an
    // ignored setter shows up.
    Fixture f("dpi=72\nmin_win_size=1\nmin_space_width=2\n");
    ((*f.settings).*c.get)();  // fill the cache first: the setter must replace it
    ((*f.settings).*c.set)(c.value);
    EXPECT_EQ(((*f.settings).*c.get)(), c.expectedGet);
    EXPECT_EQ(f.Read(c.key), c.expectedText);
    EXPECT_EQ(f.saves, 0);
  }
}

// Regression: the stored space width used to apply only after the options
// dialog had been opened and confirmed in the same run.
TEST(Settings, SpaceWidthFactorTakesTheStoredChoiceAtStart) {
  // Choices out of range go to the nearest end: 7 counts as 2 and gives 0.5, -1 counts as 0 and
  // gives 0.3.
  struct Case {
    const char* ini;
    double factor;
  } cases[] = {
      {"", 0.3},
      {"min_space_width=0", 0.3},
      {"min_space_width=1", 0.4},
      {"min_space_width=2", 0.5},
      {"min_space_width=7", 0.5},
      {"min_space_width=-1", 0.3},
  };
  for (const Case& c : cases) {
    // The factor outlives a fixture, so each case starts from the same one. A constructor that
    // left it alone would give all cases one result, while they expect three.
    SetSpaceWidthFactor(1);
    Fixture f(c.ini);
    EXPECT_DOUBLE_EQ(GetSpaceWidthFactor(), c.factor) << c.ini;
  }
  // Leaves later tests in this process a known factor.
  SetSpaceWidthFactor(0);
}

// A configured path that exists wins, then the program's folder, then, for the jar, the system's
// copy. A replacement found for the jar or the compiler is stored and saved; one for the encoding
// folder is not saved. When nothing is found, the jar and compiler getters still return the
// configured path.
TEST(Settings, CompanionProgramsAndFolders) {
  TempTree tmp;
  wxString exeDir = tmp / "bin";
  enum Getter { kJar, kCompiler, kEncoding, kHelp };
  struct Case {
    const char* name;
    std::vector<std::string> files;  // made under tmp; a trailing '/' makes a folder
    std::string ini;                 // "@" stands for tmp
    Getter getter;
    std::string expected;  // "@" stands for tmp
    bool saved;
  } cases[] = {
      {"jar configured", {"x/check.jar"}, "epubcheck=@/x/check.jar", kJar, "@/x/check.jar", false},
      {"jar beside the program",
       {"bin/epubcheck.jar"},
       "epubcheck=@/gone.jar",
       kJar,
       "@/bin/epubcheck.jar",
       true},
      {"jar from the system",
       {"system/epubcheck.jar"},
       "epubcheck=@/gone.jar",
       kJar,
       "@/system/epubcheck.jar",
       true},
      {"jar nowhere", {}, "epubcheck=@/gone.jar", kJar, "@/gone.jar", false},
      {"compiler configured",
       {"x/inkbind"},
       "tavr_generator=@/x/inkbind",
       kCompiler,
       "@/x/inkbind",
       false},
      {"compiler beside the program", {"bin/inkbind"}, "", kCompiler, "@/bin/inkbind", true},
      {"compiler nowhere", {}, "tavr_generator=@/gone", kCompiler, "@/gone", false},
      {"encoding folder configured",
       {"enc/"},
       "encoding_data_dir=@/enc",
       kEncoding,
       "@/enc",
       false},
      {"encoding folder beside the program",
       {"bin/data/"},
       "encoding_data_dir=@/gone",
       kEncoding,
       "@/bin/data",
       false},
      {"encoding folder is a file", {"enc"}, "encoding_data_dir=@/enc", kEncoding, "", false},
      {"help beside the program", {"bin/folivane.htb"}, "", kHelp, "@/bin/folivane.htb", false},
      {"help in doc", {"doc/folivane.htb"}, "", kHelp, "@/doc/folivane.htb", false},
      {"help nowhere", {}, "", kHelp, "@/doc/folivane.htb", false},
  };
  // Turns "@/bin" into the tree's path followed by "/bin". The search restarts at the front after
  // each replacement, so the tree's path must hold no '@' itself.
  auto at = [&](std::string text) {
    for (size_t p; (p = text.find('@')) != std::string::npos;) text.replace(p, 1, tmp.path());
    return wxString::FromUTF8(text);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the jar left in bin by one case would be found first in the next, which expects
    // the system's copy.
    std::filesystem::remove_all(tmp.path());
    std::filesystem::create_directories(tmp.path() + "/bin");
    for (const std::string& file : c.files) {
      if (file.back() == '/') {
        std::filesystem::create_directories(tmp.path() + "/" + file);
      } else {
        WriteBytes(tmp / file, "", true);
      }
    }
    std::string ini = at(c.ini).utf8_string();
    Fixture f(ini.c_str(), exeDir);
    // Set before the getter runs and inside the tree, so a jar installed on the machine is not
    // picked up.
    f.settings->SetSystemEpubcheckJar(tmp / "system/epubcheck.jar");
    wxString got = c.getter == kJar        ? f.settings->GetEpubcheckJar()
                   : c.getter == kCompiler ? f.settings->GetTavrGenerator()
                   : c.getter == kEncoding ? f.settings->GetEncodingDataDir()
                                           : f.settings->GetHelpFile();
    EXPECT_EQ(got, at(c.expected));
    EXPECT_EQ(f.saves, c.saved ? 1 : 0);
    if (c.saved) {
      // Only jar and compiler cases expect a save, so two keys are enough here.
      EXPECT_EQ(f.Read(c.getter == kJar ? kIniEpubcheck : kIniTavrGenerator), got);
    }
  }
}

TEST(Settings, HelpFileIsKeptWhileItExists) {
  TempTree tmp;
  WriteBytes(tmp / "doc/folivane.htb", "");
  Fixture f("", tmp / "bin");
  EXPECT_EQ(f.settings->GetHelpFile(), tmp / "doc/folivane.htb");
  // Appearing beside the program later does not move a help file that still exists...
  WriteBytes(tmp / "bin/folivane.htb", "");
  EXPECT_EQ(f.settings->GetHelpFile(), tmp / "doc/folivane.htb");
  // ...but losing it does.
  std::filesystem::remove(tmp.path() + "/doc/folivane.htb");
  // The getter has to check the remembered path on each call; a plain cache would still return the
  // removed file.
  EXPECT_EQ(f.settings->GetHelpFile(), tmp / "bin/folivane.htb");
}

TEST(Settings, EditorFromTheKeyIsNotRecomputed) {
  Fixture f("editor=/opt/my editor");
  f.settings->SetSearchPath("");
  EXPECT_EQ(f.settings->GetEditor(), "/opt/my editor");
  EXPECT_EQ(f.saves, 0);
}

TEST(Settings, EditorNotFoundIsNotSaved) {
  TempTree tmp;
  Fixture f("");
  // The empty folder replaces the real search path, where an editor might be installed.
  f.settings->SetSearchPath(wxString::FromUTF8(tmp.path()));
  EXPECT_EQ(f.settings->GetEditor(), "");
  EXPECT_EQ(f.Read(kIniEditor), "(missing)");
  EXPECT_EQ(f.saves, 0);
}

TEST(Settings, EditorFoundOnTheSearchPathIsSaved) {
  TempTree tmp;
  // kate is written second yet expected, so the order of preference decides, not the order of
  // creation.
  for (const char* program : {"mousepad", "kate"})
    WriteBytes(tmp / ("b/" + std::string(program)), "", true);
  WriteBytes(tmp / "a/gedit", "");  // not executable: skipped
  Fixture f("");
  f.settings->SetSearchPath(tmp / "a" + ":" + tmp / "b");
  EXPECT_EQ(f.settings->GetEditor(), tmp / "b/kate");
  EXPECT_EQ(f.Read(kIniEditor), tmp / "b/kate");
  EXPECT_EQ(f.saves, 1);
  // The second call must answer without saving again.
  EXPECT_EQ(f.settings->GetEditor(), tmp / "b/kate");
  EXPECT_EQ(f.saves, 1);
}

TEST(Settings, JavaIsProbedOncePerProcess) {
  // The answer is remembered per CSettings object, so each fixture probes once. A negative answer
  // must be remembered too: a cache that took false for "not asked yet" would probe twice in the
  // first round.
  for (bool present : {false, true}) {
    Fixture f("");
    int probes = 0;
    f.settings->SetJavaProbe([&] { return ++probes, present; });
    EXPECT_EQ(f.settings->IsJavaInstalled(), present);
    EXPECT_EQ(f.settings->IsJavaInstalled(), present);
    EXPECT_EQ(probes, 1);
  }
}

}  // namespace
