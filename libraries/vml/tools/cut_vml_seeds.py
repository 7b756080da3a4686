#!/usr/bin/python3
"""Cuts the attribute lists of VML elements out of a corpus's DOCX and XLSX parts as fuzz seeds.

Walks the word/*.xml parts that hold w:pict and the .vml parts of the spreadsheets, and for each distinct
kind of element (shapes, shape types, groups, lines, polylines, arcs, round rectangles, text boxes, wraps and
client data) keeps the first few attribute lists, each written as one seed of the vml_atts target: a kind
byte (the element's index among the VML names), a flags byte and the NUL-separated names and values. The
shape types with formulas and a path become seeds of the vml_path target: a flags byte, a coordinate-size
byte, then the adjust values, the equations and the path text. Then writes the made seeds of vml_atts
(edge values on purpose); those of vml_path are made by hand.
Regenerate with: libraries/vml/tools/cut_vml_seeds.py ../shared/corpus fuzz/corpus
"""
import glob
import os
import re
import sys
import zipfile
import xml.parsers.expat

NAMES = ["arc", "background", "curve", "f", "fill", "formulas", "group", "image", "imagedata", "line", "oval",
         "path", "polyline", "rect", "roundrect", "shape", "shapetype", "stroke", "textbox"]
PER_KIND = 3


def seed(kind, flags, pairs):
    body = b"\0".join(p.encode("utf-8") for pair in pairs for p in pair)
    return bytes([kind, flags]) + body


PATH_SEEDS = 8


def walk(xml_bytes, found, types):
    parser = xml.parsers.expat.ParserCreate()
    stack = []
    open_type = []

    def start(name, attrs):
        local = name.split(":")[-1]
        inside_group = 2 if "group" in stack else 0
        stack.append(local)
        if local == "shapetype":
            open_type.append([attrs.get("adj", ""), [], attrs.get("path", "")])
        elif local == "f" and open_type and "eqn" in attrs:
            open_type[-1][1].append(attrs["eqn"])
        if local in NAMES:
            kind = NAMES.index(local)
        elif local in ("wrap", "ClientData"):
            kind = NAMES.index("shape")
        else:
            return
        key = name
        if len(found.setdefault(key, [])) >= PER_KIND:
            return
        pairs = sorted(attrs.items())
        if pairs and pairs not in [p for _, _, p in found[key]]:
            found[key].append((kind, inside_group, pairs))

    def end(name):
        local = stack.pop()
        if local == "shapetype" and open_type:
            adj, eqns, path = open_type.pop()
            key = (adj, tuple(eqns), path)
            if eqns and path and key not in types and len(types) < PATH_SEEDS:
                types.append(key)

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    try:
        parser.Parse(xml_bytes, True)
    except xml.parsers.expat.ExpatError:
        pass


MADE = {
    "made-coordinate-group": (NAMES.index("rect"), 4, [("style", "left:500;top:250;width:500;height:250")]),
    "made-flip-and-width": (NAMES.index("shape"), 0, [("style", "flip:x y;width:10pt;;:;rotation:1e999")]),
    "made-adjust-merge": (NAMES.index("shape"), 1, [("id", "t"), ("adj", "1000,2000,3000"), ("type", "#t")]),
    "made-number-lists": (NAMES.index("shape"), 3,
                          [("coordsize", "@1,,5"), ("coordorigin", "12.7,3"), ("adj", ",,,,,,,,,,,,,9,.5,@")]),
    "made-colours": (NAMES.index("rect"), 0, [("fillcolor", "fill darken(-300)"), ("strokecolor", "#f8"),
                                               ("fill", "fill"), ("color", "fill invert128")]),
    "made-huge-numbers": (NAMES.index("polyline"), 6,
                          [("points", "99999999999999999999,-1e308 1e-400,,," * 3),
                           ("style", "width:-2147483648in;left:9e18;mso-wrap-distance-left:1e10mm")]),
    "made-zero-coordsize": (NAMES.index("line"), 2, [("coordsize", "0,0"), ("from", "5,5"), ("to", "1,")]),
    "made-textbox": (NAMES.index("textbox"), 0, [("inset", ",,,,,1in 2pt,3"),
                                                 ("style", "layout-flow:vertical;mso-layout-flow-alt:bottom-to-top")]),
    "made-arc-roundrect": (NAMES.index("arc"), 0, [("startangle", "-1e9fd"), ("endangle", "fd"),
                                                   ("arcsize", "%")]),
}


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    target = os.path.join(out, "vml_atts")
    os.makedirs(target, exist_ok=True)
    found = {}
    types = []
    paths = sorted(glob.glob(os.path.join(corpus, "doc", "*.doc[xm]")) + glob.glob(os.path.join(corpus, "doc", "*.dot[xm]")))
    sheets = sorted(glob.glob(os.path.join(corpus, "sheet", "*.xls[xm]")))
    for path in paths + sheets:
        try:
            z = zipfile.ZipFile(path)
        except (zipfile.BadZipFile, OSError):
            continue
        for name in z.namelist():
            is_word = re.fullmatch(r"word/[^/]*\.xml", name) is not None
            if not is_word and not name.endswith(".vml"):
                continue
            try:
                data = z.read(name)
            except Exception:
                continue
            if is_word and b"<w:pict" not in data:
                continue
            walk(data, found, types)
    count = 0
    for key in sorted(found):
        for i, (kind, flags, pairs) in enumerate(found[key]):
            label = re.sub(r"[^A-Za-z0-9]+", "-", key)
            with open(os.path.join(target, "corpus-%s-%d" % (label, i)), "wb") as f:
                f.write(seed(kind, flags, pairs))
            count += 1
    for name, (kind, flags, pairs) in MADE.items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(seed(kind, flags, pairs))
    path_target = os.path.join(out, "vml_path")
    os.makedirs(path_target, exist_ok=True)
    for i, (adj, eqns, path) in enumerate(types):
        texts = [adj] + list(eqns) + [path]
        # Filled and stroked, on the 21,600 coordinate square.
        with open(os.path.join(path_target, "corpus-shapetype-%d" % i), "wb") as f:
            f.write(bytes([0x0C, 4 | (4 << 3)]) + b"\0".join(t.encode("utf-8") for t in texts))
    print("%d element kinds, %d corpus seeds, %d made; %d shape type path seeds" %
          (len(found), count, len(MADE), len(types)))


if __name__ == "__main__":
    main()
