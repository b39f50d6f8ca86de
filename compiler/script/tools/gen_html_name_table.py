#!/usr/bin/env python3
"""Generates html_name_table_data.cpp: the script engine's HTML name table
(tags and attributes share one numbering, 1 to 205) as a ternary search tree
of upper-case names (looked up with a-z folded), the names themselves, and
the class word of every number.

The numbers are fixed: the tag reader, the attribute value conversion and the
document-information scan refer to names by them. The output is committed;
run this again only when a list below changes:

    python3 compiler/script/tools/gen_html_name_table.py
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(os.path.dirname(SCRIPT), "core", "tools"))

from gen_match_tables import build_tree, format_tree  # noqa: E402

# In number order from 1.
NAMES = """
HTML BODY META LINK TITLE HEAD H1 H2 H3 H4 H5 H6 BIG SMALL U I BOLD B STRONG S STRIKE CODE
SAMP KBD Q CITE VAR EM DFN TT P BR HR BLOCKQUOTE CENTER DIV SPAN UL OL LI DL DT DD TABLE TR TD
TH A SCRIPT IMG ALIGN COLOR BGCOLOR WIDTH HEIGHT SRC CLASS RECINDEX FILEPOS INLINE BORDER
CELLSPACING CELLPADDING REFERENCE METADATA TYPE GUIDE LOGHOST URL ENCODING PREFIX LOGAS THEAD
TFOOT TBODY MAP AREA SUB SUP CLEAN FORM INPUT BUTTON SELECT OPTGROUP OPTION TEXTAREA LABEL
COLSPAN ROWSPAN VALIGN ID BACKGROUND LANG SHAPE COORDS HREF NAME SUMMARY ACTION METHOD ENCTYPE
FOR ACCESSKEY VALUE CHECKED DISABLED READONLY SIZE MAXLENGTH ALT USEMAP TABINDEX MULTIPLE STYLE
MEDIA ONCLICK DC:TITLE DC:LANGUAGE TVX:IGNORE TVX:PAGEBREAK TVX:SECTION TVX:PAGE_ROLE TOPMARGIN
LEFTMARGIN RIGHTMARGIN BOTTOMMARGIN HSPACE VSPACE LORECINDEX HIRECINDEX FONT FACE TVX:NU DESCENT
BORDERCOLOR TVX:FRAMESET ONCHANGE SELECTED TVX:TTS PHON ENDFILEPOS TVX:DEMOEND ONSUBMIT ONRESET
TVX:AUTO-SUBMIT ONLOAD TVX:PERSISTENT INPUT_RESTRICT RSS CHANNEL DESCRIPTION LANGUAGE COPYRIGHT
MANAGINGEDITOR WEBMASTER PUBDATE LASTBUILDDATE CATEGORY GENERATOR DOCS CLOUD TTL IMAGE TEXTINPUT
SKIPHOURS SKIPDAYS ITEM AUTHOR COMMENTS ENCLOSURE GUID SOURCE FEED ENTRY ITEMS UPDATED SUBTITLE
RIGHTS PUBLISHED CONTRIBUTOR CONTENT LOGO ICON RDF:RDF RDF:SEQ RDF:LI DC:PUBLISHER DC:CREATOR
DC:RIGHTS DC:DATE DC:DESCRIPTION DC:SUBJECT SY:UPDATEPERIOD SY:UPDATEFREQUENCY SY:UPDATEBASE
VERSION RDF:RESOURCE RDF:ABOUT CONTENT:ENCODED HTTP-EQUIV XML XML:LANG DCTERMS:ABSTRACT REL
""".split()

# Element groups (the low five bits of a class word). ORDER HTML_GROUPS:
# the group enum of html_name_table.h follows.
GROUPS = [
    ("inline", "BIG SMALL U I BOLD B STRONG S STRIKE CODE SAMP KBD Q CITE VAR EM DFN TT BR SPAN A "
               "WIDTH HEIGHT URL SUB SUP FONT TVX:NU TVX:TTS PHON"),
    ("block", "H1 H2 H3 H4 H5 H6 P BLOCKQUOTE CENTER"),
    ("head-level", "META LINK HR IMG REFERENCE METADATA GUIDE LOGHOST MAP AREA TVX:PAGEBREAK "
                   "TVX:DEMOEND"),
    ("structure", "BODY TITLE HEAD CLEAN TVX:SECTION TVX:FRAMESET XML "
                  "RSS..DC:SUBJECT SY:UPDATEPERIOD..SY:UPDATEBASE CONTENT:ENCODED "
                  "DCTERMS:ABSTRACT"),
    ("cell", "TD TH"),
    ("row", "TR"),
    ("row group", "THEAD TFOOT TBODY"),
    ("table", "TABLE"),
    ("root", "HTML"),
    ("definition list", "DL"),
    ("definition item", "DT DD"),
    ("list", "UL OL"),
    ("list item", "LI"),
    ("form", "FORM"),
    ("control", "INPUT BUTTON SELECT TEXTAREA LABEL"),
    ("option", "OPTGROUP OPTION"),
    ("division", "DIV"),
    ("raw content", "SCRIPT STYLE DC:TITLE DC:LANGUAGE"),
]
EMPTY = ("META LINK BR HR IMG REFERENCE LOGHOST AREA INPUT BUTTON LABEL TVX:PAGEBREAK "
         "TVX:DEMOEND")
OPTIONAL_END = ("P CENTER LI DT DD TR TD TH THEAD TFOOT TBODY OPTION TVX:SECTION "
                "TVX:FRAMESET")
TEXT_ONLY = ("SRC TYPE URL PREFIX LOGAS ID BACKGROUND COORDS HREF NAME SUMMARY ACTION FOR VALUE "
             "ALT USEMAP MEDIA ONCLICK FACE ONCHANGE ONSUBMIT ONRESET ONLOAD CONTENT VERSION "
             "RDF:RESOURCE RDF:ABOUT HTTP-EQUIV XML:LANG REL")
# Names that are both elements and attributes, and the one that is neither.
BOTH = "WIDTH HEIGHT URL CONTENT"
NEITHER = "INPUT_RESTRICT"

ELEMENT, ATTRIBUTE, OPTIONAL, EMPTY_BIT, TEXT_BIT = 0x20, 0x40, 0x80, 0x100, 0x200


def numbers(text):
    """Names and first..last ranges of a list to numbers."""
    out = []
    for item in text.split():
        if ".." in item:
            first, last = item.split("..")
            out += range(NAMES.index(first) + 1, NAMES.index(last) + 2)
        else:
            out.append(NAMES.index(item) + 1)
    return out


def class_words():
    words = [0] * (len(NAMES) + 1)
    for group, (_, members) in enumerate(GROUPS):
        for n in numbers(members):
            if words[n] & ELEMENT:
                sys.exit("%s is in two groups" % NAMES[n - 1])
            words[n] = group | ELEMENT
    for n in range(1, len(NAMES) + 1):
        if not words[n] & ELEMENT:
            words[n] = ATTRIBUTE
    for n in numbers(BOTH):
        words[n] |= ATTRIBUTE
    for n in numbers(NEITHER):
        words[n] = 0
    for bit, members in ((OPTIONAL, OPTIONAL_END), (EMPTY_BIT, EMPTY), (TEXT_BIT, TEXT_ONLY)):
        for n in numbers(members):
            words[n] |= bit
    return words


def main():
    if len(NAMES) != 205 or len(set(NAMES)) != 205:
        sys.exit("expected 205 distinct names")
    tree = build_tree([(name, n + 1) for n, name in enumerate(NAMES)])
    words = class_words()
    starts, text = [], ""
    for name in [""] + NAMES:
        starts.append(len(text))
        text += name
    starts.append(len(text))

    out = [
        "// Generated by tools/gen_html_name_table.py; do not edit.",
        "",
        "#include <cstdint>",
        "",
    ]
    out += format_tree("kHtmlNameTree", tree,
                       "Upper-case HTML names -> name number (look up with a-z folded).")
    out.append("")
    out.append("// The class word of every name number (0: no name).")
    out.append("extern const uint16_t kHtmlNameClasses[%d] = {" % len(words))
    for i in range(0, len(words), 10):
        out.append("    " + " ".join("0x%03X," % w for w in words[i:i + 10]))
    out.append("};")
    out.append("")
    out.append("// The names one after another; number i is the text from")
    out.append("// kHtmlNameStarts[i] to kHtmlNameStarts[i + 1].")
    out.append("extern const char kHtmlNameText[] =")
    line = ""
    for name in NAMES:
        if len(line) + len(name) > 90:
            out.append('    "%s"' % line)
            line = ""
        line += name
    out.append('    "%s";' % line)
    out.append("extern const uint16_t kHtmlNameStarts[%d] = {" % len(starts))
    for i in range(0, len(starts), 12):
        out.append("    " + " ".join("%d," % s for s in starts[i:i + 12]))
    out.append("};")
    with open(os.path.join(SCRIPT, "html_name_table_data.cpp"), "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
