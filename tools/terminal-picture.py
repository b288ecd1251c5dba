#!/usr/bin/env python3
"""Makes the README's picture of terminal play: runs the program in a tmux
pane of 140x60 cells, walks a few steps, reads the pane back with its colours
(tmux capture-pane -e) and draws each character cell as 8x16 pixels, the way
a terminal shows it: a half block's upper half in its foreground colour, the
lower half in its background colour.

Usage: tools/terminal-picture.py [BINARY] [OUTPUT.png]
"""
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import time
import zlib

COLUMNS, ROWS = 140, 60
CELL_W, CELL_H = 8, 16
PICTURE_ROWS = 53  # the rows of cells the page in use takes
KEYS = " kkkkkkkkkkkkllllllll"  # the walk of docs/walk.png

PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
DEFAULT_BG, DEFAULT_FG = 0x1C1C1C, 0xC0C0C0  # the terminal's own colours


def ansi_to_palette(i):
    """The 16 standard colours order red, green, blue the other way round."""
    return (i & 8) | (i & 1) << 2 | (i & 2) | (i & 4) >> 2


def colour(setting, bold):
    kind, value = setting
    if kind == "rgb":
        return value
    if kind == "index" and value < 16:
        if bold and value < 8:
            value += 8
        return PALETTE[ansi_to_palette(value)]
    return None


def parse(capture):
    """Cells of the capture: (glyph, fg, bg), fg and bg as 0xRRGGBB."""
    cells = [[(" ", DEFAULT_FG, DEFAULT_BG)] * COLUMNS for _ in range(ROWS)]
    fg, bg, bold = ("none", 0), ("none", 0), False
    for row, line in enumerate(capture.split("\n")[:ROWS]):
        column = 0
        for part in re.split(r"(\x1b\[[0-9;:]*m)", line):
            if part.startswith("\x1b["):
                params = [int(p) if p else 0 for p in re.split(r"[;:]", part[2:-1])] or [0]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        fg, bg, bold = ("none", 0), ("none", 0), False
                    elif p == 1:
                        bold = True
                    elif p == 22:
                        bold = False
                    elif 30 <= p <= 37:
                        fg = ("index", p - 30)
                    elif 90 <= p <= 97:
                        fg = ("index", p - 90 + 8)
                    elif 40 <= p <= 47:
                        bg = ("index", p - 40)
                    elif 100 <= p <= 107:
                        bg = ("index", p - 100 + 8)
                    elif p == 39:
                        fg = ("none", 0)
                    elif p == 49:
                        bg = ("none", 0)
                    elif p in (38, 48) and i + 4 < len(params) and params[i + 1] == 2:
                        c = ("rgb", params[i + 2] << 16 | params[i + 3] << 8 | params[i + 4])
                        fg, bg = (c, bg) if p == 38 else (fg, c)
                        i += 4
                    i += 1
                continue
            for ch in part:
                if column < COLUMNS:
                    f = colour(fg, bold)
                    b = colour(bg, False)
                    cells[row][column] = (ch, DEFAULT_FG if f is None else f, DEFAULT_BG if b is None else b)
                column += 1
    return cells


def render(cells):
    rows = []
    for line in cells:
        pixel_rows = [bytearray() for _ in range(CELL_H)]
        for glyph, fg, bg in line:
            if glyph == "\u2580":
                upper, lower = fg, bg
            elif glyph == "\u2584":
                upper, lower = bg, fg
            elif glyph == "\u2588":
                upper, lower = fg, fg
            elif glyph == " ":
                upper, lower = bg, bg
            else:
                sys.exit(f"unexpected character {glyph!r} on the graphics screen")
            for y in range(CELL_H):
                c = upper if y < CELL_H // 2 else lower
                pixel_rows[y] += bytes((c >> 16, c >> 8 & 255, c & 255)) * CELL_W
        rows.extend(pixel_rows)
    return rows


def write_png(path, rows):
    width, height = len(rows[0]) // 3, len(rows)
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path + ".tmp", "wb") as f:
        f.write(png)
    os.replace(path + ".tmp", path)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/default/telvora"))
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "docs/terminal.png")
    with tempfile.TemporaryDirectory(prefix="telvora-pic-") as work:
        tmux = ["tmux", "-u", "-S", os.path.join(work, "sock"), "-f", "/dev/null"]
        command = f"TERM=tmux-256color COLORTERM=truecolor {shlex.quote(binary)} --terminal; sleep 60"
        subprocess.run(tmux + ["new-session", "-d", "-s", "pic", "-x", str(COLUMNS), "-y", str(ROWS), command],
                       check=True)
        try:
            time.sleep(1)
            for key in KEYS:
                subprocess.run(tmux + ["send-keys", "-t", "pic", "-l", key], check=True)
                time.sleep(0.05)
            time.sleep(1)
            capture = subprocess.run(tmux + ["capture-pane", "-p", "-e", "-N", "-t", "pic"], check=True,
                                     capture_output=True, text=True).stdout
        finally:
            subprocess.run(tmux + ["kill-server"], check=False)
    # The picture's rows; the status line below them is text.
    write_png(output, render(parse(capture)[:PICTURE_ROWS]))
    print(f"wrote {output}")


if __name__ == "__main__":
    main()
