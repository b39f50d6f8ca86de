// An environment variable set for the length of a scope (for the tests'
// process and the programs it starts), then restored or removed.
#ifndef COMPILER_INKBIND_TESTS_SCOPED_ENV_H_
#define COMPILER_INKBIND_TESTS_SCOPED_ENV_H_

#include <cstdlib>
#include <string>

class ScopedEnv {
 public:
  // A null value removes the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

#endif  // COMPILER_INKBIND_TESTS_SCOPED_ENV_H_
