#!/usr/bin/env python3
"""Generates the constant lookup data of the text matching engines and the
index collation keys.

Writes two C++ sources beside this folder:
  match_tree_data.cpp      the ternary search trees of the HTML entity names
                           (read from the committed html_entity_table_data.cpp,
                           so the tree and the entity rows cannot drift apart)
                           and of the HTML attribute keywords;
  index_sort_key_data.cpp  the collation key tables of index keys and the kana
                           vowel table.

The output is committed; run this again only when a list below changes:

    python3 compiler/core/tools/gen_match_tables.py
"""

import os
import re
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
CORE = os.path.dirname(HERE)

# ---------------------------------------------------------------------------
# Ternary search trees
# ---------------------------------------------------------------------------

# Attribute keywords with their numbers. 42 has two spellings; 43 is unused.
ATTRIBUTE_KEYWORDS = [
    ("BLACK", 1), ("SILVER", 2), ("GRAY", 3), ("WHITE", 4), ("MAROON", 5), ("RED", 6),
    ("PURPLE", 7), ("FUCHSIA", 8), ("GREEN", 9), ("LIME", 10), ("OLIVE", 11),
    ("YELLOW", 12), ("NAVY", 13), ("BLUE", 14), ("TEAL", 15), ("AQUA", 16),
    ("LEFT", 17), ("CENTER", 18), ("RIGHT", 19), ("JUSTIFY", 20), ("CHAR", 21),
    ("POETRY", 22),
    ("TOP", 23), ("MIDDLE", 24), ("BOTTOM", 25), ("BASELINE", 26), ("ABSMIDDLE", 27),
    ("ABSBOTTOM", 28), ("TEXTTOP", 29),
    ("TEXT", 30), ("PASSWORD", 31), ("CHECKBOX", 32), ("RADIO", 33), ("SUBMIT", 34),
    ("IMAGE", 35), ("RESET", 36), ("BUTTON", 37), ("HIDDEN", 38), ("FILE", 39),
    ("XML", 40),
    ("MULTIPART/FORM-DATA", 41), ("APPLICATION/X-WWW-FORM-URLENCODED", 42),
    ("X-WWW-FORM-URLENCODED", 42), ("GET", 44), ("POST", 45),
    ("CIRCLE", 46), ("RECT", 47), ("POLY", 48), ("DEFAULT", 49),
    ("YES", 50), ("NO", 51),
    ("HIRA", 52), ("KATA", 53), ("LATN", 54), ("HANG", 55),
]


class Node:
    def __init__(self, ch):
        self.ch = ch
        self.lo = self.eq = self.hi = None
        self.value = 0


def build_level(keys, depth, root_is_max):
    """Tree of the characters at `depth` of `keys` (list of (bytes, value)),
    all sharing the bytes before `depth`. Returns the level's root."""
    chars = sorted({k[depth] for k, _ in keys})
    nodes = {}
    for c in chars:
        node = Node(c)
        ending = [v for k, v in keys if k[depth] == c and len(k) == depth + 1]
        node.value = ending[0] if ending else 0
        longer = [(k, v) for k, v in keys if k[depth] == c and len(k) > depth + 1]
        if longer:
            node.eq = build_level(longer, depth + 1, False)
        nodes[c] = node

    def balance(sorted_chars):
        if not sorted_chars:
            return None
        mid = len(sorted_chars) // 2
        node = nodes[sorted_chars[mid]]
        node.lo = balance(sorted_chars[:mid])
        node.hi = balance(sorted_chars[mid + 1:])
        return node

    if root_is_max:
        # The root is the array's first node and a higher link can only point
        # backwards, so the root must be the largest character of its level.
        root = nodes[chars[-1]]
        root.lo = balance(chars[:-1])
        return root
    return balance(chars)


def lay_out(root):
    """Array order: higher subtree, node, lower subtree, equal subtree, so that
    lower and equal links point forwards and higher links backwards."""
    order = []

    def emit(node):
        if node is None:
            return
        emit(node.hi)
        node.index = len(order)
        order.append(node)
        emit(node.lo)
        emit(node.eq)

    emit(root)
    assert order[0] is root
    words = []
    for node in order:
        lo = node.lo.index - node.index if node.lo else 0
        eq = node.eq.index - node.index if node.eq else 0
        hi = node.index - node.hi.index if node.hi else 0
        for link in (lo, eq, hi):
            assert 0 <= link < 0x10000
        words.append((node.ch, lo, eq, hi, node.value))
    return words


def lookup(words, key):
    i = 0
    pos = 0
    while True:
        ch, lo, eq, hi, value = words[i]
        c = key[pos]
        if c < ch:
            step = lo
        elif c > ch:
            step = -hi
        elif pos == len(key) - 1:
            return value
        else:
            pos += 1
            step = eq
        if step == 0:
            return 0
        i += step


def build_tree(keys):
    keys = [(k.encode("ascii"), v) for k, v in keys]
    words = lay_out(build_level(keys, 0, True))
    for k, v in keys:
        if lookup(words, k) != v:
            sys.exit("tree lookup of %r failed" % k)
    return words


def read_entity_rows():
    path = os.path.join(CORE, "html_entity_table_data.cpp")
    with open(path, encoding="ascii") as f:
        rows = re.findall(r'\{(\d+), "([A-Za-z0-9]*)"\},', f.read())
    if len(rows) != 254 or rows[0] != ("0", ""):
        sys.exit("unexpected entity rows in %s" % path)
    return [(name, row) for row, (_, name) in enumerate(rows) if row > 0]


def format_tree(name, words, comment):
    out = ["// " + comment, "extern const uint16_t %s[] = {" % name]
    for i in range(0, len(words), 4):
        out.append("    " + "  ".join(", ".join(str(x) for x in w) + "," for w in words[i:i + 4]))
    out.append("};")
    out.append("extern const uint32_t %sNodeCount = %d;" % (name, len(words)))
    return out


def write_trees(path):
    out = [
        "// Generated by tools/gen_match_tables.py; do not edit. Ternary search trees:",
        "// five words per node {character, lower link, equal link, higher link, value}.",
        "",
        "#include <cstdint>",
        "",
    ]
    out += format_tree("kHtmlEntityNameTree", build_tree(read_entity_rows()),
                       "Entity names (case-sensitive) -> row of kHtmlEntities.")
    out.append("")
    out += format_tree("kHtmlAttributeKeywordTree", build_tree(ATTRIBUTE_KEYWORDS),
                       "Upper-case attribute keywords -> keyword number.")
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


# ---------------------------------------------------------------------------
# Collation keys
# ---------------------------------------------------------------------------

# Each list gives the keys of one range of units: "CODE value" or
# "FIRST-LAST value", where value is a hexadecimal key, "same" (the unit is its
# own key), a signed hexadecimal offset added to the unit, or "from X" (the
# first unit gets X, each following unit the next value).
SORT_KEY_RANGES = [
    (0x0000, 0x02FF, """
0000 same; 0001-0002 6F; 0003-0004 61; 0005 73; 0006-000F 0; 0010 3042; 0011 3044;
0012 3046; 0013 3048; 0014 304A; 0015-001F 0; 0020 same; 0021-002F 0; 0030-0039 same;
003A-0040 0; 0041-005A +20; 005B-0060 0; 0061-007A same; 007B-009F 0; 00A0 20;
00A1-00B1 0; 00B2 32; 00B3 33; 00B4 0; 00B5 6D; 00B6-00B8 0; 00B9 31; 00BA-00BF 0;
00C0-00C5 61; 00C6 0; 00C7 63; 00C8-00CB 65; 00CC-00CF 69; 00D0 64; 00D1 6E;
00D2-00D6 6F; 00D7 0; 00D8 6F; 00D9-00DC 75; 00DD 79; 00DE 74; 00DF 0; 00E0-00E5 61;
00E6 0; 00E7 63; 00E8-00EB 65; 00EC-00EF 69; 00F0 64; 00F1 6E; 00F2-00F6 6F; 00F7 0;
00F8 6F; 00F9-00FC 75; 00FD 79; 00FE 74; 00FF 79; 0100-0105 61; 0106-010D 63;
010E-0111 64; 0112-011B 65; 011C-0123 67; 0124-0127 68; 0128-0131 69; 0132-0133 0;
0134-0135 6A; 0136-0138 6B; 0139-0142 6C; 0143-014B 6E; 014C-0151 6F; 0152-0153 0;
0154-0159 72; 015A-0161 73; 0162-0167 74; 0168-0173 75; 0174-0175 77; 0176-0178 79;
0179-017E 7A; 017F 73; 0180-0183 62; 0184-0185 0; 0186 6F; 0187-0188 63; 0189-018C 64;
018D 0; 018E-0190 65; 0191-0192 66; 0193-0194 67; 0195-0196 0; 0197 69; 0198-0199 6B;
019A 6C; 019B 0; 019C 6D; 019D-019E 6E; 019F-01A1 6F; 01A2-01A3 0; 01A4-01A5 70;
01A6 72; 01A7-01AA 0; 01AB-01AE 74; 01AF-01B0 75; 01B1 0; 01B2 76; 01B3-01B4 79;
01B5-01B6 7A; 01B7-01CC 0; 01CD-01CE 61; 01CF-01D0 69; 01D1-01D2 6F; 01D3-01DC 75;
01DD 65; 01DE-01E1 61; 01E2-01E3 0; 01E4-01E7 67; 01E8-01E9 6B; 01EA-01ED 6F;
01EE-01EF 0; 01F0 6A; 01F1-01F3 0; 01F4-01F5 67; 01F6-01F9 0; 01FA-01FC 61; 01FD 0;
01FE-01FF 6F; 0200-0203 61; 0204-0207 65; 0208-020B 69; 020C-020F 6F; 0210-0213 72;
0214-0217 75; 0218-024F 0; 0250 61; 0251-0252 0; 0253 62; 0254 6F; 0255 63;
0256-0257 64; 0258-025A 65; 025B-025E 0; 025F 6A; 0260-0262 67; 0263-0264 0;
0265-0267 68; 0268 69; 0269 0; 026A 69; 026B-026D 6C; 026E 0; 026F-0271 6D;
0272-0274 6E; 0275 6F; 0276-0278 0; 0279-0281 72; 0282 73; 0283 0; 0284 6A;
0285-0286 0; 0287-0288 74; 0289 75; 028A 0; 028B-028C 76; 028D 77; 028E-028F 79;
0290-0291 7A; 0292-0296 0; 0297 63; 0298 0; 0299 62; 029A 0; 029B 67; 029C 68;
029D-029F -233; 02A0 71; 02A1-02FF 0
"""),
    (0x3000, 0x30FF, """
3000 20; 3001-3040 0; 3041-3093 same; 3094 3046; 3095 3042; 3096 3044; 3097 3046;
3098 3048; 3099-309E 0; 309F 304A; 30A0 0; 30A1-30F3 -60; 30F4 3046; 30F5 304B;
30F6 3051; 30F7-30FA -68; 30FB-30FF 0
"""),
    (0xFF00, 0xFF9F, """
FF00-FF0F 0; FF10-FF19 -FEE0; FF1A-FF20 0; FF21-FF3A -FEC0; FF3B-FF40 0;
FF41-FF5A -FEE0; FF5B-FF65 0; FF66 3092; FF67 3041; FF68 3043; FF69 3045; FF6A 3047;
FF6B 3049; FF6C 3083; FF6D 3085; FF6E 3087; FF6F 3063; FF70 0; FF71 3042; FF72 3044;
FF73 3046; FF74 3048; FF75 304A; FF76 304B; FF77 304D; FF78 304F; FF79 3051;
FF7A 3053; FF7B 3055; FF7C 3057; FF7D 3059; FF7E 305B; FF7F 305D; FF80 305F;
FF81 3061; FF82 3064; FF83 3066; FF84 3068; FF85-FF8A -CF1B; FF8B 3072; FF8C 3075;
FF8D 3078; FF8E 307B; FF8F-FF93 -CF11; FF94 3084; FF95 3086; FF96-FF9B -CF0E;
FF9C 308F; FF9D 3093; FF9E-FF9F 0
"""),
    (0x1100, 0x11F9, """
1100 AC00; 1101 AE4E; 1102 B0A0; 1103 B2F8; 1104 B548; 1105 B798; 1106 B9FE;
1107 BC57; 1108 BEAA; 1109 C108; 110A C35F; 110B C5BE; 110C C81C; 110D CA6C;
110E CCBF; 110F CF13; 1110 D161; 1111 D3AF; 1112 D601; 1113-1116 +A1DB; 1117 B546;
1118 B9E8; 1119 B9EB; 111A B9FA; 111B B9F6; 111C BC4E; 111D BC52; 111E-1120 +AD87;
1121-1126 +AFD8; 1127-112A +AFD9; 112B C0FF; 112C C0F8; 112D-1133 +B229;
1134-113B +B479; 113C-113F +B47B; 1140 C5BC; 1141 C80C; 1142-1149 +B6CC; 114A C817;
114B C818; 114C C5BE; 114D CA6A; 114E-1151 +BB6C; 1152 CF0D; 1153 CF0E; 1154 CF10;
1155 CF11; 1156 D5FE; 1157 D5FF; 1158 D853; 1159 D855; 115A-1160 0; 1161-11A2 D857;
11A3-11A7 0; 11A8 AC00; 11A9 AE4E; 11AA B09C; 11AB B0A0; 11AC B2F3; 11AD B2F5;
11AE B2F8; 11AF B798; 11B0 B9E6; 11B1 B9EC; 11B2 B9EF; 11B3 B9F3; 11B4-11B6 +A844;
11B7 B9FE; 11B8 BC57; 11B9 C0F9; 11BA C108; 11BB C35F; 11BC C5BE; 11BD C81C;
11BE CCBF; 11BF CF13; 11C0 D161; 11C1 D3AF; 11C2 D601; 11C3 B09D; 11C4 B09E;
11C5 B2EE; 11C6 B2F0; 11C7 B2F2; 11C8 B2F6; 11C9 B2F4; 11CA B546; 11CB B796;
11CC-11D0 +A81B; 11D1 B9ED; 11D2 B9EE; 11D3-11D5 +A81D; 11D6 B9F4; 11D7 B9F5;
11D8 B9F7; 11D9 B9FB; 11DA-11DF +AA72; 11E0 BC53; 11E1 BC54; 11E2 BC52; 11E3 BEA8;
11E4 C103; 11E5 C104; 11E6 C0FF; 11E7 C356; 11E8 C358; 11E9 C359; 11EA C35B;
11EB C5BC; 11EC C80C; 11ED C80D; 11EE C813; 11EF C816; 11F0 C5BE; 11F1 C811;
11F2 C812; 11F3 D5FE; 11F4 D5FF; 11F5-11F8 +C65A; 11F9 D855
"""),
    (0x3131, 0x318E, """
3131 AC00; 3132 AE4E; 3133 B09C; 3134 B0A0; 3135 B2F3; 3136 B2F5; 3137 B2F8;
3138 B548; 3139 B798; 313A B9E6; 313B B9EC; 313C B9EF; 313D B9F3; 313E-3140 +88BA;
3141 B9FE; 3142 BC57; 3143 BEAA; 3144 C0F9; 3145 C108; 3146 C35F; 3147 C5BE;
3148 C81C; 3149 CA6C; 314A CCBF; 314B CF13; 314C D161; 314D D3AF; 314E D601;
314F-3163 D857; 3164 0; 3165 B2EF; 3166 B2F0; 3167 B2F2; 3168 B2F6; 3169 B9E7;
316A B9E9; 316B B9F0; 316C B9F5; 316D B9FB; 316E BC4E; 316F BC4F; 3170 BC51;
3171 BC52; 3172 BEA5; 3173 BEA7; 3174 C0FA; 3175 C0FB; 3176 C100; 3177 C102;
3178 C0FF; 3179 C0F8; 317A-317C +91DC; 317D C35B; 317E C5AF; 317F C5BC; 3180 C813;
3181 C5BE; 3182 C811; 3183 C812; 3184 D5FF; 3185 D853; 3186 D855; 3187-318E D857
"""),
    (0xAC00, 0xD7A3, """
AC00-AE4B from AC02; AE4C-B097 from AE50; B098-B2E3 from B0A2; B2E4-B52F from B2FA;
B530-B77B from B54A; B77C-B9C7 from B79A; B9C8-BC13 from BA00; BC14-BE5F from BC59;
BE60-C0AB from BEAC; C0AC-C2F7 from C10A; C2F8-C543 from C361; C544-C78F from C5C0;
C790-C9DB from C81E; C9DC-CC27 from CA6E; CC28-CE73 from CCC1; CE74-D0BF from CF15;
D0C0-D30B from D163; D30C-D557 from D3B2; D558-D7A3 from D603
"""),
]


def parse_sort_keys(first, last, text):
    keys = [None] * (last - first + 1)
    for item in " ".join(text.split()).split("; "):
        where, value = item.split(" ", 1)
        lo, _, hi = where.partition("-")
        lo = int(lo, 16)
        hi = int(hi, 16) if hi else lo
        for u in range(lo, hi + 1):
            if value == "same":
                key = u
            elif value.startswith("from "):
                key = int(value[5:], 16) + (u - lo)
            elif value[0] in "+-":
                key = u + int(value, 16)
            else:
                key = int(value, 16)
            assert first <= u <= last and keys[u - first] is None and 0 <= key <= 0xFFFF
            keys[u - first] = key
    if None in keys:
        sys.exit("range %04X-%04X is not covered" % (first, last))
    return keys


VOWELS = {"A": 1, "I": 2, "U": 3, "E": 4, "O": 5}


def kana_vowel(u):
    """1-5 for the vowel a, i, u, e, o of the kana's syllable, 0 for none."""
    if 0x3095 <= u <= 0x30A0 or u == 0xFF70:
        return 0
    name = unicodedata.name(chr(u), "")
    if "LETTER" not in name:
        return 0
    syllable = name.split()[-1]
    return VOWELS.get(syllable[-1], 0) if syllable != "N" else 0


def format_words(values, per_line=12, width=4):
    out = []
    for i in range(0, len(values), per_line):
        out.append("    " + " ".join("0x%0*X," % (width, v) for v in values[i:i + per_line]))
    return out


def write_sort_keys(path):
    out = [
        "// Generated by tools/gen_match_tables.py; do not edit. Collation keys of index",
        "// keys, one table per range of units, and the kana vowel table.",
        "",
        '#include "index_sort_key.h"',
        "",
    ]
    names = ["kSortKeysLatin", "kSortKeysKana", "kSortKeysHalfWidth", "kSortKeysJamo",
             "kSortKeysCompatJamo"]
    for name, (first, last, text) in zip(names, SORT_KEY_RANGES):
        keys = parse_sort_keys(first, last, text)
        out.append("// U+%04X-U+%04X" % (first, last))
        out.append("extern const uint16_t %s[%d] = {" % (name, len(keys)))
        out += format_words(keys)
        out.append("};")
        out.append("")
    first, last, text = SORT_KEY_RANGES[-1]
    runs = []
    for item in " ".join(text.split()).split("; "):
        m = re.fullmatch(r"([0-9A-F]{4})-([0-9A-F]{4}) from ([0-9A-F]{4})", item)
        runs.append(tuple(int(x, 16) for x in m.groups()))
    parse_sort_keys(first, last, text)  # checks the runs cover the range
    out.append("// U+%04X-U+%04X: one run per initial consonant {first, last, key of first}." %
               (first, last))
    out.append("extern const SortKeyRun kSortKeysHangul[%d] = {" % len(runs))
    for run in runs:
        out.append("    {0x%04X, 0x%04X, 0x%04X}," % run)
    out.append("};")
    out.append("")
    for name, (first, last) in (("kKanaVowels", (0x3041, 0x30FA)),
                                ("kHalfWidthKanaVowels", (0xFF66, 0xFF9D))):
        vowels = [kana_vowel(u) for u in range(first, last + 1)]
        out.append("// U+%04X-U+%04X: 0 none, 1-5 the vowel a, i, u, e, o." % (first, last))
        out.append("extern const uint8_t %s[%d] = {" % (name, len(vowels)))
        for i in range(0, len(vowels), 24):
            out.append("    " + " ".join("%d," % v for v in vowels[i:i + 24]))
        out.append("};")
        out.append("")
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(out).rstrip("\n") + "\n")


def main():
    write_trees(os.path.join(CORE, "match_tree_data.cpp"))
    write_sort_keys(os.path.join(CORE, "index_sort_key_data.cpp"))


if __name__ == "__main__":
    main()
