#!/usr/bin/env python3
"""make screenshots: pictures of the real program for the README.

Lays the demo board out, runs BUILD_DIR/kapsul on it in a tmux pane of 80x24, and
captures the main screen, the message viewer and the header editor with
`capture-pane -e`. Each capture becomes an SVG of the cells as the terminal shows them:
the glyphs tmux holds (code page 437 as UTF-8) and the terminal colours the program
chose, painted with xterm's default palette.

usage: screenshots.py BUILD_DIR [OUT_DIR]   (OUT_DIR: docs/screenshots)
"""

import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

COLS, ROWS = 80, 24
CELL_W, CELL_H, FONT_SIZE = 10, 20, 16

# xterm's default colours 0-15.
PALETTE = [
    "#000000", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd", "#00cdcd", "#e5e5e5",
    "#7f7f7f", "#ff0000", "#00ff00", "#ffff00", "#5c5cff", "#ff00ff", "#00ffff", "#ffffff",
]
# The program takes the terminal's default colours to be light grey on black.
DEFAULT_FG, DEFAULT_BG = 7, 0


def colour_256(n):
    if n < 16:
        return PALETTE[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return "#%02x%02x%02x" % (steps[n // 36], steps[n // 6 % 6], steps[n % 6])
    v = 8 + (n - 232) * 10
    return "#%02x%02x%02x" % (v, v, v)


class Rendition:
    def __init__(self):
        self.fg = None  # "#rrggbb" or None for the default
        self.bg = None
        self.bold = False
        self.reverse = False

    def colours(self):
        fg = self.fg or PALETTE[DEFAULT_FG]
        bg = self.bg or PALETTE[DEFAULT_BG]
        return (bg, fg) if self.reverse else (fg, bg)


# The SGR numbers that set one colour: the attribute and the colour (None: the default).
SGR_COLOURS = {39: ("fg", None), 49: ("bg", None)}
for _n in range(8):
    SGR_COLOURS[30 + _n] = ("fg", PALETTE[_n])
    SGR_COLOURS[90 + _n] = ("fg", PALETTE[8 + _n])
    SGR_COLOURS[40 + _n] = ("bg", PALETTE[_n])
    SGR_COLOURS[100 + _n] = ("bg", PALETTE[8 + _n])


def apply_sgr(r, params):
    p = [int(x.split(":")[0]) if x.split(":")[0] else 0 for x in params.split(";")] if params else [0]
    i = 0
    while i < len(p):
        v = p[i]
        if v == 0:
            r.__init__()
        elif v == 1:
            r.bold = True
        elif v == 22:
            r.bold = False
        elif v == 7:
            r.reverse = True
        elif v == 27:
            r.reverse = False
        elif v in SGR_COLOURS:
            setattr(r, *SGR_COLOURS[v])
        elif v in (38, 48) and i + 1 < len(p):
            if p[i + 1] == 5 and i + 2 < len(p):
                c = colour_256(p[i + 2])
                i += 2
            elif p[i + 1] == 2 and i + 4 < len(p):
                c = "#%02x%02x%02x" % tuple(p[i + 2:i + 5])
                i += 4
            else:
                c = None
            if v == 38:
                r.fg = c
            else:
                r.bg = c
        i += 1


CSI = re.compile(r"\x1b\[([0-9;:?]*)([@-~])")


def parse_capture(text):
    """Cells [row][col] = (glyph, fg, bg, bold) from `capture-pane -e -p -N`."""
    r = Rendition()
    rows = []
    for line in text.split("\n")[:ROWS]:
        cells = []
        i = 0
        while i < len(line):
            if line[i] == "\x1b":
                m = CSI.match(line, i)
                if m:
                    if m.group(2) == "m":
                        apply_sgr(r, m.group(1))
                    i = m.end()
                    continue
                i += 1
                continue
            fg, bg = r.colours()
            cells.append((line[i], fg, bg, r.bold))
            i += 1
        rows.append(cells[:COLS])
    while len(rows) < ROWS:
        rows.append([])
    # tmux leaves blanks in the default colours off the end of a line.
    blank = (" ",) + Rendition().colours() + (False,)
    return [row + [blank] * (COLS - len(row)) for row in rows]


def runs(row, key):
    """Runs of neighbouring cells with the same key: (start, end, [cells])."""
    start = 0
    for x in range(1, COLS + 1):
        if x == COLS or key(row[x]) != key(row[start]):
            yield start, x, row[start:x]
            start = x


# Box drawing as lines, so frames join whatever font the viewer has: each character's
# arms (up, down, left, right), 1 a single line, 2 a double one.
BOX = {
    "─": (0, 0, 1, 1), "│": (1, 1, 0, 0), "┌": (0, 1, 0, 1), "┐": (0, 1, 1, 0),
    "└": (1, 0, 0, 1), "┘": (1, 0, 1, 0), "├": (1, 1, 0, 1), "┤": (1, 1, 1, 0),
    "┬": (0, 1, 1, 1), "┴": (1, 0, 1, 1), "┼": (1, 1, 1, 1),
    "═": (0, 0, 2, 2), "║": (2, 2, 0, 0), "╔": (0, 2, 0, 2), "╗": (0, 2, 2, 0),
    "╚": (2, 0, 0, 2), "╝": (2, 0, 2, 0), "╠": (2, 2, 0, 2), "╣": (2, 2, 2, 0),
    "╦": (0, 2, 2, 2), "╩": (2, 0, 2, 2), "╬": (2, 2, 2, 2),
    "╒": (0, 1, 0, 2), "╓": (0, 2, 0, 1), "╕": (0, 1, 2, 0), "╖": (0, 2, 1, 0),
    "╘": (1, 0, 0, 2), "╙": (2, 0, 0, 1), "╛": (1, 0, 2, 0), "╜": (2, 0, 1, 0),
    "╞": (1, 1, 0, 2), "╟": (2, 2, 0, 1), "╡": (1, 1, 2, 0), "╢": (2, 2, 1, 0),
    "╤": (0, 1, 2, 2), "╥": (0, 2, 1, 1), "╧": (1, 0, 2, 2), "╨": (2, 0, 1, 1),
    "╪": (1, 1, 2, 2), "╫": (2, 2, 1, 1),
}
# Block elements as filled parts of the cell: (x, y, width, height) in cell fractions,
# and the shades as the foreground over the background.
BLOCKS = {
    "█": (0, 0, 1, 1), "▀": (0, 0, 1, 0.5), "▄": (0, 0.5, 1, 0.5),
    "▌": (0, 0, 0.5, 1), "▐": (0.5, 0, 0.5, 1),
}
SHADES = {"░": 0.25, "▒": 0.5, "▓": 0.75}
GAP = 2  # half the distance between the two lines of a double arm


def box_lines(ch, x, y):
    """Line segments (x1, y1, x2, y2) drawing a box character in the cell at x, y."""
    up, down, left, right = BOX[ch]
    cx, cy = x + CELL_W / 2, y + CELL_H / 2
    ends = {"u": y, "d": y + CELL_H, "l": x, "r": x + CELL_W}
    vert = up or down
    horiz = left or right
    segs = []
    # A corner of two double arms: an outer and an inner bend.
    if sorted((up, down, left, right)) == [0, 0, 2, 2] and vert and horiz:
        v = 1 if down else -1
        h = 1 if right else -1
        vy = ends["d" if down else "u"]
        hx = ends["r" if right else "l"]
        for side in (-1, 1):
            px, py = cx + side * h * GAP, cy + side * v * GAP
            segs.append((px, py, px, vy))
            segs.append((px, py, hx, py))
        return segs
    for arm, weight in (("u", up), ("d", down), ("l", left), ("r", right)):
        if not weight:
            continue
        across = horiz if arm in "ud" else vert
        # A double arm runs to the far line of a crossing arm, a single one to its centre.
        reach = GAP if across == 2 or (weight == 2 and across) else 0
        offsets = (0,) if weight == 1 else (-GAP, GAP)
        for o in offsets:
            if arm in "ud":
                y0 = cy - reach if arm == "d" else cy + reach
                segs.append((cx + o, y0, cx + o, ends[arm]))
            else:
                x0 = cx - reach if arm == "r" else cx + reach
                segs.append((x0, cy + o, ends[arm], cy + o))
    return segs


def to_svg(cells, title):
    w, h = COLS * CELL_W, ROWS * CELL_H
    out = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">' % (w, h, w, h),
        "<title>%s</title>" % html.escape(title),
        '<rect width="%d" height="%d" fill="%s"/>' % (w, h, PALETTE[DEFAULT_BG]),
    ]
    for y, row in enumerate(cells):
        for x0, x1, _ in runs(row, lambda c: c[2]):
            if row[x0][2] != PALETTE[DEFAULT_BG]:
                out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
                           % (x0 * CELL_W, y * CELL_H, (x1 - x0) * CELL_W, CELL_H, row[x0][2]))
    # Blocks, shades and lines.
    lines = {}
    for y, row in enumerate(cells):
        for x, (ch, fg, bg, _) in enumerate(row):
            px, py = x * CELL_W, y * CELL_H
            if ch in BLOCKS:
                bx, by, bw, bh = BLOCKS[ch]
                out.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                           % (px + bx * CELL_W, py + by * CELL_H, bw * CELL_W, bh * CELL_H, fg))
            elif ch in SHADES:
                out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s" fill-opacity="%g"/>'
                           % (px, py, CELL_W, CELL_H, fg, SHADES[ch]))
            elif ch in BOX:
                lines.setdefault(fg, []).extend(box_lines(ch, px, py))
    for fg, segs in lines.items():
        d = "".join("M%g %gL%g %g" % s for s in segs)
        out.append('<path d="%s" stroke="%s" stroke-width="1.5" stroke-linecap="square" fill="none"/>' % (d, fg))
    out.append('<g font-family="DejaVu Sans Mono, Menlo, Consolas, monospace" font-size="%d" '
               'xml:space="preserve">' % FONT_SIZE)
    drawn = set(BOX) | set(BLOCKS) | set(SHADES)
    for y, row in enumerate(cells):
        baseline = y * CELL_H + CELL_H - 5
        text_cells = [(c[0] if c[0] not in drawn else " ",) + c[1:] for c in row]
        for x0, x1, run in runs(text_cells, lambda c: (c[1], c[3], c[0] == " ")):
            text = "".join(c[0] for c in run)
            if not text.strip():
                continue
            # Each run is held to its cells, whatever the font's advance.
            weight = ' font-weight="bold"' if run[0][3] else ""
            out.append('<text x="%d" y="%d" fill="%s"%s textLength="%d" lengthAdjust="spacingAndGlyphs">%s</text>'
                       % (x0 * CELL_W, baseline, run[0][1], weight, (x1 - x0) * CELL_W, html.escape(text)))
    out.append("</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


class Tmux:
    def __init__(self, argv, cwd):
        self.socket = "kapsul-shots-%d" % os.getpid()
        env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "TMUX_PANE", "LANG", "LC_ALL", "LC_CTYPE")}
        env["LC_ALL"] = env["LANG"] = "C.UTF-8"
        self.env = env
        command = "exec " + " ".join("'" + a.replace("'", "'\\''") + "'" for a in argv)
        self.run("-f", "/dev/null", "start-server", ";",
                 "set-option", "-g", "status", "off", ";",
                 "set-option", "-s", "escape-time", "0", ";",
                 "set-option", "-g", "default-terminal", "tmux-256color", ";",
                 "new-session", "-d", "-x", str(COLS), "-y", str(ROWS), "-c", cwd,
                 "-e", "LC_ALL=C.UTF-8", command)

    def run(self, *args):
        return subprocess.run(["tmux", "-u", "-L", self.socket] + list(args), env=self.env,
                              check=True, capture_output=True, text=True).stdout

    def send(self, *keys):
        self.run("send-keys", "-t", "0", *keys)

    def capture(self):
        return self.run("capture-pane", "-e", "-p", "-N", "-t", "0")

    def wait_for(self, text, timeout=10):
        """The capture once it shows the text and has stopped changing."""
        end = time.monotonic() + timeout
        last = None
        while time.monotonic() < end:
            shot = self.capture()
            plain = CSI.sub("", shot)
            if text in plain and shot == last:
                return shot
            last = shot if text in plain else None
            time.sleep(0.1)
        raise SystemExit("screenshots: the screen never showed %r:\n%s" % (text, CSI.sub("", self.capture())))

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env, capture_output=True)


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    build = os.path.abspath(sys.argv[1])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = os.path.abspath(sys.argv[2]) if len(sys.argv) == 3 else os.path.join(root, "docs", "screenshots")
    if shutil.which("tmux") is None:
        raise SystemExit("screenshots: tmux is missing (tools/deps.sh installs it)")
    os.makedirs(out_dir, exist_ok=True)

    with tempfile.TemporaryDirectory() as tmp:
        board = os.path.join(tmp, "demo")
        subprocess.run([os.path.join(build, "mkpkt"), "board", board], check=True)
        t = Tmux([os.path.join(build, "kapsul"), ".1", "demo"], board)
        try:
            shots = []
            shots.append(("main", "KAPSUL: the packet list", t.wait_for("Network Packet Editor")))
            t.send("Enter")
            shots.append(("viewer", "KAPSUL: reading a message", t.wait_for("PgUp back, any other key: next")))
            t.send("q")
            t.wait_for("Network Packet Editor")
            t.send("Down", "Down", "M-e")
            shots.append(("edithdr", "KAPSUL: the header editor", t.wait_for("ENTER or TAB")))
            t.send("C-a")
            t.wait_for("Network Packet Editor")
            t.send("q")
        finally:
            t.close()

    for name, title, shot in shots:
        path = os.path.join(out_dir, name + ".svg")
        with open(path, "w", encoding="utf-8") as f:
            f.write(to_svg(parse_capture(shot), title))
        print(path)


if __name__ == "__main__":
    main()
