#!/usr/bin/env python3
"""Draws the 2-D tools' cursor images (mainapp/res/cursors/<id>.png).

Each cursor is 32 x 32: white strokes with a black rim, transparent elsewhere.
The hot spot goes into the PNG as the text keys "HotSpotX" and "HotSpotY",
which CursorShape reads. Standard library only; run it again after changing
a drawing: python3 scripts/draw-tool-cursors.py
"""
import math
import os
import struct
import zlib

SIZE = 32


class Canvas:
    def __init__(self):
        self.on = set()

    def dot(self, x, y, r=0.0):
        for yy in range(int(y - r) - 1, int(y + r) + 2):
            for xx in range(int(x - r) - 1, int(x + r) + 2):
                if (xx - x) ** 2 + (yy - y) ** 2 <= r * r + 0.25 and 0 <= xx < SIZE and 0 <= yy < SIZE:
                    self.on.add((xx, yy))

    def line(self, x0, y0, x1, y1, r=0.0):
        n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(n + 1):
            t = i / n
            self.dot(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), r)

    def ring(self, cx, cy, radius, r=0.0, rx=None):
        rx = radius if rx is None else rx
        for i in range(360):
            a = math.radians(i)
            self.dot(round(cx + rx * math.cos(a)), round(cy + radius * math.sin(a)), r)

    def polyline(self, pts, r=0.0, closed=False):
        seq = pts + [pts[0]] if closed else pts
        for (x0, y0), (x1, y1) in zip(seq, seq[1:]):
            self.line(x0, y0, x1, y1, r)

    def fill_rows(self, rows, x0=0, y0=0):
        """Pixels given as text rows ('#' set)."""
        for j, row in enumerate(rows):
            for i, c in enumerate(row):
                if c == '#':
                    self.on.add((x0 + i, y0 + j))

    def pixels(self):
        rim = set()
        for (x, y) in self.on:
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    p = (x + dx, y + dy)
                    if p not in self.on and 0 <= p[0] < SIZE and 0 <= p[1] < SIZE:
                        rim.add(p)
        out = []
        for y in range(SIZE):
            row = bytearray()
            for x in range(SIZE):
                if (x, y) in self.on:
                    row += bytes((255, 255, 255, 255))
                elif (x, y) in rim:
                    row += bytes((0, 0, 0, 255))
                else:
                    row += bytes((0, 0, 0, 0))
            out.append(bytes(row))
        return out


def write_png(path, rows, hot):
    def chunk(kind, data):
        c = struct.pack('>I', len(data)) + kind + data
        return c + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b''.join(b'\0' + r for r in rows)
    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b'tEXt', b'HotSpotX\0' + str(hot[0]).encode())
    png += chunk(b'tEXt', b'HotSpotY\0' + str(hot[1]).encode())
    png += chunk(b'IDAT', zlib.compress(raw, 9))
    png += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


def crosshair(c):
    # The picking cross of the selection and measuring tools; hot spot (7, 7).
    c.line(7, 0, 7, 4)
    c.line(7, 10, 7, 14)
    c.line(0, 7, 4, 7)
    c.line(10, 7, 14, 7)
    return (7, 7)


def magnifier(c, plus):
    c.ring(11, 11, 8)
    c.line(17, 17, 27, 27, 1.2)
    c.line(7, 11, 15, 11)
    if plus:
        c.line(11, 7, 11, 15)
    return (11, 11)


HAND = [
    "......##..........",
    "....##.###........",
    "...#..#..#.##.....",
    "...#..#..##..#....",
    "...#..#..#...#.##.",
    "....#.#..#..#.#..#",
    "....#..#.#..#.#..#",
    ".##.#..........#.#",
    "#..##............#",
    "#....#..........#.",
    ".#..............#.",
    "..#.............#.",
    "..#............#..",
    "...#...........#..",
    "....#.........#...",
    ".....#........#...",
    ".....#........#...",
]

FIST = [
    "....##.##.##......",
    "...#..#..#..##....",
    "...#..#..#..#.#...",
    "..##.........#.#..",
    ".#..#..........#..",
    ".#..............#.",
    "..#.............#.",
    "..#............#..",
    "...#...........#..",
    "....#.........#...",
    ".....#........#...",
    ".....#........#...",
]


def draw(cid):
    c = Canvas()
    if cid == 8192:    # zoom out
        hot = magnifier(c, False)
    elif cid == 8197:  # zoom in
        hot = magnifier(c, True)
    elif cid == 8199:  # hand, idle
        c.fill_rows(HAND, 7, 7)
        hot = (16, 16)
    elif cid == 8200:  # hand, dragging
        c.fill_rows(FIST, 7, 10)
        hot = (16, 16)
    elif cid == 8198:  # line selection
        hot = crosshair(c)
        c.line(14, 28, 28, 14, 0.6)
        c.dot(14, 28, 1.5)
        c.dot(28, 14, 1.5)
    elif cid == 8201:  # region (polygon) selection
        hot = crosshair(c)
        c.polyline([(14, 16), (28, 13), (25, 28), (17, 24)], 0.5, closed=True)
    elif cid == 8202:  # rectangle selection
        hot = crosshair(c)
        for x in range(14, 29, 3):
            c.line(x, 14, min(x + 1, 28), 14)
            c.line(x, 28, min(x + 1, 28), 28)
        for y in range(14, 29, 3):
            c.line(14, y, 14, min(y + 1, 28))
            c.line(28, y, 28, min(y + 1, 28))
    elif cid == 8203:  # orthogonal measure
        hot = crosshair(c)
        c.line(15, 14, 15, 28, 0.5)
        c.line(15, 28, 29, 28, 0.5)
        c.polyline([(15, 23), (20, 23), (20, 28)])
    elif cid == 8204:  # circle and ellipse selection
        hot = crosshair(c)
        c.ring(21, 21, 7, 0.5)
    elif cid == 4102:  # line measure: a ruler
        hot = crosshair(c)
        c.line(13, 28, 29, 12, 0.5)
        for i in range(5):
            x, y = 15 + 3 * i, 26 - 3 * i
            c.line(x, y, x - 2, y - 2)
    else:
        raise ValueError(cid)
    return c.pixels(), hot


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', 'mainapp', 'res', 'cursors')
    os.makedirs(out, exist_ok=True)
    for cid in (4102, 8192, 8197, 8198, 8199, 8200, 8201, 8202, 8203, 8204):
        rows, hot = draw(cid)
        write_png(os.path.join(out, '%d.png' % cid), rows, hot)


if __name__ == '__main__':
    main()
