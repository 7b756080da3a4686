#!/usr/bin/python3
"""Draws Office Art shape types with a peer and keeps what it filled, for the outline tests to compare against.

Writes a PPT holding each listed shape type at 2:1 and 1:2 (one per slide, filled grey, no line, every adjust
at its default) with Apache POI's HSLF writer (libapache-poi-java, through OutlineShapes.java beside this
script), has LibreOffice (scripts/install-peers) convert it to PDF, renders the pages with pdftoppm at two
pixels to the point, and stores for each shape the pixels of its box that are filled (darker
than halfway between the grey and white).

Output, gzip-compressed: the line "QZOUTLINE 1", then per shape a little-endian u16 type, u16 width and u16
height in pixels followed by width × height bits, rows from the top, each byte's high bit first, 1 filled.
Regenerate with: libraries/vml/tools/outline_reference.py libraries/vml/tests/data/outline_reference.bin.gz
"""
import glob
import gzip
import os
import struct
import subprocess
import sys
import tempfile

# The types of the hand-built families, and the pixel boxes they are drawn in.
TYPES = [5, 7, 111, 8, 9, 117, 10, 11, 15, 55,  # inset polygons
         13, 66, 68, 67, 69, 70, 93, 94, 76, 83,  # block arrows
         90, 89, 91, 182,  # bent arrows
         77, 78, 79, 80, 81, 82,  # arrow callouts
         2, 176, 21, 65,  # rounded and cut corners
         16, 22, 84] + list(range(189, 201)) + [  # pseudo-3-D shapes and the action buttons
         187, 58, 59, 92, 60, 183,  # stars and Sun
         33, 34, 35, 36, 37, 38, 39, 40] + list(range(41, 53)) + [178, 179, 180, 181,  # connectors, line callouts
         61, 62, 63, 106,  # wedge callouts and the cloud
         85, 86, 87, 88, 185, 186,  # brackets and braces
         19, 95, 99, 57, 23, 184, 96,  # circular shapes
         64, 188, 102, 103, 104, 105,  # waves and curved arrows
         97, 98, 53, 54, 107, 108]  # scrolls and ribbons
BOXES = [(160, 80), (80, 160)]
SIDE = 200  # the slide's side in points
SCALE = 2  # pixels per point
JARS = ["poi", "poi-scratchpad", "commons-collections4", "commons-math3", "commons-codec"]


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    width, height = (int(v) for v in parts[1].split())
    return width, height, parts[3]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: outline_reference.py <output .bin.gz>")
    here = os.path.dirname(os.path.abspath(__file__))
    classpath = ":".join("/usr/share/java/%s.jar" % j for j in JARS)
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["javac", "-d", work, "-cp", classpath, os.path.join(here, "OutlineShapes.java")], check=True)
        shapes = [(t, w, h) for t in TYPES for w, h in BOXES]
        ppt = os.path.join(work, "shapes.ppt")
        args = [ppt, str(SIDE)] + [str(v) for s in shapes for v in s]
        subprocess.run(["java", "-cp", classpath + ":" + work, "OutlineShapes"] + args, check=True)
        subprocess.run(["timeout", "600", "soffice", "-env:UserInstallation=file://" + work + "/profile", "--headless",
                        "--convert-to", "pdf", "--outdir", work, ppt], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["pdftoppm", "-r", str(72 * SCALE), "-gray", os.path.join(work, "shapes.pdf"), os.path.join(work, "page")],
                       check=True)
        pages = sorted(glob.glob(os.path.join(work, "page-*.pgm")), key=lambda p: int(p.rsplit("-", 1)[1][:-4]))
        if len(pages) != len(shapes):
            sys.exit("%d pages for %d shapes" % (len(pages), len(shapes)))
        out = [b"QZOUTLINE 1\n"]
        for (shape_type, w, h), page in zip(shapes, pages):
            width, _, pixels = read_pgm(page)
            x0, y0 = (SIDE - w) // 2 * SCALE, (SIDE - h) // 2 * SCALE
            w, h = w * SCALE, h * SCALE
            bits = bytearray((w * h + 7) // 8)
            for y in range(h):
                for x in range(w):
                    if pixels[(y0 + y) * width + x0 + x] < 192:
                        i = y * w + x
                        bits[i >> 3] |= 0x80 >> (i & 7)
            out.append(struct.pack("<HHH", shape_type, w, h) + bytes(bits))
    with gzip.GzipFile(sys.argv[1], "wb", mtime=0) as f:
        f.write(b"".join(out))


if __name__ == "__main__":
    main()
