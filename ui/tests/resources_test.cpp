// The embedded resources: every picture under its name and size, the dialog
// resource's two dialogs with their controls, and the help book's pages.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/filesys.h>
#include <wx/html/helpdata.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "app_resources.h"
#include "embedded_resources.h"
#include "settings.h"

namespace {

// The tests fetch each kind of resource the way the program would: pictures by name and through
// the memory file system, dialogs through wxXmlResource, and the help book through wxHtmlHelpData.
// They compare what arrives with fixed names, sizes, labels and counts, so a change to a resource
// needs the matching change here. Memory files are opened and dialogs loaded without registering
// either in the tests, so that must already have happened.
TEST(Resources, PicturesUnderTheirNames) {
  // Keep the option dialog's five pictures as the first rows: the loop further down picks them by
  // index.
  const struct {
    const char* name;
    wxSize size;
  } pictures[] = {
      {"preferences-desktop.xpm", {32, 32}},
      {"preferences-system.xpm", {16, 16}},
      {"preferences-desktop-theme.xpm", {32, 32}},
      {"system-installer.xpm", {32, 32}},
      {"text-x-script.xpm", {32, 32}},
      {"folivane.xpm", {32, 32}},
      {"skin_title.xpm", {2, 70}},
      {"skin_bottom.xpm", {1, 15}},
      {"skin_logo.xpm", {156, 46}},
      {"skin_right.xpm", {177, 21}},
      {"skin_close_normal.xpm", {38, 17}},
      {"skin_close_hover.xpm", {38, 17}},
      {"skin_close_pressed.xpm", {38, 17}},
      {"skin_maximize_normal.xpm", {19, 17}},
      {"skin_minimize_pressed.xpm", {19, 17}},
      {"skin_button_normal.xpm", {67, 22}},
      {"skin_button_disabled.xpm", {67, 22}},
      {"skin_radio_on.xpm", {16, 16}},
      {"skin_help_normal.xpm", {22, 22}},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.name);
    ASSERT_NE(FindEmbeddedXpm(p.name), nullptr);
    EXPECT_EQ(GetSkinBitmap(p.name).GetSize(), p.size);
  }
  EXPECT_EQ(FindEmbeddedXpm("missing.xpm"), nullptr);
  // An unknown name yields an invalid bitmap, which callers can test with IsOk().
  EXPECT_FALSE(GetSkinBitmap("missing.xpm").IsOk());
  EXPECT_EQ(GetProgramIcon().GetSize(), wxSize(32, 32));

  // The option dialog's five, as XPM files in the memory file system.
  wxFileSystem files;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(pictures[i].name);
    // OpenFile hands over a new object, and the stream belongs to it, so the file has to live
    // until the image has been read.
    std::unique_ptr<wxFSFile> file(files.OpenFile(wxString("memory:") + pictures[i].name));
    ASSERT_TRUE(file);
    wxImage image(*file->GetStream(), wxBITMAP_TYPE_XPM);
    EXPECT_EQ(image.GetSize(), pictures[i].size);
  }
}

TEST(Resources, DialogResource) {
  wxFileSystem files;
  std::unique_ptr<wxFSFile> xrc(files.OpenFile(kMainFrameXrcLocation));
  ASSERT_TRUE(xrc);
  // Comparing lengths catches a resource that was registered cut short.
  EXPECT_EQ(xrc->GetStream()->GetSize(), kMainFrameXrcSize);

  // LoadDialog fills in an existing, not yet created dialog, so both dialogs can live on the stack
  // and go with the test.
  wxDialog options;
  ASSERT_TRUE(wxXmlResource::Get()->LoadDialog(&options, nullptr, "idd_options"));
  EXPECT_EQ(options.GetTitle(), "Options");
  // XRCCTRL gives null for a name the dialog lacks, so each pointer is asserted before it is used.
  auto* book = XRCCTRL(options, "idc_options_book", wxListbook);
  ASSERT_TRUE(book);
  EXPECT_GE(book->GetMinSize().x, 500);
  ASSERT_EQ(book->GetPageCount(), 2u);
  EXPECT_EQ(book->GetPageText(0), "General");
  EXPECT_EQ(book->GetPageText(1), "Scripts");
  for (const char* name : {"idc_options_pdfeng", "idc_scripts_epub", "idc_scripts_html"}) {
    auto* picker = XRCCTRL(options, name, wxFilePickerCtrl);
    ASSERT_TRUE(picker) << name;
    EXPECT_TRUE(picker->HasTextCtrl()) << name;  // GTK's own button shows no path
  }
  EXPECT_TRUE(XRCCTRL(options, "idc_options_skin", wxCheckBox));
  EXPECT_TRUE(XRCCTRL(options, "idc_options_dpi", wxComboBox));
  EXPECT_TRUE(XRCCTRL(options, "idc_options_minsize", wxChoice));
  EXPECT_TRUE(XRCCTRL(options, "idc_options_minspace", wxChoice));
  // These buttons carry stock ids instead of resource names and are therefore looked up by id.
  for (int id : {wxID_APPLY, wxID_CANCEL, wxID_OK}) {
    EXPECT_TRUE(options.FindWindow(id)) << id;
  }

  wxDialog jobs;
  ASSERT_TRUE(wxXmlResource::Get()->LoadDialog(&jobs, nullptr, "idd_viewjobs"));
  EXPECT_EQ(jobs.GetTitle(), "Ebooks");
  EXPECT_TRUE(XRCCTRL(jobs, "ID_EBOOK_FILTER", wxTextCtrl));
  auto* list = XRCCTRL(jobs, "ID_JOB_LIST", wxListCtrl);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->InReportView());
  EXPECT_TRUE(list->HasFlag(wxLC_SINGLE_SEL));
  const struct {
    const char* name;
    const char* label;
  } buttons[] = {
      {"ID_OPEN_EBOOK", "&Open"},
      {"ID_EXPLORE_PATH", "&Open Folder"},
      {"ID_COPY_PATH", "Copy &Folder Path to Clipboard"},
  };
  // GetLabel keeps the ampersands, so the comparison covers the Alt letters as well as the words.
  for (const auto& b : buttons) {
    auto* button = XRCCTRL(jobs, b.name, wxButton);
    ASSERT_TRUE(button) << b.name;
    EXPECT_EQ(button->GetLabel(), b.label);
  }
  EXPECT_TRUE(jobs.FindWindow(wxID_EXIT));
}

TEST(Resources, HelpBookHasTheContentsAndAPagePerStep) {
  const wxString book = CSettings::Get().GetHelpFile();
  // Checked first so that a missing book is reported with its path and not as a failed AddBook.
  ASSERT_TRUE(wxFileExists(book)) << book;
  wxHtmlHelpData data;
  ASSERT_TRUE(data.AddBook(book));
  ASSERT_EQ(data.GetBookRecArray().size(), 1u);
  EXPECT_EQ(data.GetBookRecArray()[0].GetTitle(), "Folivane Help");
  EXPECT_EQ(data.GetBookRecArray()[0].GetStart(), "index.html");
  std::vector<wxString> pages;
  const wxHtmlHelpDataItems& contents = data.GetContentsArray();
  for (size_t i = 0; i < contents.size(); ++i) pages.push_back(contents[i].name);
  // The book itself is an entry of its own, which is why there are eight entries for the seven
  // pages looked up below.
  EXPECT_EQ(pages.size(), 8u);  // the book, the contents page and the six steps
  for (const char* page : {"index.html", "ch01.html", "ch02.html", "ch03.html", "ch04.html",
                           "ch05.html", "ch06.html"}) {
    // FindPageByName returns an empty string for a page it can't find.
    EXPECT_NE(data.FindPageByName(page), wxEmptyString) << page;
  }
  EXPECT_FALSE(data.GetIndexArray().empty());
}

}  // namespace
