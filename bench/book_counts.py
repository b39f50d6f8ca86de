#!/usr/bin/python3
"""Counts what a reader of a converted book would trip over, for the
conversion bench.

    book_counts.py [--missed] [--pairs] [--hyphens] [--tags] [--slides] [--rows] [--lost]
                   BOOK.epub SOURCE.pdf IMPORT.sqlite

With --pairs the paragraph pairs counted as broken are printed first, one
pair a line: the chapter file, the end of the first paragraph, " || " and
the start of the second. With --hyphens the words counted as dehyphen are
printed first, one a line: the chapter file, the word, "<-" and the source's
hyphenated word. With --tags the paragraphs counted as margin tags
are printed first, one a line: the chapter file, "tag:" and the text.

With --slides the blocks counted as slide_text are printed first, one a
line: the chapter file and the block's text. With --rows the blocks counted
as merged_rows are printed first: the chapter file, "rows:", the source's
rows found in the block ("|" between them) and the block's text. With
--lost the runs counted as lost are printed first: the chapter file where
the book has the text around them, the page and the words.

IMPORT.sqlite is an extraction database of SOURCE.pdf (its t_bookmarks,
t_general and t_images tables are read). Prints one line of name=value
counts; with --missed, then one line for each outline entry whose heading was not found
at its depth: the entry's level (0 for the top), its title and the heading
taken for it (level and text; "none" when no heading has its text).

  pictures      images the pages show (glyph images aside)
  empty_pics    pictures shown that hold (almost) one colour: a frame or
                shading without content of its own
  unused_pics   image files of the book that no page shows (covers aside)
  labels        blocks of a drawing's labels poured into the text (text
                lines of a chart or diagram set under its picture, or
                together where the drawing gave no picture)
  broken        a paragraph that ends without sentence punctuation followed
                by one that starts in lower case, right after it in one
                chapter file (lines of listings, entries of contents
                lists and indexes (with a leader, or ending in a page
                number as the entry before does), entries of a list that open with the
                same word as the one before or after, an entry of a list
                of changes that opens with its number followed by one
                whose label, no plain word, opens two more of the file,
                rows of the source's tables (a row of three cells or
                more whose last cell, a text, wraps opens with the source's
                line of it, its last word perhaps broken there), a table's
                numbered caption ("Table 2.1:", "Table 2.1.:") over a row
                of the source's tables, and a
                displayed formula the book sets as a block of its own, class
                "formula", with the part of its sentence before or after it,
                and an example's output, text the source's page layout sets
                beside other text or far in, before a paragraph whose first
                line the source indents, aside)
  dehyphen      words of the book that the source writes with a hyphen
                inside a line, but never without it
  glued_marks   footnote marks glued to their word: a word ending in a
                one- or two-digit number whose letters stand alone elsewhere
                in the book while the word with the number does not appear
                in the source inside a line (a raised mark, <sup>, is no part
                of its word)
  footnotes     footnotes written as the reader's footnotes (aside elements
                of the footnote type)
  margin_tags   paragraphs of at most three words that the source sets in a
                page's margin (wholly left of where most of its long lines
                start, or right of where four in five end, under or over no
                other long line, beside a line of the text and apart from
                it), with a letter and no bullet: a tag or a name from the
                margin ("v3.00", a command's name) as a paragraph of its own,
                each text counted as often as the source sets it in a margin
                at most, its case and a backslash told ("\\end" is no "END")
  unlinked_notes  paragraphs (outside the reader's footnotes) that open with
                a raised number or note sign that links nowhere, followed by
                text the source sets smaller than its page's text: a
                footnote left at the old page foot (a linked mark, or an
                affiliation's or an isotope's number before text of the
                body's size, is none)
  no_script     characters from no script of a text: private-use code
                points, those of the supplementary planes (mathematical
                letters aside), control characters and U+FFFD
  no_author     1 when the book names no author (dc:creator), else 0
  slide_text    blocks of the book's text (paragraphs, list items, headings;
                listings and labels aside) whose whole text is text of a
                slide the source shows in miniature, and of no line outside
                one: the lines inside a drawn box of slide shape (1.25 to
                1.85 times as wide as high, from a fifth to three quarters
                of the page wide) that holds three lines or more set smaller than the
                document's usual line (their median word height under 0.8
                of its median)
  merged_rows   blocks of the book's text (paragraphs, list items, headings,
                a table's rows) that hold a row of one of the source's
                tables together with another row or with body text: two
                rows or more, or one row and eight words or more besides.
                The rows are the lines of poppler-utils' page layout that
                fall into three cells or more (split at three blanks or
                more), each cell of at most four words, three words or
                more with a word of three letters or more among them, half
                of whose cells after the first (two at least) start or end
                where those of such a line do within three lines above or
                below it (the last cells of both ending together aside: a
                justified line's wide blanks line up with little; a line
                of nine words or more, each a cell, is such a line); a cell of five
                words or more at either end of such a line is the text of
                a column beside the table and is left out of the row (the
                one at its end, where a block has it right after the row,
                is the row's last cell, a text: no words besides).
                (Rows of two cells are not counted: the lines of two
                columns side by side look the same.)
  lost          words of the source (poppler-utils' word boxes, in their
                reading order page after page) that the book's text lacks:
                a word counts as there where three words of the source
                around it stand together in the book where its page does
                (the book's span that holds the words of the page that it
                has only once), or five stand together anywhere (a note
                moved to the chapter's end); a run of the rest is there
                where the book has its words near its page not taken by
                others (a table read by columns), glued together ("이문장은"),
                or in other pieces (a logo's raised letters, "l a tex" for
                "latex", a word broken at a line's end); a run of one or
                two words the book has together anywhere (a caption moved),
                or of a note's numbers alone (the book numbers its notes
                anew), is none, nor is a word that the import reads
                otherwise, glyph for glyph, and the book as the import
                does (poppler reads the angle brackets of TeX's symbol
                font as "h" and "i": "hcmdi"). Text the book shows in a picture cut from
                its page ("f<page>_<n>.jpg": the words of that page around
                a drawing of it that fit the picture's size) and the lines
                of the pages' heads and feet (the first or last two rows of
                lines, or those in the top or bottom tenth, that repeat on
                two pages, their numbers aside, and a number alone there)
                are left out. Words are compared in lower case, letters and
                digits apart, accents, ligatures and soft hyphens undone, a
                Chinese or Japanese character each. A lower bound: a lost
                paragraph's words that make a trigram near its place
                elsewhere are not counted.
  outline       outline entries (first three levels)
  outline_found of them, headings found with the entry's text
  outline_depth of those, headings at the entry's depth (h1 for the top)
  deep_outline  outline entries of the deeper levels (h4 to h6)
  deep_outline_depth  of them, headings found at the entry's depth
"""

import bisect
import collections
import html
import io
import re
import sqlite3
import subprocess
import sys
import unicodedata
import zipfile
from html.parser import HTMLParser

try:
    from PIL import Image, ImageStat
except ImportError:  # the counts of empty pictures are then left out
    Image = None

BLOCK_TAGS = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "pre", "aside", "div", "tr"}
# The page numbers that end an entry of an index, after a comma and a word
# with a letter: "item, 114", "utf8, 16", "\\frame, 57, 61".
# (Pages of the front matter are numbered in roman numerals: "verso, xxxv".)
INDEX_ENTRY = re.compile(r"[^\W\d_][^,]*,\s*(?:\d|[ivxl]{2,}\b)[\divxl\s,\-\u2013]*$")
# The page number that ends an entry of a contents list ("arXiv.org support
# 14") or of an index whose numbers name a part by a letter ("c1653"), or
# a range of pages ("301–304").
PAGE_REF_END = re.compile(r"(?:^|[\s,.])[a-z]?\d+(?:[\-\u2013]\d+)?$")
# An entry of a contents list, an index or a change log: its page numbers
# after a leader.
LEADER_ENTRY = re.compile(r"(?:\.\s*){3,}[\d\s,\-\u2013]+$")
# An entry of an index that refers to another after its leader or a dot.
LEADER_SEE = re.compile(r"(?:\.\s*)+(?:see|siehe)\s")
# An entry of an index that refers to another after a comma: "full stop,
# see also period", "line, , see also picture object".
COMMA_SEE = re.compile(r"^[^,]+,[\s,]+(?:see|siehe)\s")
# A table's caption: "Table 2.1:", "표 6.3:" (a numbered caption of a table
# ends in no stop and its first row may open in lower case).
TABLE_CAPTION = re.compile(r"(?:Table|Tab\.|\u8868|\ud45c)\s*[A-Z]?\d+(?:\.\d+)*\.?[:.]\s")
# (Japanese technical writing often ends its sentences with the full-width
# full stop, colon or semicolon instead of "\u3002".)
SENTENCE_END = set(".!?:;)]\"'\u201d\u2019\u3002\uff01\uff1f\uff09\uff0e\uff1a\uff1b>*")


class Blocks(HTMLParser):
    """The text blocks of an XHTML page (tag, text) and its image sources."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.blocks, self.images = [], []
        self.stack = []
        self.footnotes = 0
        # Element ids (the anchors the table of contents links to) and the
        # block that holds each: an empty block's ids go to the next block.
        self.block_of_id, self.waiting_ids = {}, []
        self.aside_depth, self.sup_open, self.unlinked_notes = 0, None, 0
        # The texts after such marks (counted once main() knows the source).
        self.unlinked_texts = []
        self.linked_mark = False
        self.lead_tag = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.waiting_ids.append(attrs["id"])
        if tag == "img" and "glyph" not in (attrs.get("class") or ""):
            self.images.append(attrs.get("src", ""))
        if tag == "aside" and attrs.get("epub:type") == "footnote":
            self.footnotes += 1
        if tag in ("sup", "td") and self.stack:
            self.stack[-1][1].append(" ")
        if tag in BLOCK_TAGS:
            self.stack.append([tag, [], attrs])
            self.aside_depth += tag == "aside"
        # A block that opens with a raised mark: the tag comes before any
        # text of the block.
        if tag == "sup" and self.stack and self.stack[-1][0] == "p" and self.aside_depth == 0 \
                and not "".join(self.stack[-1][1]).strip():
            self.sup_open = self.stack[-1]
            self.linked_mark = False
        if tag == "a" and self.sup_open is not None and attrs.get("epub:type") == "noteref":
            self.linked_mark = True
        # A margin note's tag that opens a paragraph ("presentation"): the
        # paragraph's own text begins after it, and after the tags that
        # follow it ("v3.00 v3.12", two notes stacked beside one paragraph).
        if tag == "span" and attrs.get("class") == "tag" and self.stack \
                and not "".join(self.stack[-1][1][self.stack[-1][2].get("tag_parts", 0):]).strip():
            self.stack[-1][2]["lead_tag"] = True
            self.lead_tag = self.stack[-1]

    def handle_endtag(self, tag):
        if tag == "span" and self.lead_tag is not None:
            self.lead_tag[2]["tag_parts"] = len(self.lead_tag[1])
            self.lead_tag = None
        if tag == "sup" and self.sup_open is not None:
            mark = "".join(self.sup_open[1]).strip()
            if re.fullmatch(r"\d{1,3}|[*\u2020\u2021\u00a7\u00b6]{1,3}", mark) \
                    and not self.linked_mark:
                self.unlinked_texts.append(self.sup_open)
            self.sup_open = None
        if tag in BLOCK_TAGS and self.stack:
            self.aside_depth -= tag == "aside"
            t, parts, attrs = self.stack.pop()
            text = re.sub(r"\s+", " ", "".join(parts)).strip()
            if "tag_parts" in attrs:
                attrs["after_tags"] = "".join(parts[attrs["tag_parts"]:]).strip()
            if text:
                for anchor in self.waiting_ids:
                    self.block_of_id[anchor] = len(self.blocks)
                self.waiting_ids = []
                self.blocks.append((t, text, attrs))
            if self.stack:
                self.stack[-1][1].append(" ".join(parts))

    def handle_data(self, data):
        if self.stack:
            self.stack[-1][1].append(data)


def normalize(text, exact=False):
    """Lower case, words apart by one blank. Underscores count as blanks
    (a heading may draw them as rules, so its text has none), and the
    letters a logo sets for an "e" (a Greek epsilon, a turned E) as that
    "e". `exact` keeps the case and a backslash: a command's name ("\\end")
    is no word of the text ("END")."""
    if not exact:
        text = text.lower()
    for letter in ("\u03b5", "\u018e", "\u01dd"):
        text = text.replace(letter, "e")
    for lig, letters in (("\ufb00", "ff"), ("\ufb01", "fi"), ("\ufb02", "fl"), ("\ufb03", "ffi"),
                         ("\ufb04", "ffl")):
        text = text.replace(lig, letters)
    return re.sub(r"[^\w\\]+" if exact else r"[\W_]+", " ", text).strip()


SECTION_NUMBER = re.compile(r"(?:\d+|[ivxlc]+|[a-z])(?: (?:\d+|[ivxlc]+|[a-z]))*")


def entry_words(text):
    """The words of an entry of an index, the dots of its leader and the
    page numbers it ends with aside (a change log's entry lists fourteen:
    "v3.00 . . . 31, 32, 54, 152, 153, 254, 290, 308, 309, 413, 414, 418,
    419, 458"). A line of numbers alone (the rest of an entry split off
    it) keeps them as its words."""
    words = re.sub(r"[\d\s,\-\u2013]*$", "", text)
    if re.search(r"[^\W\d_]", words):
        text = words
    return len(re.sub(r"(?:\.\s*){3,}", " ", text).split())


def same_heading(key, heading):
    """Whether a normalized heading is the entry's: the same text, or the
    same after a section number that one of them opens with ("2 1 4")."""
    if key == heading:
        return True
    short, long = sorted((key, heading), key=len)
    return bool(short) and long.endswith(" " + short) and bool(
        SECTION_NUMBER.fullmatch(long[:-len(short) - 1]))


def source_words(pdf):
    """Words of the source inside its lines (a word broken at a line end is
    not one): those with a hyphen and all of them."""
    text = subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", pdf, "-"], capture_output=True,
                          text=True, errors="replace").stdout
    hyphenated, inline = set(), set()
    for line in text.split("\n"):
        words = line.split()
        for i, raw in enumerate(words):
            # A run of three dashes or more is a rule drawn with dashes, no
            # part of a word: the text layout glues such a rule to the first
            # word of the next line ("-----166761", "------The"), and that
            # word is written without it.
            word = re.sub(r"^-{3,}", "", raw.strip(".,;:()[]{}\"'`")).strip(".,;:()[]{}\"'`")
            if i == len(words) - 1 and word.endswith("-"):
                continue
            inline.add(word)
            inline.add(word.lower())
            if "-" in word.strip("-") or word.startswith("--"):
                hyphenated.add(word)
    return hyphenated, inline


def text_width(text):
    """Columns a text takes in a fixed-pitch layout: two for a wide or
    full-width character, one for any other."""
    return sum(2 if unicodedata.east_asian_width(ch) in "WF" else 1 for ch in text)


def source_rows(pdf):
    """The rows of the source's tables: lines of its page layout whose text
    falls into three cells or more (split at three blanks or more), or into
    two whose first is a short term (at most 16 characters, and at most half
    as wide as the second: the lines of two columns side by side are
    longer), each as normalize() gives it. Widths count a wide (CJK)
    character as two: "headnombre" is a term before a Japanese description
    of 16 characters."""
    text = subprocess.run(["pdftotext", "-q", "-layout", "-enc", "UTF-8", pdf, "-"],
                          capture_output=True, text=True, errors="replace").stdout
    rows = set()
    for line in text.split("\n"):
        cells = [c for c in re.split(r"\s{3,}", line.strip()) if c]
        if len(cells) >= 3 or (len(cells) == 2 and len(cells[0]) <= 16
                               and 2 * text_width(cells[0]) <= text_width(cells[1])):
            rows.add(normalize(" ".join(cells)))
    return rows


def wrapping_rows(pdf):
    """The rows of the source's tables whose last cell may be a text that
    wraps: lines of its page layout of three cells or more (split at three
    blanks or more), the last of four words or more, eight words or more in
    all (a short row opening a block is one merged with the text after it;
    a line of text split at one wide blank is no row). Each as the words
    normalize() gives."""
    text = subprocess.run(["pdftotext", "-q", "-layout", "-enc", "UTF-8", pdf, "-"],
                          capture_output=True, text=True, errors="replace").stdout
    rows = []
    for line in text.split("\n"):
        cells = [c for c in re.split(r"\s{3,}", line.strip()) if c]
        words = normalize(" ".join(cells)).split()
        if len(cells) >= 3 and len(cells[-1].split()) >= 4 and len(words) >= 8:
            rows.append(words)
    return rows


def indented_openings(pdf):
    """The openings of the lines that the source indents from the line under
    them (by one to six columns of its page layout): the first lines of
    paragraphs. Each by its first 16 characters that are no blanks, True
    where every line that opens so is indented, else False."""
    text = subprocess.run(["pdftotext", "-q", "-layout", "-enc", "UTF-8", pdf, "-"],
                          capture_output=True, text=True, errors="replace").stdout
    lines = text.split("\n")
    openings = {}
    for line, below in zip(lines, lines[1:]):
        key = "".join(line.split())[:16]
        if len(key) < 16:
            continue
        indent = len(line) - len(line.lstrip())
        under = len(below) - len(below.lstrip())
        opens = bool(below.strip()) and 1 <= indent - under <= 6
        openings[key] = openings.get(key, True) and opens
    return openings


def right_cells(pdf):
    """The openings of the texts that the source's page layout sets right of
    other text (after three blanks or more), or alone far in from the left
    (forty columns or more): an example's output beside its source. Each by
    its first 12 characters that are no blanks."""
    text = subprocess.run(["pdftotext", "-q", "-layout", "-enc", "UTF-8", pdf, "-"],
                          capture_output=True, text=True, errors="replace").stdout
    cells = set()
    for line in text.split("\n"):
        for k, m in enumerate(re.finditer(r"\S+(?:\s{1,2}\S+)*", line)):
            if k > 0 or m.start() >= 40:
                cells.add("".join(line[m.start():].split())[:12])
    return cells


def table_rows(pdf):
    """The rows of the source's tables that merged_rows looks for, each a
    list of the words normalize() gives and those of the text the line
    sets after its cells (a row's last cell of five words or more, or a
    column beside the table), by their first word."""
    text = subprocess.run(["pdftotext", "-q", "-layout", "-enc", "UTF-8", pdf, "-"],
                          capture_output=True, text=True, errors="replace").stdout
    # Each line's cells as (start, end, text), the places counted in
    # characters of the layout, and the words after them.
    candidates, tails = [], []
    for line in text.split("\n"):
        cells = [(m.start(), m.end(), m.group()) for m in re.finditer(r"\S+(?:\s{1,2}\S+)*", line)]
        # (A column of text beside the table, on either side.)
        after = []
        while cells and len(cells[-1][2].split()) >= 5:
            after.insert(0, cells.pop()[2])
        while cells and len(cells[0][2].split()) >= 5:
            cells.pop(0)
        if len(cells) < 3 or any(len(c[2].split()) > 4 for c in cells):
            cells = None
        elif len(cells) > 8 and all(len(c[2].split()) == 1 for c in cells):
            cells = None  # a line of prose stretched to the column's width
        candidates.append(cells)
        tails.append(normalize(" ".join(after)).split())

    def line_up(a, b):
        """Half of a's cells after its first, and two at least, start or end
        where one of b's does (the last cells of both ending together
        aside): a justified line's wide blanks fall anywhere, and its end
        is the column's."""
        shared = 0
        for i, (start, end, _) in enumerate(a[1:], 1):
            if any(abs(start - s) <= 1 or (abs(end - e) <= 1 and not (i == len(a) - 1
                                                                        and j == len(b) - 1))
                   for j, (s, e, _) in enumerate(b[1:], 1)):
                shared += 1
        return shared >= 2 and 2 * shared >= len(a) - 1

    rows = {}
    for k, cells in enumerate(candidates):
        if not cells:
            continue
        near = [c for c in candidates[max(0, k - 3):k] + candidates[k + 1:k + 4] if c]
        if not any(line_up(cells, other) for other in near):
            continue
        words = normalize(" ".join(c[2] for c in cells)).split()
        if len(words) >= 3 and any(len(w) >= 3 and w.isalpha() for w in words):
            rows.setdefault(words[0], []).append((words, tails[k]))
    return rows


def merged_rows_in(text, rows):
    """The rows of `rows` (table_rows()) that a block's text holds, apart
    from each other, and the number of its words outside them (the text
    that the row's line sets after its cells, right after the row, is the
    row's: its last cell)."""
    words = normalize(text).split()
    found, at, inside = [], 0, 0
    while at < len(words):
        longest, tail = None, None
        for row, after in rows.get(words[at], ()):
            if words[at:at + len(row)] == row and (longest is None or len(row) > len(longest)):
                longest, tail = row, after
        if longest:
            found.append(" ".join(longest))
            at += len(longest)
            inside += len(longest)
            if tail and words[at:at + len(tail)] == tail:
                at += len(tail)
                inside += len(tail)
        else:
            at += 1
    return found, len(words) - inside


BBOX_LAYOUTS = {}


def bbox_layout(pdf):
    """poppler-utils' word boxes of the source (read once: three counts
    use them)."""
    if pdf not in BBOX_LAYOUTS:
        BBOX_LAYOUTS[pdf] = subprocess.run(["pdftotext", "-q", "-bbox-layout", pdf, "-"],
                                           capture_output=True, text=True,
                                           errors="replace").stdout
    return BBOX_LAYOUTS[pdf]


def margin_words(pdf):
    """The words the source sets in a page's margin, each as normalize()
    gives it, case and backslashes kept (poppler-utils' word boxes), with
    the number of times the source sets them there: a word set in a margin
    once is no tag wherever else the book has it as a paragraph (a
    listing's "END" set far right once, and a hundred times at the
    listings' edge). The margins lie outside the edges of the page's long lines (half
    as wide as its widest or more, where it has five such lines: text set
    small inside a picture, a slide shown in miniature, does not move
    them), no long line but the words' own reaches over or under them (a
    lead-in such as "Example:" set in under a miniature is none), and a
    line of the text stands beside them: one that covers two fifths of the
    width between the edges or more. Words with no such line beside them
    are no note: the cells of a table wider than the text, the source of an
    example in a box set out to the left with its output beside it, a
    letter that heads a group of an index."""
    text = bbox_layout(pdf)
    found = {}
    for page in re.findall(r"<page .*?</page>", text, re.S):
        lines = [(float(x0), float(x1), float(y0), float(y1), words) for x0, y0, x1, y1, words
                 in re.findall(r'<line xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                               r'yMax="([\d.]+)"[^>]*>(.*?)</line>', page, re.S)]
        if len(lines) < 8:
            continue
        widest = max(line[1] - line[0] for line in lines)
        long_lines = [line for line in lines if line[1] - line[0] >= 0.5 * widest]
        edges_of = long_lines if len(long_lines) >= 5 else lines
        starts = {}
        for line in edges_of:
            starts[round(line[0])] = starts.get(round(line[0]), 0) + 1
        left = min(x for x, n in starts.items() if n == max(starts.values()))
        ends = sorted(line[1] for line in edges_of)
        right = ends[max(0, int(0.8 * len(ends)) - 1)]
        text_lines = [line for line in lines
                      if min(line[1], right) - max(line[0], left) >= 0.4 * (right - left)]
        for x0_line, x1_line, _, _, words in lines:
            # The words of a line in one margin, together.
            sides = {}
            for x0, y0, x1, y1, word in re.findall(
                    r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                    r'yMax="([\d.]+)"[^>]*>(.*?)</word>', words):
                x0, x1 = float(x0), float(x1)
                if x1 < left - 3 or x0 > right + 3:
                    sides.setdefault(x1 < left, []).append(
                        (x0, x1, float(y0), float(y1), html.unescape(word)))
            inside = sorted((float(x0), float(x1)) for x0, x1 in re.findall(
                r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"', words))
            gaps = sorted(b[0] - a[1] for a, b in zip(inside, inside[1:]))
            for side in sides.values():
                x0, x1 = min(w[0] for w in side), max(w[1] for w in side)
                # A line that runs on from the margin into the text at its
                # own word spacing is one line cut by the edge (a listing's),
                # not a note beside the text.
                after = [w[0] - x1 for w in inside if w[0] > x1]
                before = [x0 - w[1] for w in inside if w[1] < x0]
                near = min(after + before, default=None)
                if near is not None and len(gaps) >= 2 \
                        and near >= 0.7 * gaps[len(gaps) // 2] and near <= 1.5 * gaps[len(gaps) // 2]:
                    continue
                y0, y1 = min(w[2] for w in side), max(w[3] for w in side)
                if any(line[0] < x1 and line[1] > x0 and not (line[0] == x0_line
                                                                and line[1] == x1_line)
                       for line in long_lines):
                    continue
                if not any(line[2] < y1 and line[3] > y0 for line in text_lines):
                    continue
                key = normalize(" ".join(w[4] for w in side), exact=True)
                if key:
                    found[key] = found.get(key, 0) + 1
    return found


def small_line_starts(pdf):
    """The openings (first four words, as normalize() gives them, a leading
    mark aside) of the source's lines set smaller than most lines of their
    page: notes, captions and the like (poppler-utils' word boxes, a line's
    size the median height of its words)."""
    text = bbox_layout(pdf)
    found = set()
    for page in re.findall(r"<page .*?</page>", text, re.S):
        lines = []
        for words in re.findall(r"<line [^>]*>(.*?)</line>", page, re.S):
            boxes = re.findall(r'<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" '
                               r'yMax="([\d.]+)">(.*?)</word>', words)
            if boxes:
                heights = sorted(float(y1) - float(y0) for y0, y1, _ in boxes)
                lines.append((heights[len(heights) // 2],
                              " ".join(html.unescape(w) for _, _, w in boxes)))
        if not lines:
            continue
        sizes = sorted(h for h, _ in lines)
        usual = sizes[len(sizes) // 2]
        for height, words in lines:
            if height < 0.92 * usual:
                words = re.sub(r"^\s*(\d{1,3}|[*\u2020\u2021\u00a7\u00b6]{1,3})\s*", "", words)
                found.add(" ".join(normalize(words).split()[:4]))
    found.discard("")
    return found


def slide_lines(pdf, regions_db):
    """The text of the miniature slides the source shows: lines (poppler-
    utils' word boxes) that lie inside a drawn box of slide shape (a vector
    region of the extraction database's t_images, 1.25 to 1.85 times as wide
    as high, from a fifth to three quarters of the page wide: the pages of a
    slide deck are slides, not miniatures) holding three lines or more,
    set small (their median word height under 0.8 of the document's median
    line height: a slide's text shrunk with it, where a shaded listing or a
    framed paragraph keeps the body's size). Gives the normalized text of
    each box, its lines in order, and the normalized lines outside every
    such box."""
    try:
        db = sqlite3.connect(regions_db)
        width_px, height_px = db.execute("select page_width, page_height from t_general").fetchone()
        regions = db.execute("select page, x, y, w, h from t_images where type=1 and w*4>=h*5 "
                             "and w*20<=h*37").fetchall()
    except (sqlite3.Error, TypeError):
        return [], set()
    text = bbox_layout(pdf)
    boxes_of = {}
    for page, x, y, w, h in regions:
        boxes_of.setdefault(page, []).append((x, y, x + w, y + h))
    pages, heights = [], []
    for number, page in enumerate(re.findall(r"<page .*?</page>", text, re.S), 1):
        size = re.match(r'<page width="([\d.]+)" height="([\d.]+)"', page)
        lines = []
        for x0, y0, x1, y1, words in re.findall(
                r'<line xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</line>',
                page, re.S):
            boxes = re.findall(r'<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" '
                               r'yMax="([\d.]+)">(.*?)</word>', words)
            if boxes:
                sizes = sorted(float(b) - float(a) for a, b, _ in boxes)
                lines.append((float(x0), float(y0), float(x1), float(y1), sizes[len(sizes) // 2],
                              normalize(" ".join(html.unescape(w) for _, _, w in boxes))))
                heights.append(sizes[len(sizes) // 2])
        pages.append((number, size, lines))
    if not heights:
        return [], set()
    usual = sorted(heights)[len(heights) // 2]
    slides, outside = [], set()
    for number, size, lines in pages:
        sx = width_px / float(size.group(1)) if size else 1.0
        sy = height_px / float(size.group(2)) if size else 1.0
        in_slide = set()
        for bx, by, bx1, by1 in boxes_of.get(number, []):
            if (bx1 - bx) * 5 < width_px or (bx1 - bx) * 4 > 3 * width_px:
                continue
            inside = [k for k, (x0, y0, x1, y1, _, _) in enumerate(lines)
                      if x0 * sx >= bx - 2 and x1 * sx <= bx1 + 2 and y0 * sy >= by - 2
                      and y1 * sy <= by1 + 2]
            if len(inside) < 3 or set(inside) <= in_slide:
                continue
            sizes = sorted(lines[k][4] for k in inside)
            if sizes[len(sizes) // 2] >= 0.8 * usual:
                continue
            in_slide.update(inside)
            slides.append(" ".join(lines[k][5] for k in inside))
        outside.update(line[5] for k, line in enumerate(lines) if k not in in_slide)
    return slides, outside


def is_from_no_script(cp):
    return (0xE000 <= cp <= 0xF8FF or (cp >= 0x10000 and not 0x1D400 <= cp <= 0x1D7FF)
            or cp < 0x20 or 0x7F <= cp <= 0x9F or cp == 0xFFFD)


def picture_is_empty(data):
    if Image is None:
        return False
    try:
        image = Image.open(io.BytesIO(data)).convert("L")
    except Exception:
        return False
    stat = ImageStat.Stat(image)
    low, high = image.getextrema()
    return stat.stddev[0] < 3.0 or high - low < 16


# A displayed formula that the book sets as a block of its own (class
# "formula"): short, with a sign of a relation or an operation, no word of
# four letters and no Chinese, Japanese or Korean. The sentence it stands
# in ends before it and goes on after it in the source as well.
DISPLAY_SIGNS = set("=<>+\u2212\u2264\u2265\u2248\u2261\u00d7\u2192")


# A formula in words ("dividend = divisor · integer quotient + remainder")
# is one as well, up to twice as long, where its sides stand apart by a
# relation's sign between blanks and the source sets it as a line of its own.
RELATION = re.compile(r"\s[=<>\u2264\u2265\u2248\u2261]\s")


def word_formulas(pdf):
    """The lines of the source's page layout with a relation's sign between
    blanks, each with its runs of blanks made one."""
    text = subprocess.run(["pdftotext", "-q", "-layout", "-enc", "UTF-8", pdf, "-"],
                          capture_output=True, text=True, errors="replace").stdout
    return {" ".join(line.split()) for line in text.split("\n") if RELATION.search(line)}


def is_display(block, formulas):
    tag, text, attrs = block
    if tag != "p" or attrs.get("class") != "formula":
        return False
    if len(text) <= 80 and RELATION.search(text) and " ".join(text.split()) in formulas:
        return True
    return (len(text) <= 40 and any(c in DISPLAY_SIGNS for c in text)
            and not re.search(r"[A-Za-z]{4}", text)
            and not any(0x2E80 <= ord(c) <= 0xD7AF or 0xF900 <= ord(c) <= 0xFAFF for c in text))


# Characters a text of Chinese or Japanese runs together without blanks:
# each is a word of its own for the lost count (a line's end joins two).
CJK_LETTER = "\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff66-\uff9f"
LOST_TOKEN = re.compile(r"[%s]|[^\W\d_%s]+|\d+" % (CJK_LETTER, CJK_LETTER))
ROMAN = re.compile(r"[ivxlcdm]+")
ACCENT = re.compile("[\u0300-\u036f\u00b4\u00a8\u02c6-\u02dd\u00af\u00b8`^~]")


def tokens(text):
    """The words of a text for the lost count: as normalize() reads them,
    letters and digits apart ("x2" is "x 2": a raised number may be set
    apart), each Chinese or Japanese character a word."""
    text = "".join(ch for ch in text.lower().replace("\u00ad", "")
                   if ord(ch) < 0xE000 or not is_from_no_script(ord(ch)))
    for letter in ("\u03b5", "\u018e", "\u01dd"):
        text = text.replace(letter, "e")
    # (Accents apart: a book may set an accent as a letter of its own,
    # "Jos´e", where the source's layout puts it on its letter.)
    text = ACCENT.sub("", unicodedata.normalize("NFKD", text))
    return LOST_TOKEN.findall(unicodedata.normalize("NFC", text))


def book_text(xhtml):
    """The text of a page of the book: its body's tags dropped, blocks and
    line breaks apart (the words of a picture's alt text are none of it)."""
    body = xhtml.split("<body", 1)[-1]
    body = re.sub(r"</?(?:p|h[1-6]|li|ul|ol|dl|dt|dd|pre|aside|div|tr|td|th|table|br|"
                  r"blockquote|figure|figcaption|section)\b[^>]*>", " ", body)
    return html.unescape(re.sub(r"<[^>]*>", "", body))


def jpeg_size(data):
    """Width and height of a JPEG's frame, or None."""
    at = 2
    while at + 9 < len(data):
        if data[at] != 0xFF:
            return None
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return (int.from_bytes(data[at + 7:at + 9], "big"),
                    int.from_bytes(data[at + 5:at + 7], "big"))
        at += 2 + length
    return None


def source_lines(pdf):
    """The source's lines page by page (poppler-utils' word boxes, in its
    reading order): (x0, y0, x1, y1, [(x0, y0, x1, y1, word)]) in points,
    and each page's size."""
    pages = []
    for page in re.findall(r"<page .*?</page>", bbox_layout(pdf), re.S):
        size = re.match(r'<page width="([\d.]+)" height="([\d.]+)"', page)
        lines = []
        for x0, y0, x1, y1, words in re.findall(
                r'<line xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</line>',
                page, re.S):
            boxes = [(float(a), float(b), float(c), float(d), html.unescape(w)) for a, b, c, d, w
                     in re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                                   r'yMax="([\d.]+)">(.*?)</word>', words)]
            if boxes:
                lines.append((float(x0), float(y0), float(x1), float(y1), boxes))
        lines = join_raised_letters(lines)
        pages.append(((float(size.group(1)), float(size.group(2))) if size else (612.0, 792.0),
                      lines))
    return pages


def join_raised_letters(lines):
    """The lines with a letter or two that the layout set apart as a line of
    its own, raised or lowered beside a word of another line (the "A" and
    "E" of a logo: "LuaMetaT" "E" "X"), put back into that word. Such a
    piece beside no word (a note's mark over its note) stays in its place."""
    pieces = [k for k, line in enumerate(lines)
              if len(line[4]) == 1 and len(line[4][0][4]) <= 2]
    taken, words_of = set(), {}
    for k, line in enumerate(lines):
        if k in pieces:
            continue
        words = list(line[4])
        for m in pieces:
            if m in taken:
                continue
            piece = lines[m]
            x0, y0, x1, y1, letters = piece[4][0]
            height = y1 - y0
            if piece[1] > line[3] or piece[3] < line[1] or x1 < line[0] or x0 > line[2]:
                continue
            for j, word in enumerate(words):
                nxt = words[j + 1] if j + 1 < len(words) else None
                # (Kerned in under the letter before or after it.)
                if -height <= x0 - word[2] <= 0.3 * height and (
                        nxt is None or -height <= nxt[0] - x1 <= 0.3 * height):
                    text = word[4] + letters + (nxt[4] if nxt else "")
                    end = nxt[2] if nxt else x1
                    words[j:j + 2] = [(word[0], min(word[1], y0), end, max(word[3], y1), text)]
                    taken.add(m)
                    break
        words_of[k] = words
    return [line[:4] + (words_of[k],) if k in words_of else line
            for k, line in enumerate(lines) if k not in taken]


def running_lines(pages):
    """The lines of each page (by page index, the set of line indexes) that
    the pages' heads and feet repeat: lines in the top or bottom tenth of a
    page, or the first or last two rows of its lines, whose words, numbers aside,
    stand so on two pages or more; and the first or last lines that hold
    nothing but a number (a page's number, in digits or roman numerals)."""
    keys, seen = {}, {}
    for p, ((_, height), lines) in enumerate(pages):
        if not lines:
            continue
        # (The two highest and the two lowest rows of lines.)
        tops = sorted({round(line[1]) for line in lines})[:2]
        bottoms = sorted({round(line[3]) for line in lines})[-2:]
        for k, (_, y0, _, y1, words) in enumerate(lines):
            edge = round(y0) in tops or round(y1) in bottoms
            if y1 < 0.1 * height or y0 > 0.9 * height or edge:
                key = " ".join(t for t in tokens(" ".join(w[4] for w in words))
                               if not t.isdigit() and not ROMAN.fullmatch(t))
                keys[(p, k)] = (key, edge)
                seen.setdefault(key, set()).add(p)
    running = {}
    for (p, k), (key, edge) in keys.items():
        if (not key and edge) or len(seen[key]) >= 2:
            running.setdefault(p, set()).add(k)
    return running


def import_reads_otherwise(db, width_px, pages, source, words, missing, known):
    """The missing words (indexes of `source`) less those that the import
    reads otherwise, as many characters in the word's box, where the book
    has its reading: a glyph of a font without a ToUnicode map whose name
    poppler does not know (TeX's symbol fonts) is the code's letter for
    poppler ("hcmdi" for "<cmd>", "v" for a square subset sign), while the
    import spells the name."""
    if db is None or not missing:
        return missing
    pages_of = sorted({source[k][1] for k in missing})
    chars = {}
    try:
        # (A ligature's text is its character row's replacement.)
        for page, x, y, w, h, u, flag, text in db.execute(
                "select r.page, r.x, r.y, r.w, r.h, r.unicode, c.flag, c.new_string from "
                "t_raw_chars r left join t_chars c using (charcode, font_num) where r.page in "
                "(%s) order by r.id" % ",".join(str(p + 1) for p in pages_of)):
            if flag != 1 or not text:
                text = chr(u) if 0 < u < 0x110000 else ""
            chars.setdefault(page - 1, []).append((x + w / 2, y + h / 2, text))
    except sqlite3.Error:
        return missing
    kept = []
    for k in missing:
        p = source[k][1]
        scale = width_px / pages[p][0][0] if p < len(pages) and width_px else 96 / 72
        x0, y0, x1, y1 = (v * scale for v in source[k][2])
        text = "".join(t for cx, cy, t in chars.get(p, ())
                       if x0 - 1 <= cx <= x1 + 1 and y0 - 1 <= cy <= y1 + 1)
        read = tokens(text)
        if len(text) == len(source[k][3]) and words[k] not in read \
                and all(t in known for t in read):
            continue
        kept.append(k)
    return kept


def lost_words(zf, base, spine, pdf, regions_db):
    """The runs of the source's words that the book's text lacks: each as
    (chapter file, page, words). See the header (lost)."""
    chapters = [href for href in spine if not href.endswith("nav.xhtml")]
    book, chapter_at = [], []
    for c, href in enumerate(chapters):
        words = tokens(book_text(zf.read(base + href).decode("utf-8", "replace")))
        book.extend(words)
        chapter_at.extend([c] * len(words))
    trigrams = {}
    for i in range(len(book) - 2):
        trigrams.setdefault((book[i], book[i + 1], book[i + 2]), []).append(i)
    bigrams = set(zip(book, book[1:]))
    known = set(book)

    pages = source_lines(pdf)
    running = running_lines(pages)
    # The source's words in its reading order, running heads and feet
    # aside: (word, page, box in points, the text of the box). A word broken at a line's end
    # ("exam-" "ple") is one where the book has it whole.
    source, carry = [], None
    for p, (_, lines) in enumerate(pages):
        skip = running.get(p, set())
        lines = [line for k, line in enumerate(lines) if k not in skip]
        for k, (_, _, _, _, words) in enumerate(lines):
            for j, (x0, y0, x1, y1, word) in enumerate(words):
                if carry is not None:
                    head, tail = tokens(carry[4]), tokens(word)
                    box = carry[:4]
                    if carry[5] == p:
                        box = (min(box[0], x0), min(box[1], y0), max(box[2], x1), max(box[3], y1))
                    if head and tail and head[-1] + tail[0] in known:
                        source.extend((t, carry[5], box, carry[4] + word)
                                      for t in head[:-1] + [head[-1] + tail[0]] + tail[1:])
                        carry = None
                        continue
                    source.extend((t, carry[5], carry[:4], carry[4]) for t in head)
                    carry = None
                if j == len(words) - 1 and word[-1:] in "-\u2010\u00ad" and len(word) > 1:
                    # (Also at the end of a page: the word goes on on the
                    # next.)
                    carry = (x0, y0, x1, y1, word, p)
                    continue
                source.extend((t, p, (x0, y0, x1, y1), word) for t in tokens(word))
    if carry is not None:
        source.extend((t, carry[5], carry[:4], carry[4]) for t in tokens(carry[4]))

    words = [w for w, _, _, _ in source]
    # Where in the book each page of the source stands: the span of the
    # places of its words and trigrams that the book has once (the middle
    # nine in ten of them: a phrase the index repeats lies far off).
    spans, once = {}, {}
    for at, word in enumerate(book):
        once[word] = None if word in once else at
    for i in range(len(words)):
        at = trigrams.get(tuple(words[i:i + 3])) if i + 2 < len(words) else None
        if at is not None and len(at) == 1:
            spans.setdefault(source[i][1], []).append(at[0])
        elif once.get(words[i]) is not None:
            spans.setdefault(source[i][1], []).append(once[words[i]])
    windows = {}

    def window(page):
        """The span of the book (first and last place) that holds the
        page's text, a little around it."""
        if page not in windows:
            # (A page of a table read by columns, whose trigrams the book
            # lacks: the place of the pages around it.)
            places, reach = list(spans.get(page, [])), 0
            while len(places) < 5 and reach < 3:
                reach += 1
                places += spans.get(page - reach, []) + spans.get(page + reach, [])
            places.sort()
            if places:
                lo, hi = places[len(places) // 20], places[(19 * len(places)) // 20]
                reach = 100 + (hi - lo) // 3
                windows[page] = (max(0, lo - reach), hi + reach)
            else:
                windows[page] = (0, 0)
        return windows[page]

    # A word is found where a trigram of its words stands in the book where
    # its page does, or five words of it stand together anywhere (a note the
    # book moves to its chapter's end): words common enough to make a
    # trigram elsewhere are not found so.
    found, used = [False] * len(words), set()
    for i in range(len(words) - 2):
        at = trigrams.get((words[i], words[i + 1], words[i + 2]))
        if at is None:
            continue
        lo, hi = window(source[i][1])
        k = bisect.bisect_left(at, lo)
        if k < len(at) and at[k] < hi:
            found[i] = found[i + 1] = found[i + 2] = True
            used.update((at[k], at[k] + 1, at[k] + 2))
            continue
        later = trigrams.get(tuple(words[i + 2:i + 5])) if i + 4 < len(words) else None
        if later and any(bisect.bisect_left(later, a + 2) < len(later)
                         and later[bisect.bisect_left(later, a + 2)] == a + 2 for a in at[:200]):
            for k in range(i, i + 5):
                found[k] = True
    near_of = {}

    def near(page):
        """The book's words in the page's window that no trigram found
        there accounts for (a count of each),
        and all its words as one text, with NUL between them and without."""
        if page not in near_of:
            lo, hi = window(page)
            around = book[lo:hi]
            spare = collections.Counter(w for at, w in enumerate(around, lo) if at not in used)
            near_of[page] = (spare, "\0".join(around), "".join(around))
        return near_of[page]

    whole = []

    def glued_anywhere(near_words):
        """Whether the book glues a word of a script that writes a syllable
        a letter to the word before or after it anywhere (a note moved to
        the chapter's end whose blanks the book lost)."""
        if not whole:
            whole.append("\0".join(book))
        return any("".join(near_words[m:m + 2]) in whole[0] for m in range(len(near_words) - 1))

    runs, i = [], 0
    while i < len(words):
        if found[i]:
            i += 1
            continue
        j = i
        while j < len(words) and not found[j]:
            j += 1
        run = words[i:j]
        # A word or two the book sets elsewhere (moved away from the words
        # around it: a figure's caption, a margin's tag) is no loss, nor a
        # note's number (the book numbers its notes anew).
        if (len(run) == 1 and run[0] in known) or (len(run) == 2 and tuple(run) in bigrams) \
                or (len(run) <= 2 and all(w.isdigit() and len(w) <= 3 for w in run)):
            i = j
            continue
        # Words the book sets near the text of their page in another order
        # (a table read by columns, not rows) or spelt in other pieces (a
        # logo whose raised letters the source's layout sets apart: "l a
        # tex" for "latex") are no loss either.
        k, missing = i, []
        while k < j:
            spare, glued, joined = near(source[k][1])
            merged = next((m for m in range(min(4, j - k), 1, -1)
                           if spare["".join(words[k:k + m])] > 0), 1)
            word = "".join(words[k:k + merged])
            if spare[word] > 0:
                spare[word] -= 1
                k += merged
                continue
            # Words the book glues into one (their blank lost is no text
            # lost), or a word that the source glues and the book does not.
            merged = next((m for m in range(min(4, j - k), 1, -1)
                           if "".join(words[k:k + m]) in glued), 1)
            if merged == 1 and not (len(word) >= 6 and word in joined) \
                    and not (k > 0 and words[k - 1] + word in glued) \
                    and not (word >= "\u1100" and glued_anywhere(words[k - 1:k + 2])) \
                    and not (j - i <= 4 and ((k > i and (words[k - 1], word) in bigrams)
                                             or (k + 1 < j and (word, words[k + 1]) in bigrams))):
                missing.append(k)
            k += merged
        if any(not (words[k].isdigit() and len(words[k]) <= 3) for k in missing):
            runs.append((i, missing))
        i = j

    # The words that a picture cut from its page shows with the drawing.
    try:
        db = sqlite3.connect(regions_db)
        width_px = db.execute("select page_width from t_general").fetchone()[0]
        regions = db.execute("select page, x, y, w, h from t_images").fetchall()
    except (sqlite3.Error, TypeError):
        db, width_px, regions = None, 0, []
    runs = [(i, missing) for i, missing in
            ((i, import_reads_otherwise(db, width_px, pages, source, words, missing, known))
             for i, missing in runs)
            if any(not (words[k].isdigit() and len(words[k]) <= 3) for k in missing)]
    cuts = {}
    for name in zf.namelist():
        m = re.match(re.escape(base) + r"images/f(\d+)_\d+\.jpg$", name)
        if m:
            size = jpeg_size(zf.read(name))
            if size:
                cuts.setdefault(int(m.group(1)) - 1, []).append(size)
    drawn = {}
    for page, x, y, w, h in regions:
        drawn.setdefault(page - 1, []).append((x, y, x + w, y + h))
    shown = set()
    for p, sizes in cuts.items():
        scale = width_px / pages[p][0][0] if p < len(pages) and width_px else 96 / 72
        lost_here = [k for _, missing in runs for k in missing if source[k][1] == p]
        boxes = {k: tuple(v * scale for v in source[k][2]) for k in lost_here}
        for w, h in sizes:
            # The cut holds a drawing of its page and the words around it
            # that fit in its size: the placement that holds the most.
            best = set()
            for seed in drawn.get(p, []) or [boxes[k] for k in lost_here]:
                if seed[2] - seed[0] > w + 1 or seed[3] - seed[1] > h + 1:
                    continue
                x0, y0, x1, y1 = seed
                taken = set()
                cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
                for k in sorted((k for k in lost_here if k not in shown),
                                key=lambda k: abs(boxes[k][0] - cx) + abs(boxes[k][1] - cy)):
                    b = boxes[k]
                    nx0, ny0 = min(x0, b[0]), min(y0, b[1])
                    nx1, ny1 = max(x1, b[2]), max(y1, b[3])
                    if nx1 - nx0 <= w + 1 and ny1 - ny0 <= h + 1:
                        x0, y0, x1, y1 = nx0, ny0, nx1, ny1
                        taken.add(k)
                if len(taken) > len(best):
                    best = taken
            shown |= best
    lost = []
    for i, missing in runs:
        run = [k for k in missing if k not in shown]
        places = sorted(spans.get(source[i][1], []))
        chapter = chapters[chapter_at[places[len(places) // 2]]] if places else "?"
        while run:
            # (Split where the run leaves its page.)
            page = source[run[0]][1]
            part = [k for k in run if source[k][1] == page]
            run = [k for k in run if source[k][1] != page]
            lost.append((chapter, page + 1, [words[k] for k in part]))
    return lost


def main():
    args = sys.argv[1:]
    list_missed = "--missed" in args
    args = [a for a in args if a != "--missed"]
    show_pairs = "--pairs" in args
    args = [a for a in args if a != "--pairs"]
    show_hyphens = "--hyphens" in args
    args = [a for a in args if a != "--hyphens"]
    show_tags = "--tags" in args
    args = [a for a in args if a != "--tags"]
    show_slides = "--slides" in args
    args = [a for a in args if a != "--slides"]
    show_rows = "--rows" in args
    args = [a for a in args if a != "--rows"]
    show_lost = "--lost" in args
    args = [a for a in args if a != "--lost"]
    epub, pdf, bookmarks_db = args[:3]
    zf = zipfile.ZipFile(epub)
    names = zf.namelist()
    opf_name = next(n for n in names if n.endswith(".opf"))
    opf = zf.read(opf_name).decode("utf-8")
    base = opf_name.rsplit("/", 1)[0] + "/" if "/" in opf_name else ""
    items = dict(re.findall(r'<item id="([^"]+)" href="([^"]+)"', opf))
    spine = [items[i] for i in re.findall(r'<itemref idref="([^"]+)"', opf) if i in items]

    pages = []
    shown = set()
    for href in spine:
        parser = Blocks()
        parser.feed(zf.read(base + href).decode("utf-8", "replace"))
        pages.append(parser)
        shown.update(parser.images)

    image_files = {n[len(base):] for n in names
                   if n.startswith(base + "images/") and not n.endswith("/")}
    covers = {"images/cover.jpg", "images/backcover.jpg"}
    glyphs = {n for n in image_files if re.match(r"images/g\d+-\d+-\d+\.png$", n)}
    pictures = [s for s in shown if s not in covers]
    empty = sum(1 for s in pictures if base + s in names and picture_is_empty(zf.read(base + s)))
    unused = len(image_files - shown - covers - glyphs)

    rows = source_rows(pdf)
    # (A row whose last cell, a text, wraps goes on past the source's line:
    # a block that opens with such a row of the source is that row.)
    rows_by_head = {}
    for words in wrapping_rows(pdf):
        rows_by_head.setdefault(" ".join(words[:2]), []).append(words)

    def is_row(text):
        text = normalize(text)
        if text in rows:
            return True
        words = text.split()
        # (The row's last word may be broken at the line's end: the book's
        # word opens with it.)
        return any(len(words) > len(row) and words[:len(row) - 1] == row[:-1]
                   and words[len(row) - 1].startswith(row[-1])
                   for row in rows_by_head.get(" ".join(words[:2]), ()))

    def is_entry(text):
        # (A reference has no numbers: "Schusterjungen, see orphan scrbook
        # (class), 91, 105 Script" is two entries run together.)
        return entry_words(text) <= 12 and bool(
            INDEX_ENTRY.search(text) or (COMMA_SEE.search(text) and not re.search(r"\d", text)))

    openings, outputs = indented_openings(pdf), right_cells(pdf)
    formulas = word_formulas(pdf)
    broken = 0
    for href, page in zip(spine, pages):
        for k, (prev, nxt) in enumerate(zip(page.blocks, page.blocks[1:])):
            if prev[0] != "p" or nxt[0] != "p" or "code" in (prev[2].get("class"),
                                                               nxt[2].get("class")):
                continue
            if is_display(prev, formulas) or is_display(nxt, formulas):
                continue  # a displayed formula set between the parts of its sentence
            if re.search(r"(\.\s*){3,}[^.]*$", prev[1]):
                continue  # an entry of a contents list or an index (its numbers after a leader)
            if is_entry(nxt[1]) and (is_entry(prev[1]) or entry_words(prev[1]) <= 3):
                # Entries of an index, their numbers after a comma ("item, 114")
                # or a reference to another ("full stop, see also period"),
                # or the word that its sub-entries hang under and its first one.
                continue
            if (PAGE_REF_END.search(prev[1].rstrip()) and PAGE_REF_END.search(nxt[1].rstrip())
                    and entry_words(nxt[1]) <= 12 and re.search(r"[^\W\d_]", prev[1])):
                # Entries of a contents list or an index, each ending in its
                # page number: one opens in lower case ("noeprint option 14").
                # (Numbers alone are the rest of an entry split off it.)
                continue
            after = page.blocks[k + 2] if k + 2 < len(page.blocks) else None
            if (entry_words(nxt[1]) <= 3 and not re.search(r"\d", nxt[1]) and after
                    and (INDEX_ENTRY.search(prev[1]) or LEADER_ENTRY.search(prev[1])
                         or LEADER_SEE.search(prev[1]))
                    and (INDEX_ENTRY.search(after[1]) or LEADER_ENTRY.search(after[1])
                         or is_entry(after[1]))):
                # An entry of an index, then the word the next sub-entries
                # hang under: "empty (page style) 80–82, …, 460, 464 ‖
                # environment ‖ → Index of Commands, etc. . . . 546"; so
                # after an entry that refers to another ("language-dependent
                # . see language definition ‖ text ‖ body . . . 80"), and
                # before a sub-entry that refers to another ("space, ‖ at
                # start of paragraph, see paragraph indentation").
                continue
            before = page.blocks[k - 1] if k > 0 else None
            if (entry_words(prev[1]) <= 3 and not re.search(r"(?:^|[\s,])\d", prev[1]) and before
                    and (LEADER_ENTRY.search(nxt[1]) or LEADER_SEE.search(nxt[1]))
                    and (INDEX_ENTRY.search(before[1]) or LEADER_ENTRY.search(before[1]))):
                # That word and its first sub-entry: "\line . . . 83, 88 ‖
                # line ‖ horizontal . . . 44"; a version of a change log over
                # the first class it changed ("v2.8o ‖ scrbook . . . 111"), a
                # sub-entry that refers to another ("sender ‖ extra
                # information . . . see extra sender information").
                continue
            if nxt[1].split()[0] in (prev[1].split()[0], after and after[1].split()[0]):
                continue  # entries of a list, each opening with the same word ("n-i-bz")
            label = nxt[1].split()[0]
            if (re.match(r"\d{3,}$", prev[1].split()[0]) and not label.isalpha()
                    and sum(1 for b in page.blocks if b[1].split()[:1] == [label]) >= 3):
                # An entry of a list of changes, labelled with its number
                # ("254420 memory pool ..."), then one labelled with a word
                # that is no plain word and labels other entries of the
                # file ("n-i-bz").
                continue
            if is_row(prev[1]) and is_row(nxt[1]):
                continue  # rows of a table
            if TABLE_CAPTION.match(prev[1]) and is_row(nxt[1]):
                continue  # a table's caption over its first row
            if (openings.get("".join(nxt[1].split())[:16])
                    and "".join(prev[1].split())[:12] in outputs):
                # The text of an example's output, then the paragraph after
                # it, opening with a name in lower case ("verbatim", "xgreek"):
                # the source indents its first line as a paragraph's.
                continue
            last = prev[1].rstrip()[-1:]
            # (The first letter after the tags that open a paragraph.)
            first = nxt[1].lstrip()[:1]
            if nxt[2].get("lead_tag"):
                first = (nxt[2].get("after_tags") or "")[:1]
            if last and last not in SENTENCE_END and first.islower():
                broken += 1
                if show_pairs:
                    print("%s: %s || %s" % (href, prev[1][-60:], nxt[1][:60]))

    hyphenated, inline = source_words(pdf)
    joined = {}
    for h in hyphenated:
        joined.setdefault(h.replace("-", ""), h)
    words = []
    dehyphen = 0
    for href, page in zip(spine, pages):
        for _, text, _ in page.blocks:
            for w in (w.strip(".,;:()[]{}\"'`") for w in text.split()):
                words.append(w)
                source = None
                if w in joined and w not in inline and w.lower() not in inline:
                    source = joined[w]
                elif (w.startswith("-") and not w.startswith("--") and "-" + w in hyphenated
                      and w not in inline):
                    source = "-" + w
                if source:
                    dehyphen += 1
                    if show_hyphens:
                        print("%s: %s <- %s" % (href, w, source))

    standalone = {}
    for w in words:
        standalone[w] = standalone.get(w, 0) + 1
    glued = 0
    for w in words:
        m = re.fullmatch(r"([A-Za-z]{3,})(\d{1,2})", w)
        if m and standalone.get(m.group(1), 0) >= 2 and w not in inline:
            glued += 1

    outline = found = at_depth = 0
    missed = []
    try:
        db = sqlite3.connect(bookmarks_db)
        marks = db.execute("select level, title from t_bookmarks").fetchall()
    except sqlite3.Error:
        marks = []
    # The book's headings in reading order. An entry takes the first heading
    # with its text (a section number before it aside) not taken by an entry
    # before it, from the place of the previous entry's heading on: two
    # entries of one title ("Warning options" in a chapter and in an
    # appendix) are two headings. Without such a heading, a long title may
    # end a heading or a heading end it (a bookmark that lost a logo).
    headings, heading_at = [], {}
    for href, page in zip(spine, pages):
        for b, (tag, text, _) in enumerate(page.blocks):
            if re.fullmatch(r"h[1-6]", tag):
                heading_at[(href, b)] = len(headings)
                headings.append((normalize(text), int(tag[1])))
    # An entry whose text no heading shows (a title the page prints in
    # another language) is found where the book's table of contents leads:
    # the heading that holds the entry's anchor, if it is one and shows no
    # entry's text.
    links = {}
    nav_name = next((n for n in names if n.endswith("nav.xhtml")), None)
    if nav_name:
        nav = zf.read(nav_name).decode("utf-8", "replace")
        for href, anchor, label in re.findall(r'<a href="([^"#]+)#([^"]+)">(.*?)</a>', nav):
            links.setdefault(html.unescape(label).strip(), []).append((href, anchor))
    page_of = dict(zip(spine, pages))
    titles = {normalize(title or "") for _, title in marks}
    cursor, taken = 0, set()
    deep = deep_depth = 0
    for level, title in marks:
        shallow = level <= 2
        if shallow:
            outline += 1
        else:
            deep += 1
        key = normalize(title or "")
        matches = [i for i, (k, _) in enumerate(headings) if key and same_heading(key, k)]
        if not matches:
            matches = [i for i, (k, _) in enumerate(headings)
                       if min(len(key), len(k)) >= 8 and (k.endswith(key) or key.endswith(k))]
        link = (links.get((title or "").strip()) or [None]).pop(0)
        if not matches and link and link[0] in page_of:
            block = page_of[link[0]].block_of_id.get(link[1])
            linked = heading_at.get((link[0], block))
            # (Not another entry's heading: the link of an entry not found
            # may stay at the heading of the entry before it.)
            if linked is not None and not any(same_heading(other, headings[linked][0])
                                              for other in titles):
                matches = [linked]
        if not matches:
            missed.append((level, title, "none"))
            continue
        if shallow:
            found += 1
        free = [i for i in matches if i not in taken]
        pick = next((i for i in free if i >= cursor), free[0] if free else matches[0])
        taken.add(pick)
        cursor = pick
        if headings[pick][1] == min(level + 1, 6):
            if shallow:
                at_depth += 1
            else:
                deep_depth += 1
        else:
            missed.append((level, title, "h%d %r" % (headings[pick][1], headings[pick][0])))

    footnotes = sum(page.footnotes for page in pages)
    in_margin = margin_words(pdf)
    margin_tags = 0
    for href, page in zip(spine, pages):
        for k, (tag, text, attrs) in enumerate(page.blocks):
            # (A group's head over entries with a leader is no tag, though
            # its text is one elsewhere: a change log's version over the
            # classes it changed, "v3.13 ‖ scrdate . . . 298", a class over
            # its versions, "scrartcl ‖ v2.8p . . . 58, 67".)
            after = page.blocks[k + 1][1] if k + 1 < len(page.blocks) else ""
            if tag == "p" and attrs.get("class") != "code" and len(text.split()) <= 3 \
                    and re.search(r"[^\W\d_]", text) and text[:1] not in "\u2022*-." \
                    and in_margin.get(normalize(text, exact=True), 0) > 0 \
                    and not LEADER_ENTRY.search(after):
                in_margin[normalize(text, exact=True)] -= 1
                margin_tags += 1
                if show_tags:
                    print("%s: tag: %s" % (href, text))
    unlinked = 0
    if any(page.unlinked_texts for page in pages):
        small = small_line_starts(pdf)
        for page in pages:
            for block in page.unlinked_texts:
                text = re.sub(r"^\s*(\d{1,3}|[*\u2020\u2021\u00a7\u00b6]{1,3})\s*", "",
                              re.sub(r"\s+", " ", "".join(block[1])))
                if " ".join(normalize(text).split()[:4]) in small:
                    unlinked += 1
    no_script = sum(1 for page in pages for _, text, _ in page.blocks for ch in text
                    if is_from_no_script(ord(ch)))
    no_author = 0 if re.search(r"<dc:creator[^>]*>\s*\S", opf) else 1
    labels = sum(1 for page in pages for _, _, attrs in page.blocks
                 if attrs.get("class") == "labels")
    slides, outside = slide_lines(pdf, bookmarks_db)
    slide_text = 0
    if slides:
        # (One text of every slide, each apart from the next, for a search
        # of a block's text in any one of them.)
        together = " \n " + " \n ".join(slides) + " \n "
        for href, page in zip(spine, pages):
            for tag, text, attrs in page.blocks:
                key = normalize(text)
                if tag in ("p", "li") or re.fullmatch(r"h[1-6]", tag):
                    if attrs.get("class") not in ("code", "labels") and re.search(r"[^\W\d_]", key) \
                            and " " + key + " " in together and key not in outside:
                        slide_text += 1
                        if show_slides:
                            print("%s: %s" % (href, text))
    source_table_rows = table_rows(pdf)
    merged_rows = 0
    for href, page in zip(spine, pages):
        for tag, text, attrs in page.blocks:
            if attrs.get("class") == "labels":
                continue
            held, rest = merged_rows_in(text, source_table_rows)
            if len(held) >= 2 or (held and rest >= 8):
                merged_rows += 1
                if show_rows:
                    print("%s: rows: %s: %s" % (href, " | ".join(held), text))
    lost = lost_words(zf, base, spine, pdf, bookmarks_db)
    if show_lost:
        for chapter, page, words in lost:
            print("%s: p. %d: lost: %s" % (chapter, page, " ".join(words)))
    print("pictures=%d empty_pics=%d unused_pics=%d labels=%d broken=%d dehyphen=%d "
          "glued_marks=%d footnotes=%d outline=%d outline_found=%d outline_depth=%d "
          "deep_outline=%d deep_outline_depth=%d margin_tags=%d unlinked_notes=%d no_script=%d "
          "no_author=%d slide_text=%d merged_rows=%d lost=%d"
          % (len(pictures), empty, unused, labels, broken, dehyphen, glued, footnotes, outline,
             found, at_depth, deep, deep_depth, margin_tags, unlinked, no_script, no_author,
             slide_text, merged_rows, sum(len(words) for _, _, words in lost)))
    if list_missed:
        for level, title, levels in missed:
            print("missed: level %d %r: %s" % (level, title, levels))


if __name__ == "__main__":
    main()
