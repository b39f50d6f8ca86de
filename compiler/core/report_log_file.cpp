#include "report_log_file.h"

#include <unistd.h>

bool ReportLogFile::Open(const char* path) {
  Close();
  // "a+" keeps what is there and creates a missing file; writes always go to
  // the end, so the size is the write position.
  file_ = std::fopen(path, "ab+");
  return file_ != nullptr;
}

void ReportLogFile::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

uint64_t ReportLogFile::Size() {
  if (file_ == nullptr || std::fseek(file_, 0, SEEK_END) != 0) return 0;
  long size = std::ftell(file_);
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

bool ReportLogFile::Truncate() {
  if (file_ == nullptr || std::fflush(file_) != 0) return false;
  if (ftruncate(fileno(file_), 0) != 0) return false;
  std::rewind(file_);
  return true;
}

bool ReportLogFile::Write(const void* bytes, std::size_t count) {
  if (file_ == nullptr) return false;
  bool ok = std::fwrite(bytes, 1, count, file_) == count;
  return std::fflush(file_) == 0 && ok;
}
