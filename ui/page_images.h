// Page pictures of a job's PDF, made by the extractor in its page-image mode
// into the job's work folder: the pages of the step-2 preview, and the cover
// pictures of step 6 (a page moved into the work folder's "images" folder,
// or a copy of a picture the user chose).
//
// The extractor runs synchronously on the calling (main) thread with its
// output dropped, killed when kPageImageTimeoutMs passes. A page picture
// "page%d.jpg" once made is reused for the rest of the job.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

#include "child_command.h"

class CJob;
class CPagePreview;
class wxWindow;
struct PageInfo;

// The page picture of `page`, rendered at `dpi` unless the work folder has
// it already, loaded as a bitmap. Invalid when the job has no work folder or
// no import command, or the extractor made no readable picture.
wxBitmap RenderPreviewPage(CJob& job, int page, int dpi);

// The preview window (`id`) of wizard step 2 for `job`: reads the page
// information of the job's database into *info, opens on the middle page
// (*page) rendered to fit `area` at the resolution setting `dpi`. Without a
// page size the window is 0 x 0, shows nothing and *page is 0.
CPagePreview* CreatePreview(wxWindow* parent, int id, CJob& job, const wxSize& area, int dpi,
                            PageInfo* info, int* page);
// Steps the preview `delta` pages (within 1..count) and shows the new page
// rendered to fit the preview's size. False when the page stayed.
bool TurnPreviewPage(CPagePreview* preview, CJob& job, const PageInfo& info, int dpi, int* page,
                     int delta);

// The command that renders `page` of `pdfPath` at `dpi` into `workDir`
// (without trailing '/'): the page-image command of `import` without its
// tail, then "-d" naming the folder and the PDF. Empty when `import` is.
CChildCommand MakeCoverCommand(const CChildCommand& import, int page, int dpi,
                               const wxString& workDir, const wxString& pdfPath);

// Renders `page` of `pdfPath` at the configured resolution and moves the
// picture to <work folder>images/<name>.jpg (replacing one there). The
// picture's path; "" when it was not made (no work folder or import command,
// the extractor failed, the move failed), and then no older picture of that
// name is left behind to be taken for it.
wxString RenderCoverImage(CJob& job, const wxString& name, int page, const wxString& pdfPath);

// Where a chosen cover picture is copied: <work folder>images/<name>.<ext>
// with the chosen file's extension in lower case (no dot without one).
wxString CustomCoverPath(const wxString& workDir, const wxString& name, const wxString& chosen);

// Asks the user for a picture or a PDF (ChooseFile, so tests can answer). A
// picture is copied to CustomCoverPath, page 1 of a PDF becomes
// images/<name>.jpg. False when the user cancelled; true otherwise, with
// *path the cover picture, "" when it could not be made.
bool ChooseCustomCover(wxWindow* parent, CJob& job, wxString* path, const wxString& name);

// A choice of the front (or back) cover list: 0 no cover, 1 from the first
// (last) page, 2 from a chosen file. Stores it in the job with the cover's
// file name and returns the choice to show: 0 when the user cancelled the
// file or the picture could not be made, the latter told to the user with
// "Could not create the cover image.".
int ApplyCoverChoice(wxWindow* parent, CJob& job, bool front, int selection);
