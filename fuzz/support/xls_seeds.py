#!/usr/bin/env python3
"""Writes the crafted seeds of the XLS fuzz target into the directory given: small compound files whose
workbook streams hold the records that once needed care (cells beyond column IV, formatted rows that
fill to their last column, a COLINFO too long, a MULRK running backwards, shared strings across
CONTINUE records, shared, array and table formulas, notes, hyperlinks, pivot records).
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


def workbook(globals_, sheets):
    base = bof(5)
    for _ in range(5):
        base += rec(0x0031, u16(200) + u16(0) + u16(0x7FFF) + u16(400) + u16(0) + b"\0\0\0\0" + u8(5) + u8(0) + b"Arial")
    for i in range(21):
        base += rec(0x00E0, u16(0) + u16(0) + u16(0xFFF5 if i < 15 else 1) + b"\0" * 14)
    base += globals_
    bound = lambda pos, name: rec(0x0085, u32(pos) + u8(0) + u8(0) + u8(len(name)) + u8(0) + name)
    position = len(base) + sum(len(bound(0, n)) for n, _ in sheets) + len(eof())
    bounds, bodies = b"", b""
    for name, body in sheets:
        bounds += bound(position, name)
        whole = bof(0x10) + body + eof()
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


if __name__ == "__main__":
    main()
