#!/usr/bin/python3
"""Checks a TrueType subset that the engine wrote from a CFF font against the source with fontTools.

usage: check_cff_subset.py SUBSET SOURCE FONT_NUMBER GID...

Prints "ok" when the subset opens, has the source's glyph count, contours only for the given glyphs, each
with the control box of the source's cubic outline within two units (the quadratic approximation keeps
the ends of every curve) and the source's advance; otherwise prints what differs and exits with 1.
"""
import sys

from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.ttLib import TTFont


def main():
    subset = TTFont(sys.argv[1])
    source = TTFont(sys.argv[2], fontNumber=int(sys.argv[3]))
    wanted = {int(g) for g in sys.argv[4:]}
    problems = []
    order = source.getGlyphOrder()
    if subset["maxp"].numGlyphs != len(order):
        problems.append("glyph count %d, source %d" % (subset["maxp"].numGlyphs, len(order)))
    glyf = subset["glyf"]
    names = subset.getGlyphOrder()
    source_set = source.getGlyphSet()
    for gid in range(min(len(order), len(names))):
        g = glyf[names[gid]]
        if gid not in wanted:
            if g.numberOfContours != 0:
                problems.append("glyph %d has contours" % gid)
            continue
        pen = ControlBoundsPen(source_set)
        source_set[order[gid]].draw(pen)
        if pen.bounds is None:
            continue
        g.recalcBounds(glyf)
        box = (g.xMin, g.yMin, g.xMax, g.yMax)
        if any(abs(a - b) > 2 for a, b in zip(box, pen.bounds)):
            problems.append("glyph %d box %s, source %s" % (gid, box, pen.bounds))
        if subset["hmtx"][names[gid]][0] != source["hmtx"][order[gid]][0]:
            problems.append("glyph %d advance %d, source %d" % (gid, subset["hmtx"][names[gid]][0],
                                                                 source["hmtx"][order[gid]][0]))
    print("\n".join(problems[:10]) if problems else "ok")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
