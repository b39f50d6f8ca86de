// The Converted Files dialog in a real window, opened with F3, on a history
// database written here: the last year's books newest first, the name
// filter (apostrophes, LIKE wildcards, any case, any age) and clearing it,
// the buttons without a selection, Open of a present and a missing book,
// Open Folder and Copy; a database without the table.
#include "view_job_dlg.h"

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/datetime.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/wxsqlite3.h>
#include <wx/xrc/xmlres.h>

#include <ctime>

#include "app_paths.h"
#include "gui_harness.h"
#include "main_frame.h"

namespace {

using gui::CasePath;
using gui::WaitUntil;

constexpr long kDay = 24 * 60 * 60;

struct Row {
  long ageDays;
  const char* name;
  wxString path;
};

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now = static_cast<long>(std::time(nullptr));
    const Row rows[] = {
        {30, "plain.epub", "/nowhere/"},
        {10, "It's mine.epub", CasePath("books/")},
        {400, "old_book.tavr", CasePath("old books/")},
        {20, "100% sure.html", CasePath("books/")},
    };
    wxSQLite3Database db;
    db.Open(CAppPaths::Get().GetDatabasePath());
    wxSQLite3Statement insert = db.PrepareStatement("insert into t_jobs values (?,?,?,?);");
    for (const Row& row : rows) {
      insert.Bind(1, wxLongLong(now - row.ageDays * kDay));
      insert.Bind(2, row.name);
      insert.Bind(3, row.path);
      insert.Bind(4, "/pdfs/x.pdf");
      insert.ExecuteUpdate();
      insert.Reset();
    }
    db.Close();
    gui::WriteFile(CasePath("books/It's mine.epub"), "book");
    frame = gui::MakeMainFrame(false);
  }
  void TearDown() override { gui::DestroyAndWait(frame); }

  // F3, then `drive` inside the dialog with its list and filter.
  void History(const std::function<void(wxDialog&, wxListCtrl&, wxTextCtrl&)>& drive) {
    gui::DriveDialog(
        "idd_viewjobs", [] { gui::PressKey(WXK_F3); },
        [&](wxDialog& dialog) {
          auto* list = dynamic_cast<wxListCtrl*>(dialog.FindWindow(XRCID("ID_JOB_LIST")));
          auto* filter = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(XRCID("ID_EBOOK_FILTER")));
          ASSERT_TRUE(list && filter);
          drive(dialog, *list, *filter);
          Press(dialog, wxID_EXIT);
          EXPECT_TRUE(WaitUntil([&] { return !dialog.IsModal(); }));
        });
  }

  // The names in the list, top to bottom.
  static std::vector<std::string> Names(const wxListCtrl& list) {
    std::vector<std::string> names;
    for (long i = 0; i < list.GetItemCount(); ++i) {
      names.push_back(list.GetItemText(i, 0).utf8_string());
    }
    return names;
  }

  // A click on the button `name` (its resource name or a standard id).
  static void Press(wxDialog& dialog, int id) {
    wxWindow* button = dialog.FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    gui::ClickAt(button, wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
  }
  // Clicks the button and waits until the box it shows was answered.
  static void PressForBox(wxDialog& dialog, const char* name) {
    const int before = gui::ModalCount();
    Press(dialog, XRCID(name));
    EXPECT_TRUE(WaitUntil([&] { return gui::ModalCount() > before; })) << "no box for " << name;
  }
  static void Select(wxListCtrl& list, long item) {
    list.SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }

  long now = 0;
  wxWeakRef<CMainFrame> frame;
};

TEST_F(HistoryTest, TheLastYearNewestFirst) {
  History([&](wxDialog& dialog, wxListCtrl& list, wxTextCtrl&) {
    EXPECT_EQ(dialog.GetTitle(), "Ebooks");
    const char* headings[] = {"Name", "Path", "Created Time"};
    const int widths[] = {160, 210, 110};
    ASSERT_EQ(list.GetColumnCount(), 3);
    for (int c = 0; c < 3; ++c) {
      wxListItem column;
      column.SetMask(wxLIST_MASK_TEXT);
      list.GetColumn(c, column);
      EXPECT_EQ(column.GetText(), headings[c]);
      if (c < 2) {
        EXPECT_EQ(list.GetColumnWidth(c), widths[c]);
      }
    }
    // Regression: the time column cut its heading and its times short; it
    // is at least 110 and as wide as both.
    const int timeWidth = list.GetColumnWidth(2);
    EXPECT_GE(timeWidth, 110);
    EXPECT_GT(timeWidth, list.GetTextExtent("Created Time").x);
    EXPECT_GT(timeWidth, list.GetTextExtent(list.GetItemText(0, 2)).x);
    EXPECT_EQ(Names(list),
              (std::vector<std::string>{"It's mine.epub", "100% sure.html", "plain.epub"}));
    const long stamp = now - 10 * kDay;
    EXPECT_EQ(list.GetItemText(0, 1), CasePath("books/"));
    EXPECT_EQ(list.GetItemText(0, 2), wxDateTime(static_cast<time_t>(stamp)).Format("%c"));
    EXPECT_EQ(list.GetItemData(0), static_cast<wxUIntPtr>(stamp));
  });
}

// Regression: Escape did nothing, as the dialog has no Cancel button.
TEST_F(HistoryTest, EscapeIsExit) {
  gui::DriveDialog(
      "idd_viewjobs", [] { gui::PressKey(WXK_F3); },
      [](wxDialog& dialog) {
        gui::PressKey(WXK_ESCAPE);
        EXPECT_TRUE(WaitUntil([&] { return !dialog.IsModal(); })) << "waited for Escape to end it";
        EXPECT_EQ(dialog.GetReturnCode(), wxID_EXIT);
      });
}

TEST_F(HistoryTest, FilterByName) {
  const std::vector<std::string> all = {"It's mine.epub", "100% sure.html", "plain.epub",
                                        "old_book.tavr"};
  const struct {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"'", {"It's mine.epub"}},
      {"it's", {"It's mine.epub"}},
      {"OLD", {"old_book.tavr"}},  // any case, and older than a year
      {"0% s", {"100% sure.html"}},
      {"%", all},                  // a LIKE wildcard: every name
      {"_", all},                  // any one character
      {"o_d", {"old_book.tavr"}},  // "_" stands for the "l"
      {"zzz", {}},
      {"", {"It's mine.epub", "100% sure.html", "plain.epub"}},  // cleared
  };
  History([&](wxDialog&, wxListCtrl& list, wxTextCtrl& filter) {
    for (const auto& c : cases) {
      filter.SetValue(wxString::FromUTF8(c.text));
      EXPECT_EQ(Names(list), c.names) << "filter \"" << c.text << "\"";
    }
    // Typed by the user, key by key.
    gui::ClickAt(&filter, wxPoint(10, filter.GetSize().y / 2));
    ASSERT_TRUE(WaitUntil([&] { return wxWindow::FindFocus() == &filter; }));
    wxUIActionSimulator().Text("pl");
    EXPECT_TRUE(WaitUntil([&] { return Names(list) == std::vector<std::string>{"plain.epub"}; }));
  });
}

TEST_F(HistoryTest, ButtonsWantASelection) {
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject("before"));
    wxTheClipboard->Close();
  }
  History([&](wxDialog& dialog, wxListCtrl&, wxTextCtrl&) {
    for (const char* button : {"ID_OPEN_EBOOK", "ID_EXPLORE_PATH", "ID_COPY_PATH"}) {
      SCOPED_TRACE(button);
      wxTEST_DIALOG(PressForBox(dialog, button),
                    gui::ExpectMessage("Please select an ebook in the list."));
    }
  });
  EXPECT_TRUE(gui::FakeCalls("xdg-open").empty());
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject text;
  EXPECT_TRUE(wxTheClipboard->GetData(text));
  wxTheClipboard->Close();
  EXPECT_EQ(text.GetText(), "before");
}

TEST_F(HistoryTest, OpenFolderAndCopy) {
  History([&](wxDialog& dialog, wxListCtrl& list, wxTextCtrl&) {
    // An existing book opens with the desktop; a missing one says so.
    Select(list, 0);
    Press(dialog, XRCID("ID_OPEN_EBOOK"));
    EXPECT_TRUE(WaitUntil([] { return gui::FakeCalls("xdg-open").size() == 1; }));
    Select(list, 2);
    wxTEST_DIALOG(PressForBox(dialog, "ID_OPEN_EBOOK"),
                  gui::ExpectMessage("This ebook does't exist."));
    // The folder of the selected row.
    Select(list, 1);
    Press(dialog, XRCID("ID_EXPLORE_PATH"));
    EXPECT_TRUE(WaitUntil([] { return gui::FakeCalls("xdg-open").size() == 2; }));
    Press(dialog, XRCID("ID_COPY_PATH"));
    EXPECT_TRUE(WaitUntil([] {
      wxTextDataObject text;
      if (!wxTheClipboard->Open()) return false;
      const bool got = wxTheClipboard->GetData(text);
      wxTheClipboard->Close();
      return got && text.GetText() == CasePath("books/");
    }));
  });
  const auto calls = gui::FakeCalls("xdg-open");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::vector<wxString>{CasePath("books/It's mine.epub")});
  EXPECT_EQ(calls[1], std::vector<wxString>{CasePath("books/")});
}

TEST_F(HistoryTest, NoTableLeavesTheListEmpty) {
  for (const char* setup : {"missing", "no table"}) {
    SCOPED_TRACE(setup);
    const wxString database = CasePath(wxString("history ") + setup + ".sqlite");
    if (wxString(setup) == "no table") {
      wxSQLite3Database db;
      db.Open(database);
      db.ExecuteUpdate("create table other (a);");
    }
    CViewJobDlg dialog(frame, database);
    ASSERT_NE(dialog.GetList(), nullptr);
    EXPECT_EQ(dialog.GetList()->GetItemCount(), 0);
    EXPECT_EQ(wxFileExists(database), wxString(setup) != "missing");
  }
}

}  // namespace
