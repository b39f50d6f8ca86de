// The body of wizard step 2, between the wizard's title row and its bottom
// row: the page preview with the pixel ruler around it, the four spin
// controls of the text rectangle, and the page buttons with the page label.
//
// The wizard keeps one CTextAreaPage for the life of the program and builds
// it into every step-2 page. It finds its controls by their ids below in the
// wizard each time it needs them, so it never holds a window that a step
// change has destroyed; away from step 2 every call does nothing.
//
// A document whose page size is unknown (see page_preview.h) gets a 0 x 0
// preview, "Page:0/0", spin ranges 0, no ruler, and stores nothing when the
// step is left: the fractions chosen for an earlier document stay.
// Main thread only.
#pragma once

#include <wx/string.h>

#include <functional>

#include "page_preview.h"

class CJob;
class wxDC;
class wxSizer;
class wxWindow;

// Window ids of the step-2 controls.
enum {
  kIdMarginLeft = 6020,
  kIdMarginRight = 6021,
  kIdMarginTop = 6022,
  kIdMarginBottom = 6023,
  kIdPreview = 6024,
  kIdPreviousPage = 6025,
  kIdNextPage = 6026,
  kIdPageLabel = 6027,
};

// Makes a page button (skinned or plain, as the wizard makes its buttons)
// with this id and label, a child of the wizard.
using PageButtonMaker = std::function<wxWindow*(int id, const wxString& label)>;

// The area the preview may fill in a wizard of `client` size: what the
// other rows of the page and the ruler leave (the plain controls are
// taller).
wxSize PreviewArea(const wxSize& client, bool skinned);

// What is wrong with `rect` as a text area, naming the fields: "" when left
// < right and top < bottom (translated).
wxString TextAreaProblem(const TextRect& rect);

class CTextAreaPage {
 public:
  // Adds the preview (opened on the middle page of `job`'s PDF, fitted into
  // `area` at the resolution setting `dpi`), the spin row and the page row
  // to `sizer`, all children of `wizard`. The spins range over the
  // preview's width and height and start at 0.
  void Build(wxWindow* wizard, wxSizer* sizer, CJob& job, const wxSize& area, int dpi,
             const PageButtonMaker& makeButton);

  // The stored fractions (main.ini) as pixels of the preview, shown in the
  // spins and on the preview.
  void TransferToWindow();
  // The spins as fractions of the preview, written to main.ini and to
  // t_general of the database at `databasePath` (a database error is
  // ignored). Nothing is written without a preview size. False when nothing
  // was stored in t_general.
  bool TransferFromWindow(const wxString& databasePath);

  // Why Next must not leave the page: "" when the spins make an area that
  // can take text (or there is no preview to set one on), else the message
  // naming the fields (TextAreaProblem).
  wxString Problem() const;

  // The four spin values become the rectangle shown on the preview.
  void OnMarginSpin();
  // Steps `delta` pages within the document, rendering the new page to fit
  // the preview at `dpi` and updating the page label. False when the page
  // stayed.
  bool TurnPage(CJob& job, int dpi, int delta);

  // The wizard's paint at step 2: clears `dc` (the wizard's) in the skin's
  // background colour or the wizard's own, then draws the ruler around the
  // preview when it shows a page. False away from step 2 (no preview): the
  // paint is the wizard's own business then.
  bool Paint(wxDC& dc, bool skinned, const wxColour& skinBackground);

  // The preview of the step-2 page; null away from step 2.
  CPagePreview* GetPreview() const;
  int GetPage() const { return m_page; }
  const PageInfo& GetPageInfo() const { return m_info; }

 private:
  TextRect ReadSpins() const;

  wxWindow* m_wizard = nullptr;
  PageInfo m_info;
  int m_page = 0;
};
