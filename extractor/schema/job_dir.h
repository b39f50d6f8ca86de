// The job work folder that folivane hands to the extractor it starts, in the
// environment variable named here. When folivane dies while the extractor
// runs, nobody else is left to remove the folder: the extractor removes it
// itself, but only when it is the extractor's own "-d" folder. Shared by both
// programs.
#pragma once

inline constexpr char kJobDirVariable[] = "FOLIVANE_JOB_DIR";
