#include "book_zip_stream.h"

#include <wx/zstream.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

// Bytes handed to the deflating thread at a time, and how many such blocks
// may wait for it before the writer waits in turn (the memory stays small).
constexpr size_t kBlockBytes = 16 * 1024;
constexpr size_t kBlocksWaiting = 8;

// The toolkit opens an entry's compressor once it holds this many bytes of
// it, or when the entry closes before: fewer bytes are a whole entry.
constexpr size_t kWholeEntryBytes = CBookZipStream::kWholeEntryBytes;

// The compressor of one deflated entry. Bytes written to it collect into a
// block; each full block goes to the thread, whose deflated output is
// written to `target` on the writer's thread at its next write and at Close.
class CDeflateBehind : public wxOutputStream {
 public:
  CDeflateBehind(wxOutputStream& target, int level) : m_target(target), m_level(level) {}

  ~CDeflateBehind() override {
    // Closed by the zip stream in every normal course; a stream destroyed
    // mid-entry still lets its thread end.
    if (m_thread.joinable()) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = true;
      }
      m_changed.notify_all();
      m_thread.join();
    }
  }

  // Deflates what is left and writes all of it to the target. False when
  // the deflater or a write to the target failed.
  bool Close() override {
    if (m_closed) return IsOk();
    m_closed = true;
    if (!m_thread.joinable()) {
      // Never handed a block: deflated here, straight into the target.
      wxZlibOutputStream zlib(m_target, m_level, wxZLIB_NO_HEADER);
      if (!m_input.empty()) zlib.Write(m_input.data(), m_input.size());
      const bool ok = zlib.Close() && zlib.IsOk() && m_target.IsOk();
      m_input.clear();
      if (!ok) m_lasterror = wxSTREAM_WRITE_ERROR;
      return ok;
    }
    Hand(true);
    m_thread.join();
    if (!WriteOut() || !m_target.IsOk()) m_lasterror = wxSTREAM_WRITE_ERROR;
    return IsOk();
  }

 protected:
  size_t OnSysWrite(const void* buffer, size_t size) override {
    const char* bytes = static_cast<const char*>(buffer);
    size_t left = size;
    while (left > 0) {
      const size_t room = kBlockBytes - m_input.size();
      const size_t take = left < room ? left : room;
      m_input.append(bytes, take);
      bytes += take;
      left -= take;
      if (m_input.size() == kBlockBytes) Hand(false);
    }
    if (!WriteOut() || !m_target.IsOk()) {
      m_lasterror = wxSTREAM_WRITE_ERROR;
      return 0;
    }
    return size;
  }

 private:
  // Where the thread's deflater writes: the thread's output, under the lock.
  class Collector : public wxOutputStream {
   public:
    explicit Collector(CDeflateBehind& owner) : m_owner(owner) {}

   protected:
    size_t OnSysWrite(const void* buffer, size_t size) override {
      std::lock_guard<std::mutex> lock(m_owner.m_mutex);
      m_owner.m_output.append(static_cast<const char*>(buffer), size);
      return size;
    }

   private:
    CDeflateBehind& m_owner;
  };

  // Hands the collected block (and with `last` the end of the entry) to the
  // thread, starting it with the first block.
  void Hand(bool last) {
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_blocks.size() < kBlocksWaiting; });
    if (!m_input.empty()) m_blocks.push_back(std::move(m_input));
    m_input.clear();
    if (last) m_last = true;
    m_changed.notify_all();
  }

  // Writes the output deflated so far to the target; false once the
  // deflater failed.
  bool WriteOut() {
    std::string output;
    bool failed = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      output.swap(m_output);
      failed = m_failed;
    }
    if (!output.empty()) m_target.Write(output.data(), output.size());
    return !failed;
  }

  void Run() {
    Collector collector(*this);
    wxZlibOutputStream zlib(collector, m_level, wxZLIB_NO_HEADER);
    bool ok = zlib.IsOk();
    for (;;) {
      std::string block;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_blocks.empty() || m_last; });
        if (m_blocks.empty()) break;
        block = std::move(m_blocks.front());
        m_blocks.pop_front();
        m_changed.notify_all();
      }
      if (ok) ok = zlib.Write(block.data(), block.size()).IsOk();
    }
    if (ok) ok = zlib.Close() && zlib.IsOk();
    if (!ok) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_failed = true;
    }
  }

  wxOutputStream& m_target;
  const int m_level;
  std::string m_input;  // the block being collected (writer's thread)
  bool m_closed = false;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::string> m_blocks;  // handed over, not yet deflated
  bool m_last = false;               // no block follows those handed over
  std::string m_output;              // deflated, not yet written out
  bool m_failed = false;             // the deflater failed
  std::thread m_thread;
};

// The compressor of an entry deflated beforehand: what is written to it is
// only counted (the zip stream sums it itself), and the deflated bytes go to
// the target when it closes. A count other than the one the bytes were
// deflated from fails the entry rather than write a broken one.
class CDeflatedBefore : public wxOutputStream {
 public:
  CDeflatedBefore(wxOutputStream& target, std::string deflated, size_t sourceBytes)
      : m_target(target), m_deflated(std::move(deflated)), m_sourceBytes(sourceBytes) {}

  bool Close() override {
    if (m_closed) return IsOk();
    m_closed = true;
    if (m_given != m_sourceBytes) {
      m_lasterror = wxSTREAM_WRITE_ERROR;
      return false;
    }
    m_target.Write(m_deflated.data(), m_deflated.size());
    if (!m_target.IsOk() || m_target.LastWrite() != m_deflated.size()) {
      m_lasterror = wxSTREAM_WRITE_ERROR;
    }
    return IsOk();
  }

 protected:
  size_t OnSysWrite(const void*, size_t size) override {
    m_given += size;
    return size;
  }

 private:
  wxOutputStream& m_target;
  const std::string m_deflated;
  const size_t m_sourceBytes;
  size_t m_given = 0;
  bool m_closed = false;
};

}  // namespace

std::string CBookZipStream::DeflateAhead(const char* bytes, size_t size, int level) {
  std::string deflated;
  // The same deflater, with the same settings, as CDeflateBehind's.
  class Collector : public wxOutputStream {
   public:
    explicit Collector(std::string& out) : m_out(out) {}

   protected:
    size_t OnSysWrite(const void* buffer, size_t n) override {
      m_out.append(static_cast<const char*>(buffer), n);
      return n;
    }

   private:
    std::string& m_out;
  } collector(deflated);
  wxZlibOutputStream zlib(collector, level, wxZLIB_NO_HEADER);
  bool ok = zlib.IsOk();
  if (ok && size > 0) ok = zlib.Write(bytes, size).IsOk();
  if (ok) ok = zlib.Close() && zlib.IsOk();
  if (!ok) deflated.clear();
  return deflated;
}

void CBookZipStream::OfferDeflated(std::string deflated, size_t sourceBytes) {
  m_offered = std::move(deflated);
  m_offeredSourceBytes = sourceBytes;
}

CBookZipStream::CBookZipStream(wxOutputStream& file, int level, wxMBConv& conv)
    : wxZipOutputStream(file, level, conv) {}

CBookZipStream::~CBookZipStream() { Close(); }

bool CBookZipStream::Close() {
  const bool ok = wxZipOutputStream::Close();
  if (!m_entryFailed) return ok;
  m_lasterror = wxSTREAM_WRITE_ERROR;
  return false;
}

wxOutputStream* CBookZipStream::OpenCompressor(wxOutputStream& stream, wxZipEntry& entry,
                                               const Buffer bufs[]) {
  // The toolkit decides the entry's method and sets its flags. When it
  // chooses to deflate, it opens its own deflater; that one is opened on
  // nothing and shut again at once (its few bytes of an empty stream go
  // nowhere), so that it is ready for the next entry as the toolkit expects.
  // An entry that ended before the toolkit's first 4 KiB were collected
  // comes here whole: the toolkit's deflater does it at once.
  // An offer is for this entry only, whatever becomes of it.
  std::optional<std::string> offered = std::move(m_offered);
  m_offered.reset();
  size_t given = 0;
  for (int i = 0; bufs[i].m_data; ++i) given += bufs[i].m_size;
  if (given < kWholeEntryBytes) return wxZipOutputStream::OpenCompressor(stream, entry, bufs);
  wxOutputStream* chosen = wxZipOutputStream::OpenCompressor(m_discard, entry, bufs);
  if (!chosen || entry.GetMethod() != wxZIP_METHOD_DEFLATE) return chosen;
  wxZipOutputStream::CloseCompressor(chosen);
  if (offered) return new CDeflatedBefore(stream, std::move(*offered), m_offeredSourceBytes);
  return new CDeflateBehind(stream, GetLevel());
}

bool CBookZipStream::CloseCompressor(wxOutputStream* comp) {
  if (auto* before = dynamic_cast<CDeflatedBefore*>(comp)) {
    const bool ok = before->Close();
    delete before;
    // The toolkit does not look at this result (and the entry's end resets
    // the stream's error): the zip's close reports it.
    if (!ok) m_entryFailed = true;
    return ok;
  }
  auto* behind = dynamic_cast<CDeflateBehind*>(comp);
  if (!behind) return wxZipOutputStream::CloseCompressor(comp);
  const bool ok = behind->Close();
  delete behind;
  // A failed write shows in the file's own error, which the toolkit reads;
  // a failed deflater shows only here.
  if (!ok) m_entryFailed = true;
  return ok;
}
