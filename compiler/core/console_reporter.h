// ConsoleReporter: the reporter the compiler installs, writing every message
// to standard output.
//
// Pieces are written as UTF-8 and flushed one by one, so that a message is
// visible even when the program dies right after it; the catalogue's "\r\n"
// line breaks come out as "\n". It drops error 29 and warnings 7-11 and 13-16
// always, and the routine progress infos unless verbose is on (the compiler's
// "-verbose" option).
//
// One static instance, built before main and destroyed at exit, is the
// current reporter of the whole run (TheConsoleReporter). Tests build their
// own on a stream of their choice; it becomes current for its lifetime.
#ifndef COMPILER_CORE_CONSOLE_REPORTER_H_
#define COMPILER_CORE_CONSOLE_REPORTER_H_

#include <cstdio>

#include "reporter.h"

class ConsoleReporter : public Reporter {
 public:
  // out: where messages go; null means the process's standard output as it is
  // at the time of each write.
  explicit ConsoleReporter(std::FILE* out = nullptr);

  void SetVerbose(bool verbose) { verbose_ = verbose; }
  bool verbose() const { return verbose_; }

 protected:
  void Write(const char16_t* const* pieces, int count) override;
  bool IsWarningFiltered(int32_t code) const override;
  bool IsErrorFiltered(int32_t code) const override;
  bool IsInfoFiltered(int32_t code) const override;

 private:
  std::FILE* out_;
  bool verbose_ = false;
};

// The static console reporter of the process.
ConsoleReporter& TheConsoleReporter();

#endif  // COMPILER_CORE_CONSOLE_REPORTER_H_
