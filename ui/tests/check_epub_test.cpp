// Tools > Check ePUB: the boxes without Java and without a validator, and the
// real validator's verdict on a good and a broken book written here.
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "app_config.h"
#include "gui_harness.h"
#include "main_frame.h"
#include "settings.h"
#include "skin/skin_frame_base.h"

namespace {

using gui::CasePath;
using gui::RecordDialog;

constexpr char kSystemJar[] = "/usr/share/java/epubcheck.jar";

// A one-chapter EPUB 3; `broken` lists a chapter that is not in the book.
void WriteEpub(const wxString& path, bool broken) {
  wxFFileOutputStream file(path);
  wxZipOutputStream zip(file);
  auto stored = new wxZipEntry("mimetype");
  stored->SetMethod(wxZIP_METHOD_STORE);
  zip.PutNextEntry(stored);
  zip.Write("application/epub+zip", 20);
  const std::pair<const char*, std::string> entries[] = {
      {"META-INF/container.xml",
       "<?xml version=\"1.0\"?>\n"
       "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
       "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
       "media-type=\"application/oebps-package+xml\"/></rootfiles></container>\n"},
      {"OEBPS/content.opf",
       std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                   "unique-identifier=\"id\"><metadata "
                   "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                   "<dc:identifier id=\"id\">urn:uuid:6d3c1a34-1f2b-4c5d-8e9f-0a1b2c3d4e5f"
                   "</dc:identifier><dc:title>Check</dc:title><dc:language>en</dc:language>"
                   "<meta property=\"dcterms:modified\">2024-01-01T00:00:00Z</meta></metadata>"
                   "<manifest><item id=\"nav\" href=\"nav.xhtml\" "
                   "media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
                   "<item id=\"c1\" href=\"ch1.xhtml\" media-type=\"application/xhtml+xml\"/>") +
           (broken ? "<item id=\"c2\" href=\"ch2.xhtml\" media-type=\"application/xhtml+xml\"/>"
                   : "") +
           "</manifest><spine><itemref idref=\"c1\"/>" + (broken ? "<itemref idref=\"c2\"/>" : "") +
           "</spine></package>\n"},
      {"OEBPS/nav.xhtml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
       "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
       "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>Contents</title></head>"
       "<body><nav epub:type=\"toc\"><ol><li><a href=\"ch1.xhtml\">One</a></li></ol></nav>"
       "</body></html>\n"},
      {"OEBPS/ch1.xhtml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
       "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>One</title></head>"
       "<body><p>Text.</p></body></html>\n"},
  };
  for (const auto& [name, text] : entries) {
    zip.PutNextEntry(name);
    zip.Write(text.data(), text.size());
  }
  zip.Close();
}

class CheckEpubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CSettings::Get().m_useSkin = false;
    frame = new CMainFrame;
    frame->Show();
    frame->MainWindowLayout();
    gui::ShowAndFocus(frame);
  }
  void TearDown() override { gui::DestroyAndWait(frame); }

  // Check ePUB with `epub` chosen in the file dialog: what the box said.
  wxString Check(const wxString& epub) {
    gui::FakeChooser chooser({epub});
    wxString box;
    wxCommandEvent check(wxEVT_MENU, kIdCheckEpub);
    wxTEST_DIALOG(frame->ProcessWindowEvent(check), RecordDialog(&box));
    EXPECT_EQ(chooser.Requests(),
              std::vector<wxString>{wxString::Format("Select ePUB file|*.epub|||%d",
                                                     wxFD_OPEN | wxFD_FILE_MUST_EXIST)});
    return box;
  }

  CMainFrame* frame = nullptr;
};

TEST_F(CheckEpubTest, NoJavaRuntime) {
  CSettings::Get().SetJavaProbe([] { return false; });
  EXPECT_EQ(Check(CasePath("any.epub")),
            "message|Message|Java runtime is not installed which is required by epubcheck.\n"
            "Please install java from https://java.example.com/download/ at first.");
}

TEST_F(CheckEpubTest, NoValidator) {
  CSettings::Get().SetJavaProbe([] { return true; });
  GetAppConfig().Write(kIniEpubcheck, "");
  CSettings::Get().SetSystemEpubcheckJar(CasePath("no/epubcheck.jar"));
  EXPECT_EQ(Check(CasePath("any.epub")),
            "message|Message|Epubcheck is not installed.\nPlease run our program installer "
            "again to fix this problem.");
}

// The validator runs for many seconds (a Java start): one book a case, so
// that the two run side by side.
TEST_F(CheckEpubTest, AGoodBook) {
  if (!wxFileExists(kSystemJar)) GTEST_SKIP() << "no validator installed";
  GetAppConfig().Write(kIniEpubcheck, kSystemJar);
  WriteEpub(CasePath("good.epub"), false);
  EXPECT_EQ(Check(CasePath("good.epub")),
            "message|Check result of Epubcheck|ePUB is good. No errors or warnings detected.");
}

TEST_F(CheckEpubTest, ABrokenBookShowsTheValidatorsLines) {
  if (!wxFileExists(kSystemJar)) GTEST_SKIP() << "no validator installed";
  GetAppConfig().Write(kIniEpubcheck, kSystemJar);
  WriteEpub(CasePath("broken.epub"), true);
  const wxString box = Check(CasePath("broken.epub"));
  EXPECT_TRUE(box.StartsWith("message|Check result of Epubcheck|")) << box;
  EXPECT_NE(box.Find("ERROR"), wxNOT_FOUND) << box;
  EXPECT_NE(box.Find("ch2.xhtml"), wxNOT_FOUND) << box;
  EXPECT_TRUE(box.EndsWith("\n")) << box;  // every line ends with a line feed
}

}  // namespace
