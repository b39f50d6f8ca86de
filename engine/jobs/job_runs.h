// The post-processing runs of a finished job, with their paths taken from
// the settings: the EPUB check, the tavr compile and the copy to a reading
// device. The settings are read on the main thread; the check and the
// compile are prepared there and may then run on any thread, each blocking
// its thread until its child has ended, its time limit has passed or it was
// told to stop.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <atomic>
#include <functional>

class CJob;

// A prepared tool run of a job: true when it passed; the tool's error lines
// go to `errors`. Once `stop` becomes true its child is killed and it fails.
using JobToolRun = std::function<bool(wxArrayString& errors, const std::atomic<bool>& stop)>;

// RunEpubcheckForJob on the job's m_outputPath, with Java's presence and the
// validator jar from CSettings as they are now. The run is true when the
// check passed or cannot run. Main thread.
JobToolRun PrepareEpubcheck(const CJob& job);

// RunEbookCompiler on the job's m_outputPath with the compiler of CSettings
// as it is now. Main thread.
JobToolRun PrepareCompile(const CJob& job);

// CopyEbookToDevice with the job's m_result and the mounted volumes.
bool CopyEbookToDevice(const CJob& job, const wxString& bookPath);
