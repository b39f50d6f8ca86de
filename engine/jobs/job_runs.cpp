/*
 * Copies the settings and output path a tool run needs into a closure, so the run itself reads
 * neither CSettings nor the job.
 */
#include "job_runs.h"

#include "job.h"
#include "settings.h"
#include "shell_tools.h"
#include "tool_runs.h"

JobToolRun PrepareEpubcheck(const CJob& job) {
  CSettings& settings = CSettings::Get();
  const bool java = settings.IsJavaInstalled();
  // No Java: nothing more to ask.
  const wxString jar = java ? settings.GetEpubcheckJar() : wxString();
  const wxString epub = job.m_outputPath;
  return [java, jar, epub](wxArrayString& errors, const std::atomic<bool>& stop) {
    // The flag goes by address: the caller keeps it alive until the run returns.
    return RunEpubcheckForJob(java, jar, epub, &errors, kEpubcheckTimeoutMs, &stop);
  };
}

JobToolRun PrepareCompile(const CJob& job) {
  const wxString compiler = CSettings::Get().GetTavrGenerator();
  const wxString epub = job.m_outputPath;
  return [compiler, epub](wxArrayString& errors, const std::atomic<bool>& stop) {
    return RunEbookCompiler(compiler, epub, errors, kCompilerTimeoutMs, &stop);
  };
}

bool CopyEbookToDevice(const CJob& job, const wxString& bookPath) {
  // Passing the result instead of the job selects the other overload, so this doesn't recurse.
  return CopyEbookToDevice(job.m_result, bookPath);
}
