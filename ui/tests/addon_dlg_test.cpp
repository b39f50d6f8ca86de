// The Options dialog in a real window, opened with F12: it shows main.ini's
// values, Apply stores what the controls hold (typed resolutions, no
// selection, the skin box, paths as typed) and saves main.ini, Cancel after
// Apply keeps what Apply saved, OK applies and closes.
#include "addon_dlg.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filepicker.h>
#include <wx/listbook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "app_config.h"
#include "app_paths.h"
#include "gui_harness.h"
#include "main_frame.h"
#include "settings.h"

namespace {

using gui::CasePath;
using gui::WaitUntil;

// A control that is absent or of another class gives null and a recorded failure, but the test
// goes on, so a caller that must not use null has to check for itself.
template <typename T>
T* Control(wxDialog& dialog, const char* name) {
  T* control = dynamic_cast<T*>(dialog.FindWindow(XRCID(name)));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

wxString FieldText(wxDialog& dialog, const char* picker) {
  auto* control = Control<wxFilePickerCtrl>(dialog, picker);
  return control && control->GetTextCtrl() ? control->GetTextCtrl()->GetValue() : "<none>";
}

// A null list gives an empty vector, so a control that was not found fails the comparison instead
// of crashing.
std::vector<wxString> Items(const wxItemContainerImmutable* list) {
  std::vector<wxString> items;
  for (unsigned i = 0; list && i < list->GetCount(); ++i) items.push_back(list->GetString(i));
  return items;
}

// Reads main.ini from the disk each time, so it shows what was really saved and not what the
// configuration object holds in memory.
std::string Ini() { return gui::ReadFile(CAppPaths::Get().GetIniPath()); }

// A whole line, the first one too (which line comes first depends on what
// earlier cases wrote).
bool IniHas(const std::string& line) {
  // The line breaks on both sides make it a whole-line match: "dpi=12" is not found in "dpi=120".
  // The one put before the text lets the first line match too.
  return ("\n" + Ini()).find("\n" + line + "\n") != std::string::npos;
}

// Gives each case a fresh main frame, on which F12 opens the dialog. The configuration and
// CSettings are shared by the whole process, so a case sets the values it relies on before it
// calls Options.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { frame = gui::MakeMainFrame(false); }
  void TearDown() override { gui::DestroyAndWait(frame); }

  // F12, then `drive` inside the dialog.
  void Options(const std::function<void(wxDialog&)>& drive) {
    gui::DriveDialog(
        "idd_options", [] { gui::PressKey(WXK_F12); }, drive);
  }

  // Clicks the button and waits until its command was handled.
  static void ClickButton(wxDialog& dialog, int id) {
    // ASSERT_NE leaves only this helper; the calling test goes on after it.
    wxWindow* button = dialog.FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    int handled = 0;
    // Skip passes the event on to the dialog's own handler; without it the click would be counted
    // but Apply, OK or Cancel would not be carried out.
    auto count = [&](wxCommandEvent& event) {
      ++handled;
      event.Skip();
    };
    dialog.Bind(wxEVT_BUTTON, count, id);
    gui::ClickAt(button, wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
    EXPECT_TRUE(WaitUntil([&] { return handled > 0; })) << "no click on " << id;
    // The handler refers to the local counter, so it has to go before this function returns.
    // Unbind finds it only when given the same `count` object as Bind.
    dialog.Unbind(wxEVT_BUTTON, count, id);
  }

  // Types `text` into the resolution box in place of what it holds.
  static void TypeDpi(wxDialog& dialog, const wxString& text) {
    auto* dpi = Control<wxComboBox>(dialog, "idc_options_dpi");
    // Near the left edge the click lands in the text part, not on the arrow that drops the list.
    gui::ClickAt(dpi, wxPoint(10, dpi->GetSize().y / 2));
    // Simulated keys go to whatever has the focus, which may be the combo box itself or a child
    // window inside it.
    ASSERT_TRUE(WaitUntil([&] {
      wxWindow* focus = wxWindow::FindFocus();
      return focus && (focus == dpi || dpi->IsDescendant(focus));
    }));
    // With everything selected, the first key typed replaces the old text, and Delete alone
    // empties the box.
    dpi->SelectAll();
    wxUIActionSimulator input;
    if (text.empty()) {
      input.Char(WXK_DELETE);
    } else {
      input.Text(text.utf8_str());
    }
    EXPECT_TRUE(WaitUntil([&] { return dpi->GetValue() == text; })) << dpi->GetValue();
  }

  // Becomes null by itself when the frame is destroyed, so it never dangles.
  wxWeakRef<CMainFrame> frame;
};

TEST_F(OptionsTest, ShowsTheStoredValues) {
  wxFileConfig& config = GetAppConfig();
  config.Write(kIniPdfEng, CasePath("tools/sheet mine"));
  config.Write(kIniUseSkin, "1");
  config.Write(kIniScriptsEpub, CasePath("rules/epub set.lua"));
  config.Write(kIniScriptsHtml, CasePath("rules/html.lua"));
  CSettings& settings = CSettings::Get();
  settings.SetDpi(144);
  settings.SetMinWinSize(0);
  settings.SetMinSpaceWidth(2);
  ASSERT_TRUE(SaveAppConfig());
  // Taken after the save, so that any difference at the end comes from the dialog.
  const std::string before = Ini();

  Options([&](wxDialog& dialog) {
    EXPECT_EQ(dialog.GetTitle(), "Options");
    auto* book = Control<wxListbook>(dialog, "idc_options_book");
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->GetPageCount(), 2u);
    EXPECT_EQ(book->GetPageText(0), "General");
    EXPECT_EQ(book->GetPageText(1), "Scripts");
    EXPECT_EQ(FieldText(dialog, "idc_options_pdfeng"), CasePath("tools/sheet mine"));
    EXPECT_EQ(FieldText(dialog, "idc_scripts_epub"), CasePath("rules/epub set.lua"));
    EXPECT_EQ(FieldText(dialog, "idc_scripts_html"), CasePath("rules/html.lua"));
    EXPECT_TRUE(Control<wxCheckBox>(dialog, "idc_options_skin")->GetValue());
    auto* dpi = Control<wxComboBox>(dialog, "idc_options_dpi");
    EXPECT_EQ(dpi->GetValue(), "144");
    EXPECT_EQ(Items(dpi), (std::vector<wxString>{"72", "96", "120", "144"}));
    auto* size = Control<wxChoice>(dialog, "idc_options_minsize");
    EXPECT_EQ(size->GetSelection(), 0);
    EXPECT_EQ(Items(size), (std::vector<wxString>{"600X480", "800X600", "1024X768"}));
    auto* space = Control<wxChoice>(dialog, "idc_options_minspace");
    EXPECT_EQ(space->GetSelection(), 2);
    EXPECT_EQ(Items(space), (std::vector<wxString>{"30% of average character width",
                                                   "40% of average character width",
                                                   "50% of average character width"}));
    // Regression: the choice kept the width it had before its texts came
    // and showed "30% of av...". The longest text fits beside the arrow.
    EXPECT_GE(space->GetSize().x, space->GetTextExtent("50% of average character width").x + 40);
    // Escape cancels: nothing is written.
    Control<wxCheckBox>(dialog, "idc_options_skin")->SetValue(false);
    gui::PressKey(WXK_ESCAPE);
    WaitUntil([&] { return !dialog.IsModal(); });
  });
  // The file must be unchanged to the byte, and the value in memory must still be "1" although the
  // box was cleared.
  EXPECT_EQ(Ini(), before);
  EXPECT_EQ(config.Read(kIniUseSkin, ""), "1");
}

// Text without leading digits, zero and negative numbers end as 96, while "72dpi" keeps its 72.
// One dialog serves all cases, as Apply leaves it open; Cancel closes it at the end.
TEST_F(OptionsTest, ApplyStoresTheResolutionAsTyped) {
  const struct {
    const char* typed;
    int stored;
  } cases[] = {{"300", 300}, {"abc", 96}, {"", 96}, {"72dpi", 72}, {"0", 96}, {"-5", 96}};
  Options([&](wxDialog& dialog) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed);
      TypeDpi(dialog, c.typed);
      ClickButton(dialog, wxID_APPLY);
      EXPECT_EQ(CSettings::Get().GetDpi(), c.stored);
      EXPECT_TRUE(IniHas(wxString::Format("dpi=%d", c.stored).utf8_string())) << Ini();
    }
    ClickButton(dialog, wxID_CANCEL);
  });
}

// Every starting value differs from the one expected after Apply: size index 2 becomes 0, space
// index 1 becomes 0 and use_skin "0" becomes "1".
TEST_F(OptionsTest, ApplyStoresPathsSkinAndChoices) {
  CSettings::Get().SetMinWinSize(2);
  CSettings::Get().SetMinSpaceWidth(1);
  GetAppConfig().Write(kIniUseSkin, "0");
  SetSpaceWidthFactor(1);
  Options([&](wxDialog& dialog) {
    // Paths are kept as typed, whether or not they name a file.
    const struct {
      const char* picker;
      const char* key;
      wxString path;
    } paths[] = {
        {"idc_options_pdfeng", kIniPdfEng, CasePath("no such/sheetmine")},
        {"idc_scripts_epub", kIniScriptsEpub, CasePath("rules/it's 100%.lua")},
        {"idc_scripts_html", kIniScriptsHtml, ""},
    };
    for (const auto& p : paths) {
      Control<wxFilePickerCtrl>(dialog, p.picker)->GetTextCtrl()->SetValue(p.path);
    }
    // The skin box clicked on; neither choice has a selection.
    auto* skin = Control<wxCheckBox>(dialog, "idc_options_skin");
    // The click toggles, so the box has to start cleared, which the "0" written above provides.
    gui::ClickAt(skin, wxPoint(8, skin->GetSize().y / 2));
    EXPECT_TRUE(WaitUntil([&] { return skin->GetValue(); }));
    // wxNOT_FOUND is -1; Apply has to store index 0 for it, not -1.
    Control<wxChoice>(dialog, "idc_options_minsize")->SetSelection(wxNOT_FOUND);
    Control<wxChoice>(dialog, "idc_options_minspace")->SetSelection(wxNOT_FOUND);
    ClickButton(dialog, wxID_APPLY);

    for (const auto& p : paths) {
      EXPECT_EQ(GetAppConfig().Read(p.key, "<none>"), p.path) << p.key;
    }
    for (const char* line : {"use_skin=1", "min_win_size=0", "min_space_width=0"}) {
      EXPECT_TRUE(IniHas(line)) << line << "\n" << Ini();
    }
    EXPECT_NE(Ini().find("rules/it's 100%.lua"), std::string::npos) << Ini();
    EXPECT_EQ(CSettings::Get().GetMinWinSize(), 0);
    EXPECT_EQ(CSettings::Get().GetMinSpaceWidth(), 0);
    // Index 0 is the 30% entry, so the factor in use has to follow the stored index at once.
    EXPECT_DOUBLE_EQ(GetSpaceWidthFactor(), 0.3);
    ClickButton(dialog, wxID_CANCEL);
  });
  // The skin changes at the next start only.
  EXPECT_FALSE(CSettings::Get().m_useSkin);
}

// Three resolutions tell the steps apart: 96 before, 120 applied, 72 typed and then dropped by
// Cancel.
TEST_F(OptionsTest, CancelAfterApplyKeepsWhatApplySaved) {
  CSettings::Get().SetDpi(96);
  Options([&](wxDialog& dialog) {
    TypeDpi(dialog, "120");
    ClickButton(dialog, wxID_APPLY);
    TypeDpi(dialog, "72");
    Control<wxChoice>(dialog, "idc_options_minspace")->SetSelection(2);
    ClickButton(dialog, wxID_CANCEL);
  });
  EXPECT_TRUE(IniHas("dpi=120")) << Ini();
  EXPECT_EQ(CSettings::Get().GetDpi(), 120);
  EXPECT_NE(CSettings::Get().GetMinSpaceWidth(), 2);
}

// Starts from space index 0, so the factor 0.5 at the end can only come from OK applying index 2.
TEST_F(OptionsTest, OkAppliesAndCloses) {
  CSettings::Get().SetMinSpaceWidth(0);
  SetSpaceWidthFactor(0);
  Options([&](wxDialog& dialog) {
    Control<wxChoice>(dialog, "idc_options_minspace")->SetSelection(2);
    Control<wxChoice>(dialog, "idc_options_minsize")->SetSelection(1);
    TypeDpi(dialog, "144");
    ClickButton(dialog, wxID_OK);
    // The dialog object still exists inside this callback; the end of its modal state is what
    // shows that OK closed it.
    EXPECT_TRUE(WaitUntil([&] { return !dialog.IsModal(); }));
  });
  for (const char* line : {"dpi=144", "min_win_size=1", "min_space_width=2"}) {
    EXPECT_TRUE(IniHas(line)) << line << "\n" << Ini();
  }
  EXPECT_DOUBLE_EQ(GetSpaceWidthFactor(), 0.5);
}

// Needs no window. Reading stops at the first character that is no digit, so "1e3" gives 1; a
// leading blank is skipped, a minus sign is kept, and a number too large for an int is held at
// 2147483647.
TEST(ParseDpiText, LeadingDigitsCount) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"300", 300},     {"abc", 0}, {"", 0},    {" 96", 96},
               {"120 dpi", 120}, {"-7", -7}, {"1e3", 1}, {"99999999999", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(ParseDpiText(c.text), c.value) << c.text;
}

}  // namespace
