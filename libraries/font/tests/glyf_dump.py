#!/usr/bin/python3
"""Dumps every glyph's loca range and decoded contours, from fontTools, for the glyph outline tests.

usage: glyf_dump.py OUTPUT_DIR STAMP FONT...

One file OUTPUT_DIR/<basename>.glyf per font, a line per glyph: "g GID OFFSET NEXT HASH" where HASH is the
FNV-1a 64-bit hash of the text "n,e1,...,x,y,on,..." (point count, contour ends, then every point), the
composites flattened. A composite whose components carry a scale or a 2x2 transform gives fractional points;
its line is "f GID OFFSET NEXT" followed by the points rounded, "x,y,on" separated by spaces, and a last
field of the contour ends joined by ','. STAMP is written to OUTPUT_DIR/stamp last.
"""
import os
import sys

from fontTools.ttLib import TTFont

FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3


def fnv(text):
    h = FNV_OFFSET
    for b in text.encode():
        h = ((h ^ b) * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


def transformed(glyf, glyph, depth=0):
    if not glyph.isComposite():
        return False
    for c in glyph.components:
        if hasattr(c, "transform"):
            t = c.transform
            if t[0][0] != 1 or t[0][1] != 0 or t[1][0] != 0 or t[1][1] != 1:
                return True
        if depth < 16 and transformed(glyf, glyf[c.glyphName], depth + 1):
            return True
    return False


def main():
    out, stamp, fonts = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    for path in fonts:
        font = TTFont(path, lazy=False)
        glyf = font["glyf"]
        loca = font["loca"]
        order = font.getGlyphOrder()
        lines = []
        for gid, name in enumerate(order):
            g = glyf[name]
            off, nxt = loca[gid], loca[gid + 1]
            if g.numberOfContours == 0:
                coords, ends, flags = [], [], []
            else:
                coords, ends, flags = g.getCoordinates(glyf)
            if transformed(glyf, g):
                pts = " ".join("%d,%d,%d" % (round(x), round(y), f & 1) for (x, y), f in zip(coords, flags))
                lines.append("f %d %d %d %s %s" % (gid, off, nxt, pts, ",".join(str(e) for e in ends)))
            else:
                parts = [str(len(coords))] + [str(e) for e in ends]
                for (x, y), f in zip(coords, flags):
                    parts += [str(int(x)), str(int(y)), str(f & 1)]
                lines.append("g %d %d %d %d" % (gid, off, nxt, fnv(",".join(parts))))
        with open(os.path.join(out, os.path.basename(path) + ".glyf"), "w") as f:
            f.write("\n".join(lines) + "\n")
    with open(os.path.join(out, "stamp"), "w") as f:
        f.write(stamp)


if __name__ == "__main__":
    main()
