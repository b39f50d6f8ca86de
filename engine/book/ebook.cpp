#include "ebook.h"

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "book_zip_stream.h"
#include "file_sink.h"
#include "image_deflater.h"
#include "shell_tools.h"

namespace {

constexpr char kMimeType[] = "application/epub+zip";

// The zip format stores an entry name's length in 16 bits.
constexpr size_t kMaxEntryNameBytes = 65535;

// Every entry after "mimetype" is deflated at this level.
constexpr int kEntryLevel = 9;

}  // namespace

const char* UnsafeEntryNameReason(const char* name, size_t length) {
  if (length == 0) return "entry name is empty";
  if (std::memchr(name, 0, length) != nullptr) return "entry name holds a NUL byte";
  if (length > kMaxEntryNameBytes) return "entry name is longer than 65535 bytes";
  auto isSlash = [](char c) { return c == '/' || c == '\\'; };
  if (isSlash(name[0])) return "entry name is an absolute path";
  size_t start = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && !isSlash(name[i])) continue;
    if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') {
      return "entry name steps out of the book (..)";
    }
    start = i + 1;
  }
  return nullptr;
}

CEbook::CEbook() = default;

CEbook::~CEbook() {
  m_imagesAhead.reset();
  CEbook::Close();
  RemoveWorkDir();
}

bool CEbook::CreateNewEbook(const wxString& path) {
  Close();
  if (!OpenFileStream(path)) return false;
  // Level 0 makes wx store the entry; the container rules want "mimetype"
  // stored and first, every other entry may be compressed (on a thread of
  // its own, see CBookZipStream).
  m_zip = std::make_unique<CBookZipStream>(*m_file, 0, wxConvUTF8);
  if (!NewFile("mimetype", kMimeType)) return false;
  m_zip->SetLevel(kEntryLevel);
  return true;
}

bool CEbook::NewFile(const wxString& name, const wxString& text) {
  if (!m_zip) return Fail("No e-book is open: create_new_ebook was not called.");
  const wxScopedCharBuffer utf8 = name.utf8_str();
  if (const char* why = UnsafeEntryNameReason(utf8.data(), utf8.length())) {
    return Fail(wxString::Format("Could not add \"%s\" to %s: %s", name, m_filePath, why));
  }
  wxString entry = name;
  entry.Replace("\\", "/");
  if (!m_zip->PutNextEntry(entry, wxDateTime::Now())) {
    return Fail(wxString::Format("Could not add %s to %s", entry, m_filePath));
  }
  // Starting an entry writes out the end of the one before.
  if (!CheckFileStream()) return false;
  return text.empty() || WriteText(text);
}

bool CEbook::WriteText(const wxString& text) {
  if (!m_zip) return Fail("No e-book is open: create_new_ebook was not called.");
  return WriteEncoded(*m_zip, text);
}

bool CEbook::WriteUtf8(std::string_view bytes) {
  if (!m_zip) return Fail("No e-book is open: create_new_ebook was not called.");
  return WriteEncodedBytes(*m_zip, bytes);
}

bool CEbook::Close() {
  bool ok = true;
  if (m_zip) {
    // Writes the last entry's sizes and the central directory. A failure of
    // the file below is kept by the sink and reported by its close; the zip
    // stream itself only fails for reasons of its own.
    if (!m_zip->Close() && CheckFileStream()) {
      ok = Fail(wxString::Format("Could not finish the zip file %s", m_filePath));
    }
    m_zip.reset();
  }
  if (!CloseFileStream()) ok = false;
  return ok;
}

bool CEbook::CopyImages() {
  if (!m_zip) return true;  // the script wrote no book: no images to put in
  // What was deflated ahead is taken; the rest is deflated here.
  if (m_imagesAhead) m_imagesAhead->Stop();
  const bool ahead = m_imagesAhead && m_zip->GetLevel() == kEntryLevel;
  m_imagesTaken = 0;
  bool ok = true;
  std::string bytes;
  std::string deflated;
  for (const wxString& name : ListRegularFiles(GetImagesDir())) {
    const wxString source = GetImagesDir() + name;
    bool readWhole = false;
    if (!ReadWholeFile(source, &bytes, &readWhole)) {
      ok = Fail("Could not read " + source);
      continue;
    }
    if (!m_zip->PutNextEntry("OEBPS/images/" + name, wxDateTime::Now())) {
      return Fail(wxString::Format("Could not add %s to %s", name, m_filePath));
    }
    if (ahead && bytes.size() >= CBookZipStream::kWholeEntryBytes &&
        m_imagesAhead->Take(name, bytes, &deflated)) {
      m_zip->OfferDeflated(std::move(deflated), bytes.size());
      ++m_imagesTaken;
    }
    m_zip->Write(bytes.data(), bytes.size());
    if (!CheckFileStream()) return false;
    if (!m_zip->IsOk() || !readWhole) {
      return Fail(wxString::Format("Could not copy %s into %s", source, m_filePath));
    }
  }
  m_imagesAhead.reset();
  return ok;
}

void CEbook::DeflateImagesAhead() {
  m_imagesAhead.reset();
  if (GetWorkDir().empty()) return;
  try {
    m_imagesAhead = std::make_unique<CImageDeflater>(GetImagesDir(), GetWorkDir() + "deflated/",
                                                     kEntryLevel, CBookZipStream::kWholeEntryBytes);
  } catch (const std::system_error&) {
    // No thread: CopyImages deflates every image itself.
  }
}

void CEbook::ImagesAdded() {
  if (m_imagesAhead) m_imagesAhead->Rescan();
}

void CEbook::StopImagesAhead() { m_imagesAhead.reset(); }

size_t CEbook::ImagesDeflatedAhead() const {
  return m_imagesAhead ? m_imagesAhead->Deflated() : 0;
}
