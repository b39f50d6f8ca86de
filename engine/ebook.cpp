/*
 * Builds the EPUB as a zip stream on top of the file stream: CreateNewEbook opens both, NewFile
 * starts an entry, WriteText adds to the newest one and CopyImages appends the pictures. Close
 * finishes the zip before the file, because the zip still writes its directory into it. Without an
 * open zip, NewFile and WriteText fail, while CopyImages and Close have nothing to add.
 */
#include "ebook.h"

#include "shell_tools.h"

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr char kMimeType[] = "application/epub+zip";

}  // namespace

CEbook::CEbook() = default;

CEbook::~CEbook() {
  CEbook::Close();
  RemoveWorkDir();
}

bool CEbook::CreateNewEbook(const wxString& path) {
  Close();
  if (!OpenFileStream(path)) return false;
  // Level 0 makes wx store the entry; the container rules want "mimetype"
  // stored and first, every other entry may be compressed.
  m_zip = std::make_unique<wxZipOutputStream>(*m_file, 0, wxConvUTF8);
  if (!NewFile("mimetype", kMimeType)) return false;
  m_zip->SetLevel(9);
  return true;
}

bool CEbook::NewFile(const wxString& name, const wxString& text) {
  if (!m_zip) return Fail("No e-book is open: create_new_ebook was not called.");
  wxString entry = name;
  // Zip entry names use forward slashes: "OEBPS\a.html" is stored as "OEBPS/a.html".
  entry.Replace("\\", "/");
  if (!m_zip->PutNextEntry(entry, wxDateTime::Now())) {
    return Fail(wxString::Format("Could not add %s to %s", entry, m_filePath));
  }
  // Empty text still leaves the entry open, to be filled by later WriteText calls.
  return text.empty() || WriteText(text);
}

bool CEbook::WriteText(const wxString& text) {
  if (!m_zip) return Fail("No e-book is open: create_new_ebook was not called.");
  return WriteEncoded(*m_zip, text);
}

bool CEbook::Close() {
  bool ok = true;
  if (m_zip) {
    // Writes the last entry's sizes and the central directory.
    if (!m_zip->Close()) {
      ok = Fail(wxString::Format("Could not finish the zip file %s: %s", m_filePath,
                                 wxString(std::strerror(errno ? errno : EIO))));
    }
    m_zip.reset();
  }
  // Runs even when the zip failed, so the file is closed either way.
  if (!CloseFileStream()) ok = false;
  return ok;
}

bool CEbook::CopyImages() {
  if (!m_zip) return true;  // the script wrote no book: no images to put in
  bool ok = true;
  for (const wxString& name : ListRegularFiles(GetImagesDir())) {
    const wxString source = GetImagesDir() + name;
    wxLogNull quiet;
    wxFFileInputStream in(source, "rb");
    if (!in.IsOk()) {
      ok = Fail("Could not read " + source);
      // An unreadable image is skipped and the others are still copied, but the result stays
      // false; a failure of the zip ends the copying at once.
      continue;
    }
    if (!m_zip->PutNextEntry("OEBPS/images/" + name, wxDateTime::Now())) {
      return Fail(wxString::Format("Could not add %s to %s", name, m_filePath));
    }
    m_zip->Write(in);
    if (!m_zip->IsOk() || (in.GetLastError() != wxSTREAM_NO_ERROR &&
                           in.GetLastError() != wxSTREAM_EOF)) {
      return Fail(wxString::Format("Could not copy %s into %s", source, m_filePath));
    }
  }
  return ok;
}
