// Lines, paragraphs, indents and margins: the last analysis step before the
// rule script's main. It joins the text runs of t_strings into processed
// strings, normally one per visual line, drops runs that merely repeat the
// one before (text drawn twice for a bold or shadow effect), and writes the
// statistics the rule scripts use to find paragraphs and indents:
//   t_processed_strings    one row per processed string, ids 1, 2, 3 ...
//   v_strings_with_margin  (id, margin): baseline minus the previous string's
//                          baseline, truncated; negative at a page's top
//   v_strings_with_indent  (id, indent, left_indent) for every string that
//                          begins a new visual line: indent relative to the
//                          most frequent line-start x, left_indent the
//                          distance from the previous line start
//   v_lines_indent         (xdiff, count): how often each line-start x occurs
//   t_fonts                page_count, dup_page_count, avg_page, line_width
// Everything is written in one transaction: a failure leaves the tables as
// the clearing step left them (empty).
#pragma once

#include <vector>

#include "text_runs.h"

class CJob;

// State 4; m_progress follows the page being worked on. `spaceFactor` is the
// run's space-width factor. The job's stop flag is tested once per page; when
// it is set the step ends with false, writes nothing and logs nothing (the
// worker reports the cancel).
//
// False when t_strings holds no run at all or on a database error; the reason
// goes to the job log ("ANALYSIS ERROR:..."), and the job fails with -3.
//
// With `written` (the runs the text runs step read, BuildTextRuns) not
// empty, those are joined instead of t_strings' rows: they are the same.
bool BuildLines(CJob& job, double spaceFactor, const std::vector<PageRuns>* written = nullptr);
