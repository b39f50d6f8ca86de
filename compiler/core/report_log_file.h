// ReportLogFile: the file a Reporter may append its messages to.
//
// A deliberately small seam over the compiler's File (file.h): the reporter
// only needs to open it, learn its size, rewind-and-truncate it when it
// reaches its cap and append bytes. Not thread-safe by itself (the reporter's mutex guards it).
// Every operation on a closed file fails quietly (false / 0).
#ifndef COMPILER_CORE_REPORT_LOG_FILE_H_
#define COMPILER_CORE_REPORT_LOG_FILE_H_

#include <cstddef>
#include <cstdint>

#include "file.h"

class ReportLogFile {
 public:
  ReportLogFile() = default;
  ~ReportLogFile() { Close(); }

  ReportLogFile(const ReportLogFile&) = delete;
  ReportLogFile& operator=(const ReportLogFile&) = delete;

  // Opens (creating it when missing) for appending at its end; an open file is
  // closed first. false when the file cannot be opened.
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Current size in bytes (0 when closed or on error).
  uint64_t Size();
  // Empties the file and puts the write position at its start.
  bool Truncate();
  // Appends the bytes; false on a short write.
  bool Write(const void* bytes, std::size_t count);

 private:
  File file_;
};

#endif  // COMPILER_CORE_REPORT_LOG_FILE_H_
