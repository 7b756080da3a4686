#!/usr/bin/python3
"""Counts, independently of the Office Art reader, what it must find in the corpus's DOC and XLS files: the blip
store's entries with the pixel size ImageMagick's identify gives each JPEG and PNG blip, and each drawing with
its id, last shape id, background shape and shapes (type, spid, flags, depth).

A DOC file keeps its Office Art in its table stream at the range its FIB names (fcDggInfo, lcbDggInfo: the
drawing group, then each drawing after a one-byte label), its blips in the WordDocument stream at each entry's
foDelay. An XLS file keeps the drawing group in the joined bodies of its MSODRAWINGGROUP records (with their
CONTINUE records), its blips inside the entries, and each substream's drawing in the joined bodies of that
substream's MSODRAWING records.

Writes one line per file holding Office Art: the path under the corpus, the blips, the drawings (tab-separated).
With --seeds, also cuts fuzz seeds for the reader from that Office Art and writes them with made ones.
Regenerate with:
  libraries/vml/tools/officeart_census.py ../shared/corpus libraries/vml/tests/data/officeart_census.tsv \
      --seeds fuzz/corpus/officeart_reader
"""
import glob
import os
import struct
import subprocess
import sys

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cut_officeart_seeds import header  # noqa: E402

MAX_GROUP_DEPTH = 64
# The instance a blip record of each type carries with one id; with its lowest bit flipped, two ids follow.
EXPECTED_INSTANCE = {2: 0x03D4, 3: 0x0216, 4: 0x0542, 5: 0x046A, 6: 0x06E0, 7: 0x07A8}
BITMAPS = (5, 6, 7)
DECODED = (5, 6)


def children(data, start, end):
    """(type, instance, version, body start, body end) of each record in data[start:end]; a record that runs past
    the range ends it, its body cut at the range's end."""
    pos = start
    while pos + 8 <= end:
        version, instance, rtype, length = header(data, pos)
        body = pos + 8
        yield rtype, instance, version, body, min(end, body + length)
        if body + length > end:
            return
        pos = body + length


def identify(blip):
    out = subprocess.run(["identify", "-format", "%wx%h\n", "-"], input=blip, capture_output=True)
    lines = out.stdout.decode().split()
    return lines[0] if out.returncode == 0 and lines else "bad"


def blip_text(bse, data, at):
    """One entry, whose blip lies in data at `at` when the entry names no offset of its own: e when empty, else
    the type, with ! for a record whose instance does not fit, ? for one that its stream does not hold, and the
    pixel size of JPEG and PNG blips."""
    if len(bse) < 36:
        return "e"
    bt = bse[0]
    size, offset = struct.unpack_from("<I", bse, 20)[0], struct.unpack_from("<I", bse, 28)[0]
    if size == 0 or offset == 0xFFFFFFFF:
        return "e"
    if at is None:
        at = offset
    if at + 8 > len(data):
        return "%d?" % bt
    _, instance, _, _ = header(data, at)
    expected = EXPECTED_INSTANCE.get(bt, 0)
    if instance == expected:
        ids = 1
    elif instance == expected ^ 1:
        ids = 2
    else:
        return "%d!" % bt
    skip = 16 * ids + (1 if bt in BITMAPS else 0)
    if size < 8 + skip:
        return "%d!" % bt
    if at + size > len(data):
        return "%d?" % bt
    if bt not in DECODED:
        return "%d" % bt
    return "%d=%s" % (bt, identify(data[at + 8 + skip:at + size]))


def drawing_group(data, start, end, blip_stream):
    """The blip texts of the drawing group container at data[start:]; the blips lie in blip_stream, or inside
    their entries when it is None."""
    version, _, rtype, length = header(data, start)
    if version != 0xF or rtype != 0xF000:
        return None
    blips = []
    for ctype, instance, _, body, body_end in children(data, start + 8, min(end, start + 8 + length)):
        if ctype == 0xF001 and instance != 0:
            for etype, _, _, ebody, ebody_end in children(data, body, body_end):
                if etype == 0xF007:
                    bse = data[ebody:ebody_end]
                    if blip_stream is None:
                        blips.append(blip_text(bse, data, ebody + 36))
                    else:
                        blips.append(blip_text(bse, blip_stream, None))
    return blips


def shape_of(data, body, body_end):
    kind, spid, flags = 0, 0, 0
    for rtype, instance, _, sbody, sbody_end in children(data, body, body_end):
        if rtype == 0xF00A and sbody_end - sbody >= 8:
            kind = instance
            spid, word = struct.unpack_from("<II", data, sbody)
            flags = word & 0xFFF
    return kind, spid, flags


def group(data, body, body_end, depth, shapes):
    if depth > MAX_GROUP_DEPTH:
        return
    for rtype, _, _, cbody, cbody_end in children(data, body, body_end):
        if rtype == 0xF003:
            group(data, cbody, cbody_end, depth + 1, shapes)
        elif rtype == 0xF004:
            kind, spid, flags = shape_of(data, cbody, cbody_end)
            shapes.append("%d/%d/%d/%d" % (kind, spid, flags, depth - (flags & 1)))


def drawing(data, start, end):
    """The text of the drawing container at data[start:] and where it ends."""
    _, _, _, length = header(data, start)
    stop = min(end, start + 8 + length)
    text, shapes, group_read, background = None, [], False, "-"
    for rtype, instance, _, body, body_end in children(data, start + 8, stop):
        if rtype == 0xF008 and text is None:
            if body + 8 > len(data):
                return "short", stop
            spid_cur = struct.unpack_from("<I", data, body + 4)[0]
            text = "%d:%d" % (instance, spid_cur)
        elif rtype in (0xF003, 0xF004, 0xF005) and text is None:
            return "before", stop
        elif rtype == 0xF003 and not group_read:
            group_read = True
            group(data, body, body_end, 0, shapes)
        elif rtype == 0xF004:
            background = "%d/%d/%d" % shape_of(data, body, body_end)
    if text is None:
        return "none", stop
    return "%s bg %s shapes %s" % (text, background, " ".join(shapes) or "-"), stop


def census_doc(ole):
    word = ole.openstream("WordDocument").read()
    if len(word) < 0x232:
        return None
    flags = struct.unpack_from("<H", word, 0x0A)[0]
    fc, lcb = struct.unpack_from("<II", word, 0x22A)
    table_name = "1Table" if flags & 0x200 else "0Table"
    if flags & 0x100 or lcb == 0 or not ole.exists(table_name):
        return None
    table = ole.openstream(table_name).read()
    end = fc + lcb
    if end > len(table):
        return None
    blips = drawing_group(table, fc, end, word)
    if blips is None:
        return None
    drawings = []
    pos = fc + 8 + header(table, fc)[3]
    seed = bytearray(table[fc:pos])
    while pos < end:
        pos += 1  # the drawing's label
        if pos + 8 > end:
            break
        start = pos
        text, pos = drawing(table, pos, end)
        drawings.append(text)
        seed += table[start:pos]
    return blips, drawings, bytes(seed)


def census_xls(ole):
    name = "Workbook" if ole.exists("Workbook") else "Book" if ole.exists("Book") else None
    if name is None:
        return None
    book = ole.openstream(name).read()
    # A CONTINUE belongs to the record before it; after a text object's text and formatting runs (two
    # CONTINUEs when it has text), and after an object record, CONTINUEs go on with the drawing records before.
    group_bytes, substreams, open_streams, owner, drawing_kind, txo_left, pos = bytearray(), [], [], 0, 0, 0, 0
    while pos + 4 <= len(book):
        rtype, length = struct.unpack_from("<HH", book, pos)
        body = book[pos + 4:pos + 4 + length]
        if rtype == 0x0809:
            substreams.append(bytearray())
            open_streams.append(len(substreams) - 1)
        elif rtype == 0x000A and open_streams:
            open_streams.pop()
        if rtype == 0x3C:
            if owner == 0x1B6 and txo_left > 0:
                txo_left -= 1
                kind = 0
            else:
                kind = drawing_kind if owner in (0xEB, 0xEC, 0x5D, 0x1B6) else 0
        else:
            kind, owner = rtype, rtype
            if rtype in (0xEB, 0xEC):
                drawing_kind = rtype
            elif rtype == 0x1B6:
                txo_left = 2 if len(body) >= 12 and struct.unpack_from("<H", body, 10)[0] > 0 else 0
            elif rtype != 0x5D:
                drawing_kind = 0
        if kind == 0xEB:
            group_bytes += body
        elif kind == 0xEC and open_streams:
            substreams[open_streams[-1]] += body
        pos += 4 + length
    if len(group_bytes) < 8:
        return None
    blips = drawing_group(bytes(group_bytes), 0, len(group_bytes), None)
    if blips is None:
        return None
    drawings = []
    for s in substreams:
        data, pos = bytes(s), 0
        while pos + 8 <= len(data):
            text, pos = drawing(data, pos, len(data))
            drawings.append(text)
    return blips, drawings, bytes(group_bytes) + b"".join(bytes(s) for s in substreams)


FORMATS = (("doc/*.doc", census_doc), ("sheet/*.xls", census_xls))


def rec(version, instance, rtype, body, length=None):
    return struct.pack("<HHI", version | instance << 4, rtype, len(body) if length is None else length) + body


def made_seeds():
    """Drawing groups and drawings hostile on purpose, each after a drawing group of its own."""
    def fbse(bt, size, blip=b""):
        return rec(2, bt, 0xF007, bytes([bt, bt]) + b"U" * 16 + struct.pack("<HIII", 0xFF, size, 1, 0) + b"\0" * 4 +
                   blip)

    def group(children):
        return rec(0xF, 0, 0xF000, children)

    def dg(children, csp=2):
        return rec(0xF, 0, 0xF002, rec(0, 1, 0xF008, struct.pack("<II", csp, 1025)) + children)

    def sp(spid, flags, extra=b""):
        return rec(0xF, 0, 0xF004, rec(2, 1, 0xF00A, struct.pack("<II", spid, flags)) + extra)

    empty = group(b"")
    deep = sp(1, 0xA00)
    for _ in range(200):
        deep = rec(0xF, 0, 0xF003, sp(2, 0x201, rec(1, 0, 0xF009, struct.pack("<iiii", 0, 0, 0, 0))) + deep)
    blip_two_ids = rec(0, 0x6E1, 0xF01E, b"I" * 33 + b"\x89PNG")
    return {
        "made-short-dgg": group(rec(0, 0, 0xF006, b"\1\0\0\0\2\0\0\0")),
        "made-cidcl-0": group(rec(0, 0, 0xF006, struct.pack("<IIII", 1025, 0, 1, 1))),
        "made-cidcl-huge": group(rec(0, 0, 0xF006, struct.pack("<IIII", 1025, 0xFFFFFFFF, 1, 1))),
        "made-blip-short-size": group(rec(0xF, 2, 0xF001, fbse(5, 12, rec(0, 0x46A, 0xF01D, b"")) +
                                          fbse(6, 0xFFFFFFF0, blip_two_ids))),
        "made-blip-two-ids": group(rec(0xF, 1, 0xF001, fbse(6, len(blip_two_ids), blip_two_ids))),
        "made-deep-groups": empty + dg(deep),
        "made-group-first": empty + rec(0xF, 0, 0xF002, rec(0xF, 0, 0xF003, b"") + rec(0, 1, 0xF008, b"\0" * 8)),
        "made-zero-boxes": empty + dg(rec(0xF, 0, 0xF003, sp(1024, 5, rec(1, 0, 0xF009, b"\0" * 16) +
                                                            rec(0, 0, 0xF00F, b"\0" * 12)) +
                                         sp(1025, 0xA00, rec(0, 0, 0xF00F, struct.pack("<iiii", -2**31, 0, 2**31 - 1, 5)) +
                                            rec(3, 2, 0xF122, b"\1" * 12) + rec(0, 0, 0xF011, b"")))
                                     + sp(1, 0xC01, rec(0, 0, 0xF00F, b"\0" * 16)), csp=100000),
    }


def main():
    args = sys.argv[1:]
    seeds = None
    if len(args) == 4 and args[2] == "--seeds":
        seeds = args[3]
        args = args[:2]
    if len(args) != 2:
        sys.exit("usage: officeart_census.py <corpus folder> <output file> [--seeds <fuzz seed folder>]")
    corpus, out = args
    lines, cut = [], {}
    for pattern, census in FORMATS:
        files = 0
        for path in sorted(glob.glob(os.path.join(corpus, pattern))):
            try:
                with olefile.OleFileIO(path) as ole:
                    found = census(ole)
            except (OSError, struct.error):
                continue
            if found is None:
                continue
            files += 1
            blips, drawings, seed = found
            lines.append("%s\t%s\t%s" % (os.path.relpath(path, corpus), " ".join(blips) or "-",
                                         "; ".join(drawings) or "-"))
            cut.setdefault(pattern.split("/")[0], []).append((seed, blips, drawings))
        print("%s: %d files with Office Art" % (pattern, files))
    with open(out, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    if seeds is None:
        return
    # Of each format's Office Art below 24 KiB: the smallest with blips, with a nested group, with the most
    # shapes, and the smallest of all; then the made seeds.
    os.makedirs(seeds, exist_ok=True)
    for fmt, found in cut.items():
        small = [f for f in found if len(f[0]) <= 24 * 1024]
        picks = {
            "blips": [f for f in small if any(b != "e" for b in f[1])],
            "nested": [f for f in small if any("/1 " in d or d.endswith("/1") for d in f[2])],
            "smallest": small,
        }
        for name, fits in picks.items():
            if fits:
                with open(os.path.join(seeds, "%s-%s" % (fmt, name)), "wb") as f:
                    f.write(min(fits, key=lambda x: len(x[0]))[0])
        if small:
            with open(os.path.join(seeds, "%s-most-shapes" % fmt), "wb") as f:
                f.write(max(small, key=lambda x: sum(d.count("/") for d in x[2]))[0])
    for name, data in made_seeds().items():
        with open(os.path.join(seeds, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
