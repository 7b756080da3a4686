#!/usr/bin/python3
"""Dumps the outlines fontTools draws for the glyphs of CFF fonts, for the CFF outline tests.

usage: cff_dump.py OUTPUT_DIR STAMP SAMPLE FONT...

One file OUTPUT_DIR/<basename>.cff per font file, a line "member INDEX GLYPHS" per member of the file, then
a line "g GID HASH" per glyph drawn: every glyph when the member has at most SAMPLE glyphs, else SAMPLE
glyphs spread evenly over the font. HASH is the FNV-1a 64-bit hash of the recording pen's operations as
text, points truncated toward zero: "M x y;", "L x y;", "C x1 y1 x2 y2 x3 y3;", "Z;", and "A base accent
dx dy;" for an accented glyph (the Standard encoding's codes of its two characters' glyph names).
STAMP is written to OUTPUT_DIR/stamp last.
"""
import multiprocessing
import os
import sys

from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTCollection, TTFont

FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3


def fnv(text):
    h = FNV_OFFSET
    for b in text.encode():
        h = ((h ^ b) * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


def pen_text(value):
    out = []
    for op, args in value:
        if op == "moveTo":
            out.append("M %d %d;" % tuple(int(v) for v in args[0]))
        elif op == "lineTo":
            out.append("L %d %d;" % tuple(int(v) for v in args[0]))
        elif op == "curveTo":
            out.append("C " + " ".join("%d %d" % (int(p[0]), int(p[1])) for p in args) + ";")
        elif op == "closePath":
            out.append("Z;")
        elif op == "addComponent":
            out.append("A %s %d %d;" % (args[0], int(args[1][4]), int(args[1][5])))
        else:
            out.append(op + ";")
    # The two components of an accented glyph make one record.
    text = "".join(out)
    return text


def member_lines(font, index, sample):
    cff = font["CFF "].cff
    top = cff[cff.fontNames[0]]
    strings = top.CharStrings
    order = font.getGlyphOrder()
    n = len(order)
    gids = range(n) if n <= sample else sorted({i * n // sample for i in range(sample)})
    lines = ["member %d %d" % (index, n)]
    for gid in gids:
        pen = RecordingPen()
        strings[order[gid]].draw(pen)
        value = pen.value
        comps = [a for op, a in value if op == "addComponent"]
        if comps:
            base, accent = comps[0][0], comps[1][0]
            text = "A %d %d %d %d;" % (StandardEncoding.index(base), StandardEncoding.index(accent),
                                      int(comps[1][1][4]), int(comps[1][1][5]))
        else:
            text = pen_text(value)
        lines.append("g %d %x" % (gid, fnv(text)))
    return lines


def dump(job):
    out_dir, sample, path = job
    lines = []
    if path.lower().endswith(".ttc"):
        coll = TTCollection(path, lazy=True)
        for i, font in enumerate(coll.fonts):
            lines += member_lines(font, i, sample)
    else:
        lines += member_lines(TTFont(path, lazy=True), 0, sample)
    with open(os.path.join(out_dir, os.path.basename(path) + ".cff"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    out_dir, stamp, sample = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(out_dir, exist_ok=True)
    jobs = [(out_dir, sample, p) for p in sys.argv[4:]]
    with multiprocessing.Pool(min(4, os.cpu_count() or 1)) as pool:
        pool.map(dump, jobs)
    with open(os.path.join(out_dir, "stamp"), "w") as f:
        f.write(stamp)


if __name__ == "__main__":
    main()
