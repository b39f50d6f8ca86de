// The post-processing runs of a finished job, with their paths taken from
// the settings: the EPUB check, the tavr compile and the copy to a reading
// device. Main thread only (they read CSettings); each blocks until its child
// has ended or its time limit has passed.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

class CJob;

// RunEpubcheckForJob on the job's m_outputPath, with Java's presence and the
// validator jar from CSettings. True when the check passed or cannot run.
bool RunEpubcheckForJob(const CJob& job, wxArrayString* errors);

// RunEbookCompiler on the job's m_outputPath with the compiler of CSettings.
bool RunEbookCompiler(const CJob& job, wxArrayString& errors);

// CopyEbookToDevice with the job's m_result and the mounted volumes.
bool CopyEbookToDevice(const CJob& job, const wxString& bookPath);
