// The conversion wizard in a real main window: its pages for every step,
// output type and look, the step machine under mouse and keyboard, the
// main.ini keys it reads and writes, the file picker, rename, help and the
// rule-set steps. The rules without a window as tables.
#include "job_wizard.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/grid.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tipwin.h>
#include <wx/weakref.h>
#include <wx/wxsqlite3.h>

#include "app_config.h"
#include "app_paths.h"
#include "gui_harness.h"
#include "main_frame.h"
#include "my_app.h"
#include "my_file_picker_ctrl.h"
#include "page_preview.h"
#include "skin/skin_button.h"
#include "skin/skin_radio_button.h"
#include "wizard_controls.h"
#include "wizard_fixture.h"
#include "wizard_rules.h"

namespace {

using gui::CasePath;
using gui::WaitUntil;
using gui::WizardTest;

// The tables call the rule functions directly, with no wizard open. Each row is an input with its
// expected result, and the streamed value names the row that failed.
TEST(WizardRules, TypesPathsProgressAndHelp) {
  const struct {
    int type;
    // The last row uses 3, a number that is none of the three types: its name must be empty, and
    // parsing that empty name must be refused.
    const char* name;
  } types[] = {{OUTPUT_EPUB, "epub"}, {OUTPUT_HTML, "html"}, {OUTPUT_TAVR, "tavr"}, {3, ""}};
  for (const auto& t : types) {
    EXPECT_EQ(BookTypeName(t.type), t.name) << t.type;
    int parsed = -1;
    // The expected result comes from the row itself: true when the name has a first character,
    // false for the empty name of type 3. The parsed value is compared only for the named rows.
    EXPECT_EQ(ParseBookType(t.name, &parsed), *t.name != 0) << t.type;
    if (*t.name) {
      EXPECT_EQ(parsed, t.type);
    }
  }
  // Names match exactly, so another case or a blank at either end is refused. The refusal must
  // also leave the caller's variable alone, which is why it still holds -1 afterwards.
  for (const char* other : {"EPUB", "x", " epub", "epub "}) {
    int parsed = -1;
    EXPECT_FALSE(ParseBookType(other, &parsed)) << other;
    EXPECT_EQ(parsed, -1);
  }

  // With no output path yet, the PDF's folder and name are used; otherwise the output path keeps
  // its own folder and name and the PDF is ignored. Only the last extension is replaced, so "my
  // book.v2.pdf" becomes "my book.v2.epub", and a name without an extension, like "/o/noext",
  // gains one.
  const struct {
    const char* output;
    const char* pdf;
    int type;
    const char* expected;
  } outputs[] = {
      {"", "/d/book.pdf", OUTPUT_EPUB, "/d/book.epub"},
      {"", "/d/book.pdf", OUTPUT_HTML, "/d/book.html"},
      {"", "/d/book.pdf", OUTPUT_TAVR, "/d/book.tavr"},
      {"/o/a.txt", "/d/book.pdf", OUTPUT_EPUB, "/o/a.epub"},
      {"/o/a.txt", "/d/book.pdf", OUTPUT_HTML, "/o/a.html"},
      {"/o/a.epub", "/d/book.pdf", OUTPUT_TAVR, "/o/a.tavr"},
      {"/o/noext", "/d/book.pdf", OUTPUT_EPUB, "/o/noext.epub"},
      {"", "/d/my book.v2.pdf", OUTPUT_EPUB, "/d/my book.v2.epub"},
  };
  for (const auto& o : outputs) {
    EXPECT_EQ(OutputPathForType(o.output, o.pdf, o.type), o.expected) << o.output << " " << o.type;
  }

  // The folder comes from the path shown and the name from what was typed. The type's extension is
  // added only when the typed name has none: "abc" becomes "/o/abc.epub", but "abc.txt" stays as
  // typed. An empty name gives an empty result, meaning there is no new path.
  const struct {
    const char* shown;
    const char* typed;
    int type;
    const char* expected;
  } renames[] = {
      {"/o/a.epub", "abc", OUTPUT_EPUB, "/o/abc.epub"},
      {"/o/a.html", "abc", OUTPUT_HTML, "/o/abc.html"},
      {"/o/a.tavr", "abc", OUTPUT_TAVR, "/o/abc.tavr"},
      {"/o/a.epub", "abc.txt", OUTPUT_EPUB, "/o/abc.txt"},
      {"/o/a.epub", "", OUTPUT_EPUB, ""},
  };
  for (const auto& r : renames) {
    EXPECT_EQ(RenamedOutputPath(r.shown, r.typed, r.type), r.expected) << r.typed;
  }

  // Zero pages done is valid progress, and so is done equal to total. Blanks before either number
  // are accepted, so "PN: 2/ 9" reads as 2 of 9.
  const struct {
    const char* line;
    int done;
    int total;
  } good[] = {{"PN:7/120", 7, 120}, {"PN:0/1", 0, 1}, {"PN:3/3", 3, 3}, {"PN: 2/ 9", 2, 9}};
  for (const auto& g : good) {
    int done = -1, total = -1;
    EXPECT_TRUE(ParseImportProgress(g.line, &done, &total)) << g.line;
    EXPECT_EQ(done, g.done) << g.line;
    EXPECT_EQ(total, g.total) << g.line;
  }
  // No progress: missing characters or numbers, a total that is not
  // positive, pages done outside 0..total.
  for (const char* bad : {"PN 7 120", "PN:7", "7/120", "PN:x/5", "PN:1/0", "PN:0/0", "PN:1/-5",
                          "PN:-1/5", "PN:6/5", "PN:1/99999999999", ""}) {
    // A total such as 99999999999 does not fit a 32-bit int and must be refused, not cut down to
    // some other number. After a refusal only the return value is checked here, so the table makes
    // no promise about the two outputs.
    int done = -1, total = -1;
    EXPECT_FALSE(ParseImportProgress(bad, &done, &total)) << bad;
  }

  // Steps 1 to 6 each have a help page of their own, ch01.html to ch06.html. The steps just
  // outside that range, 0 and 7, fall back to the index page.
  for (int step = 1; step <= 6; ++step) {
    EXPECT_EQ(StepHelpPage(step), wxString::Format("ch0%d.html", step));
    EXPECT_FALSE(StepHelpText(step).empty());
  }
  EXPECT_EQ(StepHelpPage(0), "index.html");
  EXPECT_EQ(StepHelpPage(7), "index.html");
  EXPECT_TRUE(StepHelpText(1).StartsWith("Click Browse and select the PDF file"));
  EXPECT_TRUE(StepHelpText(3).StartsWith("This is an optional step which checks and matches"));
  EXPECT_TRUE(StepHelpText(4).StartsWith("Select a conversion rule set to use for this PDF"));
  // No step's help text may contain a web address; Find gives wxNOT_FOUND when the word is absent.
  for (int step = 1; step <= 6; ++step) {
    EXPECT_EQ(StepHelpText(step).Find("http"), wxNOT_FOUND) << step;
  }
}

// What a control of a page shows, as one text: its kind and label.
wxString Describe(wxWindow* window) {
  // The first kind that matches decides the text, and whatever matches none is described as a
  // button by the last line. A new kind of control on a page therefore needs its own branch here,
  // or the table will show it as a button.
  if (auto* picker = dynamic_cast<CMyFilePickerCtrl*>(window)) {
    return "picker|" + picker->GetBrowseButton()->GetLabel();
  }
  if (auto* choice = dynamic_cast<wxChoice*>(window)) {
    wxString items;
    // Each item is put after its own bar, so a list without items gives just "choice", as for 6030
    // on step 3.
    for (const wxString& item : choice->GetStrings()) items += "|" + item;
    return "choice" + items;
  }
  if (auto* box = dynamic_cast<wxCheckBox*>(window)) return "check|" + box->GetLabel();
  if (dynamic_cast<wxGauge*>(window)) {
    return wxString::Format("gauge|%d", static_cast<wxGauge*>(window)->GetRange());
  }
  if (dynamic_cast<wxTextCtrl*>(window)) return "text";
  if (dynamic_cast<wxStaticText*>(window)) return "label|" + window->GetLabel();
  // The skinned and the plain radio button are different classes but give the same text, so one
  // table row serves both looks.
  if (dynamic_cast<wxSkinRadioButton*>(window) || dynamic_cast<wxRadioButton*>(window)) {
    return "radio|" + window->GetLabel();
  }
  // The colour is part of the text, as CSS writes it, so the table also pins the yellow of the
  // plain look's help link.
  if (auto* link = dynamic_cast<wxHyperlinkCtrlBase*>(window)) {
    return "link|" + link->GetLabel() + "|" + link->GetNormalColour().GetAsString(wxC2S_CSS_SYNTAX);
  }
  if (auto* spin = dynamic_cast<wxSpinCtrl*>(window)) {
    return wxString::Format("spin|%d..%d", spin->GetMin(), spin->GetMax());
  }
  if (dynamic_cast<CPagePreview*>(window)) {
    return wxString::Format("preview|%dx%d", window->GetSize().x, window->GetSize().y);
  }
  if (dynamic_cast<wxGrid*>(window)) return "grid";
  return "button|" + window->GetLabel();
}

// The page as the table below writes it: the title, then "id=description"
// for every window of the wizard with an id of its own, in creation order.
std::vector<wxString> PageTable(CJobWizard* wizard) {
  // Only direct children are visited, so the text field and the button inside a file picker get no
  // rows of their own.
  std::vector<wxString> rows;
  for (wxWindow* child : wizard->GetChildren()) {
    // The title is the first static text met while there are no rows yet. It must be created
    // before the first window with an id in the range below, or it would be left out.
    if (rows.empty() && dynamic_cast<wxStaticText*>(child)) rows.push_back(child->GetLabel());
    // Ids that the toolkit hands out for wxID_ANY are negative and so fall outside this range. The
    // upper bound still takes in 6999, the grid of step 3.
    if (child->GetId() >= 5000 && child->GetId() < 7000) {
      rows.push_back(wxString::Format("%d=", child->GetId()) + Describe(child));
    }
  }
  return rows;
}

// These rows are shared by the EPUB and tavr pages of step 6. The HTML page has no cover choices,
// so its rows leave them out.
const char* const kCovers[] = {
    "6038=choice|Do not create front cover|Create front cover from first page|Use custom front "
    "cover from file",
    "6039=choice|Do not create back cover|Create back cover from last page|Use custom back cover "
    "from file",
};

TEST_F(WizardTest, PagesForEveryStepTypeAndLook) {
  const std::vector<wxString> step6Common = {"6002=picker|Browse",
                                             "6010=check|Open converted files folder when finished",
                                             "6031=check|Open converted file when finished"};
  // The rows must stand in the order the page creates its windows, since the whole lists are
  // compared. The second row is a placeholder on each page, "6033=?", because that control differs
  // between the two looks.
  const struct {
    int step;
    int type;
    std::vector<wxString> rows;
  } pages[] = {
      {1,
       OUTPUT_EPUB,
       {"Select PDF file - Step 1/6", "6033=?", "6001=picker|Browse", "6003=radio|EPUB",
        "6004=radio|HTML", "6042=radio|KELVAR (tavr)", "6014=label|", "6015=gauge|100",
        "5006=button|E&xit", "5009=button|He&lp", "5100=button|&Next"}},
      {2,
       OUTPUT_EPUB,
       // The job has no database: no page to show.
       {"Select area to extract text (measured by pixel) - Step 2/6", "6033=?", "6024=preview|0x0",
        "6020=spin|0..0", "6021=spin|0..0", "6022=spin|0..0", "6023=spin|0..0", "6025=button|<<",
        "6027=label|Page:0/0", "6026=button|>>", "5006=button|E&xit", "5009=button|&Help",
        "5101=button|&Previous", "5100=button|&Next"}},
      {3,
       OUTPUT_EPUB,
       {"Fix characters in extracted text (RECOMMENDED) - Step 3/6", "6033=?",
        "6034=radio|View all fonts from PDF", "6035=radio|View all fonts from PDF by font group",
        "6999=grid", "6030=choice", "6041=check|Apply changes to all fonts with similar font name",
        "5006=button|E&xit", "5009=button|&Help", "5101=button|&Previous", "5100=button|&Next"}},
      {4,
       OUTPUT_EPUB,
       {"Select a rule set to process PDF file (OPTIONAL) - Step 4/6", "6033=?",
        "6007=radio|Use default rules set", "6008=radio|Use custom rules set", "6009=picker|Browse",
        "6011=check|Edit rule after clicking 'Next' button", "5006=button|E&xit",
        "5009=button|&Help", "5101=button|&Previous", "5100=button|&Next"}},
      {5,
       OUTPUT_EPUB,
       {"Edit rule set  (OPTIONAL) - Step 5/6", "6033=?", "6018=button|&Edit", "5006=button|E&xit",
        "5009=button|&Help", "5101=button|&Previous", "5100=button|&Next"}},
      {6,
       OUTPUT_EPUB,
       {"Select location for ePub file - Step 6/6", "6033=?", "6002=picker|Browse",
        "6010=check|Open converted files folder when finished",
        "6031=check|Open converted file when finished", "6016=check|Rename your ePub file",
        "6017=text", kCovers[0], kCovers[1], "6013=label|Conversion Progress:", "6012=gauge|100",
        "5006=button|E&xit", "5009=button|&Help", "5002=button|&New Job", "5101=button|&Previous",
        "5100=button|Con&vert"}},
      {6,
       OUTPUT_HTML,
       {"Select location for HTML file - Step 6/6", "6033=?", "6002=picker|Browse",
        "6010=check|Open converted files folder when finished",
        "6031=check|Open converted file when finished", "6016=check|Rename your HTML file:",
        "6017=text", "6013=label|Conversion Progress:", "6012=gauge|100", "5006=button|E&xit",
        "5009=button|&Help", "5002=button|&New Job", "5101=button|&Previous",
        "5100=button|Con&vert"}},
      {6,
       OUTPUT_TAVR,
       {"Select location of output file - Step 6/6", "6033=?", "6002=picker|Browse",
        "6010=check|Open converted files folder when finished",
        "6031=check|Open converted file when finished", "6016=check|Rename your output file:",
        "6017=text", kCovers[0], kCovers[1], "6040=check|Upload to kelvar when conversion is done",
        "6013=label|Conversion Progress:", "6012=gauge|100", "5006=button|E&xit",
        "5009=button|&Help", "5002=button|&New Job", "5101=button|&Previous",
        "5100=button|Con&vert"}},
  };
  for (bool skinned : {false, true}) {
    Open(skinned);
    for (const auto& page : pages) {
      SCOPED_TRACE(wxString::Format("step %d type %d skinned %d", page.step, page.type, skinned));
      // The type is set before the step is entered because the page depends on it: step 6 differs
      // in title, rename label, covers and upload box.
      Job().SetOutputType(page.type);
      Go(page.step);
      EXPECT_EQ(wizard->GetStep(), page.step);
      std::vector<wxString> expected = page.rows;
      // Fills the placeholder at index 1 in a copy of the row list, so the table itself serves
      // both looks. A new page must keep its 6033 row second, or this line overwrites another row.
      expected[1] = skinned ? "6033=button|(?)" : "6033=link|(?)|rgb(255, 255, 0)";
      EXPECT_EQ(PageTable(wizard), expected);
      // The skin's kind of buttons and radios, or the toolkit's.
      EXPECT_EQ(dynamic_cast<wxSkinButton*>(wizard->FindWindow(kIdWizardNext)) != nullptr, skinned);
      if (page.step == 6) {
        // The name field starts disabled; ticking the rename box enables it, as
        // RenameTheOutputFile shows.
        EXPECT_FALSE(wizard->FindWindow(kIdRenameText)->IsEnabled());
      }
      EXPECT_GE(wizard->GetSizer()->GetMinSize().x, 600);
      EXPECT_GE(wizard->GetSizer()->GetMinSize().y, 400);
    }
    gui::DestroyAndWait(frame);
  }
}

TEST_F(WizardTest, StepMachineByMouseAndKeyboard) {
  // Step 5 is visited only when the rule set is to be edited. With editRule true, Next leads from
  // 4 to 5 and Previous from 6 to 5; with false, the same buttons go from 4 to 6 and from 6 to 4.
  const struct {
    int from;
    bool editRule;
    int button;
    int to;
  } moves[] = {
      {2, true, kIdWizardNext, 3},      {3, true, kIdWizardNext, 4},
      {4, true, kIdWizardNext, 5},      {4, false, kIdWizardNext, 6},
      {5, true, kIdWizardNext, 6},      {2, true, kIdWizardPrevious, 1},
      {3, true, kIdWizardPrevious, 2},  {4, false, kIdWizardPrevious, 3},
      {5, true, kIdWizardPrevious, 4},  {6, true, kIdWizardPrevious, 5},
      {6, false, kIdWizardPrevious, 4}, {6, true, kIdWizardNewJob, 1},
  };
  gui::WriteFile(CasePath("default.lua"), "-- default\n");
  GetAppConfig().Write(kIniScriptsEpub, CasePath("default.lua"));
  for (bool skinned : {false, true}) {
    Open(skinned);
    // The skin's buttons queue their clicks like their keys; the toolkit's
    // run a click's handler (which rebuilds the page) inside the click.
    for (bool keyboard : skinned ? std::vector<bool>{true} : std::vector<bool>{false, true}) {
      // The twelve moves run three times, 36 in all: plain by mouse, plain by keyboard and skinned
      // by keyboard.
      for (const auto& m : moves) {
        SCOPED_TRACE(wxString::Format("%d -> %d edit %d skinned %d keyboard %d", m.from, m.to,
                                      m.editRule, skinned, keyboard));
        // The last move, New Job, replaces the job, so the writer made earlier may be gone when
        // the next pass begins. A writer that is still there is kept.
        if (!Job().m_writer) Job().CreateWriter(OUTPUT_EPUB);
        Job().m_editRule = m.editRule;
        // Set before each move, so that the check after it shows which moves clear the flag.
        Job().m_analysed = true;
        Go(m.from);
        if (keyboard) {
          // The button is looked up anew for each move because changing the step rebuilds the
          // page. The pointer is used only up to the key press; after that the button may no
          // longer exist.
          wxWindow* button = wizard->FindWindow(m.button);
          button->SetFocus();
          // A typed key goes to the window that has the focus, and the focus may arrive only after
          // SetFocus has returned. Without this wait the space could reach another control.
          ASSERT_TRUE(WaitUntil([&] { return button->HasFocus(); }));
          gui::PressKey(WXK_SPACE);
        } else {
          Click(m.button);
        }
        // The step may change only after the click or key has been handled, hence the wait. A
        // failure here does not end the test, as the next move enters its own starting step.
        EXPECT_TRUE(WaitUntil([&] { return wizard->GetStep() == m.to; })) << wizard->GetStep();
        // Going back from the rule set analyses the pages again; New Job
        // starts a new job.
        EXPECT_EQ(Job().m_analysed,
                  m.button != kIdWizardNewJob && !(m.from == 4 && m.button == kIdWizardPrevious));
      }
    }
    // Step 1 has no way back.
    Go(1);
    EXPECT_EQ(wizard->FindWindow(kIdWizardPrevious), nullptr);
    gui::DestroyAndWait(frame);
  }
}

TEST_F(WizardTest, ExitClosesTheWindow) {
  Open(true);
  Go(5);
  Click(kIdWizardExit);
  // The frame reads as null once the window has been destroyed, and that is what ends the wait.
  // The wizard goes with its window, so it must not be used after this point.
  EXPECT_TRUE(WaitUntil([&] { return !frame; }));
}

TEST_F(WizardTest, NewJobShowsStepOneWithTheLastPdfAndType) {
  Open();
  // Both entries are written with the window already open, so New Job has to read them afresh for
  // the checks below to hold.
  GetAppConfig().Write(kIniRecentPdf, CasePath("last one.pdf"));
  GetAppConfig().Write(kIniRecentBookType, "tavr");
  // Holding the old job keeps it alive, so the new one cannot be given the same address. Without
  // this the comparison below could fail although the job was replaced.
  const CSharedPtr<CJob> old = wizard->GetJob();
  Go(6);
  Click(kIdWizardNewJob);
  // Stops the test on failure, since the controls looked up below belong to step 1 and would be
  // null on another page.
  ASSERT_TRUE(WaitUntil([&] { return wizard->GetStep() == 1; }));
  EXPECT_NE(wizard->GetJob().Get(), old.Get());
  EXPECT_EQ(Job().m_pdfPath, CasePath("last one.pdf"));
  EXPECT_EQ(Job().m_outputType, OUTPUT_TAVR);
  EXPECT_EQ(static_cast<CMyFilePickerCtrl*>(wizard->FindWindow(kIdPdfPicker))->GetPath(),
            CasePath("last one.pdf"));
  EXPECT_TRUE(IsRadioSelected(wizard->FindWindow(kIdTypeTavr)));
  EXPECT_FALSE(IsRadioSelected(wizard->FindWindow(kIdTypeEpub)));
}

TEST_F(WizardTest, BookTypeFromMainIni) {
  Open();
  // The job starts as HTML: a word that is no type leaves it so.
  const struct {
    const char* stored;
    int radio;
    int type;
  } cases[] = {
      {"epub", kIdTypeEpub, OUTPUT_EPUB}, {"html", kIdTypeHtml, OUTPUT_HTML},
      {"tavr", kIdTypeTavr, OUTPUT_TAVR}, {"EPUB", kIdTypeHtml, OUTPUT_HTML},
      {"x", kIdTypeHtml, OUTPUT_HTML},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each pass ends with tavr selected, so the type is put back first. Otherwise the stored word
    // "EPUB", which is refused for its case, would leave tavr in place instead of the HTML the
    // table expects.
    Job().SetOutputType(OUTPUT_HTML);
    GetAppConfig().Write(kIniRecentBookType, c.stored);
    Go(1);
    // Checks all three radios, so exactly one may be selected.
    for (int radio : {kIdTypeEpub, kIdTypeHtml, kIdTypeTavr}) {
      EXPECT_EQ(IsRadioSelected(wizard->FindWindow(radio)), radio == c.radio) << radio;
    }
    EXPECT_EQ(Job().m_outputType, c.type);
    // And back: the selected radio gives the type, with its EPUB check.
    SelectRadio(wizard->FindWindow(kIdTypeTavr));
    // Moves the page's values into the job directly, without leaving the step.
    wizard->TransferDataFromWindow();
    EXPECT_EQ(Job().m_outputType, OUTPUT_TAVR);
    EXPECT_TRUE(Job().m_checkEpub);
  }
}

TEST_F(WizardTest, RuleSetKeysRoundTrip) {
  Open();
  Job().CreateWriter(OUTPUT_EPUB);
  gui::WriteFile(CasePath("mine.lua"), "-- mine\n");
  // Read: an empty key selects the default set.
  for (const wxString& stored : {wxString(""), CasePath("stored.lua")}) {
    SCOPED_TRACE(stored);
    GetAppConfig().Write(kIniRecentCustomRule, stored);
    // Tied to the stored path so that the box is seen in both states: ticked with the empty key,
    // unticked with stored.lua.
    Job().m_editRule = stored.empty();
    Go(4);
    EXPECT_EQ(IsRadioSelected(wizard->FindWindow(kIdDefaultRule)), stored.empty());
    EXPECT_EQ(IsRadioSelected(wizard->FindWindow(kIdCustomRule)), !stored.empty());
    EXPECT_EQ(static_cast<CMyFilePickerCtrl*>(wizard->FindWindow(kIdRulePicker))->GetPath(),
              stored);
    EXPECT_EQ(static_cast<wxCheckBox*>(wizard->FindWindow(kIdEditRule))->GetValue(),
              stored.empty());
    // The job takes over the stored path as soon as the page is shown, before the step is left.
    EXPECT_EQ(Job().m_customRulePath, stored);
  }
  // Written, under its old spelling, when the step is left.
  SelectRadio(wizard->FindWindow(kIdCustomRule));
  static_cast<CMyFilePickerCtrl*>(wizard->FindWindow(kIdRulePicker))->SetPath(CasePath("mine.lua"));
  // With editing off, Next goes from step 4 straight to step 6, which the check below relies on.
  static_cast<wxCheckBox*>(wizard->FindWindow(kIdEditRule))->SetValue(false);
  Press(kIdWizardNext);
  EXPECT_EQ(wizard->GetStep(), 6);
  // The line break in the searched text makes the whole value count: a longer path that merely
  // starts like this one would not match.
  EXPECT_NE(Ini().find("recent_cusmtom_rule=" + CasePath("mine.lua").utf8_string() + "\n"),
            std::string::npos)
      << Ini();
  EXPECT_FALSE(Job().m_editRule);
  // Compares contents, not paths, so the test holds whether the job points at the chosen file or
  // at a copy.
  EXPECT_EQ(gui::ReadFile(Job().m_rulePath), "-- mine\n");
  // The default set clears the key, whatever the picker shows.
  Go(4);
  SelectRadio(wizard->FindWindow(kIdDefaultRule));
  // Previous must store the choice just as Next does. The line break right after the equals sign
  // matches only an empty value.
  Press(kIdWizardPrevious);
  EXPECT_NE(Ini().find("recent_cusmtom_rule=\n"), std::string::npos) << Ini();
  EXPECT_EQ(Job().m_customRulePath, "");
}

TEST_F(WizardTest, OutputKeysRoundTrip) {
  Open();
  for (int type : {OUTPUT_EPUB, OUTPUT_TAVR}) {
    SCOPED_TRACE(type);
    // The EPUB pass stores 0 for the folder entry. Left in place, it would untick that box in the
    // tavr pass, where the first look expects missing keys to leave the job's flags alone.
    GetAppConfig().DeleteEntry(kIniRecentOpenEbookDir);
    GetAppConfig().DeleteEntry(kIniRecentOpenEbookFile);
    GetAppConfig().DeleteEntry(kIniRecentUploadToKelvar);
    Job().SetOutputType(type);
    Job().m_openFolder = Job().m_openBook = Job().m_copyToDevice = true;
    Job().m_outputPath = CasePath("out/a.epub");
    // The covers get different choices so that a mix-up of the two lists would show: 1 is the
    // front cover from the first page, 2 the custom back cover from a file.
    Job().m_frontCover = 1;
    Job().m_backCover = 2;
    // Missing keys leave the flags.
    Go(6);
    for (int id : {kIdOpenFolder, kIdOpenBook}) {
      EXPECT_TRUE(static_cast<wxCheckBox*>(wizard->FindWindow(id))->GetValue()) << id;
    }
    EXPECT_EQ(static_cast<wxChoice*>(wizard->FindWindow(kIdFrontCover))->GetSelection(), 1);
    EXPECT_EQ(static_cast<wxChoice*>(wizard->FindWindow(kIdBackCover))->GetSelection(), 2);
    EXPECT_EQ(static_cast<CMyFilePickerCtrl*>(wizard->FindWindow(kIdOutputPicker))->GetPath(),
              CasePath("out/a.epub"));
    // Written when the step is left.
    static_cast<wxCheckBox*>(wizard->FindWindow(kIdOpenFolder))->SetValue(false);
    // The upload box exists only on the tavr page; on the EPUB page the lookup would give null.
    if (type == OUTPUT_TAVR) {
      static_cast<wxCheckBox*>(wizard->FindWindow(kIdUploadToDevice))->SetValue(false);
    }
    static_cast<CMyFilePickerCtrl*>(wizard->FindWindow(kIdOutputPicker))
        ->SetPath(CasePath("out/b.epub"));
    Press(kIdWizardPrevious);
    EXPECT_EQ(Job().m_outputPath, CasePath("out/b.epub"));
    EXPECT_FALSE(Job().m_openFolder);
    EXPECT_TRUE(Job().m_openBook);
    // The EPUB page has no upload box to read, so the flag keeps its true; on the tavr page the
    // unticked box makes it false. The entry in main.ini follows the same split and is written
    // only for tavr.
    EXPECT_EQ(Job().m_copyToDevice, type != OUTPUT_TAVR);
    EXPECT_NE(Ini().find("recent_open_ebook_dir=0\n"), std::string::npos) << Ini();
    EXPECT_NE(Ini().find("recent_open_ebook_file=1\n"), std::string::npos) << Ini();
    EXPECT_EQ(Ini().find("recent_upload_to_kelvar=0\n") != std::string::npos, type == OUTPUT_TAVR)
        << Ini();
    // Read back into a job that thinks otherwise.
    Job().m_openFolder = true;
    // The job now says folder yes and book no, while main.ini holds 0 and 1. The boxes can come
    // out unticked and ticked only if the stored values win over the job's.
    Job().m_openBook = false;
    Go(6);
    EXPECT_FALSE(static_cast<wxCheckBox*>(wizard->FindWindow(kIdOpenFolder))->GetValue());
    EXPECT_TRUE(static_cast<wxCheckBox*>(wizard->FindWindow(kIdOpenBook))->GetValue());
  }
}

TEST_F(WizardTest, RenameTheOutputFile) {
  Open();
  Job().SetOutputType(OUTPUT_EPUB);
  Job().m_outputPath = CasePath("out/a.epub");
  Go(6);
  auto* picker = static_cast<CMyFilePickerCtrl*>(wizard->FindWindow(kIdOutputPicker));
  auto* text = static_cast<wxTextCtrl*>(wizard->FindWindow(kIdRenameText));
  Click(kIdRenameCheck);
  ASSERT_TRUE(WaitUntil([&] { return text->IsEnabled(); }));
  // The picker and the name field take turns: while renaming is on, the path can be changed only
  // through the typed name.
  EXPECT_FALSE(picker->IsEnabled());
  // The rows build on each other. The empty name gives no new path, so the picker keeps
  // "out/abc.txt" from the row before.
  const struct {
    const char* typed;
    const char* path;
  } cases[] = {{"abc", "out/abc.epub"}, {"abc.txt", "out/abc.txt"}, {"", "out/abc.txt"}};
  for (const auto& c : cases) {
    // SetValue sends a text event, as typing does, and the handler runs before it returns, so the
    // picker can be checked without waiting.
    text->SetValue(c.typed);
    EXPECT_EQ(picker->GetPath(), CasePath(c.path)) << c.typed;
    EXPECT_EQ(picker->GetTextCtrl()->GetValue(), CasePath(c.path)) << c.typed;
  }
  Click(kIdRenameCheck);
  ASSERT_TRUE(WaitUntil([&] { return !text->IsEnabled(); }));
  EXPECT_TRUE(picker->IsEnabled());
  // Unticking the box keeps the new name, and leaving the step hands it to the job.
  Press(kIdWizardPrevious);
  EXPECT_EQ(Job().m_outputPath, CasePath("out/abc.txt"));
}

TEST_F(WizardTest, PickerBrowsesFromItsPathAndIgnoresTyping) {
  Open();
  auto* picker = static_cast<CMyFilePickerCtrl*>(wizard->FindWindow(kIdPdfPicker));
  // One answer for each of the two clicks below: the first picks a file, the empty second one
  // cancels.
  gui::FakeChooser chooser({CasePath("other.pdf"), ""});
  // Starts with a bar because it follows the file name in the second request. The first request
  // has an empty folder and an empty name, so its literal already ends in three bars and Mid(1)
  // drops this one.
  const wxString open = wxString::Format("|%d", wxFD_OPEN);
  // Empty: the dialog's own folder, no name.
  picker->SetPath("");
  gui::ClickAt(picker->GetBrowseButton(), wxPoint(5, 5));
  ASSERT_TRUE(WaitUntil([&] { return chooser.Requests().size() == 1; }));
  EXPECT_EQ(chooser.Requests()[0], "Select a PDF|PDF files (*.pdf)|*.pdf|||" + open.Mid(1));
  EXPECT_EQ(picker->GetPath(), CasePath("other.pdf"));
  EXPECT_EQ(picker->GetTextCtrl()->GetValue(), CasePath("other.pdf"));
  // Set: its folder and name; Cancel keeps the path.
  picker->SetPath(CasePath("books/a.pdf"));
  gui::ClickAt(picker->GetBrowseButton(), wxPoint(5, 5));
  ASSERT_TRUE(WaitUntil([&] { return chooser.Requests().size() == 2; }));
  EXPECT_EQ(chooser.Requests()[1],
            "Select a PDF|PDF files (*.pdf)|*.pdf|" + CasePath("books") + "|a.pdf" + open);
  EXPECT_EQ(picker->GetPath(), CasePath("books/a.pdf"));
  // Typing changes neither the field nor the path.
  gui::MoveTo(picker->GetTextCtrl(), wxPoint(5, 5));
  // The pointer was moved over the field first because, without a window manager, the focus
  // follows the pointer.
  picker->GetTextCtrl()->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return picker->GetTextCtrl()->HasFocus(); }))
      << wxWindow::FindFocus() << " " << picker->GetTextCtrl() << " "
      << (wxWindow::FindFocus() ? wxString(wxWindow::FindFocus()->GetClassInfo()->GetClassName())
                                : wxString());
  // Two letters try to add text, Backspace and Delete to remove some; the field must ignore all
  // four.
  for (int key : {int('x'), int('y'), int(WXK_BACK), int(WXK_DELETE)}) gui::PressKey(key);
  // The condition can't become true, so this simply runs the event loop for 200 ms and gives the
  // keys time to arrive. There is nothing to wait for, as the expected outcome is no change, and
  // the false result is ignored.
  WaitUntil([] { return false; }, 200);
  EXPECT_EQ(picker->GetTextCtrl()->GetValue(), CasePath("books/a.pdf"));
  EXPECT_EQ(picker->GetPath(), CasePath("books/a.pdf"));
}

}  // namespace
