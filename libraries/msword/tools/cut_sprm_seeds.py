#!/usr/bin/python3
"""Cuts property modifier lists out of the DOC files of a corpus as seeds of the doc_sprm fuzz target.

A seed is one selector byte (bits 0-2: the container kind's index among paragraph style UPX, PAPX, paragraph
list, character style UPX, CHPX, character list, SEPX, section list; bit 3: a Word 6 file) and the container.
From each file come the CHPXs and PAPXs of its character and paragraph disk pages (the pages its bin tables
name) and the Prcs of its Clx, which stand as paragraph and character lists; per generation and kind the
longest distinct containers and a spread of the others are kept. Then the made seeds (hostile on purpose).
Regenerate with: libraries/msword/tools/cut_sprm_seeds.py ../shared/corpus fuzz/corpus
"""
import glob
import os
import struct
import sys
import zlib

import olefile

WORD97, WORD6 = 0xA5EC, 0xA5DC
KIND_INDEX = {1: 0, 2: 1, 3: 2, 6: 3, 7: 4, 8: 5, 11: 6, 12: 7}
FKP = 512
LONGEST, SPREAD = 5, 5


def pair(word, gen, k):
    base = 0x9A if gen == WORD97 else 0x58
    return struct.unpack_from("<II", word, base + 8 * (k - 1))


def pages(word, table, gen, k):
    fc, lcb = pair(word, gen, k)
    width = 8 if gen == WORD97 else 6
    if lcb < 4 + width or fc + lcb > len(table):
        return []
    n = (lcb - 4) // width
    numbers = table[fc + 4 * (n + 1):fc + lcb]
    fmt = "<I" if gen == WORD97 else "<H"
    out = []
    for i in range(n):
        pn = struct.unpack_from(fmt, numbers, i * (width - 4))[0]
        if (pn + 1) * FKP <= len(word):
            out.append(word[pn * FKP:(pn + 1) * FKP])
    return out


def fkp_lists(page, entry, papx):
    runs = min(page[FKP - 1], (FKP - 5) // (4 + entry))
    out = []
    for r in range(runs):
        offset = page[4 * (runs + 1) + entry * r]
        if offset == 0:
            continue
        at = 2 * offset
        if papx:
            cw = page[at]
            start = at + 1
            if cw == 0 and at + 1 < FKP:
                cw = page[at + 1]
                start = at + 2
            body = page[start:start + 2 * cw]
            out.append(bytes(page[at:start]) + bytes(body))
        else:
            out.append(bytes(page[at:at + 1 + page[at]]))
    return out


def prcs(word, table, gen):
    fc, lcb = pair(word, gen, 34 if gen == WORD97 else 34)
    clx = table[fc:fc + lcb] if fc + lcb <= len(table) else b""
    out, pos = [], 0
    while pos + 3 <= len(clx) and clx[pos] == 1:
        cb = struct.unpack_from("<H", clx, pos + 1)[0]
        if pos + 3 + cb > len(clx):
            break
        out.append(bytes(clx[pos + 1:pos + 3 + cb]))
        pos += 3 + cb
    return out


def cut(path, found):
    try:
        ole = olefile.OleFileIO(path)
        word = ole.openstream("WordDocument").read()
        gen = struct.unpack_from("<H", word, 0)[0]
        if gen not in (WORD97, WORD6):
            return
        table = word
        if gen == WORD97:
            flags = struct.unpack_from("<H", word, 0x0A)[0]
            if flags & 0x0100:  # encrypted
                return
            name = "1Table" if flags & 0x0200 else "0Table"
            table = ole.openstream(name).read()
    except (OSError, struct.error):
        return
    papx_entry = 13 if gen == WORD97 else 7
    lists = {7: [], 2: [], 3: [], 8: []}
    for page in pages(word, table, gen, 13):
        lists[7] += fkp_lists(page, 1, False)
    for page in pages(word, table, gen, 14):
        lists[2] += fkp_lists(page, papx_entry, True)
    for prc in prcs(word, table, gen):
        lists[3].append(prc)
        lists[8].append(prc)
    for kind, items in lists.items():
        found.setdefault((gen, kind), set()).update(items)


def made():
    u16 = lambda v: struct.pack("<H", v)
    u32 = lambda v: struct.pack("<I", v)
    counted = lambda b: u16(len(b)) + b
    return {
        # A list in the Data stream (there is none here).
        "made-huge-papx": bytes([2]) + counted(u16(0x6646) + u32(0)),
        # Tab changes sized from their counts, with more added stops than a paragraph holds.
        "made-tabs-counted": bytes([2]) + counted(u16(0xC615) + bytes([255, 0, 70]) + bytes(210)),
        # Table definitions with counts of 0 and 0xFFFF.
        "made-table-counts": bytes([2]) + counted(u16(0xD608) + u16(0) + u16(0xD608) + u16(0xFFFF)),
        # A majority list that holds another, and a conditional format of the table style.
        "made-majority": bytes([4, 12]) + u16(0xCA47) + bytes([8, 7]) + u16(0xCA47) + bytes([3, 2]) + u16(0x0835) +
        bytes([0x81]),
        "made-cnf": bytes([4, 8]) + u16(0xCA85) + bytes([5]) + u16(0x0800) + u16(0x0835) + bytes([1]),
        # A PAPX of the long count form naming the empty slot, and a Word 6 PAPX with a short ANLD.
        "made-papx-long": bytes([1, 0, 4]) + u16(3) + u16(0x2441) + bytes([1]) + u16(0x2461) + bytes([0]) + bytes(1),
        "made-word6-anld": bytes([9, 30]) + u16(1) + bytes([12, 51]) + bytes(51) + bytes(4),
        # Style changes to a missing style, the hyperlink style and permutations past the table.
        "made-styles": bytes([5]) + counted(u16(0x4A30) + u16(4) + u16(0x4A30) + u16(0x7FFF) + u16(0xCA31) +
                                            bytes([10, 0, 0]) + u16(0) + u16(0xFFFF) + u16(1) + u16(2)),
        # The style sheet's UPXs, a SEPX and Word 6 section and character lists.
        "made-style-paragraph": bytes([0]) + u16(9) + u16(2) + u16(0x4600) + u16(7) + u16(0x2403) + bytes([2]),
        "made-style-character": bytes([3]) + counted(u16(0x0835) + bytes([0x80]) + u16(0x2A33) + u16(0x0836) +
                                                     bytes([0x81])),
        "made-sepx": bytes([6]) + counted(u16(0x3009) + bytes([1]) + u16(0xB01F) + u16(12240)),
        "made-word6-section-list": bytes([15]) + counted(bytes([131, 1, 164]) + u16(15840)),
        "made-word6-character-list": bytes([13]) + counted(bytes([85, 0x81, 80]) + u16(4) + bytes([103, 3, 2, 85, 1])),
    }


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    found = {}
    for path in sorted(glob.glob(os.path.join(corpus, "doc", "*.doc"))):
        if "clusterfuzz" in path or "password" in path:
            continue
        cut(path, found)
    target = os.path.join(out, "doc_sprm")
    os.makedirs(target, exist_ok=True)
    for name in os.listdir(target):
        os.remove(os.path.join(target, name))
    total = 0
    for (gen, kind), items in sorted(found.items()):
        items = sorted(items, key=lambda b: (-len(b), b))
        keep = items[:LONGEST]
        rest = sorted(items[LONGEST:], key=zlib.crc32)
        keep += rest[:SPREAD]
        selector = KIND_INDEX[kind] | (8 if gen == WORD6 else 0)
        tag = "word6" if gen == WORD6 else "word97"
        for i, container in enumerate(keep):
            with open(os.path.join(target, "%s-kind%d-%02d" % (tag, kind, i)), "wb") as f:
                f.write(bytes([selector]) + container)
            total += 1
        print("%s kind %d: %d distinct, %d kept" % (tag, kind, len(items), len(keep)))
    for name, data in made().items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)
    print("%d cut, %d made" % (total, len(made())))


if __name__ == "__main__":
    main()
