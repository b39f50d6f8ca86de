/*
 * A worker thread lists the images folder, deflates each new file into a second folder and then
 * records the source's size and CRC-32 in m_done; Take compares the caller's bytes with that
 * record and reads the deflated file back. m_mutex guards m_stop, m_rescan and m_done. A record is
 * made only after its file was written and closed, so Take does not pick up a half-written one.
 */
#include "image_deflater.h"

#include <wx/filefn.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "book_zip_stream.h"
#include "shell_tools.h"

namespace {

bool WriteWholeFile(const wxString& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.fn_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that it runs even after a short write; its result counts because
  // buffered bytes may reach the disk only here.
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

uint32_t Crc32(const std::string& bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt at a time.
  constexpr size_t kStep = size_t{1} << 30;
  // With 2.5 GiB the steps are 1, 1 and 0.5 GiB, each continuing the CRC so far; an empty string
  // skips the loop and gives 0.
  for (size_t at = 0; at < bytes.size(); at += kStep) {
    const size_t n = std::min(kStep, bytes.size() - at);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n));
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace

bool ReadWholeFile(const wxString& path, std::string* bytes, bool* readWhole) {
  bytes->clear();
  *readWhole = false;
  std::FILE* file = std::fopen(path.fn_str(), "rb");
  if (!file) return false;
  char buffer[64 * 1024];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
  *readWhole = !std::ferror(file);
  std::fclose(file);
  return true;
}

CImageDeflater::CImageDeflater(const wxString& imagesDir, const wxString& deflatedDir, int level,
                               size_t minBytes)
    : m_imagesDir(imagesDir),
      m_deflatedDir(deflatedDir),
      m_level(level),
      m_minBytes(minBytes),
      m_thread([this] { Run(); }) {}

CImageDeflater::~CImageDeflater() {
  // The thread must be joined before the folder goes, or it could still be writing there.
  Stop();
  if (wxDirExists(m_deflatedDir)) RemDirRF(m_deflatedDir);
}

void CImageDeflater::Rescan() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rescan = true;
  }
  m_changed.notify_all();
}

void CImageDeflater::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

size_t CImageDeflater::Deflated() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_done.size();
}

bool CImageDeflater::Take(const wxString& name, const std::string& bytes, std::string* deflated) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto done = m_done.find(name);
    // Sizes are compared first, so the CRC is computed only when they agree.
    if (done == m_done.end() || done->second.size != bytes.size() ||
        done->second.crc != Crc32(bytes)) {
      return false;
    }
  }
  bool whole = false;
  return ReadWholeFile(m_deflatedDir + name, deflated, &whole) && whole;
}

void CImageDeflater::Run() {
  try {
    if (!wxDirExists(m_deflatedDir) && !wxMkdir(m_deflatedDir, 0700)) return;
    std::string bytes;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stop || m_rescan; });
        if (m_stop) return;
        // Cleared before the folder is listed, so a Rescan during the pass leads to another pass.
        m_rescan = false;
      }
      for (const wxString& name : ListRegularFiles(m_imagesDir)) {
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          if (m_stop) return;
        }
        // A name is tried once, even if reading or deflating it then fails.
        if (!m_seen.insert(name).second) continue;
        bool whole = false;
        if (!ReadWholeFile(m_imagesDir + name, &bytes, &whole) || !whole ||
            bytes.size() < m_minBytes) {
          continue;
        }
        const std::string deflated =
            CBookZipStream::DeflateAhead(bytes.data(), bytes.size(), m_level);
        if (deflated.empty() || !WriteWholeFile(m_deflatedDir + name, deflated)) continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done[name] = Done{bytes.size(), Crc32(bytes)};
      }
    }
  } catch (...) {
    // What is not deflated by now the zip stream deflates itself.
  }
}
