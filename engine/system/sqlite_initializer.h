// CSQLiteInitializer: initialises the SQLite library once per process and shuts
// it down at exit. Every code path that opens a database calls Get first; the
// first call happens on the main thread (start-up or the first database use),
// so workers only ever see the finished object.
#pragma once

class CSQLiteInitializer {
 public:
  // The process-wide instance, built on first call. Thread-safe.
  static CSQLiteInitializer& Get();

  // False when the library refused to initialise; opening a database will then
  // fail and report through the wrapper as usual.
  bool IsInitialized() const { return m_initialized; }

  CSQLiteInitializer(const CSQLiteInitializer&) = delete;
  CSQLiteInitializer& operator=(const CSQLiteInitializer&) = delete;

 private:
  CSQLiteInitializer();
  ~CSQLiteInitializer();

  bool m_initialized = false;
};
