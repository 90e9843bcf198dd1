#!/usr/bin/env python3
"""Run by the target web (cmake/web.cmake): draws the page's icon, a 3x3 matrix of light cells on
black, as icon.svg and as the PNGs icon-192.png and icon-512.png that an installed page needs. The
cells stay inside the middle circle of four fifths of the width, which a launcher that cuts the
icon to its own shape keeps. The same drawing gives the same bytes on every machine.

Usage: web_icons.py OUTPUT_FOLDER"""
import os
import struct
import sys
import zlib

BACKGROUND = (0, 0, 0)
CELL = (232, 232, 232)
MARKED = (80, 200, 120)  # one cell, as a number picked at random
# The cells in hundredths of the width: three of 12 with gaps of 4, from 28 to 72.
CELLS = [(28 + 16 * column, 28 + 16 * row, MARKED if (row, column) == (1, 2) else CELL)
         for row in range(3) for column in range(3)]
SIZE = 12


def svg():
    cells = "".join(f'<rect x="{x}" y="{y}" width="{SIZE}" height="{SIZE}" rx="1.5" '
                    f'fill="#{"%02x%02x%02x" % colour}"/>' for x, y, colour in CELLS)
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">'
            f'<rect width="100" height="100" fill="#000000"/>{cells}</svg>\n')


def png(width):
    rows = []
    for py in range(width):
        y = (py + 0.5) * 100 / width
        row = bytearray([0])  # each row unfiltered
        for px in range(width):
            x = (px + 0.5) * 100 / width
            colour = BACKGROUND
            for cx, cy, cell in CELLS:
                if cx <= x < cx + SIZE and cy <= y < cy + SIZE:
                    colour = cell
            row += bytes(colour)
        rows.append(bytes(row))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", width, width, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "icon.svg"), "w", encoding="ascii") as out:
    out.write(svg())
for width in (192, 512):
    with open(os.path.join(folder, f"icon-{width}.png"), "wb") as out:
        out.write(png(width))
