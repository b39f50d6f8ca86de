// A job whose PDF the real extractor imported, for the tests of the page
// preview, the covers and wizard step 2: a generated PDF goes through
// sheetmine behind a wrapper "pdfeng" that logs each run's arguments, one
// run a line, so a test can tell which pages were rendered.
#pragma once

#include <gtest/gtest.h>
#include <wx/tokenzr.h>
#include <wx/wxsqlite3.h>

#include <string>

#include "gui_harness.h"
#include "job.h"
#include "pdf_builder.h"
#include "sync_run.h"

// A PDF of `pages` pages of 200 x 300 points, each with its number as text,
// in the case's folder.
inline wxString MakeNumberedPdf(const wxString& name, int pages) {
  PdfBuilder pdf;
  const int font = pdf.addStandardFont("Helvetica");
  for (int i = 1; i <= pages; ++i) {
    PdfBuilder::Page page;
    page.width = 200;
    page.height = 300;
    page.resources = "/Font << /F1 " + std::to_string(font) + " 0 R >>";
    page.content = "BT /F1 24 Tf 40 200 Td (Page " + std::to_string(i) + ") Tj ET";
    pdf.addPage(page);
  }
  const wxString path = gui::CasePath(name);
  EXPECT_TRUE(PdfBuilder::WriteFile(path.ToStdString(), pdf.finish()));
  return path;
}

// Writes <case>/bin/pdfeng, the logging wrapper around the built sheetmine;
// its path.
inline wxString WriteLoggingExtractor() {
  const wxString bin = wxGetenv("FOLIVANE_BIN");
  const wxString wrapper = gui::CasePath("bin/pdfeng");
  gui::WriteFile(wrapper,
                 "#!/bin/sh\necho \"$*\" >> \"" + gui::CasePath("pdfeng.log").ToStdString() +
                     "\"\nexec \"" + bin.ToStdString() + "/sheetmine\" \"$@\"\n",
                 true);
  return wrapper;
}

// The page-image runs of the wrapper so far, as their "-p" values ("3,4,2").
inline wxString RenderedPages() {
  wxString pages;
  const wxArrayString lines =
      wxStringTokenize(wxString::FromUTF8(gui::ReadFile(gui::CasePath("pdfeng.log"))), "\n");
  for (const wxString& line : lines) {
    if (!line.StartsWith("-p ")) continue;
    pages += (pages.empty() ? "" : ",") + line.AfterFirst(' ').BeforeFirst(' ');
  }
  return pages;
}

// The text rectangle columns of t_general of the database at `path`,
// "left,right,top,bottom" ("no row" without one).
inline wxString StoredTextRect(const wxString& path) {
  wxSQLite3Database db;
  db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
  wxSQLite3ResultSet row = db.ExecuteQuery(
      "select text_rect_left,text_rect_right,text_rect_top,text_rect_bottom from t_general;");
  if (!row.NextRow()) return "no row";
  return wxString::Format("%g,%g,%g,%g", row.GetDouble(0), row.GetDouble(1), row.GetDouble(2),
                          row.GetDouble(3));
}

class ImportedJobTest : public ::testing::Test {
 protected:
  // Imports a generated PDF of `pages` pages into the job's work folder,
  // as wizard step 1 does.
  void Import(int pages) {
    pdf = MakeNumberedPdf("doc.pdf", pages);
    const wxString extractor = WriteLoggingExtractor();
    job.CreateWriter(OUTPUT_EPUB);
    workDir = job.GetWorkDir();
    ASSERT_FALSE(workDir.empty());
    job.m_pdfPath = pdf;
    job.m_importCommand = MakeImportCommand(extractor, 96, "", workDir.BeforeLast('/'), pdf);
    ASSERT_EQ(RunSync(job.m_importCommand, 60000, nullptr, nullptr).exitCode, 0);
    job.LoadPageInfo();
  }

  // Runs `statement` on the job's database.
  void UpdateDatabase(const wxString& statement) {
    wxSQLite3Database db;
    db.Open(job.m_databasePath);
    db.ExecuteUpdate(statement);
  }

  wxString StoredRect() { return StoredTextRect(job.m_databasePath); }

  wxString pdf;
  wxString workDir;
  CJob job;
};
