#!/usr/bin/python3
"""Writes the seeds of the PPT fuzz targets: small presentations made here, record by record, as compound
files (fuzz/corpus/ppt_road/), and the drawing groups and drawings cut from the corpus's PPT files that are
small enough to be read quickly (fuzz/corpus/officeart_drawing_stream/).

The made presentations hold a master and one slide with a drawing group, a rectangle, a text box with its
style runs and a placeholder pointing into the slide list; the variants add a second user edit, a cycle of
user edits, a persist directory that runs past its ids, headers and footers with a date, an encrypted token,
a picture store with a picture shape and a connector glued by a rule.
Regenerate with: libraries/presentation/tools/make_ppt_seeds.py ../shared/corpus fuzz/corpus
"""
import glob
import os
import struct
import sys

import olefile

SECTOR = 512
MINI = 64
CUTOFF = 4096
FREE, END, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD


def compound(streams):
    """A version 3 compound file holding the named streams in its root storage."""
    names = list(streams)
    mini_data = b""
    mini_chains = {}
    big = []
    for name in names:
        data = streams[name]
        if len(data) < CUTOFF:
            start = len(mini_data) // MINI
            count = (len(data) + MINI - 1) // MINI
            mini_chains[name] = (start, count)
            mini_data += data + b"\0" * (count * MINI - len(data))
        else:
            big.append(name)
    mini_fat = []
    for name, (start, count) in mini_chains.items():
        for i in range(count):
            mini_fat.append(start + i + 1 if i + 1 < count else END)
    entries = 1 + len(names)
    dir_sectors = (entries * 128 + SECTOR - 1) // SECTOR
    mini_fat_sectors = (len(mini_fat) * 4 + SECTOR - 1) // SECTOR
    ministream_sectors = (len(mini_data) + SECTOR - 1) // SECTOR
    big_sectors = {n: (len(streams[n]) + SECTOR - 1) // SECTOR for n in big}
    data_sectors = dir_sectors + mini_fat_sectors + ministream_sectors + sum(big_sectors.values())
    fat_sectors = 1
    while fat_sectors * (SECTOR // 4) < data_sectors + fat_sectors:
        fat_sectors += 1
    fat = [FATSECT] * fat_sectors
    chains = {}

    def chain(count):
        start = len(fat)
        for i in range(count):
            fat.append(start + i + 1 if i + 1 < count else END)
        return start if count else END

    dir_start = chain(dir_sectors)
    mini_fat_start = chain(mini_fat_sectors)
    ministream_start = chain(ministream_sectors)
    for n in big:
        chains[n] = chain(big_sectors[n])
    fat += [FREE] * (fat_sectors * (SECTOR // 4) - len(fat))

    def entry(name, kind, start, size, child=FREE, left=FREE, right=FREE):
        encoded = name.encode("utf-16-le") + b"\0\0"
        return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1) +
                struct.pack("<III", left, right, child) + b"\0" * 16 + b"\0" * 4 + b"\0" * 16 +
                struct.pack("<IIII", start, size, 0, 0)[:8] + b"\0" * 4)

    # The streams hang off the root as a chain of right siblings (a degenerate tree, still a valid one).
    directory = entry("Root Entry", 5, ministream_start if mini_data else END, len(mini_data), child=1)
    for i, name in enumerate(names):
        start = chains[name] if name in chains else mini_chains[name][0]
        directory += entry(name, 2, start, len(streams[name]), right=i + 2 if i + 1 < len(names) else FREE)
    directory = directory.ljust(dir_sectors * SECTOR, b"\0")
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) +
              b"\0" * 6 + struct.pack("<IIIIIIIII", 0, fat_sectors, dir_start, 0, CUTOFF,
                                      mini_fat_start if mini_fat else END, mini_fat_sectors, END, 0))
    header += struct.pack("<109I", *([i for i in range(fat_sectors)] + [FREE] * (109 - fat_sectors)))
    body = struct.pack("<%dI" % len(fat), *fat) + directory
    body += struct.pack("<%dI" % len(mini_fat), *mini_fat).ljust(mini_fat_sectors * SECTOR, b"\xFF") if mini_fat else b""
    body += mini_data.ljust(ministream_sectors * SECTOR, b"\0")
    for n in big:
        body += streams[n].ljust(big_sectors[n] * SECTOR, b"\0")
    return header + body


def rec(ver, inst, rtype, body):
    return struct.pack("<HHI", ver | inst << 4, rtype, len(body)) + body


def cont(rtype, children, inst=0):
    return rec(0xF, inst, rtype, children)


def u32(*v):
    return struct.pack("<%dI" % len(v), *v)


def u16(*v):
    return struct.pack("<%dH" % len(v), *v)


def text_box(text, text_type=1):
    chars = text.encode("utf-16-le")
    n = len(text) + 1
    return (rec(0, 0, 0x0F9F, u32(text_type)) + rec(0, 0, 0x0FA0, chars) +
            rec(0, 0, 0x0FA1, u32(n) + u16(0) + u32(0x8F) + u16(1, 0x2022) + u32(n) + u32(0x30001) + u16(1, 0, 24)))


def shape(spid, flags, anchor, extra=b""):
    fsp = rec(2, 1, 0xF00A, u32(spid, flags))
    opt = rec(3, 2, 0xF00B, u16(0x0181) + u32(0x0000FF) + u16(0x01C0) + u32(0x08000001))
    return cont(0xF004, fsp + opt + rec(0, 0, 0xF010, struct.pack("<4h", *anchor)) + extra)


def drawing(shapes, solver=b""):
    group = cont(0xF004, rec(1, 0, 0xF009, u32(0, 0, 0, 0)) + rec(2, 0, 0xF00A, u32(1024, 5)))
    return rec(0xF, 0, 0x040C, cont(0xF002, rec(0, 1, 0xF008, u32(len(shapes) + 1, 1024 + len(shapes))) +
                                    cont(0xF003, group + b"".join(shapes)) + solver))


# A 2 x 2 PNG, its picture record in "Pictures" and the store entry naming it.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a73000000104944415478"
                    "9c63f8cfc00044100a001fee03fd8b5f14d40000000049454e44ae426082")
PICTURE = rec(0, 0x6E0, 0xF01E, b"\0" * 16 + b"\xff" + PNG)
STORE = cont(0xF001, rec(2, 6, 0xF007, bytes([6, 6]) + b"\0" * 16 + u16(0xFF) + u32(len(PICTURE), 1, 0, 0)), 1)


def presentation(edits=1, cycle=False, overrun=False, footers=False, token=0xE391C05F, pictures=False):
    document_atom = rec(1, 0, 0x03E9, u32(5760, 4320, 4320, 5760, 1, 2, 0, 0) + u16(1, 0) + b"\0" * 4)
    dgg = rec(0xF, 0, 0x040B, cont(0xF000, rec(0, 0, 0xF006, u32(1026, 2, 2, 1, 1, 2)) + (STORE if pictures else b"")))
    fonts = cont(0x03F2, cont(0x07D5, rec(0, 0, 0x0FB7, "Arial".encode("utf-16-le").ljust(64, b"\0") + b"\0\0\0\x22")))
    hf = cont(0x0FD9, rec(0, 0, 0x0FDA, u16(10, 0x3B)) + rec(0, 2, 0x0FBA, "Footer".encode("utf-16-le")), 3) \
        if footers else b""
    placeholder = rec(0, 0, 0xF011, rec(0, 0, 0x0BC3, u32(0) + bytes([13, 0, 0, 0])))
    master_shapes = [shape(1025, 0xA00, (0, 0, 5760, 720), cont(0xF00D, text_box("Master title", 0)))]
    slide_shapes = [shape(1025, 0xA00, (100, 100, 2000, 900), placeholder + cont(0xF00D, rec(0, 0, 0x0F9E, u32(0)))),
                    shape(1026, 0xA00, (100, 1000, 3000, 2000), cont(0xF00D, text_box("Body\rline *", 4) +
                                                                   rec(0, 0, 0x0FD8, u32(10))))]
    master = cont(0x03F8, rec(2, 0, 0x03EF, u32(3) + b"\0" * 8 + u32(0, 0) + u16(0, 0)) + drawing(master_shapes) +
                  rec(0, 1, 0x07F0, u32(0xFFFFFF, 0, 0x808080, 0, 0xBBE0E3, 0x333399, 0x009999, 0x99CC00)))
    solver = b""
    if pictures:
        # A picture of picture 1 and a connector glued to the two boxes.
        slide_shapes.append(cont(0xF004, rec(2, 75, 0xF00A, u32(1027, 0xA00)) + rec(3, 1, 0xF00B, u16(0x4104) + u32(1)) +
                                 rec(0, 0, 0xF010, struct.pack("<4h", 2000, 2000, 3000, 3000))))
        slide_shapes.append(cont(0xF004, rec(2, 32, 0xF00A, u32(1028, 0xA00)) + rec(3, 0, 0xF00B, b"") +
                                 rec(0, 0, 0xF010, struct.pack("<4h", 900, 1000, 1000, 1000))))
        solver = cont(0xF005, rec(1, 0, 0xF012, u32(2, 1025, 1026, 1028, 2, 0)))
    slide = cont(0x03EE, rec(2, 0, 0x03EF, u32(1) + b"\0" * 8 + u32(0x80000001, 0) + u16(7, 0)) +
                 drawing(slide_shapes, solver) +
                 rec(0, 0, 0x03F9, u32(0, 0) + bytes([1, 26]) + u16(0) + bytes([2, 0, 0, 0])))
    masters = cont(0x0FF0, rec(0, 0, 0x03F3, u32(2, 0, 0, 0x80000001, 0)), 1)
    slides = cont(0x0FF0, rec(0, 0, 0x03F3, u32(3, 0, 1, 256, 0)) + text_box("Title text", 0), 0)
    document = cont(0x03E8, document_atom + fonts + dgg + hf + masters + slides)
    stream = document
    master_at = len(stream)
    stream += master
    slide_at = len(stream)
    stream += slide
    last = 0
    for i in range(edits):
        directory_at = len(stream)
        ids = 4 if overrun and i == edits - 1 else 3
        stream += rec(0, 0, 0x1772, u32(1 | ids << 20, 0, master_at, slide_at) + (u32(7) if ids == 4 else b""))
        edit_at = len(stream)
        stream += rec(0, 0, 0x0FF5, u32(256) + u16(0) + bytes([0, 3]) +
                      u32(edit_at if cycle else last, directory_at, 1, 3) + u16(1, 0))
        last = edit_at
    user = rec(0, 0, 0x0FF6, u32(20, token, last) + u16(4, 0x03F4) + bytes([3, 0]) + u16(0) + b"seed" + u32(8))
    streams = {"Current User": user, "PowerPoint Document": stream}
    if pictures:
        streams["Pictures"] = PICTURE
    return compound(streams)


def walk(data, at, end, depth, found):
    while at + 8 <= end:
        ver, rtype, length = (struct.unpack_from("<H", data, at)[0] & 0xF, *struct.unpack_from("<HI", data, at + 2))
        body = at + 8
        if body + length > end:
            return
        if rtype in (0xF000, 0xF002):
            found.append(data[at:body + length])
        elif ver == 0xF and depth < 64:
            walk(data, body, body + length, depth + 1, found)
        at = body + length


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    road = os.path.join(out, "ppt_road")
    os.makedirs(road, exist_ok=True)
    seeds = {"plain.ppt": presentation(), "two-edits.ppt": presentation(edits=2), "cycle.ppt": presentation(cycle=True),
             "overrun.ppt": presentation(overrun=True), "footers.ppt": presentation(footers=True),
             "encrypted.ppt": presentation(token=0xF3D1C4DF), "pictures.ppt": presentation(pictures=True)}
    for name, data in seeds.items():
        with open(os.path.join(road, name), "wb") as f:
            f.write(data)
    stream_dir = os.path.join(out, "officeart_drawing_stream")
    os.makedirs(stream_dir, exist_ok=True)
    cut = []
    for path in sorted(glob.glob(os.path.join(corpus, "slides", "*.ppt"))):
        if "clusterfuzz" in path:
            continue
        try:
            ole = olefile.OleFileIO(path)
            data = ole.openstream("PowerPoint Document").read()
        except Exception:
            continue
        found = []
        walk(data, 0, len(data), 0, found)
        cut += [(len(f), os.path.basename(path), i, f) for i, f in enumerate(found) if 64 <= len(f) <= 6000]
    cut.sort()
    kept = set()
    for size, name, i, data in cut:
        kind = "group" if data[2:4] == b"\x00\xf0" else "drawing"
        if (name, kind) in kept or sum(k == kind for _, k in kept) >= 8:
            continue
        kept.add((name, kind))
        with open(os.path.join(stream_dir, "%s-%s-%d.bin" % (os.path.splitext(name)[0][-24:], kind, i)), "wb") as f:
            f.write(data)
    print("wrote %d presentations and %d drawings" % (len(seeds), len(kept)))


if __name__ == "__main__":
    main()
