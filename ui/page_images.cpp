/*
 * Turns single PDF pages into JPEG files by running the extractor and waiting for it. On the
 * preview side, CreatePreview and TurnPreviewPage pick a page and a resolution, and
 * RenderPreviewPage loads the picture, running the extractor when the file is missing. On the
 * cover side, ApplyCoverChoice gets a picture from RenderCoverImage or ChooseCustomCover and
 * stores its name in the job. Both sides use the same page-picture name in the work folder, so one
 * side can meet files left by the other.
 */
#include "page_images.h"

#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "extraction_schema.h"
#include "file_chooser.h"
#include "glyph_image.h"
#include "job.h"
#include "message_box.h"
#include "page_preview.h"
#include "settings.h"
#include "sync_run.h"
#include "tool_runs.h"

namespace {

// Runs the extractor and tells whether it ended well; its output is of no use
// here (a failure shows as the missing picture).
bool RunExtractorQuietly(const CChildCommand& command) {
  if (command.IsEmpty()) return false;
  const CSyncRunResult result = RunSync(command, kPageImageTimeoutMs, nullptr, nullptr);
  // An exit code of 0 counts only for a process that started and ended within the time limit.
  return result.started && !result.timedOut && result.exitCode == 0;
}

wxString WithoutTrailingSeparator(const wxString& dir) {
  return dir.EndsWith("/") ? dir.substr(0, dir.length() - 1) : dir;
}

}  // namespace

wxBitmap RenderPreviewPage(CJob& job, int page, int dpi) {
  const wxString workDir = job.GetWorkDir();
  if (workDir.empty()) return wxBitmap();
  const wxString path = workDir + MakePageImageName(page);
  if (!wxFileExists(path)) {
    // The result is ignored on purpose: the file check that follows decides, so a picture from a
    // run that ended badly is still tried.
    RunExtractorQuietly(MakePageImageCommand(job.m_importCommand, page, dpi, true));
  }
  if (!wxFileExists(path)) return wxBitmap();
  // wxImage finds its JPEG decoder among the registered handlers, so they must be there before
  // LoadFile.
  EnsureImageHandlers();
  wxLogNull quiet;  // an unreadable picture just shows nothing
  wxImage image;
  if (!image.LoadFile(path, wxBITMAP_TYPE_JPEG)) return wxBitmap();
  return wxBitmap(image);
}

CPagePreview* CreatePreview(wxWindow* parent, int id, CJob& job, const wxSize& area, int dpi,
                            PageInfo* info, int* page) {
  ReadPageInfo(job.m_databasePath, info);
  // A 0 x 0 row with 12 pages loses its count too, so the start page is 0 and StepPreviewPage can
  // never leave it.
  if (!info->HasSize()) *info = PageInfo();  // nothing to show, nothing to turn
  *page = PreviewStartPage(info->count);
  wxBitmap bitmap;
  if (*page > 0) bitmap = RenderPreviewPage(job, *page, ComputePreviewDpi(dpi, area, *info));
  // The window takes the size of the first picture, not of `area`; TurnPreviewPage then fits later
  // pages to that size.
  auto* preview = new CPagePreview(parent, id, bitmap.IsOk() ? bitmap.GetSize() : wxSize(0, 0));
  preview->SetBitmap(bitmap);
  return preview;
}

bool TurnPreviewPage(CPagePreview* preview, CJob& job, const PageInfo& info, int dpi, int* page,
                     int delta) {
  const int next = StepPreviewPage(*page, delta, info.count);
  if (next == *page) return false;
  *page = next;
  preview->SetBitmap(
      RenderPreviewPage(job, next, ComputePreviewDpi(dpi, preview->GetClientSize(), info)));
  return true;
}

CChildCommand MakeCoverCommand(const CChildCommand& import, int page, int dpi,
                               const wxString& workDir, const wxString& pdfPath) {
  CChildCommand command = MakePageImageCommand(import, page, dpi, false);
  if (command.IsEmpty()) return command;
  // Each Add gets the same argument in two forms, one with the path in quotes and one bare.
  command.Add("-d=\"" + workDir + "\"", "-d=" + workDir).Add(" \"" + pdfPath + "\"", pdfPath);
  return command;
}

wxString RenderCoverImage(CJob& job, const wxString& name, int page, const wxString& pdfPath) {
  const wxString workDir = job.GetWorkDir();
  if (workDir.empty() || job.m_importCommand.IsEmpty()) return wxString();
  const wxString picture = workDir + MakePageImageName(page);
  const wxString target = workDir + "images/" + name + ".jpg";
  // Neither an older cover nor a preview page of the same number may pass
  // for the picture this run did not make.
  wxLogNull quiet;
  if (wxFileExists(target)) wxRemoveFile(target);
  if (wxFileExists(picture)) wxRemoveFile(picture);
  const CChildCommand command =
      MakeCoverCommand(job.m_importCommand, page, CSettings::Get().GetDpi(),
                       WithoutTrailingSeparator(workDir), pdfPath);
  // Stricter than the preview: a picture left by a failed or killed run may be incomplete and is
  // not taken as a cover.
  if (!RunExtractorQuietly(command) || !wxFileExists(picture)) return wxString();
  // Moving rather than copying also keeps a picture made at cover resolution from being reused by
  // RenderPreviewPage.
  if (!wxRenameFile(picture, target, true)) return wxString();
  return target;
}

wxString CustomCoverPath(const wxString& workDir, const wxString& name, const wxString& chosen) {
  // "Photo.JPG" chosen for "backcover" gives images/backcover.jpg.
  const wxString ext = wxFileName(chosen).GetExt().Lower();
  return workDir + "images/" + name + (ext.empty() ? wxString() : "." + ext);
}

bool ChooseCustomCover(wxWindow* parent, CJob& job, wxString* path, const wxString& name) {
  FileRequest request;
  request.parent = parent;
  request.message = _("Choose a file");
  request.wildcard = "Image&PDF(*.jpg;*.jpeg;*.gif;*.png;*.pdf)|*.jpg;*.jpeg;*.gif;*.png;*.pdf";
  request.style = wxFD_OPEN;
  const wxString chosen = ChooseFile(request);
  if (chosen.empty()) return false;
  // From here on an empty *path together with true means that the picture could not be made.
  path->clear();
  if (wxFileName(chosen).GetExt().Lower() == "pdf") {
    *path = RenderCoverImage(job, name, 1, chosen);
    return true;
  }
  const wxString workDir = job.GetWorkDir();
  if (workDir.empty()) return true;
  const wxString target = CustomCoverPath(workDir, name, chosen);
  wxLogNull quiet;  // the caller tells the user
  if (wxCopyFile(chosen, target, true)) *path = target;
  return true;
}

int ApplyCoverChoice(wxWindow* parent, CJob& job, bool front, int selection) {
  // The references let one body serve both covers. The choice is stored before the picture exists,
  // so the failing paths below must set it back to 0.
  int& choice = front ? job.m_frontCover : job.m_backCover;
  wxString& file = front ? job.m_frontCoverFile : job.m_backCoverFile;
  const wxString name = front ? "cover" : "backcover";
  choice = selection;
  wxString path;
  if (selection == 1) {
    const int lastPage = job.m_writer ? job.m_writer->GetPageCount() : 0;
    path = RenderCoverImage(job, name, front ? 1 : lastPage, job.m_pdfPath);
  } else if (selection == 2) {
    if (!ChooseCustomCover(parent, job, &path, name)) {
      choice = 0;
      return 0;
    }
  } else {
    return selection;
  }
  if (path.empty()) {
    // A book must not name a cover picture that is not there.
    choice = 0;
    ShowMessage(parent, _("Could not create the cover image."));
    return 0;
  }
  // Only the bare name is kept, such as cover.jpg. Choosing no cover, cancelling or failing leaves
  // the previous name in place, so the choice has to be looked at first.
  file = wxFileName(path).GetFullName();
  return selection;
}
