#!/usr/bin/python3
"""Writes the saved drawing-group records (OfficeArtFDGG bodies) of the PPT files of a folder.

Each PPT's "PowerPoint Document" stream is read with olefile and its record tree walked; the body of every
distinct drawing-group record (type 0xF006) is written as <out>/<file stem>[-<n>]. These are the seeds of
the drawinggroup fuzz target and the records the drawing tests write back.
Regenerate with: libraries/drawing/tools/extract_drawing_groups.py ../shared/corpus/slides fuzz/corpus/drawinggroup
"""
import glob
import os
import struct
import sys

import olefile

DRAWING_GROUP = 0xF006
MAX_DEPTH = 64


def records(data, start, end, depth, found):
    pos = start
    while pos + 8 <= end:
        ver_inst, rtype, length = struct.unpack_from("<HHI", data, pos)
        body = pos + 8
        if body + length > end:
            return
        if rtype == DRAWING_GROUP:
            found.append(data[body:body + length])
        elif (ver_inst & 0xF) == 0xF and depth < MAX_DEPTH:
            records(data, body, body + length, depth + 1, found)
        pos = body + length


def drawing_groups(path):
    try:
        with olefile.OleFileIO(path) as ole:
            if not ole.exists("PowerPoint Document"):
                return []
            data = ole.openstream("PowerPoint Document").read()
    except (OSError, ValueError):
        return []
    found = []
    records(data, 0, len(data), 0, found)
    distinct = []
    for body in found:
        if body not in distinct:
            distinct.append(body)
    return distinct


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: extract_drawing_groups.py <folder of PPT files> <output folder>")
    source, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    count = 0
    for path in sorted(glob.glob(os.path.join(source, "*.ppt"))):
        stem = os.path.splitext(os.path.basename(path))[0]
        bodies = drawing_groups(path)
        for n, body in enumerate(bodies):
            name = stem if len(bodies) == 1 else "%s-%d" % (stem, n + 1)
            with open(os.path.join(out, name), "wb") as f:
                f.write(body)
            count += 1
    print("%d records" % count)


if __name__ == "__main__":
    main()
