// The settings of one sheetmine run, filled once from the command line.
#pragma once

#include <wx/string.h>

#include <algorithm>
#include <vector>

struct RunSettings {
  wxString pdf_path;             // exactly as the command line names it
  bool verbose = false;          // print "PN:%d/%d" after every rendered page
  wxString dir = ".";            // working folder: data.sqlite, images/, page%d.jpg
  wxString config;               // accepted for compatibility; poppler reads no config file
  wxString encoding_dir;         // the renderer's data folder when not empty
  wxString output = "database";  // "database" or "image"
  int dpi = 72;                  // resolution of the rendered pages, 1 or more
  // The pages to render, ascending, each once; empty means all pages (a
  // page below 1 on the command line asks for all of them).
  std::vector<int> pages;
  // Image mode: the pages are read from standard input instead, one number a
  // line, each rendered as soon as it is read, until the input ends.
  bool input_pages = false;

  bool isDatabaseMode() const { return output == "database"; }
  bool rendersPage(int page) const {
    return pages.empty() || std::binary_search(pages.begin(), pages.end(), page);
  }
};
