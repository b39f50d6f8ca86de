// Lines, paragraphs, indents and margins: the last analysis step before the
// rule script's main. It turns the text runs of t_strings into processed
// strings (t_processed_strings) and the statistics the rule scripts read
// (v_strings_with_margin, v_strings_with_indent, v_lines_indent, the per-font
// page counts and line widths of t_fonts).
//
// The joining of runs into lines is not built yet: for now the step only
// checks that there are text runs to work on and writes nothing, so the
// derived line tables stay as the clearing left them (empty). The worker
// already calls it in its place, so nothing else changes when it arrives.
#pragma once

class CJob;

// State 4. False when t_strings holds no run at all (nothing inside the text
// rectangle, or a job without pages) or on a database error; the job then
// fails with -3. `spaceFactor` is the space-width factor of the run.
bool BuildLines(CJob& job, double spaceFactor);
