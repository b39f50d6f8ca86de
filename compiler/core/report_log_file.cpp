#include "report_log_file.h"

#include <cstdint>

namespace {

// Write access, open always, share read: an existing log is kept and a
// missing one created.
constexpr uint32_t kLogFlags = kFileAccessWrite | kFileOpenAlways | kFileShareRead;

}  // namespace

bool ReportLogFile::Open(const char* path) {
  Close();
  // Messages go after what the file already holds.
  return path != nullptr && file_.OpenNative(path, kLogFlags) &&
         file_.SetPosition(static_cast<uint64_t>(file_.GetSize()));
}

void ReportLogFile::Close() { file_.Close(); }

uint64_t ReportLogFile::Size() {
  int64_t size = file_.GetSize();
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

bool ReportLogFile::Truncate() { return file_.Truncate(0) && file_.SetPosition(0); }

bool ReportLogFile::Write(const void* bytes, std::size_t count) {
  if (count > UINT32_MAX) return false;
  return file_.Write(static_cast<uint32_t>(count), bytes) == count;
}
