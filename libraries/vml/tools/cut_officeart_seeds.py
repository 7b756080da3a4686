#!/usr/bin/python3
"""Finds the Office Art in the DOC, XLS and PPT files of a corpus and cuts small records out of it as fuzz seeds.

Where each format keeps its drawings: a DOC file in its table stream at the range its FIB names (fcDggInfo,
lcbDggInfo: the drawing group, then each drawing after a one-byte label) and after each inline picture's
header in its Data stream; an XLS file in the joined bodies of its MSODRAWINGGROUP and MSODRAWING records
(with their CONTINUE records), one stream per sheet; a PPT file anywhere in the record tree of its
"PowerPoint Document" stream.

Writes to <out>/officeart_properties/ property table records (header and body; 0xF00B, 0xF121, 0xF122) that
between them hold every kind of value, to <out>/officeart_records/ small shape, drawing and drawing-group
containers of each format, and to <out>/officeart_outline/ the smallest freeforms' property tables behind an
outline request (type 0 in a few boxes), then the made seeds of the three targets (hostile on purpose).
Prints how many files of each format hold Office Art and how many property tables and freeforms they hold.
Regenerate with: libraries/vml/tools/cut_officeart_seeds.py ../shared/corpus fuzz/corpus
"""
import glob
import os
import struct
import sys

import olefile

PROPERTY_TABLES = (0xF00B, 0xF121, 0xF122)
MAX_DEPTH = 64
UNICODE_IDS = {0x00C0, 0x00C5, 0x00C6, 0x0105, 0x0110, 0x0187, 0x01C6, 0x0380, 0x0381, 0x038E, 0x0397, 0x039A,
               0x03A5, 0x0546, 0x0586, 0x05C6, 0x0606, 0x0680, 0x0681, 0x0682} | set(range(0x0402, 0x040F)) | \
    set(range(0x0781, 0x0789))
STRING_IDS = {0x00C1, 0x030C}
ARRAY_IDS = {0x0145, 0x0146, 0x0151, 0x0152, 0x0155, 0x0156, 0x0157, 0x0197, 0x01CF, 0x0383, 0x03A0, 0x0504, 0x0508,
             0x054F, 0x058F, 0x05CF, 0x060F}


def header(data, pos):
    ver_inst, rtype, length = struct.unpack_from("<HHI", data, pos)
    version = 0 if rtype == 0x0428 else ver_inst & 0xF
    if rtype == 0:
        length &= 0xFFFF
    return version, ver_inst >> 4, rtype, length


def walk(data, start, end, depth, found):
    """Collects (type, record bytes) of every Office Art record in data[start:end], containers included."""
    pos = start
    while pos + 8 <= end:
        version, _, rtype, length = header(data, pos)
        body = pos + 8
        if body + length > end:
            return
        if 0xF000 <= rtype <= 0xF1FF:
            found.append((rtype, data[pos:body + length]))
        if version == 0xF and depth < MAX_DEPTH and rtype not in PROPERTY_TABLES:
            walk(data, body, body + length, depth + 1, found)
        pos = body + length


def doc_records(ole, found):
    word = ole.openstream("WordDocument").read()
    if len(word) < 0x232:
        return
    flags = struct.unpack_from("<H", word, 0x0A)[0]
    if flags & 0x100:
        return
    fc, lcb = struct.unpack_from("<II", word, 0x22A)
    table_name = "1Table" if flags & 0x200 else "0Table"
    if lcb and ole.exists(table_name):
        table = ole.openstream(table_name).read()
        end = min(len(table), fc + lcb)
        pos, first = fc, True
        while pos + 8 <= end:
            if not first:
                pos += 1
                if pos + 8 > end:
                    break
            first = False
            stop = min(end, pos + 8 + header(table, pos)[3])
            walk(table, pos, stop, 0, found)
            pos = stop
    if ole.exists("Data"):
        data = ole.openstream("Data").read()
        pos = 0
        while pos + 0x44 + 8 <= len(data):
            lcb_picture, cb_header, mm = struct.unpack_from("<IHH", data, pos)
            shape = pos + 0x44 + (1 + data[pos + 0x44] if mm == 0x66 else 0)
            if (cb_header == 0x44 and mm in (0x64, 0x66) and lcb_picture <= len(data) - pos
                    and shape + 8 <= pos + lcb_picture):
                version, _, rtype, _ = header(data, shape)
                if rtype == 0xF004 and version == 0xF:
                    walk(data, shape, pos + lcb_picture, 0, found)
                    pos += lcb_picture
                    continue
            pos += 1


def xls_records(ole, found):
    name = "Workbook" if ole.exists("Workbook") else "Book" if ole.exists("Book") else None
    if name is None:
        return
    book = ole.openstream(name).read()
    streams, current, last, pos = [], 0, 0, 0
    while pos + 4 <= len(book):
        rtype, length = struct.unpack_from("<HH", book, pos)
        body = book[pos + 4:pos + 4 + length]
        drawing = rtype in (0xEB, 0xEC)
        if drawing or (rtype == 0x3C and last in (0xEB, 0xEC)):
            kind = rtype if drawing else last
            if current != kind:
                streams.append(bytearray())
            streams[-1] += body
            current = last = kind
        else:
            if rtype == 0x0809:
                current = 0
            last = rtype
        pos += 4 + length
    for s in streams:
        walk(bytes(s), 0, len(s), 0, found)


def ppt_records(ole, found):
    if ole.exists("PowerPoint Document"):
        data = ole.openstream("PowerPoint Document").read()
        walk(data, 0, len(data), 0, found)


FORMATS = (("doc", "doc/*.doc", doc_records), ("xls", "sheet/*.xls", xls_records), ("ppt", "slides/*.ppt", ppt_records))


def value_kinds(record):
    """The kinds of complex value a property table record holds, and whether its ids are out of order."""
    _, n, _, length = header(record, 0)
    kinds, ids = set(), []
    for i in range(min(n, length // 6)):
        opid, _ = struct.unpack_from("<HI", record, 8 + 6 * i)
        pid = opid & 0x3FFF
        ids.append(pid)
        if opid & 0x8000:
            kinds.add("unicode" if pid in UNICODE_IDS else "string" if pid in STRING_IDS else
                      "array" if pid in ARRAY_IDS else "data")
    if ids != sorted(ids):
        kinds.add("unordered")
    return kinds


def rec(version, instance, rtype, body, length=None):
    return struct.pack("<HHI", version | instance << 4, rtype, len(body) if length is None else length) + body


def entry(opid, op):
    return struct.pack("<HI", opid, op)


def made_seeds():
    points = b"".join(struct.pack("<i", i * 100) for i in range(10))
    properties = {
        "made-every-kind": rec(3, 6, 0xF00B, entry(0x0181, 0xFF) + entry(0x8380, 6) + entry(0x80C1, 3) +
                               entry(0x8145, 40) + entry(0x4104, 1) + entry(0x8390, 2) +
                               "Ab\0".encode("utf-16-le") + b"rtf" + struct.pack("<hhh", 10, 10, -16) + points +
                               b"dd"),
        "made-empty-array": rec(3, 2, 0xF00B, entry(0x8145, 6) + entry(0x8380, 2) + struct.pack("<hhh", 0, 0, 8) +
                                b"A\0"),
        "made-overlong-values": rec(3, 3, 0xF00B, entry(0x8380, 0xFFFFFFFF) + entry(0x8146, 0x7FFFFFFF) +
                                    entry(0x8390, 1) + struct.pack("<HHh", 0xFFFF, 0, 0) + b"x"),
        "made-short-table": rec(3, 4095, 0xF00B, entry(0x0004, 1) + entry(0x8390, 4) + b"abc"),
        "made-unordered": rec(3, 4, 0xF122, entry(0x0301, 1025) + entry(0x0100, 2) + entry(0x0200, 3) +
                              entry(0x0050, 4)),
        "made-odd-string": rec(3, 2, 0xF00B, entry(0x8380, 5) + entry(0x80C1, 2) + b"AbCde"),
    }
    shape = rec(0xF, 0, 0xF004, rec(2, 1, 0xF00A, struct.pack("<II", 1025, 0xA00)) +
                properties["made-every-kind"] + rec(0, 0, 0xF010, b""))
    deep = rec(0, 0, 0xF00A, b"")
    for _ in range(300):
        deep = rec(0xF, 0, 0xF003, deep)
    records = {
        "made-shape": shape,
        "made-empty-container": rec(0xF, 0, 0xF002, b""),
        "made-overrun-child": rec(0xF, 0, 0xF004, rec(0, 0, 0xF00A, b"12345678", 4000)),
        "made-4gib-child": rec(0xF, 0, 0xF004, rec(0, 0, 0xF00A, b"", 0xFFFFFFF8) + rec(0, 0, 0xF00B, b"")),
        "made-deep": deep,
        "made-type-0428": rec(0xF, 0, 0x0428, rec(0, 0, 0xF00B, b"")) + rec(0, 0, 0, b"", 0x10000),
    }
    return properties, records


def outline_seed(shape_type, width, height, adjusts=(), flags=0, table=(0, b"")):
    """An outline request: type, box, eight adjusts (0x7FFFFFFF for an absent one), flags, then a property
    table's entry count and body."""
    values = list(adjusts) + [0x7FFFFFFF] * (8 - len(adjusts))
    return struct.pack("<Hii8iBH", shape_type, width, height, *values, flags, table[0]) + table[1]


def freeform_tables(found):
    """The bodies of the primary property tables of the freeforms (type 0 with vertices and segments)."""
    bodies, shape_type = [], None
    for rtype, record in found:
        if rtype == 0xF00A:
            shape_type = header(record, 0)[1]
        elif rtype == 0xF00B and shape_type == 0:
            count = header(record, 0)[1]
            ids = {struct.unpack_from("<H", record, 8 + 6 * i)[0] & 0x3FFF for i in range(count)
                   if 8 + 6 * i + 6 <= len(record)}
            if 0x0145 in ids and 0x0146 in ids:
                bodies.append((count, record[8:]))
    return bodies


def made_outline_seeds():
    inch = 65536
    return {
        "made-rect-mirrored": outline_seed(1, 1000, -500),
        "made-roundrect-wide": outline_seed(2, 43200, 21600, [3600]),
        "made-no-getter": outline_seed(2, 21600, 21600, flags=1),
        "made-huge-adjusts": outline_seed(13, 5 * inch, 2 * inch, [0x7FFFFFF0, -0x7FFFFFF0, 3, 4], flags=2),
        "made-full-range": outline_seed(16, 0x7FFFFFFF, -0x80000000, [-0x80000000, 0x7FFFFFFE]),
        "made-zero-box": outline_seed(58, 0, 0),
        "made-no-list": outline_seed(84, 3 * inch, inch, flags=4),
        "made-above-named": outline_seed(0x1CB, 21600, 21600),
        "made-callout3-moved": outline_seed(52, 3 * inch, inch, [-30000, 50000, 0, -21600, 99999, 7, -5, 0x7FFFFFF0]),
        "made-cloud-tip-inside": outline_seed(106, 2 * inch, inch, [10800, 10800]),
        "made-wedge-tip-centre": outline_seed(63, inch, inch, [10800, 10800]),
        "made-scroll-tall": outline_seed(98, 1000, -0x7FFFFFFF, [0x7FFFFFF0]),
        "made-ellipse-ribbon-flat": outline_seed(108, 4 * inch, inch, [40000, -21600, 0x7FFFFFF0], flags=2),
        "made-moon-full": outline_seed(184, inch, 2 * inch, [21600]),
        "made-curved-left": outline_seed(103, 2 * inch, inch, [0, 21600, -21600]),
        "made-block-arc-ring": outline_seed(95, inch, inch, [-90 * 65536, 3000]),
        "made-ribbon-no-list": outline_seed(54, 3 * inch, inch, flags=4),
        "made-freeform-adjusts": outline_seed(0, 21600, 21600, table=(3, entry(0x0147, 30000) + entry(0x8145, 22) +
                                              entry(0x8146, 10) + struct.pack("<HHH", 2, 2, 8) +
                                              struct.pack("<ii", -0x7FFFFFFE, 0) + struct.pack("<ii", 21600, 21600) +
                                              struct.pack("<HHH", 2, 2, 2) + struct.pack("<HH", 0x4001, 0x8000))),
        "made-freeform-short-vertices": outline_seed(0, 100, 50, table=(2, entry(0x8145, 10) + entry(0x8146, 8) +
                                                     struct.pack("<HHH", 1, 1, 0xFFF0) + struct.pack("<HH", 5, 5) +
                                                     struct.pack("<HHH", 1, 1, 2) + struct.pack("<H", 0x0064))),
    }


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: cut_officeart_seeds.py <corpus folder> <fuzz corpus folder>")
    corpus, out = sys.argv[1], sys.argv[2]
    props_dir = os.path.join(out, "officeart_properties")
    records_dir = os.path.join(out, "officeart_records")
    outline_dir = os.path.join(out, "officeart_outline")
    for folder in (props_dir, records_dir, outline_dir):
        os.makedirs(folder, exist_ok=True)
    wanted_kinds = ["unicode", "string", "array", "data", "unordered"]
    for fmt, pattern, reader in FORMATS:
        files = tables = 0
        tables_seen, containers_seen, freeforms = [], {}, []
        for path in sorted(glob.glob(os.path.join(corpus, pattern))):
            found = []
            try:
                with olefile.OleFileIO(path) as ole:
                    reader(ole, found)
            except (OSError, ValueError, struct.error, IndexError):
                pass
            if found:
                files += 1
            freeforms += freeform_tables(found)
            for rtype, record in found:
                if rtype in PROPERTY_TABLES:
                    tables += 1
                    tables_seen.append((record, os.path.basename(path)))
                elif rtype in (0xF000, 0xF002, 0xF004) and len(record) <= 2048:
                    containers_seen.setdefault(rtype, []).append(record)
        print("%s: %d files with Office Art, %d property tables, %d freeforms" % (fmt, files, tables, len(freeforms)))
        # The smallest table holding each kind of value, then the smallest tertiary table.
        chosen = []
        for kind in wanted_kinds:
            fit = [r for r, _ in tables_seen if kind in value_kinds(r) and len(r) <= 1024 and r not in chosen]
            if fit:
                chosen.append(min(fit, key=len))
        tertiary = [r for r, _ in tables_seen if header(r, 0)[2] == 0xF122 and r not in chosen]
        if tertiary:
            chosen.append(min(tertiary, key=len))
        for i, record in enumerate(chosen):
            with open(os.path.join(props_dir, "%s-%d" % (fmt, i + 1)), "wb") as f:
                f.write(record)
        # The largest shape container below the bound, and the smallest drawing and drawing group.
        picks = []
        if 0xF004 in containers_seen:
            picks.append(("shape", max(containers_seen[0xF004], key=len)))
        for rtype, name in ((0xF002, "drawing"), (0xF000, "group")):
            if rtype in containers_seen:
                picks.append((name, min(containers_seen[rtype], key=len)))
        for name, record in picks:
            with open(os.path.join(records_dir, "%s-%s" % (fmt, name)), "wb") as f:
                f.write(record)
        # The three smallest distinct freeforms, drawn in a box of five by two inches.
        for i, body in enumerate(sorted(set(freeforms), key=lambda t: (len(t[1]), t[1]))[:3]):
            with open(os.path.join(outline_dir, "%s-freeform-%d" % (fmt, i + 1)), "wb") as f:
                f.write(outline_seed(0, 5 * 65536, 2 * 65536, table=body))
    properties, records = made_seeds()
    for folder, seeds in ((props_dir, properties), (records_dir, records), (outline_dir, made_outline_seeds())):
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
