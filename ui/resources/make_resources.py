#!/usr/bin/env python3
"""Draws folivane's pictures and embeds them with the user-interface resource.

    make_resources.py XRC_FILE OUT_DIR

Writes every picture as an XPM file into OUT_DIR (for looking at them) and
OUT_DIR/embedded_data.cpp, which holds the pictures as XPM data and the
XRC text as bytes behind the lookups of embedded_resources.h. The pictures are
drawn here, pixel by pixel, so the build needs nothing but Python.

Names: the five option-dialog pictures keep the names the dialog resource
uses; "folivane.xpm" is the window icon; "skin_*.xpm" are the skin's art.
"""

import os
import sys

# ---------------------------------------------------------------------------
# A tiny canvas: None is a transparent pixel, else an (r, g, b) tuple.


class Canvas:
    def __init__(self, w, h, fill=None):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, w, h, c):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                self.set(x, y, c)

    def frame(self, x0, y0, w, h, c):
        for x in range(x0, x0 + w):
            self.set(x, y0, c)
            self.set(x, y0 + h - 1, c)
        for y in range(y0, y0 + h):
            self.set(x0, y, c)
            self.set(x0 + w - 1, y, c)

    def vgradient(self, x0, y0, w, h, top, bottom):
        for y in range(y0, y0 + h):
            t = (y - y0) / max(1, h - 1)
            self.rect(x0, y, w, 1, mix(top, bottom, t))

    def line(self, x0, y0, x1, y1, c):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.set(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), c)

    def disc(self, cx, cy, r, c, ring=None):
        for y in range(self.h):
            for x in range(self.w):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if ring is not None and r - ring <= d <= r:
                    self.set(x, y, c)
                elif ring is None and d <= r:
                    self.set(x, y, c)

    def rounded(self, x0, y0, w, h, radius, paint):
        """Calls paint(x, y) for every pixel inside a rounded rectangle."""
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                dx = max(x0 + radius - x - 0.5, 0, x + 0.5 - (x0 + w - radius))
                dy = max(y0 + radius - y - 0.5, 0, y + 0.5 - (y0 + h - radius))
                if dx * dx + dy * dy <= radius * radius:
                    paint(x, y)

    def text(self, x, y, s, c, scale=1):
        for ch in s:
            rows = FONT[ch]
            for ry, row in enumerate(rows):
                for rx, bit in enumerate(row):
                    if bit == "#":
                        self.rect(x + rx * scale, y + ry * scale, scale, scale, c)
            x += (len(rows[0]) + 1) * scale


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def lighter(c, amount):
    return mix(c, (255, 255, 255), amount)


def darker(c, amount):
    return mix(c, (0, 0, 0), amount)


# Just the letters the pictures need, 5 x 7 (narrow letters narrower).
FONT = {
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "l": ["##.", ".#.", ".#.", ".#.", ".#.", ".#.", "###"],
    "i": [".#.", "...", "##.", ".#.", ".#.", ".#.", "###"],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "n": [".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "b": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "####."],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    "t": [".#..", ".#..", "####", ".#..", ".#..", ".#..", "..##"],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
    "-": ["...", "...", "...", "###", "...", "...", "..."],
    " ": ["..", "..", "..", "..", "..", "..", ".."],
}

SKIN = (92, 93, 96)
WHITE = (255, 255, 255)
LEAF = (63, 190, 72)
LEAF_DARK = (31, 120, 44)

# ---------------------------------------------------------------------------
# The pictures.


def leaf(c, cx, cy, size):
    """A leaf: two arcs meeting at the tip, with its middle vein."""
    r = size * 0.62
    for y in range(c.h):
        for x in range(c.w):
            # Two discs offset across the leaf's axis (the diagonal) overlap
            # in a lens.
            u = (x + 0.5 - cx + y + 0.5 - cy) / 1.414
            v = (x + 0.5 - cx - (y + 0.5 - cy)) / 1.414
            off = size * 0.36
            if (u * u + (v - off) ** 2 <= r * r) and (u * u + (v + off) ** 2 <= r * r):
                c.set(x, y, mix(LEAF, LEAF_DARK, (u / size + 0.5) / 1.5))
    half = int(size * 0.32)
    c.line(int(cx - half), int(cy + half), int(cx + half), int(cy - half), LEAF_DARK)


def title_strip():
    c = Canvas(2, 70)
    c.vgradient(0, 0, 2, 70, (54, 55, 58), SKIN)
    c.rect(0, 0, 2, 1, (120, 121, 124))
    return c


def bottom_strip():
    c = Canvas(1, 15)
    c.vgradient(0, 0, 1, 15, SKIN, (58, 59, 62))
    return c


def logo():
    c = Canvas(156, 46)
    leaf(c, 22, 23, 34)
    # Bold: the letters drawn twice, one pixel apart.
    c.text(48, 16, "Folivane", WHITE, 2)
    c.text(49, 16, "Folivane", WHITE, 2)
    return c


def right_picture():
    c = Canvas(177, 21)
    c.text(2, 7, "PDF to e-book", (200, 201, 204), 1)
    for x in range(80, 177, 6):
        c.rounded(x, 8, 4, 4, 2, lambda px, py: c.set(px, py, LEAF))
    return c


def caption_button(w, kind, state):
    face = {"close": (176, 44, 40), "other": (72, 73, 77)}["close" if kind == "close" else "other"]
    if state == "hover":
        face = lighter(face, 0.25)
    elif state == "pressed":
        face = darker(face, 0.3)
    c = Canvas(w, 17)
    c.rounded(0, 0, w, 17, 3, lambda x, y: c.set(x, y, mix(lighter(face, 0.2), face, y / 16)))
    mid = w // 2
    if kind == "close":
        for d in range(-4, 5):
            c.rect(mid + d, 8 + d, 2, 1, WHITE)
            c.rect(mid + d, 8 - d, 2, 1, WHITE)
    elif kind == "maximize":
        c.frame(mid - 5, 3, 10, 10, WHITE)
        c.rect(mid - 5, 4, 10, 1, WHITE)
    else:
        c.rect(mid - 5, 11, 10, 2, WHITE)
    return c


def skin_button(w, h, state):
    top, bottom = (122, 124, 128), (70, 71, 75)
    if state == "hover":
        top, bottom = lighter(top, 0.15), lighter(bottom, 0.15)
    elif state == "pressed":
        top, bottom = (52, 53, 56), (96, 97, 101)
    elif state == "disabled":
        top, bottom = (110, 110, 112), (104, 104, 106)
    border = (40, 41, 44) if state != "disabled" else (90, 90, 92)
    c = Canvas(w, h)
    c.rounded(0, 0, w, h, 4, lambda x, y: c.set(x, y, border))
    c.rounded(1, 1, w - 2, h - 2, 3, lambda x, y: c.set(x, y, mix(top, bottom, (y - 1) / (h - 3))))
    return c


def radio(on):
    c = Canvas(16, 16)
    c.disc(8, 8, 7, (40, 41, 44))
    c.disc(8, 8, 6, (236, 236, 238))
    c.disc(8, 8, 6, (150, 151, 155), ring=1)
    if on:
        c.disc(8, 8, 3.2, (199, 7, 7))
    return c


def help_button(state):
    c = skin_button(22, 22, state)
    c.text(8, 7, "?", WHITE, 1)
    return c


def icon():
    c = Canvas(32, 32)
    c.rounded(0, 0, 32, 32, 6, lambda x, y: c.set(x, y, mix((110, 112, 116), SKIN, y / 31)))
    leaf(c, 16, 16, 24)
    return c


def page(c, x0, y0, w, h):
    c.rect(x0, y0, w, h, (250, 250, 250))
    c.frame(x0, y0, w, h, (90, 90, 90))


def desktop():
    c = Canvas(32, 32)
    c.rect(2, 4, 28, 19, (60, 60, 64))
    c.vgradient(4, 6, 24, 15, (90, 150, 220), (40, 90, 170))
    c.rect(13, 23, 6, 4, (110, 110, 114))
    c.rect(8, 27, 16, 2, (80, 80, 84))
    return c


def system():
    c = Canvas(16, 16)
    c.disc(8, 8, 7, (110, 112, 118))
    for x, y in [(8, 0), (8, 15), (0, 8), (15, 8), (2, 2), (13, 2), (2, 13), (13, 13)]:
        c.rect(x - 1, y - 1, 2, 2, (110, 112, 118))
    c.disc(8, 8, 3, (230, 230, 232))
    return c


def theme():
    c = Canvas(32, 32)
    c.disc(16, 16, 14, (214, 180, 120))
    for (x, y), col in zip([(10, 10), (18, 8), (23, 15), (9, 19)],
                           [(200, 30, 30), (40, 120, 220), (50, 170, 60), (240, 200, 40)]):
        c.disc(x, y, 3, col)
    c.disc(20, 22, 3.5, None)
    return c


def installer():
    c = Canvas(32, 32)
    c.rect(4, 14, 24, 15, (170, 120, 70))
    c.frame(4, 14, 24, 15, (110, 70, 40))
    c.rect(13, 3, 6, 10, (40, 120, 220))
    for d in range(6):
        c.rect(10 + d, 13 + d, 12 - 2 * d, 1, (40, 120, 220))
    return c


def script():
    c = Canvas(32, 32)
    page(c, 6, 2, 20, 28)
    for i, w in enumerate([12, 9, 14, 7, 11, 13, 8]):
        c.rect(9 + (3 if i in (2, 3, 4) else 0), 6 + i * 3, w - (3 if i in (2, 3, 4) else 0), 1,
               (60, 90, 160) if i % 2 else (70, 70, 70))
    return c


def pictures():
    out = {
        # The options dialog's pictures.
        "preferences-desktop.xpm": desktop(),
        "preferences-system.xpm": system(),
        "preferences-desktop-theme.xpm": theme(),
        "system-installer.xpm": installer(),
        "text-x-script.xpm": script(),
        # The window icon.
        "folivane.xpm": icon(),
        # The skinned main window.
        "skin_title.xpm": title_strip(),
        "skin_bottom.xpm": bottom_strip(),
        "skin_logo.xpm": logo(),
        "skin_right.xpm": right_picture(),
        "skin_radio_on.xpm": radio(True),
        "skin_radio_off.xpm": radio(False),
    }
    for state in ("normal", "hover", "pressed"):
        out["skin_close_%s.xpm" % state] = caption_button(38, "close", state)
        out["skin_maximize_%s.xpm" % state] = caption_button(19, "maximize", state)
        out["skin_minimize_%s.xpm" % state] = caption_button(19, "minimize", state)
        out["skin_help_%s.xpm" % state] = help_button(state)
    for state in ("normal", "hover", "pressed", "disabled"):
        out["skin_button_%s.xpm" % state] = skin_button(67, 22, state)
    return out


# ---------------------------------------------------------------------------
# Output.

CODE_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#$%&*+-=@^~"


def xpm_lines(c):
    """The XPM strings of a canvas: header, colours, rows."""
    colours = []
    index = {}
    for row in c.px:
        for p in row:
            if p not in index:
                index[p] = len(colours)
                colours.append(p)
    cpp = 1 if len(colours) <= len(CODE_CHARS) else 2

    def code(i):
        if cpp == 1:
            return CODE_CHARS[i]
        return CODE_CHARS[i // len(CODE_CHARS)] + CODE_CHARS[i % len(CODE_CHARS)]

    lines = ["%d %d %d %d" % (c.w, c.h, len(colours), cpp)]
    for i, p in enumerate(colours):
        lines.append("%s c %s" % (code(i), "None" if p is None else "#%02X%02X%02X" % p))
    for row in c.px:
        lines.append("".join(code(index[p]) for p in row))
    return lines


def c_array(name, lines, storage="static "):
    body = ",\n".join('    "%s"' % line for line in lines)
    return "%sconst char* const %s[] = {\n%s};\n" % (storage, name, body)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    xrc_path, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    pics = pictures()

    parts = ["// Generated by ui/resources/make_resources.py; do not edit.\n",
             '#include "embedded_resources.h"\n\nnamespace {\n\n']
    table = []
    for n, name in enumerate(sorted(pics)):
        lines = xpm_lines(pics[name])
        ident = "kXpm%d" % n
        with open(os.path.join(out_dir, name), "w") as f:
            f.write("/* XPM */\n" + c_array(name.replace("-", "_").replace(".", "_"), lines))
        parts.append(c_array(ident, lines, "") + "\n")
        table.append('    {"%s", %s},\n' % (name, ident))

    with open(xrc_path, "rb") as f:
        xrc = f.read()
    # Wrapped every 16 bytes to keep the lines short.
    chunks = [",".join("0x%02x" % b for b in xrc[i:i + 16]) for i in range(0, len(xrc), 16)]
    parts.append("const unsigned char kXrc[] = {\n" + ",\n".join(chunks) + "};\n\n")
    parts.append("}  // namespace\n\n")
    parts.append("const EmbeddedXpm kEmbeddedXpms[] = {\n" + "".join(table) + "};\n")
    parts.append("const size_t kEmbeddedXpmCount = %d;\n\n" % len(table))
    parts.append("const unsigned char* const kMainFrameXrc = kXrc;\n")
    parts.append("const size_t kMainFrameXrcSize = sizeof(kXrc);\n")

    target = os.path.join(out_dir, "embedded_data.cpp")
    text = "".join(parts)
    # Rewritten only when it changed, so a rerun does not force a rebuild.
    if not os.path.exists(target) or open(target).read() != text:
        with open(target, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
