#!/usr/bin/python3
"""Writes the placeholder pictures of libraries/image/resource/image/: the icons shown in place of a picture
while it loads ("placeholder.png"), when it is corrupt ("broken.png"), when its file cannot be reached
("unreachable.png"), when its format is not supported ("unknown.png"), and a background tile
("background.png"), each also in a monochrome form ("-m").

The icons are drawn here pixel by pixel and written as 8-bit RGBA PNG files with the standard library alone.

Regenerate with: libraries/image/tools/gen_placeholders.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resource", "image")

SIDE = 20
CLEAR = (0, 0, 0, 0)
FRAME = (96, 96, 96, 255)
PAPER = (236, 236, 236, 255)
SKY = (150, 190, 230, 255)
HILL = (90, 150, 80, 255)
SUN = (240, 200, 60, 255)
RED = (200, 40, 40, 255)
INK = (40, 40, 40, 255)

# A 5 by 7 question mark.
QUESTION = [
    ".###.",
    "#...#",
    "....#",
    "...#.",
    "..#..",
    ".....",
    "..#..",
]


def canvas(colour=CLEAR):
    return [[colour] * SIDE for _ in range(SIDE)]


def framed():
    """A sheet of paper with a grey frame, the base of every icon."""
    p = canvas()
    for y in range(1, SIDE - 1):
        for x in range(1, SIDE - 1):
            edge = x in (1, SIDE - 2) or y in (1, SIDE - 2)
            p[y][x] = FRAME if edge else PAPER
    return p


def picture(p):
    """A small landscape: sky, a sun and a hill."""
    for y in range(3, 15):
        for x in range(3, SIDE - 3):
            p[y][x] = SKY
    for y in range(5, 8):
        for x in range(12, 15):
            p[y][x] = SUN
    for x in range(3, SIDE - 3):
        top = 14 - min(x - 3, SIDE - 4 - x) // 2
        for y in range(top, 15):
            p[y][x] = HILL
    return p


def cross(p, colour):
    for i in range(4, SIDE - 4):
        for d in (0, 1):
            p[i][i + d - 1 if i + d - 1 >= 0 else 0] = colour
            p[i][SIDE - 1 - i - d + 1 if SIDE - i - d < SIDE else SIDE - 1] = colour
    return p


def slashed_circle(p, colour):
    c = (SIDE - 1) / 2.0
    for y in range(SIDE):
        for x in range(SIDE):
            r = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if 5.5 <= r <= 7.0 or (abs((x - c) + (y - c)) <= 0.8 and r <= 6.5):
                p[y][x] = colour
    return p


def question(p, colour):
    ox, oy = (SIDE - 10) // 2, (SIDE - 14) // 2
    for row, line in enumerate(QUESTION):
        for col, ch in enumerate(line):
            if ch == "#":
                for dy in (0, 1):
                    for dx in (0, 1):
                        p[oy + 2 * row + dy][ox + 2 * col + dx] = colour
    return p


def background():
    """A light checked tile."""
    p = canvas()
    for y in range(SIDE):
        for x in range(SIDE):
            p[y][x] = (224, 224, 224, 255) if ((x // 5) + (y // 5)) % 2 == 0 else (244, 244, 244, 255)
    return p


def mono(p):
    out = []
    for row in p:
        line = []
        for r, g, b, a in row:
            v = (r * 77 + g * 150 + b * 29) >> 8
            line.append((v, v, v, a))
        out.append(line)
    return out


def png(pixels):
    raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *px) for px in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


ICONS = {
    "placeholder": lambda: picture(framed()),
    "broken": lambda: cross(picture(framed()), RED),
    "unreachable": lambda: slashed_circle(framed(), RED),
    "unknown": lambda: question(framed(), INK),
    "background": background,
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, draw in ICONS.items():
        pixels = draw()
        forms = [(name, pixels)]
        if name != "background":
            forms.append((name + "-m", mono(pixels)))
        for file_name, p in forms:
            data = png(p)
            with open(os.path.join(OUT, file_name + ".png"), "wb") as f:
                f.write(data)
            print("%-22s %5d bytes" % (file_name + ".png", len(data)))


if __name__ == "__main__":
    main()
