// The synchronous runs of the validator, the e-book compiler and the Java
// probe, and what counts as their success.
//
// Paths come from the caller (the settings), so these functions touch no
// process-wide state and may run on any thread. All block the calling thread
// until the child ends or its time limit passes, or until `stop` (when given)
// becomes true; then the child is killed and the run fails.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <atomic>

// Time limits: the validator and the compiler get minutes on a large book;
// the probe and a page image should take seconds.
constexpr long kEpubcheckTimeoutMs = 10 * 60 * 1000;
constexpr long kCompilerTimeoutMs = 20 * 60 * 1000;
constexpr long kJavaProbeTimeoutMs = 60 * 1000;
constexpr long kPageImageTimeoutMs = 5 * 60 * 1000;

// Runs the validator jar on the EPUB. True when it exits with 0. Standard
// output is dropped; standard-error lines are appended to `errors` when given.
// A validator that cannot be started or is killed fails.
bool RunEpubcheck(const wxString& jarPath, const wxString& epubPath, wxArrayString* errors,
                  long timeoutMs = kEpubcheckTimeoutMs, const std::atomic<bool>* stop = nullptr);

// The job's check: when Java is present and a jar is configured, RunEpubcheck
// on the job's output; otherwise true (a check that cannot run counts as
// passed).
bool RunEpubcheckForJob(bool javaInstalled, const wxString& jarPath, const wxString& epubPath,
                        wxArrayString* errors, long timeoutMs = kEpubcheckTimeoutMs,
                        const std::atomic<bool>* stop = nullptr);

// The ".tavr" book the compiler makes from an EPUB: the same path with the
// file name's extension replaced by "tavr".
wxString MakeTavrPath(const wxString& epubPath);

// Compiles the EPUB with inkbind. Success: the compiler exits with 0 or 1
// (1 means warnings) and the ".tavr" book exists and is not empty. On failure
// `errors` receives the compiler's output lines that begin with "Error" (from
// either stream), or one line saying why when there are none. False without
// running when no compiler path is given.
bool RunEbookCompiler(const wxString& compilerPath, const wxString& epubPath, wxArrayString& errors,
                      long timeoutMs = kCompilerTimeoutMs, const std::atomic<bool>* stop = nullptr);

// True when `java -version` (with `javaProgram` as the program) exits with 0.
bool ProbeJava(const wxString& javaProgram = "java", long timeoutMs = kJavaProbeTimeoutMs);
