#!/usr/bin/python3
"""Counts, independently of the streamed Office Art reader, what it must build from the corpus's PPT files: the
blip store's entries that name a stored blip, and for each drawing the shape containers it holds.

A PPT file keeps its Office Art in the record tree of its "PowerPoint Document" stream: the drawing group
container (0xF000) under the document, a drawing container (0xF002) under each slide, master and notes
drawing; the blips themselves lie in the "Pictures" stream.

Each drawing is written as its stream offset, with "!" when the reader must give it up part way (a record that
runs past its container, or one a group container cannot hold), then one word per shape container in stream order: the nesting
at which the reader puts the shape's group (a group container's own shape holds the shapes after it), then the
shape type (the record's instance), or G for a group's own shape. The nesting follows the containers: shapes
of a group container sit under the last group shape read in it so far, or at the container's own nesting
before it; a shape directly in the drawing (the background) sits at the top.

Writes one line per file holding Office Art: the path under the corpus, each drawing group as the number of its
blip entries of at least 36 bytes with a size and an offset, "!" when the reader must refuse one of their blips
for its record instance, "@", and its stream offset, then the drawings
(tab-separated, drawings separated by "; ").
Regenerate with:
  libraries/vml/tools/ppt_officeart_census.py ../shared/corpus libraries/vml/tests/data/ppt_officeart_census.tsv
"""
import glob
import os
import struct
import sys

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cut_officeart_seeds import header  # noqa: E402

CONTAINER_VERSION = 0xF
MAX_GROUP_DEPTH = 64
MAX_SKIP_NESTING = 256
SHAPE_GROUP = 0x1
# Records of a shape container read for their bodies: group and child anchors, client text box, client data and
# client anchor; and the property tables.
SHAPE_RECORDS = (0xF009, 0xF00F, 0xF00D, 0xF011, 0xF010)
PROPERTY_TABLES = (0xF00B, 0xF121, 0xF122)


def records(data, start, end):
    """(type, instance, version, record start, body start, body end) of each record in data[start:end]."""
    pos = start
    while pos + 8 <= end:
        version, instance, rtype, length = header(data, pos)
        body = pos + 8
        if body + length > end:
            return
        yield rtype, instance, version, pos, body, body + length
        pos = body + length


# The instance a blip record of each type carries with one id; with its lowest bit flipped, two ids follow.
EXPECTED_INSTANCE = {2: 0x03D4, 3: 0x0216, 4: 0x0542, 5: 0x046A, 6: 0x06E0, 7: 0x07A8}


def blip_fits(win32, macos, instance, pictures, offset):
    """Whether the blip an entry names carries the instance of the entry's type: btWin32 when the two types agree
    or the entry's instance names it, else btMacOS."""
    expected = EXPECTED_INSTANCE.get(win32 if win32 == macos or instance == win32 else macos, 0)
    return offset + 8 <= len(pictures) and header(pictures, offset)[1] in (expected, expected ^ 1)


def stored_blips(data, start, end, pictures):
    """The entries with a size and an offset, and whether the reader must refuse one of their blips."""
    count, refused = 0, False
    for rtype, _, _, _, body, stop in records(data, start, end):
        if rtype != 0xF001:
            continue
        for btype, instance, _, _, b, e in records(data, body, stop):
            if btype != 0xF007 or e - b < 36:
                continue
            size, offset = struct.unpack_from("<I", data, b + 20)[0], struct.unpack_from("<I", data, b + 28)[0]
            if size != 0 and offset != 0xFFFFFFFF:
                count += 1
                refused = refused or not blip_fits(data[b], data[b + 1], instance, pictures, offset)
    return count, refused


class Overrun(Exception):
    """A record running past its container, a container ending in less than a header, or a record a group
    container cannot hold: the reader gives up the drawing there."""


def strict_records(data, start, end):
    """The records of a container as the reader walks them: empty records passed over, an overrun refused."""
    pos = start
    while pos < end:
        if end - pos < 8:
            raise Overrun()
        version, instance, rtype, length = header(data, pos)
        body = pos + 8
        if length > end - body:
            raise Overrun()
        pos = body + length
        if length != 0:
            yield rtype, instance, version, body, pos


def skip(data, body, stop, depth):
    """A container passed over is still walked, down to a bounded nesting, and its overruns count."""
    for _, _, version, b, e in strict_records(data, body, stop):
        if version == CONTAINER_VERSION and depth < MAX_SKIP_NESTING:
            skip(data, b, e, depth + 1)


def shape_words(data, body, stop, nesting, out):
    """Adds the word of one shape container; whether it is a group's own shape."""
    out.append("%d:-" % nesting)
    own = False
    for rtype, instance, version, b, e in strict_records(data, body, stop):
        if rtype == 0xF00A:
            if e - b >= 8:
                own = bool(struct.unpack_from("<I", data, b + 4)[0] & SHAPE_GROUP)
                out[-1] = "%d:%s" % (nesting, "G" if own else instance)
        elif rtype in SHAPE_RECORDS:
            pass
        elif rtype in PROPERTY_TABLES and version != CONTAINER_VERSION:
            pass
        elif version == CONTAINER_VERSION:
            skip(data, b, e, 1)
    return own


def group_words(data, body, stop, nesting, depth, out):
    current = nesting
    for rtype, _, version, b, e in strict_records(data, body, stop):
        if rtype == 0xF003:
            if depth < MAX_GROUP_DEPTH:
                group_words(data, b, e, current, depth + 1, out)
            elif version == CONTAINER_VERSION:
                skip(data, b, e, 1)
        elif rtype == 0xF004:
            if shape_words(data, b, e, current, out):
                current += 1
        else:
            raise Overrun()


def drawing_words(data, start, body, stop):
    out = []
    refused = False
    try:
        for rtype, _, version, b, e in strict_records(data, body, stop):
            if rtype == 0xF003:
                group_words(data, b, e, 0, 0, out)
            elif rtype == 0xF004:
                shape_words(data, b, e, 0, out)
            elif rtype == 0xF008:
                pass
            elif version == CONTAINER_VERSION:
                skip(data, b, e, 1)
    except Overrun:
        refused = True
    return "%d%s %s" % (start, "!" if refused else "", " ".join(out) if out else "-")


def walk(data, pictures, start, end, found, depth=0):
    for rtype, _, version, pos, body, stop in records(data, start, end):
        if rtype == 0xF000:
            count, refused = stored_blips(data, body, stop, pictures)
            found["groups"].append("%d%s@%d" % (count, "!" if refused else "", pos))
        elif rtype == 0xF002:
            found["drawings"].append(drawing_words(data, pos, body, stop))
        elif version == CONTAINER_VERSION and depth < 32:
            walk(data, pictures, body, stop, found, depth + 1)


def census(path):
    ole = olefile.OleFileIO(path)
    try:
        if not ole.exists("PowerPoint Document"):
            return None
        data = ole.openstream("PowerPoint Document").read()
        is_stream = ole.exists("Pictures") and ole.get_type("Pictures") == olefile.STGTY_STREAM
        pictures = ole.openstream("Pictures").read() if is_stream else b""
    finally:
        ole.close()
    found = {"groups": [], "drawings": []}
    walk(data, pictures, 0, len(data), found)
    if not found["groups"] and not found["drawings"]:
        return None
    return found


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    lines = []
    for path in sorted(glob.glob(os.path.join(corpus, "**", "*.ppt"), recursive=True)):
        try:
            found = census(path)
        except (OSError, ValueError, struct.error):
            continue
        if found is None:
            continue
        lines.append("%s\t%s\t%s\n" % (os.path.relpath(path, corpus), " ".join(found["groups"]) or "-",
                                         "; ".join(found["drawings"]) or "-"))
    with open(out, "w") as f:
        f.writelines(lines)
    print("%d files, %d drawings" % (len(lines), sum(line.count(";") + 1 for line in lines)))


if __name__ == "__main__":
    main()
