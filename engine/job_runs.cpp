/*
 * Each function takes what it needs from the job, and for two of them from CSettings, and passes
 * it to the overload with plain arguments.
 */
#include "job_runs.h"

#include "job.h"
#include "settings.h"
#include "shell_tools.h"
#include "tool_runs.h"

bool RunEpubcheckForJob(const CJob& job, wxArrayString* errors) {
  CSettings& settings = CSettings::Get();
  // `errors` is left untouched here.
  if (!settings.IsJavaInstalled()) return true;  // no Java: nothing more to ask
  return RunEpubcheckForJob(true, settings.GetEpubcheckJar(), job.m_outputPath, errors);
}

bool RunEbookCompiler(const CJob& job, wxArrayString& errors) {
  return RunEbookCompiler(CSettings::Get().GetTavrGenerator(), job.m_outputPath, errors);
}

bool CopyEbookToDevice(const CJob& job, const wxString& bookPath) {
  return CopyEbookToDevice(job.m_result, bookPath);
}
