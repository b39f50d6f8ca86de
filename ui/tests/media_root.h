// The reading device of the post-processing tests: the volumes "mounted"
// under a folder of the test's instead of the system's mount roots.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include "finished_jobs.h"
#include "job.h"
#include "shell_tools.h"

namespace gui {

// A copyToDevice action that looks for the device among the folders of
// `media` (each a volume, in name order).
inline std::function<bool(const CJob&, const wxString&)> CopyToMediaRoot(const wxString& media) {
  return [media](const CJob& job, const wxString& book) {
    wxArrayString bases;
    bases.Add(media + "/");
    return CopyEbookToDevice(job.m_result, book, ListMountRoots(bases));
  };
}

}  // namespace gui
