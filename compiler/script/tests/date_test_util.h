// Helpers of the date tests: a time zone set for the length of a scope.
#ifndef FOLIVANE_COMPILER_SCRIPT_TESTS_DATE_TEST_UTIL_H_
#define FOLIVANE_COMPILER_SCRIPT_TESTS_DATE_TEST_UTIL_H_

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

// Sets TZ (a POSIX zone such as "CET-1CEST,M3.5.0,M10.5.0/3") and puts the
// former one back at the end of the scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_TESTS_DATE_TEST_UTIL_H_
