#!/usr/bin/python3
"""Writes the binary CMaps and charsets of library/bincmaps/ from Debian's poppler-data.

Regenerate with: /usr/bin/python3 libraries/font/tools/gen_rom_cmaps.py

Every CMap of the collections Adobe-CNS1, Adobe-GB1, Adobe-Japan1 and Adobe-Korea1 that holds cidrange,
cidchar or usecmap becomes "<name in lower case>.dat" ("BINCMAP3"), and each collection's "Adobe-<coll>-UCS2"
ToUnicode CMap becomes its charset "adobe-<coll>-ucs2.dat" ("BINCMAP2").

BINCMAP3: "BINCMAP3", the ordering and the use name (NUL-terminated), then one zlib stream of sections:
count (u16, 0 ends), flags (code length in bits 0 to 2, bit 7 for ranges), then per entry CID (u16), code and
for ranges the high code (big-endian, code-length bytes). Sections of codes shorter than 3 bytes are
delta-coded against the entry before (the first entry stores its values as they are): a single code is the
previous code + 1 + stored, its CID the previous CID + 1 + stored; a range's low code is the previous high
code + 1 + stored, its high code the low + stored + 1, its first CID the previous range's last CID + stored
(the first range's from 0). Codes wrap at their length, CIDs at 16 bits.

BINCMAP2: "BINCMAP2", the number of CIDs (u16), then one zlib stream of one u16 per CID: the value is the
previous value + 1 + stored, modulo 65536, the value before the first taken as -1.
"""
import os
import re
import struct
import zlib

SOURCE = "/usr/share/poppler/cMap"
COLLECTIONS = ("CNS1", "GB1", "Japan1", "Korea1")
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "library", "bincmaps")

TOKEN = re.compile(rb"%[^\r\n]*|<[0-9A-Fa-f\s]*>|\([^)]*\)|/[^\s/<>\[\]{}()%]+|[^\s/<>\[\]{}()%]+|[\[\]]")


def tokens(path):
    with open(path, "rb") as f:
        data = f.read()
    for m in TOKEN.finditer(data):
        t = m.group(0)
        if not t.startswith(b"%"):
            yield t


def hexbytes(t):
    digits = re.sub(rb"\s", b"", t[1:-1])
    if len(digits) % 2:
        digits += b"0"
    return bytes.fromhex(digits.decode("ascii"))


def read_cmap(path):
    ordering, use, entries = b"", b"", []
    toks = list(tokens(path))
    i = 0
    while i < len(toks):
        t = toks[i]
        if t == b"/Ordering" and toks[i + 1].startswith(b"("):
            ordering = toks[i + 1][1:-1]
        elif t == b"usecmap" and toks[i - 1].startswith(b"/"):
            use = toks[i - 1][1:]
        elif t in (b"begincidrange", b"begincidchar"):
            ranged = t == b"begincidrange"
            i += 1
            while toks[i] not in (b"endcidrange", b"endcidchar"):
                low = hexbytes(toks[i])
                high = hexbytes(toks[i + 1]) if ranged else low
                cid = int(toks[i + 2 if ranged else i + 1])
                entries.append((len(low), ranged, low, high, cid))
                i += 3 if ranged else 2
        i += 1
    return ordering, use, entries


def big(b):
    return int.from_bytes(b, "big")


def sections(entries):
    out = bytearray()
    groups = {}
    for length, ranged, low, high, cid in entries:
        groups.setdefault((length, ranged), []).append((big(low), big(high), cid))
    for (length, ranged), rows in sorted(groups.items()):
        rows.sort()
        mask = (1 << (8 * length)) - 1
        for start in range(0, len(rows), 65535):
            part = rows[start:start + 65535]
            out += struct.pack(">HB", len(part), length | (0x80 if ranged else 0))
            prev_code, prev_cid = -1, -1  # singles
            prev_high, prev_last = -1, 0  # ranges
            for low, high, cid in part:
                if length < 3:
                    if ranged:
                        s_low = (low - prev_high - 1) & mask
                        s_high = (high - low - 1) & mask
                        s_cid = (cid - prev_last) & 0xFFFF
                        prev_high, prev_last = high, cid + high - low
                        out += struct.pack(">H", s_cid) + s_low.to_bytes(length, "big") + s_high.to_bytes(length, "big")
                    else:
                        s_code = (low - prev_code - 1) & mask
                        s_cid = (cid - prev_cid - 1) & 0xFFFF
                        prev_code, prev_cid = low, cid
                        out += struct.pack(">H", s_cid) + s_code.to_bytes(length, "big")
                else:
                    out += struct.pack(">H", cid & 0xFFFF) + low.to_bytes(length, "big")
                    if ranged:
                        out += high.to_bytes(length, "big")
    out += b"\0\0"
    return bytes(out)


def write_cmap(name, ordering, use, entries):
    assert len(ordering) < 32 and len(use) < 65
    data = b"BINCMAP3" + ordering + b"\0" + use + b"\0" + zlib.compress(sections(entries), 9)
    with open(os.path.join(OUT, name.lower() + ".dat"), "wb") as f:
        f.write(data)


def read_charset(path):
    values = {}
    toks = list(tokens(path))
    i = 0
    while i < len(toks):
        t = toks[i]
        if t in (b"beginbfchar", b"beginbfrange"):
            ranged = t == b"beginbfrange"
            i += 1
            while toks[i] not in (b"endbfchar", b"endbfrange"):
                low = big(hexbytes(toks[i]))
                high = big(hexbytes(toks[i + 1])) if ranged else low
                dest = toks[i + 2 if ranged else i + 1]
                if dest == b"[":
                    j = i + 3
                    while toks[j] != b"]":
                        j += 1
                    i = j + 1
                    continue
                d = hexbytes(dest)
                if len(d) == 2:
                    for k, cid in enumerate(range(low, high + 1)):
                        values[cid] = big(d) + k
                i += 3 if ranged else 2
        i += 1
    return values


def write_charset(name, values):
    count = max(values) + 1
    stored = bytearray()
    prev = -1
    for cid in range(count):
        v = values.get(cid, 0)
        stored += struct.pack(">H", (v - prev - 1) & 0xFFFF)
        prev = v
    with open(os.path.join(OUT, name + ".dat"), "wb") as f:
        f.write(b"BINCMAP2" + struct.pack(">H", count) + zlib.compress(bytes(stored), 9))
    return count


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        os.remove(os.path.join(OUT, old))
    made = 0
    for coll in COLLECTIONS:
        directory = os.path.join(SOURCE, "Adobe-" + coll)
        for name in sorted(os.listdir(directory)):
            ordering, use, entries = read_cmap(os.path.join(directory, name))
            if not entries and not use:
                continue
            write_cmap(name, ordering, use, entries)
            made += 1
        count = write_charset("adobe-%s-ucs2" % coll.lower(),
                              read_charset(os.path.join(directory, "Adobe-%s-UCS2" % coll)))
        print("Adobe-%s: %d CIDs" % (coll, count))
    print("%d CMaps" % made)


if __name__ == "__main__":
    main()
