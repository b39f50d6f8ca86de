#include "file_sink.h"

#include <cerrno>

CFileSink::CFileSink(const char* path) {
  errno = 0;
  m_fp = std::fopen(path, "w+be");
  if (!m_fp) Failed();
}

CFileSink::~CFileSink() {
  if (m_fp) std::fclose(m_fp);
}

void CFileSink::Failed() {
  if (m_errno == 0) m_errno = errno != 0 ? errno : EIO;
}

size_t CFileSink::OnSysWrite(const void* buffer, size_t size) {
  if (m_fp && m_errno == 0) {
    errno = 0;
    if (std::fwrite(buffer, 1, size, m_fp) != size) Failed();
  }
  // Taken in any case: see the top of the header.
  return size;
}

wxFileOffset CFileSink::OnSysSeek(wxFileOffset pos, wxSeekMode mode) {
  if (!m_fp) return wxInvalidOffset;
  const int whence = mode == wxFromStart ? SEEK_SET : mode == wxFromCurrent ? SEEK_CUR : SEEK_END;
  errno = 0;
  // The seek writes out what is buffered, so a full disk can show here too;
  // the position is still the one asked for.
  if (fseeko(m_fp, pos, whence) != 0) Failed();
  return ftello(m_fp);
}

wxFileOffset CFileSink::OnSysTell() const { return m_fp ? ftello(m_fp) : wxInvalidOffset; }

bool CFileSink::CloseFile() {
  if (!m_fp) return m_errno == 0;
  errno = 0;
  if (std::fflush(m_fp) != 0) Failed();
  errno = 0;
  // fclose releases the FILE even when it fails; it must not be closed again.
  if (std::fclose(m_fp) != 0) Failed();
  m_fp = nullptr;
  return m_errno == 0;
}
