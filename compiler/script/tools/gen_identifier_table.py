#!/usr/bin/env python3
"""Generates identifier_table_data.cpp: the built-in identifiers of the
script engine as a case-sensitive ternary search tree (name -> id) and as a
packed text with start offsets (id -> name).

The ids are fixed: compiled scripts, the Math object, the timers and the host
objects refer to members by these numbers. The output is committed; run this
again only when the list below changes:

    python3 compiler/script/tools/gen_identifier_table.py
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(os.path.dirname(SCRIPT), "core", "tools"))

from gen_match_tables import build_tree, format_tree  # noqa: E402

# Slots 0 to 321; a slot without a name is empty. Where an id has two
# spellings, the first is the one the id gives back.
SLOTS = 322
IDENTIFIERS = """
1 break, 2 else, 3 switch, 4 case, 5 return, 6 continue, 7 for, 8 void, 9 default, 10 do, 11 if,
12 while, 13 this, 14 new, 15 delete, 16 typeof, 17 function, 18 var, 19 true, 20 false,
21 __litteralstr, 23 document, 24 bookmarks, 25 window, 26 history, 27 cart, 28 selection,
29 location, 30 hash, 31 voice, 32 index, 33 audio, 34 BUL_CROSS_RED, 35 BUL_CHECK_GREEN,
36 BUL_BLUE, 37 BUL_HOSPITAL, 38 TYPE_STRING, 39 TYPE_POOLED_STRING, 40 TYPE_UBYTE, 41 TYPE_UINT,
43 navigator, 44 device, 46 open, 47 close, 48 increase_font, 49 decrease_font, 50 goto_page,
51 goto_page_relative, 52 goto_first_page, 53 goto_last_page, 54 goto_toc, 55 goto_guide,
56 search, 57 add, 58 display_list, 59 previous, 60 next, 61 back, 62 forward, 63 goto,
64 browse, 65 display_tip, 66 play_music, 67 start_recorder, 68 play_music_ex, 69 index_search,
70 move_table, 71 display_bookmark_tip, 72 filtered_index_search, 73 edit, 74 Remove, 74 remove,
76 dial, 77 reset, 78 submit, 79 cond_index_search, 81 copy, 82 highlight, 83 annotate,
84 lookup, 85 start_popup_viewer, 86 start_external_app, 87 open_sync, 88 goto_random_entry,
89 send_to_pda, 90 start_web_browser, 91 set_checkpoint, 92 goto_checkpoint, 93 rearrange,
94 register, 95 alert, 96 sql_search, 97 sql_bullet_search, 98 sql_execute, 99 export,
100 scroll, 101 read, 102 say, 103 system_play, 104 appVersion, 105 language, 106 seek,
107 current_index_entry, 108 OpenDatabase, 109 display_wordlist, 110 flash_message,
111 add_to_wordlist, 112 add_entry_to_wordlist, 113 clear, 113 Clear, 114 replace,
115 display_search_history, 116 play, 117 stop, 118 set_volume, 119 encodeURI, 120 decodeURI,
121 encodeURIComponent, 122 decodeURIComponent, 123 platform, 124 screenWidth,
125 screenHeight, 126 hasPointer, 127 hasNumericKeyboard, 128 hasFullKeyboard, 129 getenv,
130 ideogram_search, 131 debug_alert, 132 pause, 133 resume, 134 show, 135 goto_track,
136 gramgrp, 137 orth, 139 format, 140 Formatted, 141 MoveNext, 142 MovePrevious, 143 BOF,
144 EOF, 145 MoveFirst, 146 MoveLast, 147 anchor, 148 url, 149 AddNew, 150 Delete,
151 FindFirst, 152 FindNext, 153 MoveRandom, 154 Infl, 155 Value, 156 Count, 157 Fields,
158 text, 159 href, 160 OpenTable, 161 AddField, 162 RemoveField, 163 CreateTable,
164 DropTable, 165 CloseTable, 166 Save, 167 abs, 168 acos, 169 asin, 170 atan, 171 ceil,
172 cos, 173 exp, 174 floor, 175 log, 176 round, 177 sin, 178 sqrt, 179 tan, 180 max,
181 atan2, 182 min, 183 pow, 184 random, 185 toString, 186 charAt, 187 charCodeAt,
188 indexOf, 189 lastIndexOf, 190 slice, 191 split, 192 substring, 193 fold, 194 toLowerCase,
195 toUpperCase, 196 fromCharCode, 198 toUTCString, 199 toDateString, 200 toLocaleString,
201 toLocaleDateString, 202 toTimeString, 203 toLocaleTimeString, 205 getTime,
206 getFullYear, 207 getMonth, 208 getDate, 209 getHours, 210 getMinutes, 211 getSeconds,
212 getMilliseconds, 213 getDay, 214 getUTCFullYear, 215 getUTCMonth, 216 getUTCDate,
217 getUTCHours, 218 getUTCMinutes, 219 getUTCSeconds, 220 getUTCMilliseconds, 221 getUTCDay,
222 getTimeZoneOffset, 225 setTime, 226 setFullYear, 227 setMonth, 228 setDate, 229 setHours,
230 setMinutes, 231 setSeconds, 232 setMilliseconds, 233 setUTCFullYear, 234 setUTCMonth,
235 setUTCDate, 236 setUTCHours, 237 setUTCMinutes, 238 setUTCSeconds, 239 setUTCMilliseconds,
241 parse, 242 UTC, 243 valueOf, 245 eval, 246 parseInt, 247 parseFloat, 248 isNaN,
249 isFinite, 250 NaN, 251 Infinity, 252 undefined, 253 setTimeout, 254 clearTimeout,
255 setInterval, 256 clearInterval, 257 scrollIntoView, 258 hasFocus, 259 focus, 260 blur,
261 Array, 262 Math, 263 Number, 264 String, 265 Boolean, 266 Date, 267 Object, 269 E,
270 LN10, 271 LN2, 272 LOG10E, 273 LOG2E, 274 PI, 275 SQRT1_2, 276 SQRT2, 277 options,
278 checked, 279 value, 280 name, 281 type, 282 length, 283 selectedIndex, 284 form,
285 source, 286 recordset, 289 Response, 290 Server, 291 Request, 292 Session, 293 Frameset,
296 Contents, 297 QueryString, 298 Write, 299 HTMLEncode, 300 URLEncode, 301 End,
302 Redirect, 303 Use, 304 Flush, 305 ServerVariables, 306 RemoveAll, 307 AppendToLog,
308 AddHeader, 309 Timeout, 310 SessionID, 311 Buffer, 312 ContentType, 313 Status,
314 ScriptTimeout, 315 CodePage, 316 LCID
"""
EMPTY = [0, 22, 42, 45, 75, 80, 138, 197, 204, 223, 224, 240, 244, 268, 287, 288, 294, 295] + \
    list(range(317, 322))


def read_identifiers():
    pairs = []
    for item in IDENTIFIERS.replace("\n", " ").split(","):
        number, name = item.split()
        pairs.append((name, int(number)))
    names = {}
    for name, number in pairs:
        names.setdefault(number, name)
    if len({n for n, _ in pairs}) != len(pairs):
        sys.exit("a name is listed twice")
    if sorted(set(range(SLOTS)) - set(names)) != EMPTY:
        sys.exit("the empty slots do not match")
    return pairs, names


def main():
    pairs, names = read_identifiers()
    tree = build_tree(pairs)
    text = ""
    starts = []
    for number in range(SLOTS):
        starts.append(len(text))
        text += names.get(number, "")
    starts.append(len(text))

    out = [
        "// Generated by tools/gen_identifier_table.py; do not edit.",
        "",
        "#include <cstdint>",
        "",
    ]
    out += format_tree("kIdentifierTree", tree,
                       "Built-in identifier names (case-sensitive) -> id. Ternary search tree of "
                       "five words per node\n// {character, lower link, equal link, higher link, "
                       "value}.")
    out.append("")
    out.append("// The names of ids 0 to %d one after another; id i is the text from" % (SLOTS - 1))
    out.append("// kIdentifierNameStarts[i] to kIdentifierNameStarts[i + 1].")
    out.append("extern const char16_t kIdentifierNameText[] =")
    line = ""
    for number in range(SLOTS):
        name = names.get(number, "")
        if len(line) + len(name) > 80:
            out.append('    u"%s"' % line)
            line = ""
        line += name
    out.append('    u"%s";' % line)
    out.append("extern const uint16_t kIdentifierNameStarts[%d] = {" % (SLOTS + 1))
    for i in range(0, len(starts), 12):
        out.append("    " + " ".join("%d," % s for s in starts[i:i + 12]))
    out.append("};")
    with open(os.path.join(SCRIPT, "identifier_table_data.cpp"), "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
