// Predicates on text runs that decide how the line building joins them:
// whether two runs sit on one line, whether a run merely repeats the one
// before it (text drawn twice for a bold or shadow effect), how many blanks a
// horizontal gap stands for, and whether two runs join into one line.
//
// The space width of a font and size comes from the job's space-width table;
// a pair missing from it reads as 0 and is added (so later lookups agree),
// which is why the table is taken by reference.
#pragma once

#include "font_analysis.h"
#include "text_runs.h"

// |a.baseline - b.baseline| < half the smaller height.
bool IsSameLine(const TextRun& a, const TextRun& b);

// The least gap between two Hangul syllables, in parts of the font size,
// that ends a word (the syllables of one word touch; a word's blank is a
// fifth of the size or more, even on a tightly set line).
constexpr double kHangulWordGap = 0.15;

// Whether `codePoint` is a Hangul syllable (U+AC00 to U+D7A3).
constexpr bool IsHangulSyllable(long long codePoint) {
  return codePoint >= 0xAC00 && codePoint <= 0xD7A3;
}

// Whether a gap of `gap` after the text `before` and before the text `after`
// (UTF-8), set at `fontSize`, parts two Korean words: it stands between a
// Hangul syllable that ends `before` and one that opens `after`, and it is
// kHangulWordGap of the size wide or wider. Such a gap is a blank whatever
// the font's space width says (a Hangul font's average width, about a full
// em, puts its threshold near the width of a word's blank).
bool IsHangulWordGap(const std::string& before, const std::string& after, double gap, int fontSize);

// True when `cur` (at least 3 characters, not longer than `prev`) lies inside
// prev's box grown on every side by a quarter of prev's smaller dimension.
// The texts are not compared.
bool IsDuplicateRun(const TextRun& prev, const TextRun& cur);

// True when `cur` is `placed` drawn again: the same text of one or two
// characters at the same size, its corner within a quarter of its width
// and of its height of placed's (a bold made by overprinting; two narrow
// letters side by side, "ll" or "!!", lie a whole width apart). Chinese,
// Japanese and Korean text comes a character per run, too short for
// IsDuplicateRun; an accent drawn over its letter is another text.
bool IsRedrawnRun(const TextRun& placed, const TextRun& cur);

// Measures the gap from the right edge of `a` to the left edge of `b` against
// the smaller space width of the two fonts, with `spaceFactor` the job's
// space-width factor. *spaces receives the blanks the gap stands for (0 for a
// gap narrower than a space). The result tells whether the gap is narrow
// enough to join the runs: overlapping or narrow gaps join only runs of one
// font size, a gap up to one space width joins with one blank. A wider gap
// stands for as many blanks as whole space widths fit into it, one more when
// `a` ends or `b` begins with a blank, 4 at most; it joins when that comes
// to 2 or fewer (a gap of three widths between two words does not).
bool MeasureRunGap(const TextRun& a, const TextRun& b, double spaceFactor, int* spaces,
                   SpaceWidthTable& widths);

// Whether `codePoint` is a letter or mark of Chinese or Japanese as a line's
// text sets them one a string: CJK radicals to ideographs (U+2E80 to
// U+9FFF, kana and CJK punctuation among them), compatibility ideographs
// and full-width forms. Hangul is none: a Korean font cut into subsets of
// 256 glyphs changes font between the syllables of one word.
bool IsHanOrKana(long long codePoint);

// Whether `a` ends and `b` opens with a letter of Chinese or Japanese
// (IsHanOrKana).
bool MeetHanOrKana(const TextRun& a, const TextRun& b);

// Whether `b` continues the line of `a`. *spaces receives the blanks for the
// gap between them, also when they are not joined. Runs of different fonts
// join only when `b` is a single character of the same size with no blank
// before it; runs of one font join when the gap allows it and the baseline
// of one lies inside the other's box.
bool CanJoinRuns(const TextRun& a, const TextRun& b, double spaceFactor, int* spaces,
                 SpaceWidthTable& widths);
