#!/usr/bin/python3
"""Counts what a reader of a converted book would trip over, for the
conversion bench.

    book_counts.py BOOK.epub SOURCE.pdf BOOKMARKS.sqlite

BOOKMARKS.sqlite is an extraction database of SOURCE.pdf (only its
t_bookmarks table is read). Prints one line of name=value counts:

  pictures      images the pages show (glyph images aside)
  empty_pics    pictures shown that hold (almost) one colour: a frame or
                shading without content of its own
  unused_pics   image files of the book that no page shows (covers aside)
  broken        a paragraph that ends without sentence punctuation followed
                by one that starts in lower case, right after it in one
                chapter file (lines of listings and entries of contents
                lists and indexes aside)
  dehyphen      words of the book that the source writes with a hyphen
                inside a line, but never without it
  glued_marks   footnote marks glued to their word: a word ending in a
                one- or two-digit number whose letters stand alone elsewhere
                in the book while the word with the number does not appear
                in the source inside a line (a raised mark, <sup>, is no part
                of its word)
  footnotes     footnotes written as the reader's footnotes (aside elements
                of the footnote type)
  outline       outline entries (first three levels)
  outline_found of them, headings found with the entry's text
  outline_depth of those, headings at the entry's depth (h1 for the top)
"""

import io
import re
import sqlite3
import subprocess
import sys
import zipfile
from html.parser import HTMLParser

try:
    from PIL import Image, ImageStat
except ImportError:  # the counts of empty pictures are then left out
    Image = None

BLOCK_TAGS = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "pre", "aside", "div"}
SENTENCE_END = set(".!?:;)]\"'\u201d\u2019\u3002\uff01\uff1f\uff09>*")


class Blocks(HTMLParser):
    """The text blocks of an XHTML page (tag, text) and its image sources."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.blocks, self.images = [], []
        self.stack = []
        self.footnotes = 0

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "img" and "glyph" not in (attrs.get("class") or ""):
            self.images.append(attrs.get("src", ""))
        if tag == "aside" and attrs.get("epub:type") == "footnote":
            self.footnotes += 1
        if tag == "sup" and self.stack:
            self.stack[-1][1].append(" ")
        if tag in BLOCK_TAGS:
            self.stack.append([tag, [], attrs])

    def handle_endtag(self, tag):
        if tag in BLOCK_TAGS and self.stack:
            t, parts, attrs = self.stack.pop()
            text = re.sub(r"\s+", " ", "".join(parts)).strip()
            if text:
                self.blocks.append((t, text, attrs))
            if self.stack:
                self.stack[-1][1].append(" ".join(parts))

    def handle_data(self, data):
        if self.stack:
            self.stack[-1][1].append(data)


def normalize(text):
    text = text.lower()
    for lig, letters in (("\ufb00", "ff"), ("\ufb01", "fi"), ("\ufb02", "fl"), ("\ufb03", "ffi"),
                         ("\ufb04", "ffl")):
        text = text.replace(lig, letters)
    return re.sub(r"[^\w]+", " ", text).strip()


def source_words(pdf):
    """Words of the source inside its lines (a word broken at a line end is
    not one): those with a hyphen and all of them."""
    text = subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", pdf, "-"], capture_output=True,
                          text=True, errors="replace").stdout
    hyphenated, inline = set(), set()
    for line in text.split("\n"):
        words = line.split()
        for i, raw in enumerate(words):
            word = raw.strip(".,;:()[]{}\"'`")
            if i == len(words) - 1 and word.endswith("-"):
                continue
            inline.add(word)
            inline.add(word.lower())
            if "-" in word.strip("-") or word.startswith("--"):
                hyphenated.add(word)
    return hyphenated, inline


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


def main():
    epub, pdf, bookmarks_db = sys.argv[1:4]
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

    broken = 0
    for page in pages:
        for prev, nxt in zip(page.blocks, page.blocks[1:]):
            if prev[0] != "p" or nxt[0] != "p" or "code" in (prev[2].get("class"),
                                                               nxt[2].get("class")):
                continue
            if re.search(r"(\.\s*){3,}[^.]*$", prev[1]):
                continue  # an entry of a contents list or an index (its numbers after a leader)
            last = prev[1].rstrip()[-1:]
            first = nxt[1].lstrip()[:1]
            if last and last not in SENTENCE_END and first.islower():
                broken += 1

    hyphenated, inline = source_words(pdf)
    joined = {}
    for h in hyphenated:
        joined.setdefault(h.replace("-", ""), h)
    words = []
    for page in pages:
        for _, text, _ in page.blocks:
            words.extend(w.strip(".,;:()[]{}\"'`") for w in text.split())
    dehyphen = sum(1 for w in words if w in joined and w not in inline and w.lower() not in inline)
    dehyphen += sum(1 for w in words if w.startswith("-") and not w.startswith("--")
                    and "-" + w in hyphenated and w not in inline)

    standalone = {}
    for w in words:
        standalone[w] = standalone.get(w, 0) + 1
    glued = 0
    for w in words:
        m = re.fullmatch(r"([A-Za-z]{3,})(\d{1,2})", w)
        if m and standalone.get(m.group(1), 0) >= 2 and w not in inline:
            glued += 1

    outline = found = at_depth = 0
    try:
        db = sqlite3.connect(bookmarks_db)
        marks = db.execute("select level, title from t_bookmarks").fetchall()
    except sqlite3.Error:
        marks = []
    headings = {}
    for page in pages:
        for tag, text, _ in page.blocks:
            if re.fullmatch(r"h[1-6]", tag):
                headings.setdefault(normalize(text), []).append(int(tag[1]))
    for level, title in marks:
        if level > 2:
            continue
        outline += 1
        key = normalize(title or "")
        levels = headings.get(key)
        if levels is None:
            levels = next((v for k, v in headings.items() if key and (k.endswith(key) or
                                                                      key.endswith(k)) and k), None)
        if levels is None:
            continue
        found += 1
        if level + 1 in levels:
            at_depth += 1

    footnotes = sum(page.footnotes for page in pages)
    print("pictures=%d empty_pics=%d unused_pics=%d broken=%d dehyphen=%d glued_marks=%d "
          "footnotes=%d outline=%d outline_found=%d outline_depth=%d"
          % (len(pictures), empty, unused, broken, dehyphen, glued, footnotes, outline, found,
             at_depth))


if __name__ == "__main__":
    main()
