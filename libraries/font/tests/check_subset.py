#!/usr/bin/python3
"""Checks a TrueType subset written by the engine against its source font with fontTools.

usage: check_subset.py SUBSET SOURCE GID...

Prints "ok" when the subset opens, has the source's glyph count, its table records sorted by tag with glyf
at offset 124, contours only for the given glyphs, equal to the source's once implied on-curve points are
added (within one unit), and the source's advances; otherwise prints what differs and exits with 1.
"""
import struct
import sys

from fontTools.ttLib import TTFont


def normalise(coords, ends, flags):
    """Contours as cyclic lists of on-curve and off-curve points with every implied point added, each
    starting at its first on-curve point, without repeated points."""
    out = []
    start = 0
    for end in ends:
        pts = [(float(x), float(y), bool(f & 1)) for (x, y), f in zip(coords[start:end + 1], flags[start:end + 1])]
        start = end + 1
        full = []
        for i, p in enumerate(pts):
            full.append(p)
            q = pts[(i + 1) % len(pts)]
            if not p[2] and not q[2]:
                full.append(((p[0] + q[0]) / 2, (p[1] + q[1]) / 2, True))
        k = next((i for i, p in enumerate(full) if p[2]), 0)
        full = full[k:] + full[:k]
        clean = []
        for p in full:
            if clean and abs(clean[-1][0] - p[0]) <= 1 and abs(clean[-1][1] - p[1]) <= 1 and clean[-1][2] == p[2]:
                continue
            clean.append(p)
        while len(clean) > 1 and abs(clean[-1][0] - clean[0][0]) <= 1 and abs(clean[-1][1] - clean[0][1]) <= 1 \
                and clean[-1][2] == clean[0][2]:
            clean.pop()
        if clean:
            out.append(clean)
    return out


def same(a, b):
    if len(a) != len(b):
        return False
    for ca, cb in zip(a, b):
        if len(ca) != len(cb):
            return False
        for p, q in zip(ca, cb):
            if p[2] != q[2] or abs(p[0] - q[0]) > 1 or abs(p[1] - q[1]) > 1:
                return False
    return True


def main():
    subset_path, source_path = sys.argv[1], sys.argv[2]
    required = {int(g) for g in sys.argv[3:]}
    problems = []
    raw = open(subset_path, "rb").read()
    count = struct.unpack_from(">H", raw, 4)[0]
    records = [struct.unpack_from(">4sIII", raw, 12 + 16 * i) for i in range(count)]
    tags = [r[0] for r in records]
    if tags != sorted(tags):
        problems.append("records not sorted: %r" % tags)
    glyf_at = [r[2] for r in records if r[0] == b"glyf"]
    if glyf_at != [124]:
        problems.append("glyf at %r" % glyf_at)
    sub = TTFont(subset_path)
    src = TTFont(source_path)
    if sub["maxp"].numGlyphs != src["maxp"].numGlyphs:
        problems.append("numGlyphs %d, source %d" % (sub["maxp"].numGlyphs, src["maxp"].numGlyphs))
    order = src.getGlyphOrder()
    sub_order = sub.getGlyphOrder()
    for gid, name in enumerate(order):
        g = sub["glyf"][sub_order[gid]]
        if gid not in required:
            if g.numberOfContours != 0:
                problems.append("glyph %d has contours" % gid)
            continue
        s = src["glyf"][name]
        want = normalise(*s.getCoordinates(src["glyf"])) if s.numberOfContours != 0 else []
        have = normalise(*g.getCoordinates(sub["glyf"])) if g.numberOfContours != 0 else []
        if not same(want, have):
            problems.append("glyph %d contours differ:\n  %r\n  %r" % (gid, want[:2], have[:2]))
        adv_sub = sub["hmtx"][sub_order[gid]][0]
        adv_src = src["hmtx"][name][0]
        if abs(adv_sub - adv_src) > 1:
            problems.append("glyph %d advance %d, source %d" % (gid, adv_sub, adv_src))
    if problems:
        print("\n".join(problems[:20]))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
