// The start-up's decisions and texts, without a window: version texts, the
// About fields and Copy Program Information, use_skin, maximized and the
// main window's size from min_win_size.
#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/mstream.h>

#include <clocale>
#include <memory>

#include "settings.h"
#include "start_settings.h"
#include "version_texts.h"

namespace {

// The text is parsed from memory while the config is built, so the local stream may end with this
// function. No file name is given, so later writes to the config reach no file.
std::unique_ptr<wxFileConfig> ConfigFrom(const char* ini) {
  wxMemoryInputStream in(ini, strlen(ini));
  return std::make_unique<wxFileConfig>(in, wxConvUTF8);
}

// Gives a marker for a missing key, so a test can tell it from a key stored with an empty value.
wxString Read(wxConfigBase& config, const char* key) {
  wxString value;
  return config.Read(key, &value) ? value : wxString("(absent)");
}

TEST(VersionTexts, TitleLabelStampAndInformation) {
  const struct {
    wxString got;
    wxString expected;
  } cases[] = {
      {GetWindowTitle(), "Folivane 1.5"},
      {GetVersionLabel(), "version 1.5"},
      {GetBuildStamp(), "100302.172213"},
      {GetVersionWithBuild(), "1.5 (build 100302.172213)"},
      {MakeProgramInformation("/home/u/.config/folivane/main.ini"),
       "Folivane 1.5 (build 100302.172213)\nINI-Files:/home/u/.config/folivane/main.ini"},
      {MakeProgramInformation(""), "Folivane 1.5 (build 100302.172213)\nINI-Files:"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(VersionTexts, AboutFields) {
  const wxAboutDialogInfo info = MakeAboutInfo("/tmp/a b/my.ini");
  EXPECT_EQ(info.GetName(), "Folivane");
  EXPECT_EQ(info.GetVersion(), "1.5 (build 100302.172213)");
  // Here the path stands on its own line below the label, whereas MakeProgramInformation puts both
  // on one line.
  EXPECT_EQ(info.GetDescription(),
            "https://folivane.example.com/\n\n\nINI-Files:\n/tmp/a b/my.ini");
  EXPECT_FALSE(info.HasWebSite());
}

// A blank or tab after the 1 is accepted but one before it is not, and an empty value means no
// skin while a missing key means skin.
TEST(StartSettings, UseSkin) {
  const struct {
    const char* value;  // null: no key
    bool skinned;
  } cases[] = {
      {"1", true},  {"1 ", true},  {"1\t", true}, {"yes", false},  {"1x", false},
      {"0", false}, {" 1", false}, {"", false},   {nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    // A new config for each row, since the call stores a default that would otherwise reach the
    // next row.
    auto config = ConfigFrom("");
    // Written through the config because the ini parser would drop the leading blank of " 1".
    if (c.value) config->Write("use_skin", wxString::FromUTF8(c.value));
    // Starts true, so a row with a key passes only if the call sets it to false.
    bool wrote = true;
    EXPECT_EQ(ReadSkinSetting(*config, &wrote), c.skinned);
    EXPECT_EQ(wrote, c.value == nullptr);
    EXPECT_EQ(Read(*config, "use_skin"), c.value ? c.value : "1");
  }
}

TEST(StartSettings, Maximized) {
  const struct {
    const char* ini;
    bool maximized;
    bool wrote;
    const char* stored;
  } cases[] = {
      {"", false, true, "1"},  // written for the next start, not used now
      {"maximized=0", false, false, "0"},
      {"maximized=1", true, false, "1"},
      {"maximized=2", false, false, "2"},
      {"maximized=yes", false, false, "yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    auto config = ConfigFrom(c.ini);
    // Starts as the opposite of the expected value, so a call that leaves it untouched fails in
    // every row.
    bool wrote = !c.wrote;
    EXPECT_EQ(ReadMaximizedSetting(*config, &wrote), c.maximized);
    EXPECT_EQ(wrote, c.wrote);
    EXPECT_EQ(Read(*config, "maximized"), c.stored);
  }
}

TEST(StartSettings, WindowSizeFromMinWinSize) {
  const struct {
    const char* ini;
    wxSize plain;
  } cases[] = {
      {"min_win_size=0", wxSize(640, 480)},
      {"min_win_size=1", wxSize(800, 600)},
      {"min_win_size=2", wxSize(1024, 768)},
      {"min_win_size=5", wxSize(800, 600)},
      {"min_win_size=-1", wxSize(1024, 768)},  // negative reads as 2
      {"", wxSize(1024, 768)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    auto config = ConfigFrom(c.ini);
    CSettings settings(
        *config, [] { return true; }, "/nonexistent");
    // Missing and negative values are resolved here, before MainWindowSize sees the index; 5 gets
    // the size of 1, not of 2.
    const int index = settings.GetMinWinSize();
    EXPECT_EQ(MainWindowSize(index, false), c.plain);
    // The flag adds 40 to the height alone: 640x480 becomes 640x520.
    EXPECT_EQ(MainWindowSize(index, true), wxSize(c.plain.x, c.plain.y + 40));
  }
}

// SQL is written with "%f" and Lua reads numbers through the C library.
TEST(StartSettings, NumbersStayInTheCForm) {
  // A null locale only queries the current setting.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  // A locale with a decimal comma would give "0,500000", which SQL reads as two values.
  EXPECT_EQ(wxString::Format("%f", 0.5), "0.500000");
}

}  // namespace
