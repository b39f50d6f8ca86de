#include "ebook.h"

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "book_zip_stream.h"
#include "file_sink.h"
#include "shell_tools.h"
#include "side_by_side.h"

namespace {

constexpr char kMimeType[] = "application/epub+zip";

// The zip format stores an entry name's length in 16 bits.
constexpr size_t kMaxEntryNameBytes = 65535;

// The images read ahead at most (and as much again deflated) before they
// are written: a book's pictures are mostly a few KiB to a few hundred, and
// a window of a MiB keeps the deflating threads busy.
constexpr uint64_t kImagesAheadBytes = 1 << 20;
// Threads that read and deflate images side by side, the caller's among them.
constexpr size_t kDeflateThreads = 3;

struct ImageAhead {
  wxString name;    // in the images folder and in the book's
  wxString source;  // its path
  bool opened = false;
  bool readWhole = false;  // no read error on the way
  std::string bytes;
  std::string deflated;  // empty when left to the zip stream
};

bool ReadWhole(const wxString& path, std::string* bytes, bool* readWhole) {
  std::FILE* file = std::fopen(path.fn_str(), "rb");
  if (!file) return false;
  char buffer[64 * 1024];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
  *readWhole = !std::ferror(file);
  std::fclose(file);
  return true;
}

// Reads each image and deflates those the zip stream will deflate in
// pieces (the toolkit deflates a shorter one itself, at once), on a few
// threads. Level-9 deflate of a book's pictures, one after another on the
// job's thread, was the longest step after the script's main.
void ReadAndDeflate(std::vector<ImageAhead>& images, int level) {
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t k = next++; k < images.size(); k = next++) {
      ImageAhead& image = images[k];
      image.opened = ReadWhole(image.source, &image.bytes, &image.readWhole);
      if (image.opened && image.readWhole && level > 0 &&
          image.bytes.size() >= CBookZipStream::kWholeEntryBytes) {
        image.deflated = CBookZipStream::DeflateAhead(image.bytes.data(), image.bytes.size(), level);
      }
    }
  };
  RunSideBySide(kDeflateThreads, images.size(), work);
}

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
  m_zip->SetLevel(9);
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
  const wxString folder = GetImagesDir();
  const wxArrayString names = ListRegularFiles(folder);
  bool ok = true;
  for (size_t first = 0; first < names.size();) {
    // A window of files, read (and most deflated) side by side, then
    // written in order: what the window holds stays in memory until then.
    std::vector<ImageAhead> window;
    uint64_t held = 0;
    for (; first < names.size() && (window.empty() || held < kImagesAheadBytes); ++first) {
      ImageAhead image;
      image.name = names[first];
      image.source = folder + names[first];
      window.push_back(std::move(image));
      std::error_code error;
      const auto size = std::filesystem::file_size(window.back().source.fn_str().data(), error);
      held += error ? 0 : size;
    }
    ReadAndDeflate(window, m_zip->GetLevel());
    for (ImageAhead& image : window) {
      if (!image.opened) {
        ok = Fail("Could not read " + image.source);
        continue;
      }
      if (!m_zip->PutNextEntry("OEBPS/images/" + image.name, wxDateTime::Now())) {
        return Fail(wxString::Format("Could not add %s to %s", image.name, m_filePath));
      }
      if (!image.deflated.empty()) {
        m_zip->OfferDeflated(std::move(image.deflated), image.bytes.size());
      }
      m_zip->Write(image.bytes.data(), image.bytes.size());
      if (!CheckFileStream()) return false;
      if (!m_zip->IsOk() || !image.readWhole) {
        return Fail(wxString::Format("Could not copy %s into %s", image.source, m_filePath));
      }
      std::string().swap(image.bytes);
    }
  }
  return ok;
}
