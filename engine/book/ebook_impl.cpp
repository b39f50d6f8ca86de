/*
 * Writes a job's text into one plain file at a time through a CFileSink, and looks after the work
 * folder and its images. NewFile closes the old file, settles the folder, opens the new file and
 * writes its first text. WriteText and WriteUtf8 both end in WriteEncodedBytes, which makes the
 * line ends CR LF. CEbook passes its zip stream to the same helpers, so they check m_file's error
 * as well as the stream they write to.
 */
#include "ebook_impl.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wx/dir.h>
#include <wx/log.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "file_sink.h"
#include "shell_tools.h"
#include "utf8_bytes.h"

namespace {

bool IsDirectory(const wxString& path) {
  struct stat st;
  return ::stat(path.fn_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir with mode 0700; an existing folder is fine.
bool MakeDir(const wxString& path) {
  if (::mkdir(path.fn_str(), 0700) == 0) return true;
  // errno is tested first, since the stat in IsDirectory may change it.
  return errno == EEXIST && IsDirectory(path);
}

// An empty folder stays empty: a slash added to it would name the root.
wxString WithSlash(const wxString& folder) {
  return folder.empty() || folder.EndsWith("/") ? folder : folder + "/";
}

}  // namespace

IEbookImpl::IEbookImpl() = default;

// A derived writer's members are gone by now, so one with a stream over m_file must close that in
// its own destructor, as CEbook does.
IEbookImpl::~IEbookImpl() { IEbookImpl::Close(); }

bool IEbookImpl::Fail(const wxString& message) {
  m_lastError = message;
  return false;
}

bool IEbookImpl::OpenFileStream(const wxString& path) {
  auto file = std::make_unique<CFileSink>(path.fn_str());
  if (!file->IsOpen()) {
    return Fail(wxString::Format("Could not open %s for writing: %s", path,
                                 wxString(std::strerror(file->GetErrno()))));
  }
  // Reached only after a successful open. Replacing m_file drops the old sink without checking it,
  // so callers close first.
  m_file = std::move(file);
  m_filePath = path;
  if (std::find(m_written.begin(), m_written.end(), path) == m_written.end()) {
    m_written.push_back(path);
  }
  return true;
}

bool IEbookImpl::HasWriteFailed() const { return m_file && m_file->GetErrno() != 0; }

bool IEbookImpl::CheckFileStream() {
  if (!m_file || m_file->GetErrno() == 0) return true;
  return Fail(wxString::Format("Could not write %s: %s", m_filePath,
                               wxString(std::strerror(m_file->GetErrno()))));
}

void IEbookImpl::RemoveWrittenFiles() {
  for (const wxString& path : m_written) ::unlink(path.fn_str());
  m_written.clear();
}

bool IEbookImpl::CloseFileStream() {
  if (!m_file) return true;
  // The close writes out the buffered bytes: a full disk shows up here too.
  m_file->CloseFile();
  // Must come before the reset: with m_file null the check reports success.
  const bool ok = CheckFileStream();
  m_file.reset();
  return ok;
}

bool IEbookImpl::WriteEncoded(wxOutputStream& out, const wxString& text) {
  return WriteEncodedBytes(out, EncodeUtf8Bytes(text));
}

bool IEbookImpl::WriteEncodedBytes(wxOutputStream& out, std::string_view utf8) {
  std::string bytes;
  // Leaves room for one added CR per 16 bytes: 1600 bytes reserve 1700, and text with more line
  // feeds just grows the string.
  bytes.reserve(utf8.length() + utf8.length() / 16);
  // Copied a line at a time: every line feed gets a CR before it, unless
  // one precedes it already, so CR LF text is not doubled.
  size_t start = 0;
  while (start < utf8.length()) {
    const size_t feed = utf8.find('\n', start);
    if (feed == std::string_view::npos) {
      bytes.append(utf8.data() + start, utf8.length() - start);
      break;
    }
    bytes.append(utf8.data() + start, feed - start);
    // "a\nb\r\n" becomes "a\r\nb\r\n"; the test for 0 keeps the look back inside the text.
    if (feed == 0 || utf8[feed - 1] != '\r') bytes += '\r';
    bytes += '\n';
    start = feed + 1;
  }
  out.Write(bytes.data(), bytes.size());
  // The file comes first because its message holds the system's reason; the next test catches
  // failures of `out` itself.
  if (!CheckFileStream()) return false;
  if (out.LastWrite() != bytes.size() || !out.IsOk()) {
    return Fail(wxString::Format("Could not write %s", m_filePath));
  }
  return true;
}

bool IEbookImpl::WriteText(const wxString& text) {
  if (!m_file) return Fail("No output file is open.");
  return WriteEncoded(*m_file, text);
}

bool IEbookImpl::WriteUtf8(std::string_view bytes) {
  if (!m_file) return Fail("No output file is open.");
  return WriteEncodedBytes(*m_file, bytes);
}

bool IEbookImpl::Close() { return CloseFileStream(); }

bool IEbookImpl::NewFile(const wxString& name, const wxString& text) {
  // A failed close of the previous file makes the result false, yet the new file is still opened
  // and written.
  bool ok = Close();
  wxString path = name;
  path.Replace("\\", "/");
  // After "/out/book/p1.html" the output folder is "/out/book/", so a later "p2.html" goes to
  // "/out/book/p2.html".
  if (SetOutputDirFromPath(path)) {
    // The name itself is the path.
  } else {
    path = m_outputDir + path;
  }
  const int slash = path.Find('/', true);
  if (slash != wxNOT_FOUND && slash > 0) {
    const wxString folder = path.Left(slash);
    // Makes one level only: for "/out/a/p.html" it makes "/out/a", and "/out" must exist.
    if (!IsDirectory(folder) && ::mkdir(folder.fn_str(), 0700) != 0) {
      ok = Fail(wxString::Format("Could not create folder %s: %s", folder,
                                 wxString(std::strerror(errno))));
    }
  }
  if (!OpenFileStream(path)) return false;
  if (!text.empty() && !WriteText(text)) return false;
  return ok;
}

bool IEbookImpl::CopyImages() {
  if (m_imagesDir.empty() || !IsDirectory(m_imagesDir)) return true;
  // No file was opened yet, so there is no book to put images beside; a
  // relative "images/" would land in the process's current folder.
  if (m_outputDir.empty()) return true;
  const wxString target = m_outputDir + "images/";
  if (!MakeDir(target)) {
    return Fail(
        wxString::Format("Could not create folder %s: %s", target, wxString(std::strerror(errno))));
  }
  bool ok = true;
  for (const wxString& name : ListRegularFiles(m_imagesDir)) {
    // Silences the toolkit's own log messages; a failed copy is reported through Fail.
    wxLogNull quiet;
    if (!wxCopyFile(m_imagesDir + name, target + name, true)) {
      ok = Fail(wxString::Format("Could not copy %s to %s", m_imagesDir + name, target + name));
    }
  }
  return ok;
}

void IEbookImpl::SetWorkDir(const wxString& folder) {
  m_workDir = WithSlash(folder);
  m_imagesDir = m_workDir.empty() ? wxString() : m_workDir + "images/";
  m_fontsDir = m_workDir.empty() ? wxString() : m_workDir + "fonts/";
  if (m_workDir.empty()) return;
  MakeDir(m_imagesDir);
  MakeDir(m_fontsDir);
}

bool IEbookImpl::SetOutputDirFromPath(const wxString& path) {
  if (!path.StartsWith("/")) return false;
  // The +1 keeps the slash, so "/p.html" gives "/".
  m_outputDir = path.Left(path.Find('/', true) + 1);
  return true;
}

void IEbookImpl::RemoveWorkDir() {
  if (m_workDir.empty() || m_workDir == "/" || !IsDirectory(m_workDir)) return;
  RemDirRF(m_workDir);
}

void IEbookImpl::SetPageInfo(int count, int width, int height) {
  m_pageCount = count;
  m_pageWidth = width;
  m_pageHeight = height;
}
