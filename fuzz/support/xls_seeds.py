#!/usr/bin/env python3
"""Writes the crafted seeds of the XLS fuzz target into the directory given: small compound files whose
workbook streams hold the records that once needed care (cells beyond column IV, formatted rows that
fill to their last column, a COLINFO too long, a MULRK running backwards, shared strings across
CONTINUE records, shared, array and table formulas, notes, hyperlinks, pivot records), and the Office Art
drawings (a drawing group, a sheet drawing over MSODRAWING records with OBJ and TXO records between them,
an embedded chart's substream, BIFF5 pictures with IMDATA over CONTINUE records).
Regenerate with: fuzz/support/xls_seeds.py fuzz/corpus/xls"""
import os
import struct
import sys


def u8(v): return struct.pack("<B", v)
def u16(v): return struct.pack("<H", v & 0xFFFF)
def u32(v): return struct.pack("<I", v & 0xFFFFFFFF)
def f64(v): return struct.pack("<d", v)
def rec(i, body=b""): return u16(i) + u16(len(body)) + body
def bof(t, v=0x0600): return rec(0x0809, u16(v) + u16(t) + b"\0" * 12)
def eof(): return rec(0x000A)
def xlstr(s): return u16(len(s)) + u8(0) + s


def workbook(globals_, sheets, version=0x0600):
    biff8 = version == 0x0600
    base = bof(5, version)
    for _ in range(5):
        base += rec(0x0031, u16(200) + u16(0) + u16(0x7FFF) + u16(400) + u16(0) + b"\0\0\0\0" + u8(5) +
                    (u8(0) if biff8 else b"") + b"Arial")
    for i in range(21):
        base += rec(0x00E0, u16(0) + u16(0) + u16(0xFFF5 if i < 15 else 1) + b"\0" * (14 if biff8 else 10))
    base += globals_
    bound = lambda pos, name: rec(0x0085, u32(pos) + u8(0) + u8(0) + u8(len(name)) + (u8(0) if biff8 else b"") + name)
    position = len(base) + sum(len(bound(0, n)) for n, _ in sheets) + len(eof())
    bounds, bodies = b"", b""
    for name, body in sheets:
        bounds += bound(position, name)
        whole = bof(0x10, version) + body + eof()
        bodies += whole
        position += len(whole)
    return base + bounds + eof() + bodies


def compound(stream, name="Workbook"):
    """A version 3 compound file with one stream of at least 4,096 bytes in 512-byte sectors."""
    stream = stream + b"\0" * max(0, 4096 - len(stream))
    stream_sectors = (len(stream) + 511) // 512
    data = stream + b"\0" * (stream_sectors * 512 - len(stream))
    # Sector 0 is the FAT, sector 1 the directory, then the stream.
    fat = [0xFFFFFFFD, 0xFFFFFFFE] + [2 + i + 1 for i in range(stream_sectors - 1)] + [0xFFFFFFFE]
    fat += [0xFFFFFFFF] * (128 - len(fat))
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16 + u16(0x3E) + u16(3) + u16(0xFFFE) + u16(9) +
              u16(6) + b"\0" * 6 + u32(0) + u32(1) + u32(1) + u32(0) + u32(4096) + u32(0xFFFFFFFE) + u32(0) +
              u32(0xFFFFFFFE) + u32(0) + u32(0) + b"\xFF\xFF\xFF\xFF" * 108)

    def entry(label, kind, child, size, start):
        n = label.encode("utf-16-le") + b"\0\0"
        return (n + b"\0" * (64 - len(n)) + u16(len(n)) + u8(kind) + u8(1) + u32(0xFFFFFFFF) + u32(0xFFFFFFFF) +
                u32(child) + b"\0" * 16 + u32(0) + b"\0" * 16 + u32(start) + u32(size) + u32(0))
    directory = entry("Root Entry", 5, 1, 0, 0xFFFFFFFE) + entry(name, 2, 0xFFFFFFFF, len(stream), 2)
    directory += b"\0" * (512 - len(directory))
    return header + b"".join(u32(v) for v in fat) + directory + data


# ---- Office Art ----
def art(version, instance, kind, body): return u16(version | instance << 4) + u16(kind) + u32(len(body)) + body
def box(kind, children): return art(0xF, 0, kind, children)
def sp(shape_type, spid, flags): return art(2, shape_type, 0xF00A, u32(spid) + u32(flags))
def opt(props): return art(3, len(props), 0xF00B, b"".join(u16(i) + u32(v) for i, v in props))
def anchor(c1, r1, c2, r2): return art(0, 0, 0xF010, u16(2) + u16(c1) + u16(0) + u16(r1) + u16(0) + u16(c2) + u16(512) +
                                      u16(r2) + u16(128))
CLIENT_DATA = art(0, 0, 0xF011, b"")
CLIENT_TEXTBOX = art(0, 0, 0xF00D, b"")


def drawing_group():
    dgg = art(0, 0, 0xF006, u32(2050) + u32(2) + u32(4) + u32(1) + u32(1) + u32(4))
    whole = box(0xF000, dgg)
    # The group's body goes on in a CONTINUE record.
    return rec(0x00EB, whole[:20]) + rec(0x003C, whole[20:])


def obj8(kind, object_id):
    return rec(0x005D, u16(0x15) + u16(0x12) + u16(kind) + u16(object_id) + u16(0) + b"\0" * 12 + u32(0))


def txo(text, runs):
    run_bytes = b"".join(u16(a) + u16(f) + u32(0) for a, f in runs)
    return (rec(0x01B6, u16(0x0212) + u16(0) + b"\0" * 6 + u16(len(text)) + u16(len(run_bytes)) + u32(0)) +
            rec(0x003C, u8(0) + text) + rec(0x003C, run_bytes))


def sheet_drawing():
    """Shapes split after each client record with the OBJ or TXO that belongs to it following: a rectangle
    with a palette line colour, a text box with its text, and an embedded chart behind the drawing."""
    a = sp(1, 1025, 0xA00) + opt([(0x01C0, 0x08000012), (0x0181, 0x08000009)]) + anchor(1, 1, 3, 4) + CLIENT_DATA
    b = sp(202, 1026, 0xA00) + opt([(0x0088, 1)]) + anchor(4, 8, 2, 6) + CLIENT_DATA
    c = sp(201, 1027, 0xA00) + anchor(5, 5, 9, 12) + CLIENT_DATA
    shape = lambda body: u16(0xF) + u16(0xF004) + u32(len(body))
    shapes = len(shape(a)) + len(a) + len(shape(b + CLIENT_TEXTBOX)) + len(b) + len(CLIENT_TEXTBOX) + len(shape(c)) + len(c)
    patriarch = box(0xF004, art(1, 0, 0xF009, b"\0" * 16) + sp(0, 1024, 5))
    group = u16(0xF) + u16(0xF003) + u32(len(patriarch) + shapes) + patriarch
    dg = art(0, 1, 0xF008, u32(4) + u32(1028))
    head = u16(0xF) + u16(0xF002) + u32(len(dg) + len(group) + shapes) + dg + group
    first = head + shape(a) + a
    chart = obj8(5, 3) + bof(0x20) + rec(0x0203, u16(0) * 3 + f64(1)) + eof()
    return (rec(0x00EC, first[:50]) + rec(0x00EC, first[50:]) + obj8(1, 1) + rec(0x00EC, shape(b + CLIENT_TEXTBOX) + b) +
            obj8(6, 2) + rec(0x00EC, CLIENT_TEXTBOX) + txo(b"Hello\nWorld!", [(0, 0), (12, 0)]) +
            rec(0x003C, shape(c) + c) + chart)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cell = lambda r, c, xf=15: u16(r) + u16(c) + u16(xf)
    row = lambda r, mac, opt, xf: rec(0x0208, u16(r) + u16(0) + u16(mac) + u16(255) + u32(0) + u16(opt) + u16(xf))
    number = lambda r, c, d: rec(0x0203, cell(r, c) + f64(d))
    special = lambda t: u8(t) + b"\0" * 5 + u16(0xFFFF)
    formula = lambda r, c, res, flags, toks: rec(0x0006, cell(r, c) + res + u16(flags) + u32(0) + u16(len(toks)) + toks)
    texp = lambda r, c: u8(1) + u16(r) + u16(c)
    plus = u8(0x4C) + u16(0) + u16(0xC0FF) + u8(0x1E) + u16(1) + u8(3)
    url = "http://a.b/\0".encode("utf-16-le")
    seeds = {
        "limits.xls": [number(0, 65535, 1), number(0, 300, 2), row(1, 65535, 0x0180, 20),
                       rec(0x0200, u32(0) + u32(70000) + u16(0) + u16(65535) + u16(0)),
                       rec(0x00BD, u16(0) + u16(5) + u16(15) + u32(6) + u16(4))],
        "colinfo.xls": [rec(0x007D, b"\0" * 13)],
        "formulas.xls": [formula(0, 1, f64(1), 8, texp(0, 1)),
                         rec(0x04BC, u16(0) + u16(2) + u8(1) + u8(1) + u8(0) + u8(3) + u16(len(plus)) + plus),
                         formula(1, 1, f64(2), 8, texp(0, 1)), formula(2, 1, f64(3), 8, texp(7, 7)),
                         formula(3, 0, f64(1), 0, texp(3, 0)),
                         rec(0x0221, u16(3) + u16(4) + u8(0) + u8(0) + u16(0) + u32(0) + u16(len(plus)) + plus),
                         formula(5, 0, f64(1), 0, texp(5, 0)), rec(0x0236, b"\0" * 16),
                         formula(6, 0, special(0), 2, u8(0x1E) + u16(4)), number(6, 1, 1),
                         rec(0x0207, u16(3) + u8(0) + b"abc")],
        "objects.xls": [rec(0x001C, cell(1, 1, 0) + u16(7) + u16(0) + u8(0) + u8(0)),
                        rec(0x01B8, u16(0) * 4 + b"\x11" * 16 + u32(2) + u32(0x17) + u32(2) + "a\0".encode("utf-16-le") +
                            u32(0x79EAC9E0) + b"\0" * 12 + u32(len(url)) + url),
                        rec(0x00B0, b"\0" * 36), rec(0x00B1, b"\0" * 10), rec(0x00FD, cell(0, 0) + u32(5)),
                        rec(0x0204, cell(0, 1) + xlstr(b"label")),
                        rec(0x00D6, cell(0, 2) + u16(2) + b"hi" + u8(1) + u8(0) + u8(5))],
    }
    sst = rec(0x00FC, u32(3) + u32(3) + u16(4) + u8(0) + b"ab") + rec(0x003C, u8(1) + u16(0x63) + u16(0x64) +
                                                                     xlstr(b"x") + u8(1)) + rec(0x003C, u8(0) + u8(0) + b"y")
    for name, records in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(compound(workbook(sst if name == "objects.xls" else b"", [(b"S", b"".join(records))])))
    with open(os.path.join(out, "drawing.xls"), "wb") as f:
        f.write(compound(workbook(drawing_group(), [(b"S", number(0, 0, 1) + sheet_drawing() + rec(0x023E, u16(0x06B6) +
                                                                                                b"\0" * 16))])))
    # A BIFF5 picture: its object record with the anchor's words, then its IMDATA over a CONTINUE record.
    words = b"".join(u16(w) for w in (1, 0, 1, 0, 1, 0, 3, 512, 4, 128, 0))
    picture = rec(0x005D, u32(1) + u16(8) + words + b"\1\2\3\0\4" + b"\0" * 19 + b"\0" * 6)
    imdata = rec(0x007F, u16(9) + u16(1) + u32(6) + b"abcd") + rec(0x003C, b"ef")
    with open(os.path.join(out, "picture-biff5.xls"), "wb") as f:
        f.write(compound(workbook(b"", [(b"S", number(0, 0, 1) + picture + imdata)], 0x0500), "Book"))


if __name__ == "__main__":
    main()
