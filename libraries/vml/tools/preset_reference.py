#!/usr/bin/python3
"""Evaluates every DrawingML preset definition on its own, for the compiled presets' tests to compare against.

Reads the preset definitions from the drawing library's committed copy (libraries/drawing/data/
preset_shapes.inc, the gzip of presetShapeDefinitions.xml) and evaluates each preset straight from its XML,
in double precision, with the drawing rules of the compiled presets: sizes in 16.16 units divided with
truncation, "?:" choosing its second operand for a first above -2.2250738585072014e-308, "+/" giving 0 for a
divisor below 2.220446049250313e-16, arguments of the text rectangle and of path commands truncated to
integers, arcs as the interpreter places them (sweep capped at 359 degrees, negative sweeps mirrored, the
ellipse parameter, truncated centre and end), path widths and heights scaled in 16.16 and y turned upward.
Each preset is evaluated at three sizes with its default adjusts and two random sets.

Output, gzip-compressed, little-endian: the line "QZPRESET 1", a u32 case count, then per case: u16 preset,
u16 formula count, i32 width, i32 height, u8 adjust count and i32 adjusts, four i32 of the text rectangle {left, top, right,
bottom}, u8 path count, and per path: u8 flags (fill mode, stroked bit 3), u16 element count and the
elements: a tag byte ('M', 'L', 'Q', 'C', 'Z', or 'A' for an arc, given by its end point) and its points as
i32 pairs.
Regenerate with: libraries/vml/tools/preset_reference.py libraries/vml/tests/data/preset_reference.bin.gz
"""
import gzip
import math
import os
import random
import re
import struct
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "drawing", "data", "preset_shapes.inc")
RAD = 2.9088820866572157e-7
SIZES = [(0x20000, 0x10000), (0x10000, 0x30000), (-0x18000, -0xB333)]
FILL = {"none": 0, "norm": 1, "lighten": 2, "lightenLess": 3, "darken": 4, "darkenLess": 5}


def local(tag):
    return tag.split("}")[-1]


def child(e, name):
    for c in e:
        if local(c.tag) == name:
            return c
    return None


def definitions():
    text = open(SOURCE, encoding="utf-8").read()
    body = text[text.index("{") + 1:text.rindex("}")]
    data = bytes(int(b, 16) for b in re.findall(r"0x([0-9a-fA-F]{2})", body))
    return ET.fromstring(gzip.decompress(data))


def trunc(v):
    if v != v:
        return 0
    if v >= 2147483647.0:
        return 2147483647
    if v <= -2147483648.0:
        return -2147483648
    return int(v)


def fdiv(a, b):
    """Division as the hardware does it: a zero divisor gives an infinity or NaN."""
    if b == 0:
        if a == 0 or a != a:
            return float("nan")
        return math.copysign(float("inf"), a) * math.copysign(1.0, b)
    return a / b


def fn(f, v):
    """A libm function that gives NaN where Python would raise."""
    try:
        return f(v)
    except (ValueError, OverflowError):
        return float("nan")


def tdiv(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q


class Shape:
    def __init__(self, e, w, h):
        self.e = e
        self.w, self.h = abs(w), abs(h)
        self.ss = min(self.w, self.h)
        w_, h_, ss = self.w, self.h, self.ss
        self.names = {
            "l": 0, "t": 0, "r": w_, "b": h_, "w": w_, "h": h_, "ss": ss, "hc": tdiv(w_, 2), "vc": tdiv(h_, 2),
            "cd2": 10800000, "cd4": 5400000, "3cd4": 16200000, "cd8": 2700000, "3cd8": 8100000, "5cd8": 13500000,
            "7cd8": 18900000, "cd3": 7200000,
        }
        for d in (2, 3, 4, 5, 6, 8, 12, 32):
            self.names["wd%d" % d] = tdiv(w_, d)
        for d in (2, 3, 4, 5, 6, 8, 10):
            self.names["hd%d" % d] = tdiv(h_, d)
        for d in (6, 8, 16, 32):
            self.names["ssd%d" % d] = tdiv(ss, d)
        self.guides = {}

    def value(self, t):
        if t in self.guides:
            return self.guides[t]
        if t in self.names:
            return float(self.names[t])
        return float(int(t))

    def evaluate(self, adjusts):
        av = child(self.e, "avLst")
        for i, g in enumerate(av if av is not None else []):
            self.guides[g.get("name")] = float(adjusts[i])
        gd = child(self.e, "gdLst")
        for g in gd if gd is not None else []:
            f = g.get("fmla").split()
            v = [self.value(a) for a in f[1:]]
            op = f[0]
            if op == "val":
                r = v[0]
            elif op == "*/":
                r = fdiv(v[0] * v[1], v[2])
            elif op == "+-":
                r = v[0] + v[1] - v[2]
            elif op == "+/":
                r = 0.0 if abs(v[2]) < 2.220446049250313e-16 else fdiv(v[0] + v[1], v[2])
            elif op == "?:":
                r = v[1] if v[0] > -2.2250738585072014e-308 else v[2]
            elif op == "abs":
                r = abs(v[0])
            elif op == "at2":
                r = math.atan2(v[1], v[0]) / RAD
            elif op == "cat2":
                r = v[0] * fn(math.cos, math.atan2(v[2], v[1]))
            elif op == "sat2":
                r = v[0] * fn(math.sin, math.atan2(v[2], v[1]))
            elif op == "cos":
                r = v[0] * fn(math.cos, v[1] * RAD)
            elif op == "sin":
                r = v[0] * fn(math.sin, v[1] * RAD)
            elif op == "tan":
                r = v[0] * fn(math.tan, v[1] * RAD)
            elif op == "max":
                r = v[0] if v[0] > v[1] else v[1]
            elif op == "min":
                r = v[0] if v[0] < v[1] else v[1]
            elif op == "mod":
                r = fn(math.sqrt, v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
            elif op == "pin":
                r = v[0] if v[0] > v[1] else (v[1] if v[1] < v[2] else v[2])
            elif op == "sqrt":
                r = fn(math.sqrt, v[0])
            else:
                raise ValueError(op)
            self.guides[g.get("name")] = r

    def rect(self):
        r = child(self.e, "rect")
        if r is None:
            return [0, 0, self.w, self.h]
        return [trunc(self.value(r.get(k))) for k in ("l", "t", "r", "b")]


class Builder:
    """A path as the graphics library keeps it: lone moves merged or dropped, implicit moves after a close."""

    def __init__(self):
        self.el = []
        self.state = "none"
        self.cur = (0, 0)

    def move(self, p):
        if self.state == "move":
            self.el[-1] = ["M", p]
        else:
            self.el.append(["M", p])
        self.state = "move"
        self.cur = p

    def implicit(self):
        if self.state == "none":
            self.el.append(["M", self.cur])
            self.state = "move"

    def add(self, tag, *pts):
        self.implicit()
        self.el.append([tag] + list(pts))
        self.state = "drawn"
        self.cur = pts[-1]

    def close(self):
        if self.state == "move":
            self.el.pop()
        elif self.state == "drawn":
            self.el.append(["Z"])
        self.state = "none"


def arc(b, wR, hR, st, sw):
    sw = min(sw, 21540000)
    if b.state == "none":
        raise RuntimeError("arc without a current point")
    if sw == 0:
        return
    px, py = b.cur
    mirrored = sw < 0
    a0, a1 = float(st), float(st) + sw
    if mirrored:
        py = -py
        a0, a1 = -a0, -a1
    a0 *= RAD
    a1 *= RAD
    if wR != hR:
        a0 = math.atan2(math.sin(a0) * wR, math.cos(a0) * hR)
        a1 = math.atan2(math.sin(a1) * wR, math.cos(a1) * hR)
    cx = px - trunc(math.cos(a0) * wR)
    cy = py - trunc(math.sin(a0) * hR)
    ex = cx + trunc(math.cos(a1) * wR)
    ey = cy + trunc(math.sin(a1) * hR)
    if mirrored:
        ey = -ey
    b.add("A", (ex, ey))


def rnd16(v):
    return (v + 0x8000) >> 16


def case(e, width, height, adjusts):
    s = Shape(e, width, height)
    s.evaluate(adjusts)
    paths = []
    for path in child(e, "pathLst"):
        flags = FILL[path.get("fill", "norm")] | (8 if path.get("stroke", "true") not in ("false", "0") else 0)
        pw = trunc(s.value(path.get("w"))) if path.get("w") else 0
        ph = trunc(s.value(path.get("h"))) if path.get("h") else 0
        b = Builder()
        drawn, pending = False, False
        for c in path:
            n = local(c.tag)
            pts = [(trunc(s.value(p.get("x"))), trunc(s.value(p.get("y")))) for p in c]
            if n == "moveTo":
                b.move(pts[0])
                drawn, pending = False, False
            elif n == "lnTo":
                b.add("L", pts[0])
                drawn = True
            elif n == "quadBezTo":
                b.add("Q", *pts)
                drawn = True
            elif n == "cubicBezTo":
                b.add("C", *pts)
                drawn = True
            elif n == "close":
                if drawn:
                    b.close()
                    drawn = False
                else:
                    pending = True
            elif n == "arcTo":
                arc(b, *(trunc(s.value(c.get(k))) for k in ("wR", "hR", "stAng", "swAng")))
                drawn = True
        if pending and drawn:
            b.close()
        if b.el and b.el[-1][0] == "M":
            b.el.pop()
        # The scale of path units and the frame: x mirrored for a negative width, y up for a positive height.
        a = d = 0x10000
        if pw or ph:
            a = s.w * 65536 // pw if pw else 0x10000
            d = s.h * 65536 // ph if ph else 0x10000
        tx = 0
        if width < 0:
            a, tx = -a, s.w
        if height >= 0:
            d = -d
        out = []
        for el in b.el:
            out.append([el[0]] + [(rnd16(a * x) + tx, rnd16(d * y)) for x, y in el[1:]])
        paths.append((flags, out))
    return s.rect(), paths


def main():
    root = definitions()
    shapes = {local(e.tag): e for e in root}
    names = sorted(shapes, key=str.lower)
    rng = random.Random(20240607)
    cases = []
    for index, name in enumerate(names):
        e = shapes[name]
        av = child(e, "avLst")
        defaults = [int(g.get("fmla").split()[1]) for g in (av if av is not None else [])]
        sets = [defaults]
        for _ in range(2):
            if not defaults:
                break
            sets.append([rng.randint(-20000, 21600000) if abs(v) > 200000 else rng.randint(-10000, 110000)
                         for v in defaults])
        for adjusts in sets:
            for w, h in SIZES:
                rect, paths = case(e, w, h, adjusts)
                cases.append((index, w, h, adjusts, rect, paths))
    blob = bytearray(b"QZPRESET 1\n")
    blob += struct.pack("<I", len(cases))
    for index, w, h, adjusts, rect, paths in cases:
        gd = child(shapes[names[index]], "gdLst")
        blob += struct.pack("<HHiiB", index, len(gd) if gd is not None else 0, w, h, len(adjusts))
        blob += struct.pack("<%di" % len(adjusts), *adjusts)
        blob += struct.pack("<4i", *rect)
        blob += struct.pack("<B", len(paths))
        for flags, els in paths:
            blob += struct.pack("<BH", flags, len(els))
            for el in els:
                blob += el[0].encode()
                for x, y in el[1:]:
                    blob += struct.pack("<ii", x, y)
    with open(sys.argv[1], "wb") as f:
        f.write(gzip.compress(bytes(blob), compresslevel=9, mtime=0))


if __name__ == "__main__":
    main()
