// The job work folder that folivane hands to the extractor it starts, in the
// environment variable named here. When folivane dies while the extractor
// runs, nobody else is left to remove the folder: the extractor removes it
// itself, but only when it is the extractor's own "-d" folder. Shared by both
// programs.
//
// The extractor is started with SIGTERM blocked, so that a parent that dies
// while the extractor starts up cannot end it before its handler is in
// place; the extractor unblocks SIGTERM once it is, and a SIGTERM already
// waiting then means that its parent went during the start.
#pragma once

inline constexpr char kJobDirVariable[] = "FOLIVANE_JOB_DIR";
