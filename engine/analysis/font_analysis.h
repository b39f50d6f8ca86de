// Font analysis: the first step of a job's page-text analysis. Asks the rule
// script's analyze_font_name_ext about every font of t_fonts (the extractor
// often cannot tell bold and italic), stores the answers, computes every
// font's average character width per size into t_fonts.space and loads those
// widths into the job's space-width table, which decides how wide a gap must
// be to count as a blank.
//
// Runs on the job's worker thread with the job's own script state.
#pragma once

#include <wx/string.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CFontWidthScan;
class CJob;
class CLuaState;

// The font step's width scan, started ahead (see StartFontWidthScan).
struct FontWidthScanDeleter {
  void operator()(CFontWidthScan* scan) const;
};
using FontWidthScanPtr = std::unique_ptr<CFontWidthScan, FontWidthScanDeleter>;

// The job's space widths: {font_num, font_size} -> average character width.
using SpaceWidthTable = std::map<std::pair<int, int>, double>;

// Whether a drawn character's code (t_raw_chars.unicode, the whole value)
// lies in a plane where no script is written: the plane of historic scripts
// up to 118783, where fonts put ligatures and symbols of their own, and the
// two private-use planes. Keep in step with the query of the text runs'
// character fixes (NO SCRIPT PLANES).
inline bool InNoScriptPlane(long long code) {
  return (code >= 65536 && code <= 118783) || (code >= 983040 && code <= 1114111);
}

// (charcode, font_num) of the characters drawn with a code InNoScriptPlane,
// each once, in ascending order.
using NoScriptChars = std::vector<std::pair<int, int>>;

// The width for a font and size; a pair missing from the table reads as 0 and
// is added to it (so later lookups agree).
double LookUpSpaceWidth(SpaceWidthTable& widths, int fontNum, int fontSize);

// State 2. For every t_fonts row calls analyze_font_name_ext(font_name) with
// the name's stored bytes; a true answer (anything but nil and false) sets
// bold or italic, nothing ever clears them. Then, in one transaction, writes
// the flags and t_fonts.space = the average width of the font's characters at
// that size (NULL without characters), and sets m_spaceWidths from the
// stored widths (NULL reads as 0).
//
// False when the script call fails (also when the function is missing): the
// message "LUA RULE ERROR:failed to run function `analyze_font_name_ext':
// <Lua error>" goes to the debugger output and the job log, and nothing is
// written. False on a database error, with the reason in the job log. A
// t_raw_chars of `minRowsToSplit` rows or more is read in up to eight pieces
// at once (each but the first on a thread of its own); the averages are the
// same. `meanwhile` (when given) runs on this thread once its own piece is
// read, while the others may still be (see RunInPieces); it may not throw.
// `scan` (when given) is the width scan StartFontWidthScan started for this
// job with the same `minRowsToSplit`. *noScript (when given) receives, from
// the same reading of t_raw_chars, the characters drawn with a code in a
// plane of no script, which the text runs' character fixes would otherwise
// read the whole table again for (left as it was on failure).
bool AnalyzeFonts(CLuaState& lua, CJob& job, long long minRowsToSplit = 100000,
                  const std::function<void()>& meanwhile = {}, FontWidthScanPtr scan = nullptr,
                  NoScriptChars* noScript = nullptr);

// Starts reading the widths of t_raw_chars in `databasePath` for
// AnalyzeFonts: the pieces past the first (a table of `minRowsToSplit` rows
// or more) are read at once on threads of their own, so that they run while
// the job loads its script. It only reads: nothing may write to the database
// until AnalyzeFonts has taken it over and returned, or it is dropped (which
// stops the pieces early and waits for them). Null when the table cannot be
// read (AnalyzeFonts then reads it itself and reports the error).
FontWidthScanPtr StartFontWidthScan(const wxString& databasePath, long long minRowsToSplit);
